// The two clocks behind the board: virtual time that moves only when the
// program waits (scripted keys, --until, screen dumps, determinism), and the
// live timer thread (ticks at the PIT's rate, nesting, the tick lock, stop).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/board.h"
#include "machine/keyboard.h"
#include "machine/services.h"
#include "machine/settings.h"

namespace {

constexpr uint16_t key_a = 0x1E61;
constexpr uint16_t key_b = 0x3062;
constexpr uint16_t key_up = 0x48E0;
constexpr uint16_t key_esc = 0x011B;

struct Read {
    int64_t at_us;
    uint16_t key;
    bool shift;
    bool operator==(const Read&) const = default;
};

// Reads keys as an idle main loop would, until ms of virtual time or ESC.
std::vector<Read> read_until(int64_t ms) {
    std::vector<Read> reads;
    while (machine_time_us() < ms * 1000) {
        uint16_t key = read_key();
        if (key) reads.push_back({machine_time_us(), key, shift_held()});
        if (key == key_esc) break;
    }
    return reads;
}

void start_offline(HostSettings s) {
    machine_reset();
    s.offline = true;
    machine_start(s);
}

TEST(SimClock, ScriptedKeysComeAtTheirTimeWithTheirShift) {
    HostSettings s;
    s.keys = {{250, key_b, false}, {100, key_a, false}, {100, key_up, true}};   // sorted by the board
    start_offline(s);
    EXPECT_EQ(read_until(300), (std::vector<Read>{{100000, key_a, false},
                                                   {100000, key_up, true},
                                                   {250000, key_b, false}}));
    // Shift stays with the key until a read finds none.
    start_offline(s);
    while (read_key() != key_up) {}
    EXPECT_TRUE(shift_held());
    EXPECT_TRUE(shift_held());
    EXPECT_EQ(read_key(), 0);
    EXPECT_FALSE(shift_held());
}

TEST(SimClock, AReadWithNoKeyMovesTimeToTheNextInterrupt) {
    start_offline({});
    const int64_t period_us[] = {54925, 109850, 164776};   // 65536 counts each, rounded down
    for (int64_t at : period_us) {
        EXPECT_EQ(read_key(), 0);
        EXPECT_EQ(machine_time_us(), at);
    }
    EXPECT_EQ(board_system_timer_ticks(), 3u);
    yield_processor();
    EXPECT_EQ(board_system_timer_ticks(), 4u);
}

TEST(SimClock, FullKeyBufferDropsTheNewKeys) {
    HostSettings s;
    for (int i = 0; i < 20; ++i) s.keys.push_back({10, uint16_t(key_a + i), false});
    start_offline(s);
    std::vector<Read> reads = read_until(100);
    ASSERT_EQ(reads.size(), size_t(bios_key_buffer_size - 1));
    EXPECT_EQ(reads.back().key, key_a + bios_key_buffer_size - 2);
}

TEST(SimClock, UntilQuitsAsShiftEscapeAtEveryReadFromThenOn) {
    HostSettings s;
    s.until_ms = 200;
    s.keys = {{150, key_a, false}, {300, key_b, false}};
    start_offline(s);
    EXPECT_EQ(read_until(1000), (std::vector<Read>{{150000, key_a, false}, {200000, key_esc, true}}));
    // A question that reads on gets ESC again, and key b never comes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_key(), key_esc);
        EXPECT_TRUE(shift_held());
        yield_processor();
    }
}

TEST(SimClock, QuitSignalsBecomeShiftEscape) {
    for (int sig : {SIGINT, SIGTERM}) {
        start_offline({});
        raise(sig);
        EXPECT_EQ(read_key(), key_esc);
        EXPECT_TRUE(shift_held());
        EXPECT_EQ(read_key(), key_esc);
        machine_reset();
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "handler left behind by the reset";
    }
}

TEST(SimClock, ScreenDumpsAreWrittenAtTheFirstReadAtOrAfterTheirTime) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kavel_clock_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string early = (dir / "early.txt").string();
    std::string late = (dir / "late.txt").string();
    HostSettings s;
    s.screen_texts = {{100, early}, {5000, late}};
    start_offline(s);
    while (machine_time_us() < 100000) {
        EXPECT_FALSE(std::filesystem::exists(early)) << machine_time_us();
        read_key();
    }
    EXPECT_EQ(machine_time_us(), 100000);   // time stopped at the dump
    EXPECT_FALSE(std::filesystem::exists(early));
    read_key();
    EXPECT_TRUE(std::filesystem::exists(early));
    // One still to come when the run ends is named, not written.
    testing::internal::CaptureStderr();
    machine_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("late.txt not written"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(late));
    std::filesystem::remove_all(dir);
    machine_reset();
}

