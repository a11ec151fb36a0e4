// The screen after set-up: palette, the static frame of both panes with the
// keyboards, the glyph patterns, the title texts, and the restore.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "display/screen.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "testing/offline_world.h"

namespace {

// Sets up the screen for each test in a freshly started offline world and reads the result back
// through the VGA accessors for pixels, text cells, palette and cursor shape. Expected values are
// literal tables, so a moved line or changed colour fails with its own label. Set-up order
// matters: the world is started before screen_setup draws into it, and TearDown stops the machine
// even when an assertion ended the test early. Tests share no drawing, since each gets its own
// set-up.
class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        start_offline_world();
        screen_setup();
    }
    void TearDown() override { machine_stop(); }
};

// Takes the character byte of each cell and ignores its attribute, so text and colour can be
// checked separately. The caller keeps column + count within the row; nothing here clips it.
std::string cell_text(int column, int row, int count) {
    std::string s;
    for (int c = column; c < column + count; ++c) s += char(vga_text_cell(c, row).byte);
    return s;
}

// The pixels of row y from x as a string of hex digits, one per pixel.
std::string pixel_row(int x, int y, int count) {
    std::string s;
    // The pixel value indexes the digit string directly, so it must be 0..15; colour 4 becomes '4'
    // and colour 10 becomes 'A'.
    for (int i = 0; i < count; ++i) s += "0123456789ABCDEF"[vga_pixel(x + i, y)];
    return s;
}

TEST_F(Screen, PaletteIsProgrammed) {
    const uint8_t expected[16][3] = {
        {0, 0, 0},       {255, 255, 255}, {255, 255, 0},   {0, 255, 0},
        {255, 255, 255}, {255, 255, 255}, {255, 255, 0},   {255, 0, 255},
        {127, 127, 127}, {127, 127, 255}, {255, 127, 127}, {255, 127, 255},
        {127, 255, 127}, {127, 255, 255}, {255, 255, 127}, {255, 255, 255},
    };
    // All three components are compared with EXPECT, so one run reports every wrong entry and not
    // just the first.
    for (int i = 0; i < 16; ++i) {
        uint8_t rgb[3];
        vga_palette_entry(i, rgb);
        EXPECT_EQ(rgb[0], expected[i][0]) << "entry " << i;
        EXPECT_EQ(rgb[1], expected[i][1]) << "entry " << i;
        EXPECT_EQ(rgb[2], expected[i][2]) << "entry " << i;
    }
}

TEST_F(Screen, LowerPaneIsTheUpperShiftedBy192) {
    // Counts non-zero pixels of the upper pane, because two blank panes would also match each
    // other.
    int drawn = 0;
    for (int y = 32; y <= 207; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            // Rows 32..207 are compared with rows 224..399. ASSERT stops at the first mismatch; a
            // pane off by one row would otherwise report thousands of pixels.
            ASSERT_EQ(vga_pixel(x, y), vga_pixel(x, y + 192)) << "x " << x << " y " << y;
            drawn += vga_pixel(x, y) != 0;
        }
    }
    EXPECT_GT(drawn, 5000);   // the frames are really there
}

// Pixels of the frame relative to pane_base (b) or keys_top (k), in both panes.
struct FramePixel {
    const char* what;
    int x;
    int dy;
    // Chooses the origin that dy is added to: keys_top of the pane when true, pane_base when
    // false. x is absolute in both cases.
    bool from_keys;
    uint8_t colour;
};

