// Placeholder until loading is written.
#include "frame/options.h"
int load_song_from_arguments(int, char**) { return 1; }
