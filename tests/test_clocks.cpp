// The two clocks behind the board: virtual time that moves only when the
// program waits (scripted keys, --until, screen dumps, determinism), and the
// live timer thread (ticks at the PIT's rate, nesting, the tick lock, stop).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

std::atomic<int> live_irqs{0};
std::atomic<int> live_nested{0};
std::atomic<int> live_depth{0};
std::atomic<bool> busy_once{false};
std::atomic<bool> lock_once{false};
std::atomic<bool> sleep_once{false};
std::atomic<bool> reload_once{false};
std::atomic<bool> tick_started{false};
std::atomic<bool> tick_done{false};

void load_count(uint16_t count) {
    port_out(0x43, 0x34);
    port_out(0x40, count & 0xFF);
    port_out(0x40, count >> 8);
}

void live_handler() {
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
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(35);
        while (std::chrono::steady_clock::now() < end) port_in(0x21);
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
    HostSettings s;
    s.offline = false;
    machine_start(s);
    swap_interrupt_vector(8, live_handler);
    load_count(count);
}

TEST(LiveClock, TicksAtThePitRateNestsLongTicksAndStops) {
    auto t0 = std::chrono::steady_clock::now();
    sleep_once = true;
    start_live(11932);   // 100 Hz
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int ticks = live_irqs.load();
    auto elapsed = std::chrono::steady_clock::now() - t0;
    // Deadlines are absolute and late ones are made up, so however noisy the
    // machine the count follows the time that passed.
    int periods = int(elapsed / std::chrono::microseconds(10000));
    EXPECT_GE(ticks, periods - 3);
    EXPECT_LE(ticks, periods + 1);
    EXPECT_EQ(live_nested.load(), 0);
    EXPECT_FALSE(sleep_once.load());

    // A handler busy for 35 ms meets the periods that pass inside it, nested.
    busy_once = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (busy_once && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GE(live_nested.load(), 2);
    EXPECT_LE(live_nested.load(), 5);

    machine_stop();
    int after_stop = live_irqs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(live_irqs.load(), after_stop);
    machine_reset();
}

TEST(LiveClock, ACountLoadedInATickKeepsTheGridOfThatTick) {
    // The new grid starts at the deadline of the tick that loaded it, not when
    // the late tick ran: the periods it was late are made up, and the count
    // follows the time that passed since the start.
    auto t0 = std::chrono::steady_clock::now();
    reload_once = true;
    start_live(11932);   // 100 Hz
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int ticks = live_irqs.load();
    int periods = int((std::chrono::steady_clock::now() - t0) / std::chrono::microseconds(10000));
    EXPECT_FALSE(reload_once.load());
    EXPECT_GE(ticks, periods - 2);
    EXPECT_LE(ticks, periods + 2);
    machine_stop();
    machine_reset();
}

TEST(LiveClock, WaitTickIdleWaitsForTheRunningTick) {
    start_live(11932);
    tick_started = false;
    tick_done = false;
    lock_once = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!tick_started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(tick_started);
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
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_key(), 0);
    EXPECT_FALSE(shift_held());   // the host's shift keys again
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    machine_stop();
    machine_reset();
}

}  // namespace
