// The tempo clock on the simulated board: PIT divisors and dividers from the
// tempo, the vector-8 handler with its divider, overrun ticks made up, and the
// system timer kept at its own rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "testing/seq_support.h"

namespace {

struct TempoCase {
    uint16_t base;
    uint8_t factor;
    uint8_t divider;
    uint16_t divisor;
};

TEST(TempoClock, DivisorAndDividerFromTheTempo) {
    const TempoCase cases[] = {
        {120, 64, 1, 12336}, {120, 32, 1, 24673}, {120, 128, 1, 6168}, {30, 64, 2, 24673}, {24, 64, 2, 30841},
        {12, 64, 4, 30841},  {10, 64, 8, 18504},  {250, 64, 1, 6168},  {5, 64, 8, 18504},  {120, 0, 8, 18504},
        {200, 128, 1, 6168}, {255, 255, 1, 6168},
    };
    start_board();
    for (const TempoCase& c : cases) {
        play.base_tempo.store(c.base);
        set_tempo(c.factor);
        EXPECT_EQ(tempo_clock.tick_divider.load(), c.divider) << c.base << " x " << int(c.factor);
        EXPECT_EQ(tempo_clock.pit_divisor.load(), c.divisor) << c.base << " x " << int(c.factor);
        EXPECT_EQ(pit_count(), c.divisor) << c.base << " x " << int(c.factor);
    }
}

// The tempo rule of each member: RCP 2.0 rounds (tempo x rate + 33) / 64
// and keeps 10..240; R36, G18 and G36 truncate tempo x rate / 64, with no
// bound but 1 below and the clock's fastest tick above, the 3.0 layout with
// 16-bit tempos and rates. Whatever the rate, the clock runs rate x timebase
// ticks a minute (to within the PIT's count).
TEST(TempoClock, EachMembersTempoRule) {
    const struct {
        uint16_t tempo, rate;
        uint32_t rcp;    // RCP 2.0 (0: the field cannot hold it)
        uint32_t wide;   // the other members
        bool rcp3_only;  // a tempo or rate above 255
    } cases[] = {
        {120, 64, 120, 120, false}, {120, 32, 60, 60, false},    {120, 128, 240, 240, false},
        {120, 255, 240, 478, false}, {100, 33, 52, 51, false},   {250, 64, 240, 250, false},
        {5, 64, 10, 5, false},       {5, 32, 10, 2, false},      {5, 255, 20, 19, false},
        {30, 255, 120, 119, false},  {255, 255, 240, 1016, false}, {1, 1, 10, 1, false},
        {120, 320, 0, 600, true},    {400, 64, 0, 400, true},    {400, 32, 0, 200, true},
        {400, 320, 0, 2000, true},   {5, 320, 0, 25, true},      {5, 12, 0, 1, true},
    };
    const SongFormat formats[] = {SongFormat::rcp, SongFormat::r36, SongFormat::g18, SongFormat::g36};
    for (const SongFormat format : formats) {
        const bool rcp3 = format == SongFormat::g18 || format == SongFormat::g36;
        for (const uint16_t timebase : {48, 96, 480, 24}) {
            SongBuilder song;
            song.format = format;
            song.timebase = timebase;
            start_song(song);
            for (const auto& c : cases) {
                if (c.rcp3_only && !rcp3) continue;
                SCOPED_TRACE(std::to_string(int(format)) + " T " + std::to_string(timebase) + ": " +
                             std::to_string(c.tempo) + " x " + std::to_string(c.rate));
                play.base_tempo.store(c.tempo);
                const uint32_t rate = format == SongFormat::rcp ? c.rcp : c.wide;
                EXPECT_EQ(tempo_rate(c.rate), rate);
                set_tempo(c.rate);
                const double ticks_per_minute = 60.0 * 1193182 /
                                                (double(tempo_clock.pit_divisor.load()) * tempo_clock.tick_divider.load());
                // 48.36 ticks a quarter where the file says 48, as ever.
                const double meant = double(rate) * timebase * 48.36 / 48;
                const double fastest = 60.0 * 1193182 / 120;
                if (meant > fastest) {
                    // Held at the fastest tick the clock runs.
                    EXPECT_EQ(tempo_clock.pit_divisor.load(), 120);
                    EXPECT_EQ(tempo_clock.tick_divider.load(), 1);
                } else {
                    EXPECT_NEAR(ticks_per_minute / meant, 1.0, 0.01);
                }
                EXPECT_EQ(pit_count(), tempo_clock.pit_divisor.load());
            }
        }
    }
}

std::vector<PortAccess> writes() {
    std::vector<PortAccess> out;
    for (const PortAccess& a : board_port_log()) {
        if (a.write) out.push_back(a);
    }
    board_clear_port_log();
    return out;
}

bool same(const std::vector<PortAccess>& a, const std::vector<std::pair<uint16_t, uint8_t>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].port != b[i].first || a[i].value != b[i].second) return false;
    }
    return true;
}

