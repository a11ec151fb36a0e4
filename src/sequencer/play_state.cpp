// Placeholder until the play state is written.
#include "sequencer/play_state.h"
TrackPlayState play_state[track_count];
std::atomic<uint32_t> tick_count{0};
std::atomic<uint16_t> base_tempo{0};
int8_t play_bias = 0;
std::atomic<uint16_t> key_shift{0};
std::atomic<uint16_t> key_changed{0};
uint16_t rhythm_map[128] = {};
std::atomic<uint16_t> point_play_target{0};
std::atomic<uint16_t> point_play_track{0};
std::atomic<uint16_t> song_stopped{0};
std::atomic<uint16_t> delay_ticks{0};
uint16_t clock_phase = 0;
void init_play_state() {}
void reset_sequencer() {}
