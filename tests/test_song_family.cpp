// The whole song family: RCP 2.0 with 18 tracks, R36 (the 2.0 layout with 36
// tracks), G18 and G36 (the 3.0 layout), told apart by magic and track count,
// read through one event reader, with each track's port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "display/event_line.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/seq_support.h"
#include "testing/smf_reader.h"

namespace fs = std::filesystem;

namespace {

// The bytes loaded and the play state set up for song time 0.
void start_song_bytes(const std::vector<uint8_t>& bytes) {
    start_board();
    load_song_image(bytes);
    init_play_state();
    board_clear_midi_bytes();
}

TEST(SongFamily, EachFormatIsToldByItsMagicAndTrackCount) {
    const struct {
        SongFormat format;
        int tracks;
        int event_size;
        int first_event;
    } cases[] = {
        {SongFormat::rcp, 18, 4, 44},
        {SongFormat::r36, 36, 4, 44},
        {SongFormat::g18, 18, 6, 46},
        {SongFormat::g36, 36, 6, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        SongBuilder song;
        song.format = c.format;
        song.tracks[size_t(c.tracks - 1)].comment = "last";
        song.tracks[size_t(c.tracks - 1)].add(note(60, 48, 40, 100));
        load_song_image(song.build());
        EXPECT_EQ(song_image.format, c.format);
        EXPECT_EQ(song_track_count(), c.tracks);
        EXPECT_EQ(event_size(), c.event_size);
        EXPECT_EQ(first_event_offset(), c.first_event);
        const RcpEvent e = track_event(c.tracks - 1, uint16_t(c.first_event));
        EXPECT_EQ(e.command, 60);
        EXPECT_EQ(e.step, 48);
        EXPECT_EQ(e.gate, 40);
        EXPECT_EQ(e.velocity, 100);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(track_comment(c.tracks - 1)), 4), "last");
        EXPECT_EQ(track_event(c.tracks - 1, uint16_t(c.first_event + c.event_size)).command, TrackEnd);
    }
}

TEST(SongFamily, OnlyTheTwoMagicsAreSongs) {
    const struct {
        SongFormat layout;   // of the bytes after the magic
        std::string magic;
        bool song;
    } cases[] = {
        {SongFormat::rcp, "RCM-PC98V2.0(C)COME ON MUSIC", true},
        {SongFormat::g36, "COME ON MUSIC RECOMPOSER RCP3.0", true},
        {SongFormat::g36, "COME ON MUSIC RECOMPOSER RCP2.0", false},
        {SongFormat::rcp, "RCM-PC98V2.0(C)COME ON MUSIc", false},
        {SongFormat::rcp, "MThd", false},
    };
    for (const auto& c : cases) {
        SongBuilder song;
        song.format = c.layout;
        song.magic = c.magic;
        std::vector<uint8_t> bytes = song.build();
        load_song_image(bytes);
        EXPECT_EQ(identify_song(), c.song) << c.magic;
    }
}

