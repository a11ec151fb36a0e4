// The simulated clock: one thread, virtual time that moves only when the
// program waits (a read_key with no key, a pass of a busy wait, a poll of a
// device that is not ready). Each wait moves time to the next thing that
// falls due and delivers it there: an IRQ0 at the end of every PIT count, a
// scripted key, the --until quit. Screen dumps are written at the first key
// read at or after their time, when the main loop has drawn everything up to
// then, or in a busy wait that reaches their time (the main loop draws
// nothing while it waits out the ticks of the start or of the way out), so
// that a dump due at or before the run's last moment is always taken. Time
// is an exact integer (BoardTime), so a run is the same to the byte every
// time.
#include <algorithm>
#include <cstdint>

#include "host/shared/midi_out.h"
#include "host/shared/progress.h"
#include "host/shared/run_script.h"
#include "machine/host_world.h"
#include "machine/interrupts.h"

namespace {

// A wait with nothing at all to wait for still lets this much time pass, so
// that a run can never stand still.
constexpr BoardTime idle_step = time_per_ms;
// A run without --until ends here at the latest: a song may repeat for far
// longer than anyone listens (five nested endless repeats are 256^5 passes).
constexpr int64_t longest_run_ms = 24LL * 60 * 60 * 1000;

struct SimClock {
    BoardTime now = 0;
    BoardTime period = BoardTime(65536) * time_per_pit_clock;
    BoardTime next_irq0 = BoardTime(65536) * time_per_pit_clock;
};

SimClock sim;

BoardTime next_event_time() { return std::min({sim.next_irq0, script_next_key(), script_quit_time()}); }

// What a wait with nothing in particular to wait for moves time to.
BoardTime next_due() {
    BoardTime t = std::min(next_event_time(), script_next_dump());
    if (t == time_never || t <= sim.now) t = sim.now + idle_step;
    return t;
}

void deliver_pending() {
    while (deliver_irq0()) {}
}

// Moves time to target, handling in order whatever falls due on the way. A
// handler delivered on the way may itself wait and move time further.
void advance_to(BoardTime target) {
    for (;;) {
        BoardTime t = next_event_time();
        if (t > target) break;
        if (t > sim.now) sim.now = t;
        script_take_due(sim.now);
        if (sim.next_irq0 <= sim.now) {
            sim.next_irq0 += sim.period;
            irq0_edge();
            deliver_pending();
        }
    }
    if (target != time_never && target > sim.now) sim.now = target;
}

void sim_start(const HostSettings& settings) {
    sim = SimClock{};
    script_start(settings, longest_run_ms);
}

void write_due_dumps() { script_write_dumps(sim.now); }

void sim_stop() { script_stop(sim.now); }

BoardTime sim_now() { return sim.now; }

BoardTime sim_pit_loaded(uint32_t count) {
    if (count == 0) {
        sim.next_irq0 = time_never;
        return sim.now;
    }
    sim.period = BoardTime(count) * time_per_pit_clock;
    sim.next_irq0 = sim.now + sim.period;
    return sim.now;
}

void sim_interrupt_point() { deliver_pending(); }

// A device that is not ready: time moves to when it will be or to the next
// IRQ0, whichever comes first. One that never will costs a microsecond a poll.
void sim_wait_device(BoardTime ready_at) {
    if (ready_at == time_never) advance_to(sim.now + time_per_us);
    else advance_to(std::min(ready_at, sim.next_irq0));
}

// A pass of a busy wait, and a read_key that found no key.
void sim_yield() {
    deliver_pending();
    advance_to(next_due());
}

// A pass of the main loop's busy wait: nothing is being drawn, so a dump that
// falls due meanwhile shows the screen as it is.
void sim_busy_wait() {
    write_due_dumps();
    sim_yield();
    write_due_dumps();
}

void sim_key_read_begin() {
    host_render_length_point();
    host_progress_point();
    write_due_dumps();
}

// One thread: the tick can only run where the program lets an interrupt in,
// so there is nothing to lock.
void sim_nothing() {}

}  // namespace

const HostWorld sim_world = {
    .name = "simulated",
    .start = sim_start,
    .stop = sim_stop,
    .now = sim_now,
    .due = sim_now,
    .pit_loaded = sim_pit_loaded,
    .interrupt_point = sim_interrupt_point,
    .edges_at_points = false,
    .wait_device = sim_wait_device,
    .yield = sim_busy_wait,
    .play_state_lock = sim_nothing,
    .play_state_unlock = sim_nothing,
    .wait_tick_idle = sim_nothing,
    .board_shared = false,
    .key_read_begin = sim_key_read_begin,
    .key_wait = sim_yield,
};
