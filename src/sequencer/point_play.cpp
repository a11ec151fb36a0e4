// Placeholder until the point-play search is written.
#include "sequencer/point_play.h"
void find_target_time() {}
void catch_up_tracks() {}