// The channel byte of a track header: RCP 2.0 ignores bits 4..7; the other
// members read port B from bit 4 and no output from bit 7.
// The channel byte of each member: RCP 2.0 reads bits 0..3 and ignores the
// rest; the others read 0x00..0x0F as port A, 0x10..0x1F as port B, and a
// set bit 7 as no output at all (no note, no controller, program, bend,
// pressure or exclusive) until a MidiChannel event gives the track one.
TEST(SongFamily, TheChannelByteOfEachMember) {
    const struct {
        uint8_t byte;
        uint8_t channel, port;   // as the byte reads in the two-port members
    } bytes[] = {{0x00, 0, 0}, {0x0F, 15, 0}, {0x10, 0, 1}, {0x1F, 15, 1}, {0x80, 0, 0}, {0x93, 3, 1}, {0xFF, 15, 1}};
    const SongFormat formats[] = {SongFormat::rcp, SongFormat::r36, SongFormat::g18, SongFormat::g36};
    for (const SongFormat format : formats) {
        const bool rcp3 = format == SongFormat::g18 || format == SongFormat::g36;
        for (const auto& c : bytes) {
            SCOPED_TRACE(std::to_string(int(format)) + " " + std::to_string(c.byte));
            const bool ports = format != SongFormat::rcp;
            const bool off = ports && (c.byte & 0x80) != 0;
            SongBuilder song;
            song.format = format;
            song.user_exclusive[0].body = {0x41, 0x82, 0xF7};
            TrackBuilder& t = song.tracks[1];
            t.channel = c.byte;
            t.add(note(60, 0, 5, 100)).add(control_change(0, 7, 100)).add(program_change(0, 5));
            t.add(bank_program(0, 6, 1)).add(pitch_bend(0, 0)).add(channel_aftertouch(0, 9));
            t.add(poly_aftertouch(0, 60, 9)).add(user_exclusive(0, 0));
            t.add(rcp3 ? rcp3_track_exclusive_message(0, {0x43, 0x12}) : track_exclusive_message(0, {0x43, 0x12}));
            t.add(roland_device(0, 0x10, 0x42)).add(roland_base(0, 0x40, 0x01)).add(roland_param(10, 0x30, 0x02));
            // Port A, channel 3: every message from now on.
            t.add(midi_channel(0, 3)).add(control_change(10, 7, 90));
            start_song(song);
            const uint8_t ch = ports ? c.channel : uint8_t(c.byte & 0x0F);
            EXPECT_EQ(play_state[1].channel, ch);
            EXPECT_EQ(play_state[1].port, ports ? c.port : 0);
            EXPECT_EQ(play_state[1].no_output, off ? 1 : 0);
            TickBytes ticks = play_until(30);
            const Bytes all = {uint8_t(0x90 + ch), 60, 100, uint8_t(0xB0 + ch), 7, 100, uint8_t(0xC0 + ch), 5,
                               uint8_t(0xB0 + ch), 0, 1, 0x20, 0, uint8_t(0xC0 + ch), 6, uint8_t(0xE0 + ch), 0, 64,
                               uint8_t(0xD0 + ch), 9, uint8_t(0xA0 + ch), 60, 9, 0xF0, 0x41, ch, 0xF7,
                               0xF0, 0x43, 0x12, 0xF7, 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x02, 0x0D, 0xF7};
            EXPECT_EQ(ticks[10], off ? Bytes{} : all);
            // The note's end on its own channel; then the new channel's first message.
            EXPECT_EQ(ticks[15], off ? Bytes{} : (Bytes{uint8_t(0x90 + ch), 60, 0}));
            EXPECT_EQ(ticks[20], (Bytes{0xB2, 7, 90}));
            EXPECT_EQ(play_state[1].no_output, 0);
        }
    }
}

// Tracks 19..36 of an R36 song play like the first 18; tracks beyond an
// 18-track song's own never do.
TEST(SongFamily, AllThirtySixTracksOfAnR36SongPlay) {
    SongBuilder song;
    song.format = SongFormat::r36;
    for (int t = 0; t < 36; ++t) {
        song.tracks[size_t(t)].channel = uint8_t(t < 18 ? t % 16 : 0x10 + t % 16);
        song.tracks[size_t(t)].add(note(uint8_t(40 + t), 48, 10, 100));
    }
    start_song(song);
    EXPECT_EQ(play_state[35].port, 1);
    TickBytes ticks = play_until(30);
    Bytes expected;
    for (int t = 0; t < 36; ++t) expected.insert(expected.end(), {uint8_t(0x90 + t % 16), uint8_t(40 + t), 100});
    EXPECT_EQ(ticks[10], expected);
    play_until(100);
    EXPECT_TRUE(all_finished());

    SongBuilder eighteen;
    start_song(eighteen);
    for (int t = 18; t < 36; ++t) EXPECT_EQ(play_state[t].finished.load(), 1) << t;
}

