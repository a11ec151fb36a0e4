// The tempo clock: PIT channel 0 programmed from the tempo, the timer
// interrupt on vector 8 that runs the tick, and the count of ticks run.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/services.h"

// The PIT's input clock: a tick lasts pit_divisor x tick_divider of its counts.
constexpr uint32_t pit_input_hz = 1193182;

// The clock's state. The timer interrupt and the main loop both read it:
// what the main loop reads while the timer runs is atomic.
struct TempoClock {
    // Timer interrupts per tick: 1, 2, 4 or 8, so the PIT count of a slow
    // tempo still fits in 16 bits.
    std::atomic<uint8_t> tick_divider{1};
    uint8_t divider_phase = 0;               // interrupts since the last tick
    uint8_t tick_busy = 0;                   // an outer handler is inside run_tick
    uint8_t missed_ticks = 0;                // ticks that fell due meanwhile
    std::atomic<uint16_t> pit_divisor{0};    // the count loaded into PIT channel 0
    uint32_t chain_accumulator = 0;          // PIT counts since the system handler last ran
    // Vector 8 before install_timer. The timer may run the moment the vector
    // is swapped, before this is stored: until then it chains to nothing.
    std::atomic<InterruptHandler> old_timer_handler{nullptr};
    std::atomic<uint16_t> tick_serial{0};    // run_tick runs; the main loop redraws when it changes
    // Not 0: the timebase every song plays at, whatever its header says
    // (--timebase); 48 plays every song at the rate of the 48-tick songs. The
    // options' own: tempo_clock_reset leaves it.
    uint16_t forced_timebase = 0;
};
extern TempoClock tempo_clock;
// The ticks per quarter note the song plays at: the forced one, else the
// header's when it lies in 24..480, else 48.
uint16_t song_play_timebase();

// The rate, quarter notes a minute, of base_tempo scaled by factor/64: for
// RCP 2.0 rounded and clamped to 10..240, for the other members truncated,
// at least 1.
uint32_t tempo_rate(uint16_t factor);
// Programs the PIT for tempo_rate(factor) quarter notes a minute of
// play_timebase ticks each, no faster than the clock's fastest tick.
void set_tempo(uint16_t factor);
// set_tempo(64), then timer_interrupt on vector 8 (the previous handler kept).
void install_timer();
// The PC/AT's standard rate back (count 65536) and the previous handler on vector 8.
void remove_timer();
// The vector-8 handler.
void timer_interrupt();

// Power-on values of the clock's variables; forced_timebase is left as the options set it.
void tempo_clock_reset();