// A small tick: on every other interrupt a clock byte and a note through a
// wire-model MPU-401, the time of each recorded.
// Interrupts that come while it sends only count, as the program's do.
std::vector<int64_t> tick_times;
int tick_phase = 0;
bool in_tick = false;
int overran = 0;
void small_tick() {
    port_out(0x20, 0x20);
    enable_interrupts();
    if (++tick_phase % 2) return;
    if (in_tick) {
        ++overran;
        return;
    }
    in_tick = true;
    tick_times.push_back(machine_time_us());
    for (uint8_t b : {0xF8, 0x90, 0x3C, 0x64}) {
        while (port_in(0x331) & 0x40) {}
        port_out(0x330, b);
    }
    in_tick = false;
}

struct RunLog {
    std::vector<Read> reads;
    std::vector<int64_t> ticks;
    std::vector<uint8_t> bytes;
    std::vector<PortAccess> ports;
};

RunLog scripted_run() {
    HostSettings s;
    s.wire_model = true;
    s.until_ms = 700;
    s.keys = {{120, key_a, false}, {333, key_up, true}, {333, key_b, false}};
    start_offline(s);
    mpu401_set_behaviour(Mpu401Behaviour::eager);
    board_log_ports(true);
    port_out(0x331, 0x3F);
    port_out(0x43, 0x34);
    port_out(0x40, 0x90);   // 400 counts: the bytes of a tick outlast two periods
    port_out(0x40, 0x01);
    tick_times.clear();
    tick_phase = 0;
    overran = 0;
    InterruptHandler old = swap_interrupt_vector(8, small_tick);
    RunLog log;
    log.reads = read_until(1000);
    swap_interrupt_vector(8, old);
    log.ticks = tick_times;
    log.ticks.push_back(overran);
    log.bytes = board_midi_bytes();
    log.ports = board_port_log();
    return log;
}

TEST(SimClock, TheSameScriptGivesTheSameBytesAndTimes) {
    RunLog a = scripted_run();
    RunLog b = scripted_run();
    ASSERT_GT(a.ticks.size(), 100u);
    EXPECT_GT(a.ticks.back(), 0) << "no tick overran";
    ASSERT_EQ(a.reads.size(), 4u);
    EXPECT_EQ(a.reads.back().key, key_esc);
    EXPECT_EQ(a.reads, b.reads);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.bytes, b.bytes);
    ASSERT_EQ(a.ports.size(), b.ports.size());
    for (size_t i = 0; i < a.ports.size(); ++i) {
        ASSERT_TRUE(a.ports[i].port == b.ports[i].port && a.ports[i].value == b.ports[i].value &&
                    a.ports[i].write == b.ports[i].write)
            << i;
    }
    machine_reset();
}

// ---- Live clock --------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

std::atomic<int> live_irqs{0};
std::atomic<int> live_nested{0};
std::atomic<int> live_depth{0};
std::atomic<bool> busy_once{false};
std::atomic<bool> busy_done{false};
std::atomic<bool> lock_once{false};
std::atomic<bool> sleep_once{false};
std::atomic<bool> reload_once{false};
std::atomic<bool> tick_started{false};
std::atomic<bool> tick_done{false};

// When each tick came, in turn (nested ones too), from the timer thread.
constexpr int kept_ticks = 256;
Clock::time_point tick_at[kept_ticks];
// The busy tick's own start and the end of its last call into the board.
Clock::time_point busy_from, busy_to;

void load_count(uint16_t count) {
    port_out(0x43, 0x34);
    port_out(0x40, count & 0xFF);
    port_out(0x40, count >> 8);
}

std::atomic<int> ticks_kept{0};

void live_handler() {
    const int n = ticks_kept.fetch_add(1);
    if (n < kept_ticks) tick_at[n] = Clock::now();
    if (reload_once.exchange(false)) {
        // A tick that started 65 ms late (6 periods) and changes the tempo.
        std::this_thread::sleep_for(std::chrono::milliseconds(65));
        load_count(11932);
    }
    port_out(0x20, 0x20);
    enable_interrupts();
    live_irqs.fetch_add(1);
    if (live_depth.fetch_add(1) > 0) {
        live_nested.fetch_add(1);
    } else if (busy_once.exchange(false)) {
        // A tick that outlasts three periods and keeps calling the board.
        busy_from = Clock::now();
        const auto end = busy_from + std::chrono::milliseconds(35);
        for (auto now = busy_from; now < end; now = Clock::now()) {
            port_in(0x21);
            busy_to = Clock::now();
        }
        busy_done = true;
    } else if (sleep_once.exchange(false)) {
        // Held up without a service call, as by a host that did not schedule
        // the thread: the periods missed are made up right after, in turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    } else if (lock_once.exchange(false)) {
        play_state_lock();
        tick_started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tick_done = true;
        play_state_unlock();
    }
    live_depth.fetch_sub(1);
}