// MidiChannel in a song with two ports: 1..16 port A, 17..32 port B, more
// than 32 changes nothing. In RCP 2.0 17..32 are channels 1..16 of its one
// port.
TEST(SongFamily, MidiChannelNamesThePortWhereTheSongHasTwo) {
    const struct {
        SongFormat format;
        uint8_t value;
        uint8_t channel, port;
    } cases[] = {
        {SongFormat::r36, 2, 1, 0},  {SongFormat::r36, 20, 3, 1}, {SongFormat::r36, 40, 5, 1},
        {SongFormat::g36, 17, 0, 1}, {SongFormat::rcp, 20, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " " + std::to_string(c.value));
        SongBuilder song;
        song.format = c.format;
        song.tracks[0].channel = song.format == SongFormat::rcp ? 5 : 0x15;
        song.tracks[0].add(midi_channel(0, c.value)).add(note(60, 10, 5, 100));
        start_song(song);
        TickBytes ticks = play_until(10);
        EXPECT_EQ(play_state[0].channel, c.channel);
        EXPECT_EQ(play_state[0].port, c.port);
        EXPECT_EQ(ticks[10], (Bytes{uint8_t(0x90 + c.channel), 60, 100}));
    }
}

// ---- The true timebase ----------------------------------------------------

// The PIT runs timebase/48 times as fast as for a 48-tick song; a timebase
// outside 24..480 counts as 48, and a forced one wins over the file's.
TEST(SongFamily, TheTickRateFollowsTheTimebase) {
    const struct {
        SongFormat format;
        uint16_t timebase;
        uint16_t forced;
        uint16_t tempo;
        uint8_t divider;
        uint16_t divisor;
    } cases[] = {
        {SongFormat::rcp, 0, 0, 120, 1, 12336},    {SongFormat::rcp, 48, 0, 120, 1, 12336},
        {SongFormat::rcp, 96, 0, 120, 1, 6168},    {SongFormat::r36, 480, 0, 120, 1, 1233},
        {SongFormat::g36, 96, 0, 120, 1, 6168},    {SongFormat::g18, 24, 0, 10, 8, 37009},
        {SongFormat::g36, 1000, 0, 120, 1, 12336}, {SongFormat::g36, 96, 48, 120, 1, 12336},
        {SongFormat::g36, 96, 0, 30, 1, 24673},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " " + std::to_string(c.timebase) + " " +
                     std::to_string(c.forced));
        SongBuilder song;
        song.format = c.format;
        song.timebase = c.timebase;
        song.tempo = c.tempo;
        tempo_clock.forced_timebase = c.forced;
        start_song(song);
        set_tempo(64);
        EXPECT_EQ(tempo_clock.tick_divider.load(), c.divider);
        EXPECT_EQ(tempo_clock.pit_divisor.load(), c.divisor);
    }
    tempo_clock.forced_timebase = 0;
}

// The MIDI clock stays at 24 a quarter note: every fourth tick at 96.
TEST(SongFamily, TheMidiClockKeepsTwentyFourAQuarter) {
    for (uint16_t timebase : {48, 96, 60}) {
        SongBuilder song;
        song.format = SongFormat::g36;
        song.timebase = timebase;
        start_song(song);
        int clocks = 0;
        for (int t = 0; t < timebase * 4; ++t) {
            run_tick();
            for (uint8_t b : take_bytes(true)) clocks += b == 0xF8;
        }
        EXPECT_EQ(clocks, 96) << timebase;
    }
}

class SongFamilyRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_family");
    void TearDown() override { fs::remove_all(dir); }
};

