// The clock behind the virtual board. The board has no idea what time it is:
// the host's clock tells it, raises IRQ0 when the PIT's count runs out, and
// decides what a wait costs. Two clocks, one table each, chosen at
// machine_start:
//
//   sim_clock   one thread, virtual time that moves only when the program
//               waits; every run of the same song and keys is the same
//   live_clock  a timer thread on the host's monotonic clock that runs the
//               vector-8 handler; real time, real sound
//
// Only machine/ uses this header.
#pragma once

#include <cstdint>

struct HostSettings;

// Board time: an exact integer count in which one PIT input clock
// (1/1,193,182 s) is 1,000,000 and one microsecond is 1,193,182, so that PIT
// periods, milliseconds of the key script and the 320 us of a MIDI byte all
// add up without rounding.
using BoardTime = int64_t;
constexpr int64_t pit_clock_hz = 1193182;
constexpr BoardTime time_per_pit_clock = 1000000;
constexpr BoardTime time_per_us = pit_clock_hz;
constexpr BoardTime time_per_ms = 1000 * time_per_us;
constexpr BoardTime time_never = INT64_MAX;

struct HostClock {
    // From power-on (time 0) for the chosen world / ends what start began.
    void (*start)(const HostSettings& settings);
    void (*stop)();
    BoardTime (*now)();
    // PIT channel 0 was loaded with count (1..65536) now: the next IRQ0 falls
    // due one full period later. 0: the channel waits for a new count.
    void (*pit_loaded)(uint32_t count);
    // Every machine service starts here: an IRQ0 that has fallen due is
    // delivered when the CPU takes it (on the thread that runs interrupts).
    void (*interrupt_point)();
    // A poll found a device not ready; it will be at ready_at (time_never:
    // it never will).
    void (*wait_device)(BoardTime ready_at);
    // One pass of a busy wait.
    void (*yield)();
    // read_key: before the BIOS buffer is looked at / when it was empty.
    void (*key_read_begin)();
    void (*key_wait)();
    void (*play_state_lock)();
    void (*play_state_unlock)();
    void (*wait_tick_idle)();
    // The clock raises IRQ0's edges at the interrupt points themselves (live:
    // the timer thread looks at the time there). The simulated clock raises
    // them only as time moves, so a point with no request waiting has nothing
    // to do and the board may skip it.
    bool edges_at_points;
};

extern const HostClock sim_clock;
extern const HostClock live_clock;

// The clock machine_start chose (the simulated one after machine_reset).
const HostClock& host_clock();
