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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/host/progress.h"
#include "machine/host/world.h"
#include "machine/interrupts.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"

namespace {

// A wait with nothing at all to wait for still lets this much time pass, so
// that a run can never stand still.
constexpr BoardTime idle_step = time_per_ms;
// A run without --until ends here at the latest: a song may repeat for far
// longer than anyone listens (five nested endless repeats are 256^5 passes).
constexpr int64_t longest_run_ms = 24LL * 60 * 60 * 1000;

struct Dump {
    BoardTime at = 0;
    std::string path;
    bool text = false;
};

struct SimClock {
    BoardTime now = 0;
    BoardTime period = BoardTime(65536) * time_per_pit_clock;
    BoardTime next_irq0 = BoardTime(65536) * time_per_pit_clock;
    std::vector<ScriptedKey> keys;   // copied at start, sorted
    size_t next_key = 0;
    BoardTime until = time_never;
    bool until_passed = false;
    bool until_is_longest_run = false;   // no --until: the longest run's end
    std::vector<Dump> dumps;         // sorted by time, pictures before texts
    size_t next_dump = 0;
    bool program_waited = false;     // a key read or a busy wait came: the program ran
};

SimClock sim;

BoardTime ms_time(int64_t ms) { return ms < 0 ? 0 : ms * time_per_ms; }

BoardTime next_key_time() {
    return sim.next_key < sim.keys.size() ? ms_time(sim.keys[sim.next_key].at_ms) : time_never;
}

BoardTime next_event_time() {
    BoardTime t = std::min(sim.next_irq0, next_key_time());
    if (!sim.until_passed) t = std::min(t, sim.until);
    return t;
}

// What a wait with nothing in particular to wait for moves time to.
BoardTime next_due() {
    BoardTime t = next_event_time();
    if (sim.next_dump < sim.dumps.size()) t = std::min(t, sim.dumps[sim.next_dump].at);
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
        while (sim.next_key < sim.keys.size() && ms_time(sim.keys[sim.next_key].at_ms) <= sim.now) {
            const ScriptedKey& key = sim.keys[sim.next_key++];
            if (key.mouse != MouseAction::none) mouse_push(key.mouse, key.mouse_y, key.shift);
            else keyboard_push(key.bios_key, key.shift);
        }
        if (!sim.until_passed && sim.until <= sim.now) {
            sim.until_passed = true;
            if (sim.until_is_longest_run)
                std::fprintf(stderr, "kavel: stopped after 24 hours of virtual time (--until sets another end)\n");
            keyboard_request_quit();
        }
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
    sim.keys = settings.keys;
    std::stable_sort(sim.keys.begin(), sim.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
    sim.until_is_longest_run = settings.until_ms < 0;
    sim.until = ms_time(sim.until_is_longest_run ? longest_run_ms : settings.until_ms);
    for (const ScreenDump& d : settings.screenshots) sim.dumps.push_back({ms_time(d.at_ms), d.path, false});
    for (const ScreenDump& d : settings.screen_texts) sim.dumps.push_back({ms_time(d.at_ms), d.path, true});
    std::stable_sort(sim.dumps.begin(), sim.dumps.end(),
                     [](const Dump& a, const Dump& b) { return a.at < b.at; });
}

// Writes the dumps due by now, with the screen as it stands.
void write_due_dumps() {
    sim.program_waited = true;
    for (; sim.next_dump < sim.dumps.size() && sim.dumps[sim.next_dump].at <= sim.now; ++sim.next_dump) {
        const Dump& d = sim.dumps[sim.next_dump];
        bool ok = d.text ? vga_write_screen_text(d.path.c_str()) : vga_write_png(d.path.c_str());
        if (!ok) {
            std::fprintf(stderr, "kavel: cannot write the %s %s: %s\n", d.text ? "screen text" : "screenshot",
                         d.path.c_str(), std::strerror(errno));
            machine_output_failed();
        }
    }
}

void sim_stop() {
    // A song that did not load never came to a wait: its one line says all.
    if (!sim.program_waited) return;
    // Due at the last moment, after the last wait (a device's wait on the
    // way out may have passed one): the screen as it is left.
    write_due_dumps();
    for (; sim.next_dump < sim.dumps.size(); ++sim.next_dump) {
        const Dump& d = sim.dumps[sim.next_dump];
        std::fprintf(stderr, "kavel: the run ended at %lld ms, before the %s at %lld ms (%s not written)\n",
                     (long long)(sim.now / time_per_ms), d.text ? "screen text" : "screenshot",
                     (long long)(d.at / time_per_ms), d.path.c_str());
        machine_output_failed();
    }
}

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
    .ports_shared = false,
    .key_read_begin = sim_key_read_begin,
    .key_wait = sim_yield,
};