TEST(TempoClock, PitIsProgrammedModeByteThenLowThenHigh) {
    start_board();
    board_log_ports(true);
    play.base_tempo.store(120);
    set_tempo(64);
    EXPECT_TRUE(same(writes(), {{0x43, 0x34}, {0x40, 0x30}, {0x40, 0x30}}));
    play.base_tempo.store(12);
    set_tempo(64);
    EXPECT_TRUE(same(writes(), {{0x43, 0x34}, {0x40, 0x79}, {0x40, 0x78}}));
}

void other_handler() {}

TEST(TempoClock, InstallAndRemoveSwapVectorEightAndTheRate) {
    start_board();
    InterruptHandler system = swap_interrupt_vector(8, other_handler);
    play.base_tempo.store(120);
    install_timer();
    EXPECT_EQ(tempo_clock.old_timer_handler.load(), other_handler);
    EXPECT_EQ(pit_count(), 12336u);
    remove_timer();
    EXPECT_EQ(pit_count(), 65536u);
    EXPECT_EQ(swap_interrupt_vector(8, system), other_handler);
}

// Runs the timer for n interrupt periods of the simulated clock.
void run_interrupts(int n) {
    for (int i = 0; i < n; ++i) yield_processor();
}

TEST(TempoClock, DividerRunsTheTickOnEveryNthInterruptAndTheSystemTimerKeepsItsRate) {
    start_song(SongBuilder{});
    play.song_stopped.store(1);
    play.base_tempo.store(12);   // divider 4, divisor 30841
    uint32_t system_before = board_system_timer_ticks();
    install_timer();
    run_interrupts(400);
    remove_timer();
    EXPECT_EQ(tempo_clock.tick_serial.load(), 100);
    // 400 interrupts of 30841 counts each are 188 whole 65536-count periods.
    EXPECT_EQ(board_system_timer_ticks() - system_before, 400u * 30841u / 65536u);
    EXPECT_EQ(tempo_clock.chain_accumulator, 400u * 30841u % 65536u);
}

TEST(TempoClock, TicksThatFallDueDuringALongTickAreRunRightAfterIt) {
    // 80 bytes of exclusive on the MIDI wire take 25.6 ms at 320 us a byte:
    // two more timer periods of 10.34 ms fall due while the tick sends them.
    SongBuilder song;
    song.tracks[0].add(track_exclusive_message(20, Bytes(78, 0x11)));
    start_song(song, true);
    play.base_tempo.store(120);
    install_timer();
    while (play.tick_count.load() < 9) yield_processor();
    uint16_t serial = tempo_clock.tick_serial.load();
    int64_t before_us = machine_time_us();
    yield_processor();   // the tick that sends the exclusive
    EXPECT_EQ(uint16_t(tempo_clock.tick_serial.load() - serial), 3);
    EXPECT_EQ(play.tick_count.load(), 12u);
    EXPECT_EQ(tempo_clock.missed_ticks, 0);
    EXPECT_EQ(tempo_clock.tick_busy, 0);
    EXPECT_GT(machine_time_us() - before_us, 25600);
    // Song time has caught up with the clock: the next interrupt runs one tick.
    serial = tempo_clock.tick_serial.load();
    yield_processor();
    EXPECT_EQ(uint16_t(tempo_clock.tick_serial.load() - serial), 1);
    remove_timer();
}

