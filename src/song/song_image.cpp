// Placeholder until the song image is written.
#include "song/song_image.h"
SongImage song_image;
TrackTableEntry track_table[track_count];
const char* const instrument_names[128] = {};
void relocate_tracks() {}
void fill_empty_track_names() {}
