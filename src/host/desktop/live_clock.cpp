// The live clock: a timer thread raises IRQ0 on the host's monotonic clock at
// the PIT's period and runs vector 8's handler there, as the timer interrupt
// interrupts whatever the PC was doing. The main thread never runs a handler.
//
// The thread sleeps to absolute deadlines (CLOCK_MONOTONIC through a
// condition variable, so that a new PIT count or the stop wakes it at once).
// The deadlines are load time + k periods, computed afresh from k, so they
// never drift. A count loaded by a handler (a tempo change inside the tick)
// takes the deadline of the edge being handled as its load time, not the
// moment the thread woke, so that a late wake never moves the grid. The
// thread runs in the real-time class (SCHED_FIFO, low priority) where the
// system allows it, with the smallest timer slack, so that the program's
// other threads (the window, the synthesizer's audio) never stand in front
// of a tick. Once a handler has enabled interrupts, every machine service
// it calls on the timer thread is a point where an IRQ0 that fell due
// meanwhile is taken, nested. A thread that wakes late by several periods
// delivers the missed ones in turn so that song time catches up; at most
// max_late_irq0 of them, the rest are dropped (a machine that stalled for a
// second must not fire a burst of a hundred ticks). The command line's
// script (keys, the quit, the screen dumps) runs on this clock from the
// start of the run, taken by the main thread (see live_yield).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/shared/live_clock.h"
#include "host/shared/run_script.h"
#include "machine/host_world.h"
#include "host/shared/window.h"
#include "machine/interrupts.h"
#include "machine/pi_mutex.h"
#include "machine/settings.h"

