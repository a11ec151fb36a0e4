// The world the virtual board runs in: its clock, and what the host does
// around a key read. The board has no idea what time it is: the world's clock
// tells it, raises IRQ0 when the PIT's count runs out, and decides what a wait
// costs. Two worlds, one table each, chosen at machine_start:
//
//   sim_world   (sim_clock.cpp) one thread, virtual time that moves only when
//               the program waits; every run of the same song and keys is the same
//   live_world  (live_clock.cpp) a timer thread on the host's monotonic clock
//               that runs the vector-8 handler, the window's keys; real time,
//               real sound
//
// Both take the command line's script of keys, quit and screen dumps
// (run_script.h) on their own clock, from the start of each run.
//
// Only machine/ uses this header.
#pragma once

#include <cstdint>

#include "machine/board_time.h"

struct HostSettings;

struct HostWorld {
    const char* name;   // "simulated" or "live"

    // ---- Time ----
    // From power-on (time 0) for the chosen world / ends what start began.
    void (*start)(const HostSettings& settings);
    void (*stop)();
    BoardTime (*now)();
    // The board time the code running now was meant to run at, as the
    // simulated world has it: in a timer handler, the deadline of its edge
    // (however late the handler began); elsewhere, the time of the edge that
    // ended the last wait. The simulated world's is its now.
    BoardTime (*due)();
    // PIT channel 0 was loaded with count (1..65536) now: the next IRQ0 falls
    // due one full period later. 0: the channel waits for a new count.
    // Returns the time the new count counts from (its grid's start).
    BoardTime (*pit_loaded)(uint32_t count);
    // Every machine service starts here: an IRQ0 that has fallen due is
    // delivered when the CPU takes it (on the thread that runs interrupts).
    void (*interrupt_point)();
    // The world raises IRQ0's edges at the interrupt points themselves (live:
    // the timer thread looks at the time there). The simulated world raises
    // them only as time moves, so a point with no request waiting has nothing
    // to do and the board may skip it.
    bool edges_at_points;
    // A poll found a device not ready; it will be at ready_at (time_never:
    // it never will).
    void (*wait_device)(BoardTime ready_at);
    // One pass of a busy wait.
    void (*yield)();

    // ---- Sharing with the tick ----
    void (*play_state_lock)();
    void (*play_state_unlock)();
    void (*wait_tick_idle)();
    // A second thread reaches the board (live: the timer thread runs the tick,
    // whose sinks may end the run through the keyboard), so every port access
    // takes the bus lock and every key or mouse read its device's (BoardGuard,
    // bus.h). In a world of one thread the tick runs only at the program's own
    // interrupt points, never inside an access, and the locks would guard
    // nothing.
    bool board_shared = true;

    // ---- Around a key read ----
    // Before the BIOS buffer is looked at: the screen dumps that have fallen
    // due are written; live, the window's events are pumped (keys into the
    // buffer).
    void (*key_read_begin)();
    // The buffer was empty: what waiting for a key costs.
    void (*key_wait)();
};

extern const HostWorld sim_world;
extern const HostWorld live_world;

// The world machine_start chose (the simulated one after machine_reset).
const HostWorld& host_world();
