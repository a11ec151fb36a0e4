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
