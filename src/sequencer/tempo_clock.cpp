// Placeholder until the tempo clock is written.
#include "sequencer/tempo_clock.h"
std::atomic<uint16_t> tick_serial{0};
void set_tempo(uint8_t) {}
void install_timer() {}
void remove_timer() {}
void timer_interrupt() {}
