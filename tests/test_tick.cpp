// The tick and its dispatch: song start, the clock, note slots and gates,
// channel messages, channel change and the bound on one tick's work.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/seq_support.h"

namespace {

// Plays small songs built in memory through the sequencer and checks the bytes sent in each tick.
// SongBuilder collects the tracks' events, start_song makes the result the current song, and
// play_until runs the ticks and returns the bytes by tick number. A song's first events come in
// tick 10, so an event n steps later is expected in tick 10 + n. The player's state is global, so
// the tests change or read it after start_song. The arguments of note are key, step, gate and
// velocity.
TEST(Tick, EveryTrackStartsInTickTenWithItsFirstEvents) {
    SongBuilder song;
    for (int t = 0; t < rcp2_track_count; ++t) {
        song.tracks[t].channel = uint8_t(t % 16);
        song.tracks[t].add(note(uint8_t(40 + t), 48, 10, 100));
    }
    start_song(song);
    TickBytes ticks = play_until(10);
    Bytes expected;
    for (int t = 0; t < rcp2_track_count; ++t) {
        expected.insert(expected.end(), {uint8_t(0x90 + t % 16), uint8_t(40 + t), 100});
    }
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[10], expected);
}

TEST(Tick, ClockOnEveryOtherTickWhetherRunningOrStoppedNotWhileSearching) {
    start_song(SongBuilder{});
    std::vector<int> clocks;
    auto tick = [&] {
        run_tick();
        clocks.push_back(int(take_bytes(true).size()));
    };
    tick();
    tick();
    play.song_stopped.store(1);
    play.delay_ticks.store(2);
    tick();
    tick();
    tick();
    EXPECT_EQ(play.delay_ticks.load(), 0);
    play.point_play_target.store(44);
    tick();
    tick();
    play.point_play_target.store(0);
    play.song_stopped.store(0);
    tick();
    tick();
    // Two running ticks, three stopped, two searching, two running: the clock alternates through
    // the stop, is silent in the search and then goes on alternating.
    EXPECT_EQ(clocks, (std::vector<int>{1, 0, 1, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(play.tick_count.load(), 4u);   // only running ticks count song time
}

TEST(Tick, EventsWithoutStepShareTheTickAndTheNextStepSetsTheCountdown) {
    SongBuilder song;
    // The first two events have step 0 and share tick 10 with the program change, whose step of 12
    // puts what follows in tick 22. music_key below takes no time and sends nothing.
    song.tracks[0].add(control_change(0, 7, 100)).add(control_change(0, 10, 64)).add(program_change(12, 5));
    song.tracks[0].add(music_key(0x13)).add(control_change(0, 11, 90));
    start_song(song);
    TickBytes ticks = play_until(40);
    EXPECT_EQ(ticks, (TickBytes{{10, {0xB0, 7, 100, 0xB0, 10, 64, 0xC0, 5}}, {22, {0xB0, 11, 90}}}));
    EXPECT_EQ(play.key_shift.load(), 3);   // F# minor: tonic A
    EXPECT_EQ(play.key_changed.load(), 1);
}

struct GateCase {
    const char* name;
    std::vector<Event> events;
    TickBytes expected;
};

TEST(Tick, NoteSlotsAndGates) {
    // In the second case the repeat comes in tick 20, before the first gate ends in tick 40; its
    // gate of 30 moves the end to 50 without a second note-on. In the third the gate ends in the
    // very tick of the repeat, so the note-off goes first and the key is struck anew.
    const GateCase cases[] = {
        {"gate 5 ends 5 ticks later", {note(60, 20, 5, 100)}, {{10, {0x90, 60, 100}}, {15, {0x90, 60, 0}}}},
        {"same key while sounding only lengthens it",
         {note(60, 10, 30, 100), note(60, 10, 30, 90)},
         {{10, {0x90, 60, 100}}, {50, {0x90, 60, 0}}}},
        {"note-off before the new note of the same key",
         {note(60, 10, 10, 100), note(60, 10, 5, 90)},
         {{10, {0x90, 60, 100}}, {20, {0x90, 60, 0, 0x90, 60, 90}}, {25, {0x90, 60, 0}}}},
        {"gate or velocity 0 is no note", {note(60, 5, 0, 100), note(62, 5, 10, 0)}, {}},
        {"a velocity above 127 is no note", {note(60, 5, 3, 0xC8)}, {}},
    };
    for (const GateCase& c : cases) {
        SongBuilder song;
        song.tracks[0].add(c.events);
        start_song(song);
        EXPECT_EQ(play_until(60), c.expected) << c.name;
    }
}

TEST(Tick, SeventeenthKeyOfATrackIsDropped) {
    SongBuilder song;
    for (int k = 0; k < 17; ++k) song.tracks[0].add(note(uint8_t(40 + k), 0, 20, 100));
    // Keeps the track going to tick 58, past the note-offs in tick 30.
    song.tracks[0].add(rest(48));
    start_song(song);
    TickBytes ticks = play_until(30);
    Bytes on, off;
    // A track sounds 16 keys at once, so the last one, 56, gets neither a note-on nor a note-off.
    for (int k = 0; k < 16; ++k) {
        on.insert(on.end(), {0x90, uint8_t(40 + k), 100});
        off.insert(off.end(), {0x90, uint8_t(40 + k), 0});
    }
    EXPECT_EQ(ticks, (TickBytes{{10, on}, {30, off}}));
    EXPECT_EQ(play_state[0].sounding_count, 0);
}

TEST(Tick, KeysGoDownAndUpOnTheKeyboardOfThePaneShowingTheTrack) {
    SongBuilder song;
    // The second note's gate would run to tick 70; the channel change in tick 30 ends it, so its
    // key comes up within the ticks played.
    song.tracks[2].add(note(60, 10, 4, 100)).add(note(64, 10, 50, 100)).add(midi_channel(10, 5));
    start_song(song);
    browser.panes[0].track = 2;
    browser.panes[1].track = 7;
    play_until(30);
    std::vector<uint16_t> queued(keyboard_display.key_queue, keyboard_display.key_queue + keyboard_display.queue_count.load());
    // Bit 0x80 marks a key going down. Pane 1 shows a track without notes and adds nothing.
    EXPECT_EQ(queued, (std::vector<uint16_t>{0x80 | 60, 60, 0x80 | 64, 64}));
}

// The key sent is note + key_offset + play_bias modulo 128: 5 + 0xF4 (244) is 249, less 128 is
// 121. The mark for never transposed is the whole value 0x80, not its top bit, which 0xF4 has too.
struct TransposeCase {
    uint8_t key_offset;
    int8_t play_bias;
    uint8_t note;
    uint8_t sent;
};

TEST(Tick, TranspositionWrapsAndSkipsTracksMarkedNeverTransposed) {
    const TransposeCase cases[] = {
        {0x80, 5, 60, 60},     // never transposed: neither offset nor bias
        {0xF4, 0, 5, 121},     // -12 wraps modulo 128
        {0x00, 5, 60, 65},     // bias alone
        {0x03, -2, 126, 127},  // both added
        {0x7F, 0x7F, 1, 127},  // 1 + 127 + 127 = 255 wraps to 127
    };
    for (const TransposeCase& c : cases) {
        SongBuilder song;
        song.play_bias = c.play_bias;
        song.tracks[0].key_offset = c.key_offset;
        song.tracks[0].add(note(c.note, 5, 2, 100));
        start_song(song);
        TickBytes ticks = play_until(10);
        EXPECT_EQ(ticks[10], (Bytes{0x90, c.sent, 100})) << int(c.key_offset) << " " << int(c.play_bias);
    }
}

TEST(Tick, ModeBitsSilenceNotesButNotTheOtherMessages) {
    // Bits 0x01 and 0x08 silence notes; 0xF6 sets all the other bits and the note still sounds.
    const struct {
        uint8_t mode;
        bool sounds;
    } cases[] = {{0x00, true}, {0x01, false}, {0x08, false}, {0x10, true}, {0xF6, true}};
    for (const auto& c : cases) {
        SongBuilder song;
        song.tracks[0].mode = c.mode;
        song.tracks[0].add(note(60, 0, 2, 100)).add(control_change(0, 7, 99)).add(program_change(5, 3));
        start_song(song);
        Bytes expected = c.sounds ? Bytes{0x90, 60, 100} : Bytes{};
        expected.insert(expected.end(), {0xB0, 7, 99, 0xC0, 3});
        EXPECT_EQ(play_until(10)[10], expected) << "mode " << int(c.mode);
    }
}

TEST(Tick, ChannelChangeEndsNotesOnTheOldChannelAndOffSilencesOnlyNotes) {
    SongBuilder song;
    song.tracks[0].add(note(60, 0, 100, 100)).add(note(64, 10, 100, 100));
    // Both gates run past tick 100, yet the notes end here, on channel 1 where they began.
    song.tracks[0].add(midi_channel(10, 0));                                 // 20: off
    song.tracks[0].add(note(67, 0, 50, 100)).add(control_change(10, 7, 80));  // 30: note silent, CC on channel 1
    song.tracks[0].add(midi_channel(10, 19));                                // 40: 19 folds onto channel 3
    song.tracks[0].add(note(67, 10, 5, 100));                                // 50: sounds on channel 3
    start_song(song);
    TickBytes ticks = play_until(60);
    EXPECT_EQ(ticks, (TickBytes{{10, {0x90, 60, 100, 0x90, 64, 100}},
                                {20, {0x90, 60, 0, 0x90, 64, 0}},
                                {30, {0xB0, 7, 80}},
                                {50, {0x92, 67, 100}},
                                {55, {0x92, 67, 0}}}));
    EXPECT_EQ(play_state[0].mode, 0);
}

struct MessageCase {
    Event event;
    Bytes sent;
};

TEST(Tick, ChannelMessages) {
    // Pitch bend goes out as value + 8192 in two 7-bit halves, low first: 0 gives 8192, so 0x00
    // and 0x40.
    const MessageCase cases[] = {
        {bank_program(5, 5, 8), {0xB0, 0x00, 0x08, 0x20, 0x00, 0xC0, 0x05}},
        {channel_aftertouch(5, 40), {0xD0, 40}},
        {control_change(5, 91, 30), {0xB0, 91, 30}},
        {control_change(5, 0x85, 0xFF), {}},   // no data byte above 127 on the wire
        {program_change(5, 19), {0xC0, 19}},
        {poly_aftertouch(5, 60, 33), {0xA0, 60, 33}},
        {pitch_bend(5, 0), {0xE0, 0x00, 0x40}},
        {pitch_bend(5, -8192), {0xE0, 0x00, 0x00}},
        {key_scan(5, 3), {}},
        {raw(0xE0, 5, 1, 2), {}},   // unknown: nothing, but its step counts
    };
    for (const MessageCase& c : cases) {
        SongBuilder song;
        // The program change is a marker: its arrival in tick 15 shows that the step of 5 ran even
        // when the event sent nothing.
        song.tracks[0].add(c.event).add(program_change(0, 1));
        start_song(song);
        TickBytes ticks = play_until(15);
        EXPECT_EQ(ticks[10], c.sent) << std::hex << int(c.event.command);
        EXPECT_EQ(ticks[15], (Bytes{0xC0, 1})) << std::hex << int(c.event.command);
    }
}

TEST(Tick, TempoEventScalesTheBaseTempo) {
    SongBuilder song;
    song.tracks[0].add(tempo(5, 32));
    start_song(song);
    // The tempo event is applied in tick 10, so the base must be set before play_until; 32 halves
    // 120 to 60.
    play.base_tempo.store(120);
    play_until(10);
    EXPECT_EQ(tempo_clock.pit_divisor.load(), 24673);   // rate 60
    EXPECT_EQ(tempo_clock.tick_divider.load(), 1);
}

TEST(Tick, ARunOfRepeatsWithoutTimeIsSpreadOverTicksNotOneEndlessTick) {
    // Five nested repeats of 256 passes with nothing in them that takes time:
    // over 10^12 dispatches in what would be a single tick.
    SongBuilder song;
    for (int i = 0; i < 5; ++i) song.tracks[0].add(loop_start());
    song.tracks[0].add(control_change(0, 7, 1));
    for (int i = 0; i < 5; ++i) song.tracks[0].add(loop_end(0));
    song.tracks[1].add(note(60, 1, 1, 100)).add(note(62, 1, 1, 100));
    start_song(song);
    // That this call returns at all is the first check. Track 1 follows track 0 within a tick, so
    // its six bytes are the last of tick 11.
    TickBytes ticks = play_until(11);
    EXPECT_EQ(play_state[0].step_countdown, 1);
    EXPECT_EQ(play_state[0].finished.load(), 0);
    // The other tracks play on in time.
    EXPECT_EQ(Bytes(ticks[11].end() - 6, ticks[11].end()), (Bytes{0x90, 60, 0, 0x90, 62, 100}));
}

TEST(Tick, ATrackWithoutItsEndStopsWhereItsBytesEnd) {
    SongBuilder song;
    song.tracks[0].end_with_track_end = false;
    song.tracks[0].add(note(60, 5, 2, 100));
    start_song(song);
    // The step of 5 runs out in tick 15, where no bytes remain for a next event, so 20 ticks are
    // enough to see the track finish.
    play_until(20);
    EXPECT_TRUE(all_finished());
    EXPECT_EQ(play_state[0].event_pos, 48);
}

}  // namespace
