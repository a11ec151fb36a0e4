// The point-play search: the song time of the target event, and every track
// brought there silently with the sound module set up as it would be then.
#pragma once

#include <cstdint>

// Events one track's walk may read in one search: 64 passes over the
// largest track there can be. Only repeats that go round without end in
// practice (nested counts of 0) reach it; the walk then stops where it is.
constexpr uint32_t walk_limit = uint32_t(1) << 20;

// tick_count = the song time of point_play_target in point_play_track.
void find_target_time();
// Brings every track to tick_count; clears point_play_target at the end.
void catch_up_tracks();
// The song time at which the last track will reach its end, walked from where
// every track stands now, as play goes (repeats and same-measure jumps
// followed, walk_limit events a track at most). Everything the walk moves is
// put back, so it may run whenever no tick is running; the host shows it as
// the length of an export.
uint32_t song_end_time();
