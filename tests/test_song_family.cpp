// The whole song family: RCP 2.0 with 18 tracks, R36 (the 2.0 layout with 36
// tracks), G18 and G36 (the 3.0 layout), told apart by magic and track count,
// read through one event reader, with each track's port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/seq_support.h"
#include "testing/smf_reader.h"

namespace fs = std::filesystem;

namespace {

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
TEST(SongFamily, TheChannelByteGivesChannelAndPort) {
    const struct {
        SongFormat format;
        uint8_t byte;
        uint8_t channel, port;
        bool off;
    } cases[] = {
        {SongFormat::rcp, 0x1F, 15, 0, false}, {SongFormat::rcp, 0xFF, 15, 0, false},
        {SongFormat::r36, 0x03, 3, 0, false},  {SongFormat::r36, 0x1F, 15, 1, false},
        {SongFormat::r36, 0xFF, 15, 1, true},  {SongFormat::g36, 0x12, 2, 1, false},
        {SongFormat::g18, 0x05, 5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " " + std::to_string(c.byte));
        SongBuilder song;
        song.format = c.format;
        song.tracks[1].channel = c.byte;
        start_song(song);
        EXPECT_EQ(play_state[1].channel, c.channel);
        EXPECT_EQ(play_state[1].port, c.port);
        EXPECT_EQ((play_state[1].mode & 0x08) != 0, c.off);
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
        forced_timebase = c.forced;
        start_song(song);
        set_tempo(64);
        EXPECT_EQ(tick_divider.load(), c.divider);
        EXPECT_EQ(pit_divisor.load(), c.divisor);
    }
    forced_timebase = 0;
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

}  // namespace