void start_live(uint16_t count) {
    machine_reset();
    live_irqs = 0;
    live_nested = 0;
    ticks_kept = 0;
    HostSettings s;
    s.offline = false;
    machine_start(s);
    swap_interrupt_vector(8, live_handler);
    load_count(count);
}

// Waits for the timer thread to make done() true; the bound only catches a
// clock that stopped.
template <typename Done>
bool wait_for_ticks(Done done) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// 11932 counts of the PIT: 10.0002 ms.
constexpr auto pit_period = std::chrono::microseconds(10000);

// No tick comes before its time: the k-th (from 1) is at least k periods
// after the start, however the machine ran the thread.
void expect_none_early(Clock::time_point start, int ticks) {
    for (int k = 1; k <= ticks && k <= kept_ticks; ++k)
        EXPECT_GE(tick_at[k - 1] - start, k * pit_period) << "tick " << k << " came early";
}

// Ticks from `from` (from 0) that came less than half a period after the one
// before: the periods a late tick missed, made up in turn. A thread that
// only ever slept a period after a tick has none.
int made_up_after(int from, int count) {
    int quick = 0;
    for (int k = from + 1; k < from + count && k < kept_ticks; ++k) quick += tick_at[k] - tick_at[k - 1] < pit_period / 2;
    return quick;
}

TEST(LiveClock, TicksAtThePitRateNestsLongTicksAndStops) {
    const auto t0 = Clock::now();
    sleep_once = true;
    start_live(11932);   // 100 Hz
    // Deadlines are absolute and late ones are made up: the first tick,
    // held for 6 periods, is followed by the ones it missed at once, and no
    // tick ever comes before its time, however noisy the machine.
    ASSERT_TRUE(wait_for_ticks([] { return live_irqs.load() >= 30; }));
    expect_none_early(t0, 30);
    EXPECT_GE(made_up_after(1, 8), 3) << "the periods missed by the held tick were not made up";
    EXPECT_EQ(live_nested.load(), 0);
    EXPECT_FALSE(sleep_once.load());

    // A handler busy for 35 ms meets the periods that pass inside it, nested
    // (and, above, none before its time).
    const int before_busy = live_irqs.load();
    busy_done = false;
    busy_once = true;
    ASSERT_TRUE(wait_for_ticks([] { return busy_done.load(); }));
    const int inside = int((busy_to - busy_from) / pit_period);
    EXPECT_GE(live_nested.load(), std::max(2, inside - 1)) << inside << " periods passed inside the tick";
    expect_none_early(t0, std::min(live_irqs.load(), before_busy + 10));

    machine_stop();
    // Stopped: no tick more, however long one looks (a brief look here).
    int after_stop = live_irqs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(live_irqs.load(), after_stop);
    machine_reset();
}

TEST(LiveClock, ACountLoadedInATickKeepsTheGridOfThatTick) {
    // The new grid starts at the deadline of the tick that loaded it, not when
    // the late tick ran: the periods it was late are made up at once, and no
    // tick comes before its time on the grid from the start.
    const auto t0 = Clock::now();
    reload_once = true;
    start_live(11932);   // 100 Hz
    ASSERT_TRUE(wait_for_ticks([] { return live_irqs.load() >= 30; }));
    EXPECT_FALSE(reload_once.load());
    expect_none_early(t0, 30);
    EXPECT_GE(made_up_after(1, 8), 3) << "the grid moved to when the late tick ran";
    machine_stop();
    machine_reset();
}

TEST(LiveClock, WaitTickIdleWaitsForTheRunningTick) {
    start_live(11932);
    tick_started = false;
    tick_done = false;
    lock_once = true;
    ASSERT_TRUE(wait_for_ticks([] { return tick_started.load(); }));
    wait_tick_idle();
    EXPECT_TRUE(tick_done);
    machine_stop();
    machine_reset();
}

TEST(LiveClock, ReadKeyTakesBufferedKeysAndWaitsBrieflyWithoutOne) {
    start_live(11932);
    keyboard_push(key_up, true);
    EXPECT_EQ(read_key(), key_up);
    EXPECT_TRUE(shift_held());
    keyboard_set_shift(false);
    auto t0 = Clock::now();
    EXPECT_EQ(read_key(), 0);
    EXPECT_FALSE(shift_held());   // the host's shift keys again
    // A brief wait (a tick's), not one for a key: the bound only catches that.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    machine_stop();
    machine_reset();
}

}  // namespace