TEST_F(Screen, FrameGeometry) {
    // Most edges come as a pair, the last pixel that is drawn and its neighbour that is not, so a
    // shift by one pixel in either direction fails. The long tick, for example, must be 4 at dy
    // 113 and 0 at dy 112.
    const FramePixel cases[] = {
        {"frame top left", 242, 10, false, 4},
        {"frame bottom right", 639, 182, false, 4},
        {"nothing left of the frame", 241, 10, false, 0},
        {"nothing above the frame", 300, 9, false, 0},
        {"staff area bottom", 400, 117, false, 4},
        {"dotted line starts at 242", 242, 133, false, 4},
        {"dotted line: odd x untouched", 243, 133, false, 0},
        {"dotted line ends at 638", 638, 133, false, 4},
        {"dotted line: 637 untouched", 637, 133, false, 0},
        {"no dot at 240", 240, 133, false, 0},
        {"no dot at 241", 241, 133, false, 0},
        {"graph base line", 243, 150, false, 4},
        {"graph base line end", 638, 150, false, 4},
        {"treble top line", 500, 44, false, 4},
        {"treble bottom line", 500, 60, false, 4},
        {"between the staves", 500, 64, false, 0},
        {"bass top line", 500, 68, false, 4},
        {"bass bottom line", 500, 84, false, 4},
        {"long tick top", 321, 113, false, 4},
        {"above the long tick", 321, 112, false, 0},
        {"short tick top", 333, 115, false, 4},
        {"above the short tick", 333, 114, false, 0},
        {"long tick at 369", 369, 113, false, 4},
        {"last long tick at 561", 561, 113, false, 4},
        {"no tick after 561", 573, 116, false, 0},
        {"no tick before 321", 309, 116, false, 0},
        {"keyboard starts at 252", 252, 20, true, 4},
        {"background at 251", 251, 20, true, 0},
        {"first border 261", 261, 20, true, 0},
        {"white key 1", 262, 20, true, 4},
        {"last border 631", 631, 20, true, 0},
        {"right of the keyboard", 632, 20, true, 0},
        {"black key C# top left", 258, 0, true, 0},
        {"black key C# bottom right", 264, 16, true, 0},
        {"under black key C#", 258, 17, true, 4},
        {"middle-C mark left end", 394, 26, true, 0},
        {"middle-C mark right end", 398, 26, true, 0},
        {"left of the middle-C mark", 393, 26, true, 4},
        {"right of the middle-C mark", 399, 26, true, 4},
    };
    for (int pane = 0; pane < pane_count; ++pane) {
        for (const FramePixel& c : cases) {
            const int y = (c.from_keys ? keys_top[pane] : pane_base[pane]) + c.dy;
            EXPECT_EQ(vga_pixel(c.x, y), c.colour) << c.what << ", pane " << pane + 1;
        }
    }
}

TEST_F(Screen, BlackKeysFollowTheWhiteKeyNames) {
    // White key 0 is a C; a black key follows C, D, F, G and A, and none
    // follows the last white key.
    const char names[] = "CDEFGAB";
    for (int pane = 0; pane < pane_count; ++pane) {
        // Five rows below the top of the keys still lies within the black keys, which cover rows
        // 0..16; from row 17 on only white keys and borders would be seen.
        const int y = keys_top[pane] + 5;
        for (int white = 0; white < 38; ++white) {
            const char name = names[white % 7];
            const bool black = white < 37 && name != 'E' && name != 'B';
            const int border = 261 + 10 * white;   // right border of this white key
            // A black key straddles the border, so it is probed on both sides. For white key 0 the
            // border is 261 and the probes at 259 and 263 fall inside C#, which spans 258..264.
            // For key 2, an E with border 281, the probes at 279 and 283 must show white key
            // colour 4.
            EXPECT_EQ(vga_pixel(border - 2, y), black ? 0 : 4) << "after white key " << white;
            // Colour 0 either way: the black key covers the border here, or the border line itself
            // shows.
            EXPECT_EQ(vga_pixel(border, y), 0) << "border " << white;
            // The last white key, 37, has its border at 631; x 633 is right of the keyboard, where
            // the background is 0 and not 4.
            if (border + 2 <= 631) {
                EXPECT_EQ(vga_pixel(border + 2, y), black ? 0 : 4) << "after white key " << white;
            }
        }
    }
}

TEST_F(Screen, ClefOverStaffAndFrame) {
    for (int pane = 0; pane < pane_count; ++pane) {
        const int b = pane_base[pane];
        // Two plain clef rows, bit 7 of each byte leftmost: 2C A6 and 21 80.
        EXPECT_EQ(pixel_row(240, b + 57, 16), "0040440040400440") << "pane " << pane + 1;
        // 0x21 sets pixels 2 and 7, and the top bit of 0x80 sets pixel 8.
        EXPECT_EQ(pixel_row(240, b + 79, 16), "0040000440000000") << "pane " << pane + 1;
        // On the staff rows clef and line overlap in the same colour.
        for (int dy : {44, 48, 52, 56, 60, 68, 72, 76}) {
            // The frame begins at x 242, so the two pixels from 240 stay 0 and the other eighteen
            // are 4. A clef drawn in another colour, or erasing the line beneath it, would break
            // the run.
            EXPECT_EQ(pixel_row(240, b + dy, 20), "00444444444444444444") << "row " << dy;
        }
    }
}