namespace {

constexpr int64_t max_late_irq0 = 16;
// How far back a count loaded from the main thread may start (see
// live_pit_loaded), in periods of the new count.
constexpr int64_t main_load_back_periods = 4;
// Above every ordinary thread, below the audio servers and the kernel's own.
constexpr int timer_thread_priority = 10;
constexpr auto key_wait_time = std::chrono::milliseconds(16);
constexpr auto window_poll_interval = std::chrono::milliseconds(8);
constexpr auto yield_time = std::chrono::milliseconds(1);

using Clock = std::chrono::steady_clock;   // CLOCK_MONOTONIC

struct Schedule {
    bool armed = false;
    BoardTime load_at = 0;
    BoardTime period = 0;
    int64_t raised = 0;        // edges raised since the count was loaded
    bool stop = false;
    bool held = false;         // the player is stopped (live_clock_hold)
};

// Board time 0 on the host's clock. Moved on by the time the player was held,
// so that board time goes on from where it stood; read by every thread.
std::atomic<Clock::rep> start_ticks{0};
Clock::time_point start_time() { return Clock::time_point(Clock::duration(start_ticks.load(std::memory_order_relaxed))); }

// One live run's clock, set back whole at live_start (before the timer
// thread starts); beside each field, who may touch it.
struct LiveClock {
    Schedule schedule;                // under schedule_lock
    Clock::time_point held_since{};   // under schedule_lock
    // The grid point the main thread's last wait ended at (or its first
    // count, before any wait; -1: neither yet), under schedule_lock: its due
    // time, as the simulated world, where time moves only while the program
    // waits, would have it.
    BoardTime main_due = -1;
    bool power_on_count = true;       // the next count loaded is the board's own (under schedule_lock)
    BoardTime edge_deadline = 0;      // timer thread only: the deadline of the edge raised last
    uint64_t tick_runs = 0;           // ticks run, under idle_lock
    uint64_t tick_runs_seen = 0;      // main thread only: as the last key wait saw them
    Clock::time_point last_window_poll{};   // main thread only
};
LiveClock live;

std::mutex schedule_lock;
std::condition_variable schedule_changed;
std::thread timer_thread;

// The main loop waits here for the next tick (tick_runs changes).
std::mutex idle_lock;
std::condition_variable tick_ran;

// With priority inheritance: a main loop that holds it runs at the timer
// thread's priority until it lets go, and an unlock hands it to the thread
// that waited, so that a timer thread that ends one tick and starts the next
// at once never takes it again before a waiting main loop. A main loop that
// had to wait keeps its turn for a moment after it let go, as one redraw
// takes the play state a few times in a row.
PiMutex play_state_mutex;
constexpr auto main_loop_turn = std::chrono::microseconds(500);
std::atomic<Clock::rep> main_loop_turn_ends{0};   // Clock's count; 0: no turn

thread_local bool on_timer_thread = false;

BoardTime to_board_time(Clock::duration d) {
    __int128 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return BoardTime(ns * time_per_us / 1000);
}

Clock::time_point to_host_time(BoardTime t) {
    __int128 ns = (__int128(t) * 1000 + time_per_us - 1) / time_per_us;
    return start_time() + std::chrono::nanoseconds(int64_t(ns));
}

BoardTime live_now() { return to_board_time(Clock::now() - start_time()); }

// Edges due since the count was loaded, with the backlog cut to
// max_late_irq0. Under schedule_lock.
int64_t due_edges(BoardTime now) {
    int64_t due = (now - live.schedule.load_at) / live.schedule.period;
    if (due - live.schedule.raised > max_late_irq0) live.schedule.raised = due - max_late_irq0;
    return due;
}

// The deadline of the edge raised last (the load time when none was): where
// the grid stands. Under schedule_lock.
BoardTime grid_point() { return live.schedule.load_at + live.schedule.raised * live.schedule.period; }

// The main thread's due time, under schedule_lock: the grid point of its
// last wait, and never before the count running now was loaded (in the
// simulated world a tick's new count was loaded before the main thread goes
// on); before the program's first count, now.
BoardTime main_thread_due() {
    if (live.main_due < 0) return live_now();
    return std::max(live.main_due, live.schedule.load_at);
}

// The main thread's wait has ended.
void main_wait_ended() {
    std::lock_guard<std::mutex> lock(schedule_lock);
    live.main_due = live.schedule.armed ? grid_point() : live_now();
}

BoardTime live_due() {
    if (on_timer_thread) return live.edge_deadline;
    std::lock_guard<std::mutex> lock(schedule_lock);
    return main_thread_due();
}

// Counts off the next due edge, if there is one. While a request is still
// pending the backlog waits (an edge raised now would be lost in the 8259's
// request register), so that periods missed by a late wake are all made up.
bool raise_due_edge() {
    std::lock_guard<std::mutex> lock(schedule_lock);
    if (!live.schedule.armed || due_edges(live_now()) <= live.schedule.raised || irq0_requested()) return false;
    ++live.schedule.raised;
    live.edge_deadline = live.schedule.load_at + live.schedule.raised * live.schedule.period;
    return true;
}

void live_interrupt_point() {
    if (!on_timer_thread) return;
    for (;;) {
        if (raise_due_edge()) irq0_edge();
        if (!deliver_irq0()) return;
    }
}

// SCHED_FIFO at timer_thread_priority, or at the highest the user's
// RLIMIT_RTPRIO allows (rtprio in limits.conf, ulimit -r); where neither is
// allowed the thread stays an ordinary one, quietly.
void claim_real_time() {
    prctl(PR_SET_TIMERSLACK, 1UL);   // 1 ns: wake at the deadline itself
    sched_param param{};
    param.sched_priority = timer_thread_priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1) return;
    param.sched_priority = int(std::min<rlim_t>(limit.rlim_cur, timer_thread_priority));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void timer_thread_main() {
    // Signals belong to the main thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    on_timer_thread = true;
    claim_real_time();

    std::unique_lock<std::mutex> lock(schedule_lock);
    while (!live.schedule.stop) {
        if (!live.schedule.armed || live.schedule.held) {
            schedule_changed.wait(lock);
            continue;
        }
        BoardTime due = live.schedule.load_at + (live.schedule.raised + 1) * live.schedule.period;
        if (live_now() < due) {
            schedule_changed.wait_until(lock, to_host_time(due));
            continue;   // look again: the deadline, a new count or the stop
        }
        lock.unlock();
        live_interrupt_point();
        {
            std::lock_guard<std::mutex> idle(idle_lock);
            ++live.tick_runs;
        }
        tick_ran.notify_all();
        lock.lock();
        // Edges still due here met a request the CPU cannot take (IRQ0 left
        // in service or masked): they are lost, as on the PC.
        if (live.schedule.armed && irq0_requested())
            live.schedule.raised = std::max(live.schedule.raised, due_edges(live_now()));
    }
}

void live_start(const HostSettings& settings) {
    live = LiveClock{};
    start_ticks.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    script_start(settings, -1);
    timer_thread = std::thread(timer_thread_main);
}

void live_stop() {
    if (!timer_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(schedule_lock);
        live.schedule.stop = true;
    }
    schedule_changed.notify_all();
    timer_thread.join();
    script_stop(live_now());
}

BoardTime live_pit_loaded(uint32_t count) {
    BoardTime load_at = 0;
    {
        std::lock_guard<std::mutex> lock(schedule_lock);
        const BoardTime now = live_now();
        live.schedule.armed = count != 0;
        // A mode byte: the channel waits for its count, and the grid stays
        // where it was until then.
        if (count == 0) return now;
        // From a handler: the grid goes on from its edge (see above); from
        // the main thread, from its due time, so that the song's tempo set
        // after the start-up's ticks keeps their grid, as offline.
        // (Never more than a few new periods back: a main thread that has
        // not waited for a while must not set off a burst of ticks.)
        const BoardTime period = BoardTime(count) * time_per_pit_clock;
        if (on_timer_thread) live.schedule.load_at = live.edge_deadline;
        else if (live.main_due < 0) live.schedule.load_at = now;
        else live.schedule.load_at = std::max(main_thread_due(), now - main_load_back_periods * period);
        // The main thread's time begins at the program's first count (the
        // one the board came up with is the BIOS's).
        if (!on_timer_thread && live.main_due < 0 && !live.power_on_count) live.main_due = live.schedule.load_at;
        live.power_on_count = false;
        live.schedule.period = period;
        live.schedule.raised = 0;
        load_at = live.schedule.load_at;
    }
    schedule_changed.notify_all();
    return load_at;
}

// The hardware does not wait: a poll that finds the device busy returns at
// once and the program polls again, in real time.
void live_wait_device(BoardTime) {}

// The command line's script is taken by the main thread where it comes by,
// as the simulated world takes it: the keys and the quit that have fallen
// due at the end of a wait (a read with no key, a pass of a busy wait), the
// screen dumps at a key read (the main loop has drawn everything up to then)
// and around a pass of a busy wait (nothing is being drawn meanwhile).
void live_yield() {
    script_write_dumps(live_now());
    std::this_thread::sleep_for(yield_time);
    main_wait_ended();
    script_take_due(live_now());
    script_write_dumps(live_now());
}

void live_key_read_begin() {
    script_write_dumps(live_now());
    Clock::time_point now = Clock::now();
    if (now - live.last_window_poll < window_poll_interval) return;
    live.last_window_poll = now;
    window_poll();
}

// No key: wait a moment, or less if a tick runs, so that the main loop redraws
// right after each tick and an idle loop burns no processor.
void live_key_wait() {
    std::unique_lock<std::mutex> lock(idle_lock);
    tick_ran.wait_for(lock, key_wait_time, [] { return live.tick_runs != live.tick_runs_seen; });
    live.tick_runs_seen = live.tick_runs;
    lock.unlock();
    main_wait_ended();
    script_take_due(live_now());
}

// The timer thread lets a waiting main loop have the play state first.
void live_play_state_lock() {
    if (on_timer_thread) {
        auto wait_turn = [] {
            const Clock::time_point turn_ends{Clock::duration(main_loop_turn_ends.load())};
            if (Clock::now() >= turn_ends) return false;
            std::this_thread::sleep_until(turn_ends);
            return true;
        };
        wait_turn();
        play_state_mutex.lock();
        // Handed the lock while a main loop's new turn runs: once more after
        // it, and then the tick goes on whatever the main loop does.
        if (Clock::now() < Clock::time_point{Clock::duration(main_loop_turn_ends.load())}) {
            play_state_mutex.unlock();
            wait_turn();
            play_state_mutex.lock();
        }
        return;
    }
    if (play_state_mutex.try_lock()) return;
    play_state_mutex.lock();
    main_loop_turn_ends.store((Clock::now() + main_loop_turn).time_since_epoch().count());
}
void live_play_state_unlock() { play_state_mutex.unlock(); }

// A tick holds the play-state lock while it runs: once the lock has been had,
// every tick that began before has ended.
void live_wait_tick_idle() {
    live_play_state_lock();
    play_state_mutex.unlock();
}

}  // namespace

void live_clock_hold() {
    if (!timer_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(schedule_lock);
        if (live.schedule.held) return;
        live.schedule.held = true;
        live.held_since = Clock::now();
    }
    schedule_changed.notify_all();
    live_wait_tick_idle();
}

void live_clock_go_on() {
    {
        std::lock_guard<std::mutex> lock(schedule_lock);
        if (!live.schedule.held) return;
        live.schedule.held = false;
        start_ticks.fetch_add((Clock::now() - live.held_since).count(), std::memory_order_relaxed);
    }
    schedule_changed.notify_all();
}

const HostWorld live_world = {
    .name = "live",
    .start = live_start,
    .stop = live_stop,
    .now = live_now,
    .due = live_due,
    .pit_loaded = live_pit_loaded,
    .interrupt_point = live_interrupt_point,
    .edges_at_points = true,
    .wait_device = live_wait_device,
    .yield = live_yield,
    .play_state_lock = live_play_state_lock,
    .play_state_unlock = live_play_state_unlock,
    .wait_tick_idle = live_wait_tick_idle,
    .board_shared = true,
    .key_read_begin = live_key_read_begin,
    .key_wait = live_key_wait,
};
