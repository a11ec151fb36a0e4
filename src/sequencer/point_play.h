// The point-play search: the song time of the target event, and every track
// brought there silently with the sound module set up as it would be then.
#pragma once

// tick_count = the song time of point_play_target in point_play_track.
void find_target_time();
// Brings every track to tick_count; clears point_play_target at the end.
void catch_up_tracks();