// A song of timebase 96 plays at its written tempo: quarter notes (96 ticks)
// at tempo 120 are half a second apart; --timebase=48 plays it as a 48-tick
// song, at half the speed. The export's division is the song's timebase.
TEST_F(SongFamilyRun, ATimebaseOf96PlaysAtItsTempo) {
    for (SongFormat format : {SongFormat::rcp, SongFormat::g36}) {
        SCOPED_TRACE(int(format));
        SongBuilder song;
        song.format = format;
        song.timebase = 96;
        song.tempo = 120;
        for (int k = 0; k < 4; ++k) song.tracks[0].add(note(uint8_t(60 + k), 96, 90, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        for (const std::string option : {"", "--timebase=48"}) {
            SCOPED_TRACE(option);
            KavelResult r = run_kavel("--offline --capture=cap.txt --export=song.mid " + option + " song.rcp",
                                      KavelRun().in(dir));
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::vector<CapturedMessage> ons = note_ons(read_capture(dir / "cap.txt"));
            ASSERT_EQ(ons.size(), 4u);
            const double quarter_s = option.empty() ? 0.5 : 1.0;
            for (size_t k = 1; k < ons.size(); ++k) {
                EXPECT_NEAR(double(ons[k].time_us - ons[k - 1].time_us) / 1e6, quarter_s, 0.01) << k;
            }
            const SmfFile smf = read_smf(r.file("song.mid"));
            ASSERT_EQ(smf.error, "");
            EXPECT_EQ(smf.division, option.empty() ? 96 : 48);
            for (const SmfEvent& e : smf.tracks[0].events) {
                if (!e.is_meta(0x51)) continue;
                const uint32_t us = uint32_t(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
                // Tempo 120 (at 48.36 ticks a quarter where the file says 48)
                // either way: a quarter of the division's ticks.
                EXPECT_NEAR(double(us), 500000.0 * 48 / 48.36, 1000.0);
            }
        }
    }
}

// Through the binary: a tempo event of rate 255 at tempo 120 plays at 240 in
// RCP 2.0 (its bound), at 478 in an R36; one of 320 in a G36 at 600.
TEST_F(SongFamilyRun, TempoAsEachMemberReadsIt) {
    const struct {
        SongFormat format;
        uint16_t rate;
        double tempo;
    } cases[] = {{SongFormat::rcp, 255, 240}, {SongFormat::r36, 255, 478}, {SongFormat::g36, 320, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        SongBuilder song;
        song.format = c.format;
        song.tempo = 120;
        song.tracks[0].add(tempo(0, c.rate));
        for (int k = 0; k < 4; ++k) song.tracks[0].add(note(uint8_t(60 + k), 48, 40, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        KavelResult r = run_kavel("--offline --capture=cap.txt song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<CapturedMessage> ons = note_ons(read_capture(dir / "cap.txt"));
        ASSERT_EQ(ons.size(), 4u);
        // A quarter note is 48.36 ticks of the clock.
        const double quarter_us = 60e6 / c.tempo * 48 / 48.36;
        for (size_t k = 1; k < ons.size(); ++k)
            EXPECT_NEAR(double(ons[k].time_us - ons[k - 1].time_us), quarter_us, quarter_us * 0.01) << k;
    }
}

// Through the binary: an R36 and a G36 song play all their tracks to the end.
TEST_F(SongFamilyRun, ThirtySixTrackSongsPlayToTheirEnd) {
    for (SongFormat format : {SongFormat::r36, SongFormat::g36}) {
        SCOPED_TRACE(int(format));
        SongBuilder song;
        song.format = format;
        for (int t = 0; t < 36; ++t) {
            song.tracks[size_t(t)].channel = uint8_t(t % 16);
            song.tracks[size_t(t)].add(rest(uint16_t(t))).add(note(uint8_t(30 + t), 48, 40, 100));
        }
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        KavelResult r = run_kavel("--offline --capture=cap.txt song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<CapturedMessage> ons = note_ons(read_capture(dir / "cap.txt"));
        ASSERT_EQ(ons.size(), 36u);
        for (int t = 0; t < 36; ++t) {
            EXPECT_EQ(ons[size_t(t)].bytes, (Bytes{uint8_t(0x90 + t % 16), uint8_t(30 + t), 100})) << t;
            EXPECT_EQ(ons[size_t(t)].tick, uint32_t(10 + t)) << t;
        }
        EXPECT_EQ(notes_left_sounding(read_capture(dir / "cap.txt")), "");
    }
}

// ---- RCP 3.0 events ---------------------------------------------------------

// The commands whose 3.0 encoding differs, each in a G36 song, and what the
// tick sends for it. An event's fields are (command, d1 16-bit, d2 16-bit,
// d3) as the builder writes them: bytes command, d3, d1, d2.
TEST(SongFamily, RcpThreeCommandsSendWhatTheirFieldsSay) {
    const struct {
        const char* what;
        std::vector<Event> events;
        Bytes sent;
    } cases[] = {
        {"ControlChange: controller b4, value b1", {control_change(0, 7, 100)}, {0xB3, 7, 100}},
        {"ProgramChange: program b4", {program_change(0, 48)}, {0xC3, 48}},
        {"BankProgram: program b4, bank b1", {bank_program(0, 5, 8)}, {0xB3, 0, 8, 0x20, 0, 0xC3, 5}},
        {"PitchBend: low b4, high b1", {pitch_bend(0, 100)}, {0xE3, uint8_t((8292) & 0x7F), uint8_t(8292 >> 7)}},
        {"ChannelAftertouch", {channel_aftertouch(0, 90)}, {0xD3, 90}},
        {"PolyAftertouch", {poly_aftertouch(0, 60, 70)}, {0xA3, 60, 70}},
        {"UserExclusive: 0x80 = b4, 0x81 = b1, body at byte 23", {user_exclusive(1, 0, 0x11, 0x22)},
         {0xF0, 0x41, 0x11, 0x22, 0x19, 0xF7}},
        {"TrackExclusive: five bytes a continuation",
         rcp3_track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x30, 0x02, 0x84}),
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x02, 0x0D, 0xF7}},
        {"RolandDevice, RolandBase, RolandParam: first b4, second b1",
         {roland_device(0, 0x10, 0x42), roland_base(0, 0x40, 0x01), roland_param(0, 0x30, 0x02)},
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x02, 0x0D, 0xF7}},
        {"Comment and its continuations send nothing", rcp3_comment("a comment"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder song;
        song.format = SongFormat::g36;
        song.user_exclusive[1].body = {0x41, 0x80, 0x81, 0x19, 0xF7};
        song.tracks[0].channel = 3;
        song.tracks[0].add(c.events).add(note(60, 10, 5, 100));
        start_song(song);
        TickBytes ticks = play_until(10);
        Bytes expected = c.sent;
        expected.insert(expected.end(), {0x93, 60, 100});
        EXPECT_EQ(ticks[10], expected);
    }
}

// A user exclusive body of a 3.0 song has 25 bytes from byte 23 of its
// definition; one without F7 is closed after the 25th.
TEST(SongFamily, RcpThreeUserExclusiveBodiesHaveTwentyFiveBytes) {
    SongBuilder song;
    song.format = SongFormat::g36;
    for (int i = 0; i < 25; ++i) song.user_exclusive[0].body.push_back(uint8_t(i));
    song.tracks[0].add(user_exclusive(0, 5));
    start_song(song);
    TickBytes ticks = play_until(10);
    Bytes expected{0xF0};
    for (int i = 0; i < 25; ++i) expected.push_back(uint8_t(i));
    expected.push_back(0xF7);
    EXPECT_EQ(ticks[10], expected);
}

// Steps and gates above 255: a note of step 300 and gate 400.
TEST(SongFamily, RcpThreeStepsAndGatesAboveTwoFiftyFive) {
    SongBuilder song;
    song.format = SongFormat::g36;
    song.tracks[0].add(note(60, 300, 400, 100)).add(note(62, 1000, 65535, 90));
    start_song(song);
    TickBytes ticks = play_until(10 + 300 + 65535 + 10);
    std::vector<std::pair<uint32_t, Bytes>> got(ticks.begin(), ticks.end());
    const std::vector<std::pair<uint32_t, Bytes>> expected = {
        {10, {0x90, 60, 100}},
        {310, {0x90, 62, 90}},
        {410, {0x90, 60, 0}},
        {310 + 65535, {0x90, 62, 0}},
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(all_finished());
}

// Tempo: the 16-bit rate (320 at tempo 120 is 600, no bound at 240);
// MusicKey: the key byte in the d1 slot; LoopEnd: a 16-bit count.
TEST(SongFamily, RcpThreeTempoKeyAndRepeatCount) {
    SongBuilder song;
    song.format = SongFormat::g36;
    song.tempo = 120;
    song.tracks[0].add(tempo(0, 320)).add(music_key(0x02)).add(loop_start()).add(note(60, 1, 1, 100));
    song.tracks[0].add(loop_end(260));
    start_song(song);
    play_until(10);
    EXPECT_EQ(tempo_clock.pit_divisor.load(), 2467);
    EXPECT_EQ(play.key_shift.load(), key_shift_for(0x02));
    TickBytes ticks = play_until(10 + 300);
    int notes = 0;
    for (const auto& [tick, bytes] : ticks) notes += int(std::count(bytes.begin(), bytes.end(), uint8_t(100)));
    EXPECT_EQ(notes + 1, 260);   // the first pass's note went out in tick 10
    EXPECT_TRUE(all_finished());
}

// A same-measure reference in a G36 song names its target by event number
// (v - 48), and a repeat plays its passes; the search finds its way through
// both.
TEST(SongFamily, RcpThreeSameMeasureAndRepeat) {
    SongBuilder song;
    song.format = SongFormat::g36;
    TrackBuilder& t = song.tracks[0];
    const uint16_t first_measure = t.next_offset_rcp3();
    t.add(note(60, 10, 5, 100)).add(note(62, 10, 5, 100)).add(measure_end());
    t.add(rcp3_same_measure(0, first_measure));
    t.add(loop_start()).add(note(64, 10, 5, 100)).add(loop_end(3)).add(measure_end());
    t.add(note(65, 10, 5, 100));
    start_song(song);
    TickBytes ticks = play_until(200);
    std::vector<uint8_t> keys;
    for (const auto& [tick, bytes] : ticks) {
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            if (bytes[i] == 0x90 && bytes[i + 2] != 0) keys.push_back(bytes[i + 1]);
        }
    }
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 62, 60, 62, 64, 64, 64, 65}));
    EXPECT_TRUE(all_finished());
    EXPECT_EQ(same_measure_target(track_event(0, uint16_t(first_measure + 6 * 3))), first_measure);
}

// The event lines read the 3.0 fields: a comment's five bytes an event, a
// step and gate above 255 with their lowest digits, a same-measure's measure.
TEST(SongFamily, RcpThreeEventLines) {
    SongBuilder song;
    song.format = SongFormat::g36;
    TrackBuilder& t = song.tracks[0];
    t.add(rcp3_comment("Hello, RCP 3.0 song!")).add(note(60, 300, 40, 100)).add(measure_end());
    t.add(rcp3_same_measure(0, 46)).add(loop_end(260));
    start_song(song);
    EventWalk w{0, first_event_offset(), 1, 1, 0};
    std::vector<std::string> lines;
    PreviousLine previous;
    for (int k = 0; k < 5; ++k) {
        lines.push_back(std::string(format_event_line(w, previous).text).substr(10));
        walk_next(w);
    }
    EXPECT_EQ(lines[0], "Hello, RCP 3.0 song!");
    EXPECT_EQ(lines[1], "C 4  60 300  40 100 ");
    EXPECT_EQ(lines[3], "========  1 ======= ");
    EXPECT_EQ(lines[4], "     ]  260         ");
}

// The browser of a 36-track song: "t" moves the focused pane between track n
// and n + 18; the heading names the port; the track memo page shows the half
// of the focused pane's track, each track with its port.
TEST_F(SongFamilyRun, TheBrowserReachesTracksNineteenToThirtySix) {
    SongBuilder song;
    song.format = SongFormat::r36;
    song.tracks[0].comment = "one";
    song.tracks[18].comment = "nineteen";
    song.tracks[18].channel = 0x12;
    for (int t = 0; t < 36; ++t) song.tracks[size_t(t)].add(note(60, 48, 40, 100)).add(rest(250));
    // Track 2 sends nothing until a MidiChannel event puts it on port B, after 2.5 s.
    song.tracks[1].channel = 0xFF;
    song.tracks[1].events = {rest(240), midi_channel(0, 20), note(60, 48, 40, 100)};
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    std::string args = "--offline --until=4000 --keys=\"500:t 1000:f 2000:t 3000:t\"";
    for (int at : {400, 900, 1500, 2500, 3500}) {
        args += " --screen-text=" + std::to_string(at) + ":" + std::to_string(at) + ".txt";
    }
    KavelResult r = run_kavel(args + " song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto text = [&](int at) { return read_screen_text(dir / (std::to_string(at) + ".txt")); };
    EXPECT_EQ(text(400).rows[1].substr(31, 4), " 1 A");
    EXPECT_EQ(text(400).rows[1].substr(44, 3), "one");
    EXPECT_EQ(text(900).rows[1].substr(31, 4), "19 B");
    EXPECT_EQ(text(900).rows[1].substr(44, 8), "nineteen");
    EXPECT_EQ(text(400).rows[13].substr(31, 6), " 2 off");
    EXPECT_EQ(text(900).rows[13].substr(31, 6), " 2 off");   // the other pane stays
    EXPECT_EQ(text(1500).rows[7].substr(0, 12), "19B nineteen");
    EXPECT_EQ(text(1500).rows[24].substr(0, 9), "36A sound");
    EXPECT_EQ(text(1500).rows[7].substr(29, 1), " ");
    EXPECT_EQ(text(2500).rows[7].substr(0, 7), " 1A one");
    EXPECT_EQ(text(2500).rows[8].substr(0, 6), " 2off ");
    EXPECT_EQ(text(2500).rows[8].substr(29, 1), " ");
    EXPECT_EQ(text(2500).rows[1].substr(31, 4), " 1 A");
    EXPECT_EQ(text(3500).rows[13].substr(31, 6), " 2 B  ");
    EXPECT_EQ(text(3500).rows[7].substr(0, 12), "19B nineteen");
}

// The quirks of real files: a 2.0 track whose size is wrong ends at its
// first FE (or FF) command and the next one starts after it; a Windows
// release's "RCFW" footer is no track; a 3.0 file with fewer tracks than it
// says, or a size past its end, keeps what is there.
TEST(SongFamily, QuirksOfRealFiles) {
    {
        SongBuilder song;
        song.tracks[0].size_override = 51;   // not a whole number of events
        song.tracks[0].end_with_track_end = false;
        song.tracks[0].add(note(60, 10, 5, 100)).add(raw(0xFF, 0, 0, 0));
        song.tracks[1].add(note(62, 10, 5, 100));
        start_song(song);
        EXPECT_EQ(track_table[0].size, 52);
        EXPECT_EQ(track_event(1, 44).command, 62);
        TickBytes ticks = play_until(10);
        EXPECT_EQ(ticks[10], (Bytes{0x90, 60, 100, 0x90, 62, 100}));
    }
    {
        SongBuilder song;
        song.format = SongFormat::g36;
        for (int t = 0; t < 36; ++t) song.tracks[size_t(t)].add(note(uint8_t(30 + t), 10, 5, 100));
        std::vector<uint8_t> bytes = song.build();
        const std::string footer = "RCFW Ver2.0-000 Serial:";
        bytes.insert(bytes.end(), footer.begin(), footer.end());
        bytes.resize(bytes.size() + 11, 0);
        load_song_image(bytes);
        EXPECT_EQ(track_event(35, 46).command, 30 + 35);
        EXPECT_EQ(track_table[35].size, 58);
    }
    {
        // The count says 36; the file holds 20 tracks, the last cut short.
        SongBuilder song;
        song.format = SongFormat::g36;
        for (int t = 0; t < 36; ++t) song.tracks[size_t(t)].add(note(uint8_t(30 + t), 10, 5, 100));
        std::vector<uint8_t> bytes = song.build();
        bytes.resize(0xC98 + 19 * 58 + 50);
        start_song_bytes(bytes);
        EXPECT_EQ(track_table[18].size, 58);
        EXPECT_EQ(track_table[19].size, 50);
        for (int t = 20; t < 36; ++t) EXPECT_EQ(track_table[t].size, 0) << t;
        play_until(40);
        EXPECT_TRUE(all_finished());
    }
}

}  // namespace
