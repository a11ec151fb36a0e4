// init_play_state: every track's record and the global play variables from
// the song's headers, and the title line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/seq_support.h"

namespace {

// A track's countdown is 10 plus its offset minus the smallest offset of the whole song, so the
// earliest track starts at 10 and none below it. With -5 as the minimum, offset 0 gives 15 and
// offset 3 gives 18. The extremes, 127 - (-128) + 10 = 265, need arithmetic wider than the 8-bit
// offsets.
TEST(PlayState, StartDelaysFollowTheStepOffsets) {
    const struct {
        const char* name;
        int8_t offsets[3];   // tracks 0..2; the others 0
        int16_t countdown[3];
        int16_t others;
    } cases[] = {
        {"all equal", {0, 0, 0}, {10, 10, 10}, 10},
        {"-5 and +3", {-5, 0, 3}, {10, 15, 18}, 15},
        {"extremes", {-128, 127, 0}, {10, 265, 138}, 138},
    };
    for (const auto& c : cases) {
        SongBuilder song;
        for (int t = 0; t < 3; ++t) song.tracks[t].step_offset = c.offsets[t];
        start_song(song);
        for (int t = 0; t < 3; ++t) EXPECT_EQ(play_state[t].step_countdown, c.countdown[t]) << c.name << " track " << t;
        // Track 17 stands for the tracks left at offset 0, which also count when the minimum is
        // taken.
        EXPECT_EQ(play_state[17].step_countdown, c.others) << c.name;
    }
}

TEST(PlayState, TrackFieldsFromTheTrackHeaderAndAFreshStart) {
    SongBuilder song;
    song.tracks[3].channel = 0xFF;
    song.tracks[3].rhythm_flag = 0x80;
    song.tracks[3].key_offset = 0xF4;
    song.tracks[3].mode = 0x10;
    // The reference leads back to offset 44, the loop start itself, so playing it opens the same
    // loop a second time. The gate of 50 far outlasts the step of 5, which keeps the note on.
    song.tracks[3].add(loop_start()).add(note(60, 5, 50, 100)).add(same_measure(0, 44));
    start_song(song);
    play_until(16);   // leaves a note sounding, two open repeats and an excursion
    // Without these two checks the zeros expected below could pass on a record that was never
    // dirtied.
    ASSERT_EQ(play_state[3].loop_depth, 2);
    ASSERT_NE(play_state[3].same_measure_return, no_position);
    // Called again without reloading the song, so the reset has to come from this call alone.
    init_play_state();
    const TrackPlayState& ts = play_state[3];
    EXPECT_EQ(ts.channel, 15);
    EXPECT_EQ(ts.rhythm_flag, 0x80);
    EXPECT_EQ(ts.key_offset, 0xF4);
    EXPECT_EQ(ts.mode, 0x10);
    EXPECT_EQ(ts.event_pos, 44);
    EXPECT_EQ(ts.measure_number, 1);
    EXPECT_EQ(ts.finished.load(), 0);
    EXPECT_EQ(ts.sounding_count, 0);
    EXPECT_EQ(ts.same_measure_return, no_position);
    EXPECT_EQ(ts.loop_depth, 0);
    const uint8_t dt1[] = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF7};
    EXPECT_EQ(Bytes(ts.dt1_template, ts.dt1_template + dt1_size), Bytes(dt1, dt1 + dt1_size));
    EXPECT_EQ(play.tick_count.load(), 0u);
}

TEST(PlayState, SongHeaderValues) {
    const struct {
        uint8_t key;
        uint16_t shift;
    } keys[] = {{0x00, 0}, {0x13, 3}, {0x0A, 2}, {0x07, 11}, {0xEF, 1}};
    // The expected shifts agree with the low three bits times 5, modulo 12, or times 7 when bit 3
    // is set: 0x07 gives 35, hence 11, and 0x0A gives 14, hence 2. The high four bits make no
    // difference.
    for (const auto& k : keys) {
        SongBuilder song;
        song.key = k.key;
        song.tempo = 250;
        song.play_bias = -7;
        start_song(song);
        EXPECT_EQ(play.key_shift.load(), k.shift) << int(k.key);
        EXPECT_EQ(play.base_tempo.load(), 250);
        EXPECT_EQ(play.play_bias, -7);
    }
}

TEST(PlayState, RhythmMapKeepsTheLaterNameAndSkipsNotesAbove127) {
    SongBuilder song;
    song.rhythm[3] = {"Kick", 36};
    song.rhythm[17] = {"Kick 2", 36};
    song.rhythm[5] = {"Snare", 38};
    song.rhythm[31] = {"Bad", 200};
    start_song(song);
    // Entry i is stored as 0x206 + 16 * i, so 0x316 is entry 17; entry 3 would have left 0x236.
    EXPECT_EQ(play.rhythm_map[36], 0x316);
    EXPECT_EQ(play.rhythm_map[38], 0x206 + 16 * 5);
    // The 27 unnamed entries all give note 0; the last of them is entry 30.
    EXPECT_EQ(play.rhythm_map[0], 0x206 + 16 * 30);
    EXPECT_EQ(play.rhythm_map[127], 0);
    // Note 200 cut to seven bits would land on 72, which must stay 0, the value of a note without
    // a definition.
    EXPECT_EQ(play.rhythm_map[200 - 128], 0);
}

// Columns 14 to 79 are 66 cells: the 64 title bytes and a space on either side. At three UTF-8
// bytes a cell plus the terminator, 199 bytes fit the buffer.
std::string title_row() {
    char text[200];
    vga_row_utf8(0, 14, 79, text, sizeof text);
    return text;
}

TEST(PlayState, TitleLine) {
    const struct {
        const char* name;
        std::string title;
        std::string shown;
    } cases[] = {
        {"NUL bytes as spaces", std::string("Song\0One", 8), " Song One" + std::string(57, ' ')},
        {"64 bytes whole between two spaces", std::string(64, 'x'), " " + std::string(64, 'x') + " "},
        {"a cut two-byte character becomes a space", std::string(63, 'y') + "\x82", " " + std::string(64, 'y').replace(63, 1, " ") + " "},
        {"whole two-byte characters stay", sjis("曲") + std::string(62, 'z'), " 曲" + std::string(62, 'z') + " "},
    };
    for (const auto& c : cases) {
        SongBuilder song;
        song.title = c.title;
        start_song(song);
        EXPECT_EQ(title_row(), c.shown) << c.name;
        // Both end cells are checked because the padding spaces carry the title's attribute too.
        EXPECT_EQ(vga_text_cell(14, 0).attribute, text_attribute(0x25)) << c.name;
        EXPECT_EQ(vga_text_cell(79, 0).attribute, text_attribute(0x25)) << c.name;
    }
}

}  // namespace