TEST_F(Screen, GlyphPatternsAreNumberedInOrder) {
    struct Layer {
        int pattern, layer, rows;
        // Only the first rows entries are compared; the five-row head glyphs leave the last three
        // at zero.
        uint8_t bytes[8];
    };
    const Layer layers[] = {
        {head_glyphs, 2, 5, {0x1C, 0x3E, 0x7E, 0x7C, 0x38}},
        {head_glyphs, 3, 5, {0x50, 0xF8, 0x50, 0xF8, 0x50}},
        {syllable_glyphs_a, 1, 8, {0x26, 0x20, 0x20, 0x38, 0x26, 0x20, 0x20, 0x20}},
        {syllable_glyphs_a, 4, 8, {0xFC, 0x04, 0x05, 0x04, 0x08, 0x08, 0x10, 0x60}},
        {syllable_glyphs_b, 2, 8, {0x81, 0x81, 0x41, 0x42, 0x02, 0x04, 0x18, 0x60}},
        {syllable_glyphs_b, 4, 8, {0x60, 0x10, 0xC1, 0x21, 0x02, 0x04, 0x18, 0x60}},
    };
    int x = 0;
    for (const Layer& l : layers) {
        // Colour 1 into plane 0, on the unused rows below the panes.
        draw_pattern_layer(x, 420, l.pattern, l.layer, 0x01FE);
        for (int row = 0; row < l.rows; ++row) {
            for (int bit = 0; bit < 8; ++bit) {
                // Bit 7 is the leftmost pixel: 0x1C, the first head row, sets x + 3 to x + 5.
                const bool set = (l.bytes[row] & (0x80 >> bit)) != 0;
                EXPECT_EQ(vga_pixel(x + bit, 420 + row), set ? 1 : 0)
                    << "pattern " << l.pattern << " layer " << l.layer << " row " << row;
            }
        }
        // Glyphs are 8 pixels wide, so a step of 16 keeps each layer on columns no earlier one has
        // drawn on.
        x += 16;
    }
}

TEST_F(Screen, TitlesAndHeadings) {
    struct Text {
        int column, row;
        std::string text;
        uint8_t attribute;
    };
    const Text texts[] = {
        {0, 0, " KAVEL Ver1.0 ", 0xC5},
        {37, 1, " Memo ", 0x25},
        {37, 13, " Memo ", 0x21},
        {0, 1, "MEAS STEP:NOTE K#  ST  GT VEL ", 0x65},
        {0, 13, "MEAS STEP:NOTE K#  ST  GT VEL ", 0x65},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(cell_text(t.column, t.row, int(t.text.size())), t.text);
        // Every cell of the text is checked, blanks included, since the attribute must cover the
        // leading and trailing spaces too.
        for (size_t i = 0; i < t.text.size(); ++i) {
            EXPECT_EQ(vga_text_cell(t.column + int(i), t.row).attribute, text_attribute(t.attribute))
                << "cell " << t.column + int(i) << ", " << t.row;
        }
    }
    EXPECT_EQ(vga_text_cell(14, 0).byte, 0);   // the song title is not the screen's
}

TEST_F(Screen, CursorHiddenWhileShownAndVisibleAfterRestore) {
    // Bit 0x2000 of the shape word is the one that hides the cursor.
    EXPECT_NE(get_cursor_shape() & 0x2000, 0);
    screen_restore();
    EXPECT_EQ(get_cursor_shape() & 0x2000, 0);
    EXPECT_EQ(vga_text_cell(0, 0).byte, 0);   // the text layer is cleared

    // Hidden before the set-up: still visible afterwards.
    set_cursor_shape(0x2607);
    screen_setup();
    screen_restore();
    // Restoring clears just the hide bit and keeps the scan lines: 0x2607 becomes 0x0607. Putting
    // back the saved word unchanged would leave the cursor hidden.
    EXPECT_EQ(get_cursor_shape(), 0x0607);
}

}  // namespace
