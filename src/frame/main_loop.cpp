// Placeholder until the main loop is written.
#include "frame/main_loop.h"
#include "frame/options.h"
#include "song/song_image.h"
int run_player(int argc, char** argv) {
    if (load_song_from_arguments(argc, argv) != 0) return 1;
    relocate_tracks();
    return 0;
}
