// The song format's definitions: keys, the values packed into event bytes,
// the command labels and the repair of a Shift-JIS text cut in two.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/rcp.h"
#include "song/song_image.h"

// Feeds hand-made bytes straight to the format's helpers, with no song loaded or played. The
// offset constants are held against the compiler's layout of the structs, so a field moved or
// padded on one side alone fails here. The other tests compare decoded values and repaired text
// with literals. No test leaves state for another, so their order is free.
TEST(RcpFormat, RecordsLieWhereTheFileHasThem) {
    EXPECT_EQ(offsetof(RcpHeader, title), header_title);
    EXPECT_EQ(offsetof(RcpHeader, memo), header_memo);
    EXPECT_EQ(offsetof(RcpHeader, tempo), header_tempo);
    EXPECT_EQ(offsetof(RcpHeader, key), header_key);
    EXPECT_EQ(offsetof(RcpHeader, play_bias), header_play_bias);
    EXPECT_EQ(offsetof(RcpHeader, rhythm), header_rhythm);
    EXPECT_EQ(offsetof(RcpHeader, user_exclusive), header_user_exclusive);
    EXPECT_EQ(offsetof(TrackHeader, comment), 8u);
    EXPECT_EQ(std::string(rcp_magic).size(), rcp_magic_size);
}

TEST(RcpFormat, KeyBytesNameTheirKeyAndTonic) {
    struct Case {
        uint8_t key;
        const char* name;
        bool minor;
        uint8_t tonic;
    } cases[] = {
        {0x00, "C ", false, 0}, {0x07, "C#", false, 1}, {0x0A, "Bb", false, 10}, {0x0F, "Cb", false, 11},
        {0x13, "F#", true, 9},  {0x10, "A ", true, 0},  {0x1F, "Ab", true, 11},  {0xE3, "A ", false, 9},
    };
    // The low three bits count sharps, or flats when bit 3 is set; bit 4 means minor, and higher
    // bits are ignored, so 0xE3 reads as 0x03. The tonic is the relative major's: F# minor (0x13)
    // has three sharps, as A major, hence 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        EXPECT_EQ(std::string(key_name(c.key), 2), c.name);
        EXPECT_EQ(key_is_minor(c.key), c.minor);
        EXPECT_EQ(key_tonic(c.key), c.tonic);
    }
}

TEST(RcpFormat, EventFieldsDecode) {
    EXPECT_EQ(pitch_bend_value(RcpEvent{PitchBend, 0, 0, 64}), 0);
    EXPECT_EQ(pitch_bend_value(RcpEvent{PitchBend, 0, 0, 0}), -8192);
    // The last byte is the high seven bits: 127 * 128 + 127 - 8192 = 8191.
    EXPECT_EQ(pitch_bend_value(RcpEvent{PitchBend, 0, 127, 127}), 8191);

    RcpEvent same{SameMeasure, 5, 0x3D, 0x01};
    // The low two bits of 0x3D extend the number: 1 * 256 + 5 = 261, counted from 0.
    EXPECT_EQ(same_measure_number(same) + 1, 262);
    // Those two bits are masked off the offset: 0x0100 + 0x3C.
    EXPECT_EQ(same_measure_target(same), 0x13C);

    EXPECT_TRUE(is_sounding_note(RcpEvent{60, 48, 40, 100}));
    EXPECT_FALSE(is_sounding_note(RcpEvent{60, 48, 0, 100}));
    EXPECT_FALSE(is_sounding_note(RcpEvent{60, 48, 40, 0}));
    EXPECT_FALSE(is_sounding_note(RcpEvent{ControlChange, 48, 40, 100}));

    EXPECT_EQ(event_delay(RcpEvent{ProgramChange, 12, 0, 0}), 12);
    EXPECT_EQ(event_delay(RcpEvent{0xEF, 12, 0, 0}), 12);   // unknown, but below F0: it has a step
    EXPECT_EQ(event_delay(RcpEvent{MusicKey, 12, 0, 0}), 0);
    EXPECT_EQ(event_delay(RcpEvent{0xF0, 12, 0, 0}), 0);
}

TEST(RcpFormat, RepairSjisTail) {
    struct Case {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0x41, 0x82}, {0x41, 0x20}},
        {{0x41, 0x80}, {0x41, 0x20}},   // 0x80 and 0xFD..0xFF open a character in a song's text
        {{0x41, 0xFD}, {0x41, 0x20}},
        {{0x41, 0x82, 0xA0}, {0x41, 0x82, 0xA0}},
        {{0x82, 0x82, 0x82}, {0x82, 0x82, 0x20}},
        {{0xE0}, {0x20}},
        {{0x9F, 0x41, 0xFF}, {0x9F, 0x41, 0x20}},
        {{0xA0, 0xDF, 0x7F}, {0xA0, 0xDF, 0x7F}},   // half-width katakana stand alone
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> text = c.in;
        // The repair gets no length, so the text needs its terminator, even when empty.
        text.push_back(0);
        repair_sjis_tail(reinterpret_cast<char*>(text.data()));
        text.pop_back();
        EXPECT_EQ(text, c.out);
    }
}
