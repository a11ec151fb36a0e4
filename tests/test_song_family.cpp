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

class SongFamilyRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_family");
    void TearDown() override { fs::remove_all(dir); }
};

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
