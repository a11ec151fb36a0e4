// The tempo clock: PIT channel 0 programmed from the tempo, the timer
// interrupt on vector 8 that runs the tick, and the count of ticks run.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t pit_input_hz = 1193182;

extern std::atomic<uint16_t> tick_serial;   // run_tick runs; the main loop redraws when it changes

// Rate from base_tempo scaled by factor/64, clamped to 10..240; programs the PIT.
void set_tempo(uint8_t factor);
// set_tempo(64), then timer_interrupt on vector 8 (the previous handler kept).
void install_timer();
// The PC/AT's standard rate back (count 65536) and the previous handler on vector 8.
void remove_timer();
// The vector-8 handler.
void timer_interrupt();
