// The browser's small font: the glyph of each byte, the glyphs the browser
// relies on, and text written into bit plane 2 only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/small_font.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "testing/offline_world.h"

namespace {

std::vector<int> glyphs_of(const std::string& text) {
    uint8_t out[80];
    const int n = map_small_glyphs(text.c_str(), out, 80);
    return std::vector<int>(out, out + n);
}

TEST(SmallFont, GlyphOfEachByte) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> glyphs;
    };
    const Case cases[] = {
        {"printable characters", " !0A~", {1, 2, 17, 34, 95}},
        {"0x7F and control bytes", "\x7F\x01\x1F", {96, 96, 96}},
        {"half-width katakana and signs", "\xA0\xA1\xB1\xDF", {97, 98, 114, 160}},
        {"a two-byte character is two blocks", "\x82\xA0Z", {96, 96, 59}},
        {"so is one whose second byte is a katakana byte", "\xE0\xB1", {96, 96}},
        {"a first byte at the end is one block", "A\x9F", {34, 96}},
        {"bytes 0x80 and 0xFF open two-byte characters", "\x80\x41\xFF\x41", {96, 96, 96, 96}},
    };
    for (const Case& c : cases) EXPECT_EQ(glyphs_of(c.text), c.glyphs) << c.what;
}

TEST(SmallFont, TheGlyphsWithFixedShapes) {
    struct Case {
        int glyph;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0x08, 0x08, 0x08, 0x08, 0x00, 0x00, 0x08, 0x00}},
        {17, {0x3C, 0x42, 0x46, 0x5A, 0x62, 0x42, 0x3C, 0x00}},
        {34, {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00}},
        {96, {0x54, 0x2A, 0x54, 0x2A, 0x54, 0x2A, 0x54, 0x00}},
        {97, {0, 0, 0, 0, 0, 0, 0, 0}},
        {98, {0x00, 0x00, 0x00, 0x00, 0x38, 0x28, 0x38, 0x00}},
        {160, {0x70, 0x50, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const uint8_t* g = small_font_glyphs[c.glyph - 1];
        EXPECT_EQ(std::vector<int>(g, g + 8), c.rows) << "glyph " << c.glyph;
    }
    // Every character of 0x21..0x7E and 0xA1..0xDF has a shape, and none
    // but the descenders uses the bottom row.
    const std::string descenders = "gjpqy,_";
    for (int b = 0x21; b <= 0xDF; ++b) {
        if (b >= 0x7F && b <= 0xA0) continue;
        const uint8_t* g = small_font_glyphs[(b <= 0x7E ? b - 31 : b - 63) - 1];
        int set = 0;
        for (int r = 0; r < 8; ++r) set += g[r] != 0;
        EXPECT_GT(set, 0) << "byte " << b;
        if (descenders.find(char(b)) == std::string::npos) {
            EXPECT_EQ(g[7], 0) << "byte " << b;
        }
    }
}

class SmallText : public ::testing::Test {
protected:
    void SetUp() override { start_offline_world(); }
    void TearDown() override { machine_stop(); }
};

// Only bit 2 of each pixel changes: over a background of colour 0x0B the
// text shows as 0x0F where the glyph is set; reversed, the fill row and the
// glyph's clear pixels get bit 2.
TEST_F(SmallText, WritesBitPlaneTwoOnly) {
    set_draw_color(0xF0, 0x0B);
    fill_box(0, 90, 639, 120);
    draw_small_text(2, 100, "A!", 0x21);
    const uint8_t* a = small_font_glyphs[34 - 1];
    for (int r = 0; r < 9; ++r) {
        for (int x = 0; x < 8; ++x) {
            const bool set = r > 0 && (a[r - 1] & (0x80 >> x));
            EXPECT_EQ(vga_pixel(16 + x, 100 + r), set ? 0x0F : 0x0B) << "row " << r << " x " << x;
        }
    }
    EXPECT_EQ(vga_pixel(24 + 4, 101), 0x0F);   // "!" in the next cell
    EXPECT_EQ(vga_pixel(15, 101), 0x0B);
    EXPECT_EQ(vga_pixel(16, 109), 0x0B);       // below the 9 rows

    draw_small_text(2, 100, "A", 0x25);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(vga_pixel(16 + x, 100), 0x0F) << x;   // the fill row
        EXPECT_EQ(vga_pixel(16 + x, 104), (a[3] & (0x80 >> x)) ? 0x0B : 0x0F) << x;
    }
    // The colour bits of the attribute play no part; a text running past
    // column 79 stops there.
    draw_small_text(78, 200, "AAAA", 0xC1);
    EXPECT_EQ(vga_pixel(78 * 8 + 3, 201), 4);
    EXPECT_EQ(vga_pixel(3, 201 + 9), 0);
    EXPECT_EQ(vga_pixel(3, 201), 0);
}

}  // namespace