// A tick that outlasts a dozen periods is made up for by two ticks only;
// the others are dropped, so that a song whose every tick overruns never
// keeps the handler (and the play state) for good.
TEST(TempoClock, CatchUpAfterALongTickIsBounded) {
    // 400 bytes of exclusive take 128 ms on the wire: twelve periods.
    SongBuilder song;
    song.tracks[0].add(track_exclusive_message(20, Bytes(398, 0x11)));
    start_song(song, true);
    play.base_tempo.store(120);
    install_timer();
    while (play.tick_count.load() < 9) yield_processor();
    uint16_t serial = tempo_clock.tick_serial.load();
    yield_processor();   // the tick that sends the exclusive
    EXPECT_EQ(uint16_t(tempo_clock.tick_serial.load() - serial), 3);
    EXPECT_EQ(play.tick_count.load(), 12u);
    EXPECT_EQ(tempo_clock.missed_ticks, 0);
    EXPECT_EQ(tempo_clock.tick_busy, 0);
    serial = tempo_clock.tick_serial.load();
    yield_processor();
    EXPECT_EQ(uint16_t(tempo_clock.tick_serial.load() - serial), 1);
    remove_timer();
}

}  // namespace

namespace {

// The live world: the tick runs on the timer thread while this thread does
// what the main loop does with it: snapshots under the lock, a song stop
// with notes of its own, and a search. Built with ThreadSanitizer this shows
// that the two sides share only what they should.
TEST(TempoClockLive, TickOnTheTimerThreadBesideTheMainLoop) {
    machine_reset();
    keyboard_display_reset();
    screen_reset();
    sequencer_reset();
    SongBuilder song;
    song.tempo = 240;
    for (int t = 0; t < rcp2_track_count; ++t) {
        song.tracks[t].add(loop_start()).add(note(uint8_t(40 + t), 1, 2, 100)).add(control_change(1, 7, 100));
        song.tracks[t].add(measure_end()).add(loop_end(0));
    }
    load_song_image(song.build());
    HostSettings settings;
    settings.offline = false;
    machine_start(settings);

    play.song_stopped.store(1);
    init_play_state();
    install_timer();
    play.song_stopped.store(0);

    // The main loop's side, until done(moves) holds: moves counts the times
    // track 1's position was seen to change. The bound only catches a clock
    // that stopped.
    auto run_until = [](auto done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int moves = 0;
        uint16_t last = 0;
        while (!done(moves) && std::chrono::steady_clock::now() < give_up) {
            play_state_lock();
            uint16_t pos = play_state[0].event_pos;
            play_state_unlock();
            moves += pos != last;
            last = pos;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done(moves);
    };
    // Some ticks more than now.
    auto ticks_on = [] {
        const uint16_t from = tempo_clock.tick_serial.load();
        return [from](int) { return uint16_t(tempo_clock.tick_serial.load() - from) >= 3; };
    };
    EXPECT_TRUE(run_until([](int moves) { return moves > 5 && tempo_clock.tick_serial.load() > 20; }));

    play.song_stopped.store(1);
    wait_tick_idle();
    for (uint8_t b : {0x90, 40, 0}) midi_send_byte(b);
    play.song_stopped.store(0);
    EXPECT_TRUE(run_until(ticks_on()));

    play.point_play_target.store(48);
    wait_tick_idle();
    search(0, 48);
    EXPECT_TRUE(run_until(ticks_on()));

    play.song_stopped.store(1);
    wait_tick_idle();
    remove_timer();
    machine_stop();
    EXPECT_GT(tempo_clock.tick_serial.load(), 20);
    machine_reset();
}

}  // namespace
