// The virtual VGA: plane writes, lines and boxes, glyph patterns, the text
// layer with its attributes and two-byte characters, the screen text dump,
// the PNG picture and format_text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "machine/font_table.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "testing/files.h"
#include "testing/offline_world.h"
#include "testing/png_image.h"
#include "testing/song_builder.h"

namespace {

class Vga : public ::testing::Test {
protected:
    void SetUp() override {
        start_offline_world();
    }
    void TearDown() override { machine_stop(); }
};

// Sets one pixel to a whole colour.
void paint(int x, int y, uint8_t colour) {
    set_draw_color(0xF0, colour);
    fill_box(x, y, x, y);
}

// The pixels of row y from x1 to x2 as hex digits.
std::string row_pixels(int x1, int x2, int y) {
    std::string s;
    for (int x = x1; x <= x2; ++x) s += "0123456789ABCDEF"[vga_pixel(x, y)];
    return s;
}

std::string temp_path(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

TEST_F(Vga, PlaneSelectChoosesPlanesAndMode) {
    struct Case {
        uint16_t plane_select;
        uint8_t colour;
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {0xF0, 0x5, 0xA, 0x5},     // all planes take the colour
        {0xFE, 0x1, 0xE, 0xF},     // plane 0 only
        {0xFE, 0x0, 0xF, 0xE},
        {0xFD, 0x2, 0x0, 0x2},     // plane 1 only
        {0xFD, 0xF, 0x5, 0x7},     // the colour's other bits are not written
        {0xFC, 0x3, 0xC, 0xF},     // planes 0-1
        {0xFC, 0x0, 0x7, 0x4},
        {0xF8, 0x4, 0xB, 0xC},     // planes 0-2, bit 3 kept
        {0xF8, 0x0, 0xF, 0x8},
        {0x18F8, 0x7, 0x9, 0xE},   // exclusive-or into planes 0-2
        {0x18F8, 0x7, 0xE, 0x9},
        {0x18F0, 0x5, 0xF, 0xA},   // exclusive-or into all planes
        {0x18FC, 0x2, 0x6, 0x4},
    };
    for (const Case& c : cases) {
        paint(100, 100, c.before);
        set_draw_color(c.plane_select, c.colour);
        draw_hline(100, 100, 100);
        EXPECT_EQ(vga_pixel(100, 100), c.after)
            << std::hex << "plane select " << c.plane_select << " colour " << int(c.colour) << " on " << int(c.before);
    }
}

TEST_F(Vga, ExclusiveOrTwiceRestores) {
    for (int x = 0; x < 16; ++x) paint(200 + x, 50, uint8_t(x));
    std::string before = row_pixels(196, 219, 50);
    set_draw_color(0x18F8, 7);
    fill_box(198, 50, 217, 50);
    EXPECT_NE(row_pixels(196, 219, 50), before);
    fill_box(217, 50, 198, 50);
    EXPECT_EQ(row_pixels(196, 219, 50), before);
}

// The write path as the program drives it through the ports: a byte written
// at A000 goes to the planes of the map mask, shaped by set/reset, the
// function, the bit mask and the latches of the last read.
void graphics_register(uint8_t index, uint8_t value) {
    port_out(0x3CE, index);
    port_out(0x3CF, value);
}

TEST_F(Vga, RegistersShapeWritesToDisplayMemory) {
    struct Case {
        const char* what;
        uint8_t map_mask, enable_set_reset, set_reset, data_rotate, mode, bit_mask, data;
        const char* pixels;   // x 0..7 of row 0, over colour 5 everywhere
    };
    const Case cases[] = {
        {"CPU data into plane 2 only", 0x04, 0, 0, 0, 0, 0xFF, 0xF0, "55551111"},
        {"set/reset beats the data", 0x0F, 0x0F, 0x0A, 0, 0, 0xFF, 0x00, "AAAAAAAA"},
        {"set/reset on some planes only", 0x0F, 0x01, 0x00, 0, 0, 0xFF, 0xFF, "EEEEEEEE"},
        {"bit mask keeps the latched pixels", 0x0F, 0x0F, 0x02, 0, 0, 0x0F, 0x00, "55552222"},
        {"AND with the latches", 0x0F, 0, 0, 0x08, 0, 0xFF, 0x0F, "00005555"},
        {"OR with the latches", 0x0F, 0, 0, 0x10, 0, 0xFF, 0xC0, "FF555555"},
        {"XOR with the latches", 0x0F, 0x0F, 0x01, 0x18, 0, 0xFF, 0x00, "44444444"},
        {"data rotated right", 0x04, 0, 0, 0x04, 0, 0xFF, 0x01, "11151111"},
        {"write mode 1 copies the latches", 0x0F, 0, 0, 0, 1, 0xFF, 0x00, "55555555"},
        {"write mode 2: data is the colour", 0x0F, 0, 0, 0, 2, 0xF0, 0x09, "99995555"},
        {"write mode 3: data masks set/reset", 0x0F, 0, 0x03, 0, 3, 0xFF, 0x3C, "55333355"},
    };
    for (const Case& c : cases) {
        set_draw_color(0xF0, 5);
        fill_box(0, 0, 15, 0);
        port_out(0x3C4, 2);
        port_out(0x3C5, c.map_mask);
        graphics_register(0, c.set_reset);
        graphics_register(1, c.enable_set_reset);
        graphics_register(3, c.data_rotate);
        graphics_register(5, c.mode);
        graphics_register(8, c.bit_mask);
        vram_read(0);   // the latches
        vram_write(0, c.data);
        EXPECT_EQ(row_pixels(0, 7, 0), c.pixels) << c.what;
        EXPECT_EQ(row_pixels(8, 15, 0), "55555555") << c.what;
    }
}

TEST_F(Vga, RegistersReadBackAndReadMapSelectsThePlane) {
    set_draw_color(0x18F8, 6);
    port_out(0x3C4, 2);
    EXPECT_EQ(port_in(0x3C5), 0x07);
    const uint8_t expected[][2] = {{0, 6}, {1, 0x0F}, {3, 0x18}, {5, 0}};
    for (const auto& e : expected) {
        port_out(0x3CE, e[0]);
        EXPECT_EQ(port_in(0x3CF), e[1]) << "register " << int(e[0]);
    }
    set_draw_color(0xF0, 0x0A);   // planes 1 and 3
    fill_box(8, 3, 15, 3);
    for (uint8_t plane = 0; plane < 4; ++plane) {
        graphics_register(4, plane);
        EXPECT_EQ(vram_read(3 * 80 + 1), (0x0A >> plane) & 1 ? 0xFF : 0x00) << "plane " << int(plane);
    }
    vram_write(480 * 80, 0xFF);   // past the display memory: nothing happens
    EXPECT_EQ(vram_read(480 * 80), 0xFF);

    // A write to the display memory counts as a change of the picture.
    const uint32_t before = vga_generation();
    vram_write(0, 0x55);
    const uint32_t after = vga_generation();
    EXPECT_NE(after, before);
    EXPECT_EQ(vga_generation(), after);
}

// Lines and boxes keep drawing in the colour of set_draw_color after other
// code has programmed the registers for writes of its own.
TEST_F(Vga, DrawingColourOutlastsOtherRegisterUse) {
    set_draw_color(0xF8, 3);
    port_out(0x3C4, 2);
    port_out(0x3C5, 4);
    graphics_register(1, 0);
    graphics_register(8, 0x0F);
    vram_write(0, 0xFF);
    fill_box(16, 0, 23, 0);
    EXPECT_EQ(row_pixels(0, 7, 0), "00004444");
    EXPECT_EQ(row_pixels(16, 23, 0), "33333333");
}

TEST_F(Vga, LinesIncludeBothEndsInEitherOrder) {
    set_draw_color(0xF0, 4);
    draw_hline(13, 5, 10);   // crosses a byte boundary of the planes
    EXPECT_EQ(row_pixels(3, 15, 10), "0044444444400");
    set_draw_color(0xF0, 0xC);
    draw_hline(0, 39, 12);
    set_draw_color(0xFC, 0x3);   // whole bytes between the ends, two planes only
    draw_hline(37, 3, 12);
    EXPECT_EQ(row_pixels(0, 39, 12), "CCCFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFCC");
    set_draw_color(0xF0, 4);
    draw_vline(20, 9, 7);
    EXPECT_EQ(vga_pixel(20, 6), 0);
    EXPECT_EQ(vga_pixel(20, 7), 4);
    EXPECT_EQ(vga_pixel(20, 9), 4);
    EXPECT_EQ(vga_pixel(20, 10), 0);
    fill_box(40, 33, 30, 31);
    for (int y = 30; y <= 34; ++y)
        EXPECT_EQ(row_pixels(29, 41, y), (y >= 31 && y <= 33) ? "0444444444440" : "0000000000000")
            << "row " << y;
}

TEST_F(Vga, DrawingIsClippedToTheScreen) {
    set_draw_color(0xF0, 15);
    draw_hline(-50, 3, 0);
    draw_hline(636, 9000, 479);
    draw_hline(0, 639, -1);
    draw_hline(0, 639, 480);
    draw_vline(-1, 0, 479);
    draw_vline(640, 0, 479);
    draw_vline(639, 477, 900);
    fill_box(-5, -5, 1, 1);
    fill_box(700, 10, 800, 20);
    fill_box(10, 480, 20, 600);
    EXPECT_EQ(row_pixels(0, 5, 0), "FFFF00");
    EXPECT_EQ(row_pixels(0, 2, 1), "FF0");
    EXPECT_EQ(row_pixels(634, 639, 479), "00FFFF");
    EXPECT_EQ(vga_pixel(639, 476), 0);
    EXPECT_EQ(vga_pixel(639, 477), 15);
    fill_box_columns(79, 470, 85, 500);
    EXPECT_EQ(row_pixels(630, 639, 470), "00FFFFFFFF");
    int lit = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) lit += vga_pixel(x, y) != 0;
    EXPECT_EQ(lit, 6 + 80);   // the top-left corner pieces and the bottom-right box
}

TEST_F(Vga, BoxColumnsCoverWholeCells) {
    set_draw_color(0xF0, 2);
    fill_box_columns(3, 5, 2, 6);
    EXPECT_EQ(row_pixels(15, 32, 5), "022222222222222220");
    EXPECT_EQ(row_pixels(15, 32, 6), "022222222222222220");
    EXPECT_EQ(row_pixels(15, 32, 7), "000000000000000000");
}

TEST_F(Vga, PatternLayersAndMask) {
    // 8 x 2: row 0 plane 0 = 1100 0000, plane 1 = 1010 0000; row 1 plane 3 = 0000 0001.
    const uint8_t p0[] = {0xC0, 0x00}, p1[] = {0xA0, 0x00}, p2[] = {0x00, 0x00}, p3[] = {0x00, 0x01};
    const uint8_t* planes[4] = {p0, p1, p2, p3};
    EXPECT_EQ(register_pattern(0x102, planes, 0), 0);
    // Clear colour 1: only the pixel of colour 1 (x 1 of row 0) is outside the mask.
    EXPECT_EQ(register_pattern(0x102, planes, 1), 1);
    // Every pixel's colour is 0 except: row 0 x 0 = 3, x 1 = 1, x 2 = 2; row 1 x 7 = 8.

    for (int x = 0; x < 24; ++x) paint(100 + x, 200, 8), paint(100 + x, 201, 8);
    draw_pattern_layer(100, 200, 0, 0, 0x0500 | 0xF8);   // mask in colour 5, planes 0-2
    EXPECT_EQ(row_pixels(100, 107, 200), "DDD88888");     // 5 | bit 3 kept
    EXPECT_EQ(row_pixels(100, 107, 201), "8888888D");
    draw_pattern_layer(108, 200, 1, 0, 0x0500 | 0xF8);   // colour 0 is not clear there
    EXPECT_EQ(row_pixels(108, 115, 200), "D8DDDDDD");
    EXPECT_EQ(row_pixels(108, 115, 201), "DDDDDDDD");
    draw_pattern_layer(116, 200, 0, 2, 0x0300 | 0xFC);   // plane 1's image, colour 3 into planes 0-1
    EXPECT_EQ(row_pixels(116, 123, 200), "B8B88888");
    EXPECT_EQ(row_pixels(116, 123, 201), "88888888");

    // Off the byte grid each pattern byte lands on two bytes of the row; cut
    // at the left and the right edge.
    draw_pattern_layer(205, 300, 0, 0, 0x0F00 | 0xF0);
    EXPECT_EQ(row_pixels(204, 213, 300), "0FFF000000");
    EXPECT_EQ(row_pixels(204, 213, 301), "00000000F0");
    draw_pattern_layer(-1, 310, 0, 0, 0x0F00 | 0xF0);
    EXPECT_EQ(row_pixels(0, 7, 310), "FF000000");
    EXPECT_EQ(row_pixels(0, 7, 311), "000000F0");
    draw_pattern_layer(637, 320, 0, 0, 0x0F00 | 0xF0);
    EXPECT_EQ(row_pixels(632, 639, 320), "00000FFF");
    EXPECT_EQ(row_pixels(632, 639, 321), "00000000");

    // Clipped at the screen's edges; unknown patterns and layers draw nothing.
    draw_pattern_layer(636, 478, 0, 4, 0x0F00 | 0xF0);
    EXPECT_EQ(vga_pixel(639, 479), 0);
    draw_pattern_layer(632, 478, 0, 4, 0x0F00 | 0xF0);
    EXPECT_EQ(vga_pixel(639, 479), 15);
    draw_pattern_layer(0, 0, 2, 0, 0x0F00 | 0xF0);
    draw_pattern_layer(0, 0, 0, 5, 0x0F00 | 0xF0);
    draw_pattern_layer(0, 0, -1, 0, 0x0F00 | 0xF0);
    EXPECT_EQ(row_pixels(0, 7, 0), "00000000");
}

TEST_F(Vga, PatternsAreNumberedUntilTheStoreIsFull) {
    static const uint8_t image[255 * 8] = {};
    const uint8_t* planes[4] = {image, image, image, image};
    EXPECT_EQ(register_pattern(0x105, planes, 0), 0);
    EXPECT_EQ(register_pattern(0x108, planes, 0), 1);
    EXPECT_EQ(register_pattern(0x108, planes, 0), 2);
    int n = 3;
    while (register_pattern(0xFF08, planes, 0) >= 0) ++n;
    EXPECT_GT(n, 3);
    EXPECT_EQ(register_pattern(0xFF08, planes, 0), -1);
    vga_reset();
    EXPECT_EQ(register_pattern(0x105, planes, 0), 0);
}

// The program's attributes with the program's palette: background and glyph entries.
TEST_F(Vga, TextCellsInTheirAttributeColours) {
    struct Case {
        uint8_t attribute;
        uint8_t background;
        uint8_t glyph;
    } cases[] = {
        {0xC5, 6, 0}, {0xC1, 0, 6}, {0x25, 1, 0}, {0x21, 0, 1}, {0x65, 3, 0},
        {0x20, 0, 0},   // not visible: the cell is painted, the character is not
    };
    set_draw_color(0xF0, 15);
    fill_box(0, 0, 639, 479);   // text repaints its cells in all four planes
    const uint8_t* glyph = half_width_glyphs[uint8_t('W')];
    int set_bits = 0;
    for (int y = 0; y < 16; ++y) set_bits += __builtin_popcount(glyph[y]);
    ASSERT_GT(set_bits, 10) << "the font table has no glyph for W";

    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        put_text(10, 3 + i, "W", text_attribute(c.attribute));
        EXPECT_EQ(vga_text_cell(10, 3 + i).byte, 'W');
        EXPECT_EQ(vga_text_cell(10, 3 + i).attribute, c.attribute);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = glyph[y] & (0x80 >> x);
                wrong += vga_pixel(80 + x, 16 * (3 + i) + y) != (on ? c.glyph : c.background);
            }
        EXPECT_EQ(wrong, 0) << std::hex << "attribute " << int(c.attribute);
        EXPECT_EQ(vga_pixel(79, 16 * (3 + i)), 15);
        EXPECT_EQ(vga_pixel(88, 16 * (3 + i)), 15);
    }
}

TEST_F(Vga, TwoByteCharacterIsOneGlyphOverTwoCells) {
    std::string kan = sjis("漢");   // 0x8A 0xBF, JIS 0x3441
    ASSERT_EQ(kan.size(), 2u);
    std::string text = "A" + kan + "B";
    put_text(5, 2, text.c_str(), 0x21);
    const TextCell& left = vga_text_cell(6, 2);
    const TextCell& right = vga_text_cell(7, 2);
    EXPECT_TRUE(left.wide_left && !left.wide_right);
    EXPECT_TRUE(right.wide_right && !right.wide_left);
    EXPECT_EQ(left.byte, 0x8A);
    EXPECT_EQ(right.byte, 0xBF);
    EXPECT_EQ(vga_text_cell(8, 2).byte, 'B');

    const uint8_t* glyph = full_width_glyphs[(0x34 - 0x21) * 94 + (0x41 - 0x21)];
    int left_bits = 0, right_bits = 0, wrong = 0;
    for (int y = 0; y < 16; ++y) {
        uint16_t row = uint16_t(glyph[2 * y] << 8 | glyph[2 * y + 1]);
        left_bits += __builtin_popcount(glyph[2 * y]);
        right_bits += __builtin_popcount(glyph[2 * y + 1]);
        for (int x = 0; x < 16; ++x)
            wrong += vga_pixel(48 + x, 32 + y) != ((row & (0x8000 >> x)) ? 1 : 0);
    }
    EXPECT_GT(left_bits, 10);
    EXPECT_GT(right_bits, 10);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Vga, CutAndOverlongTexts) {
    std::string kan = sjis("漢");
    // A lead byte in column 79 shows blank; nothing goes past column 79.
    put_text(78, 0, ("A" + kan).c_str(), 0x21);
    EXPECT_EQ(vga_text_cell(78, 0).byte, 'A');
    EXPECT_EQ(vga_text_cell(79, 0).byte, ' ');
    EXPECT_FALSE(vga_text_cell(79, 0).wide_left);
    // A lead byte before the terminator shows blank.
    put_text(0, 1, ("AB" + kan.substr(0, 1)).c_str(), 0x21);
    EXPECT_EQ(vga_text_cell(2, 1).byte, ' ');
    EXPECT_EQ(vga_text_cell(2, 1).attribute, 0x21);
    EXPECT_EQ(vga_text_cell(3, 1).attribute, 0);
    for (int y = 16; y < 32; ++y) EXPECT_EQ(row_pixels(16, 23, y), "00000000");
    // Past column 79: dropped, the next row untouched.
    put_text(76, 5, "abcdefgh", 0x21);
    EXPECT_EQ(vga_text_cell(79, 5).byte, 'd');
    EXPECT_EQ(vga_text_cell(0, 6).byte, 0);
    // Rows off the screen draw nothing.
    uint32_t g = vga_generation();
    put_text(0, 30, "x", 0x21);
    put_text(0, -1, "x", 0x21);
    EXPECT_EQ(vga_generation(), g);
}

TEST_F(Vga, OverwritingHalfOfATwoByteCharacter) {
    std::string kan = sjis("漢");
    put_text(10, 4, kan.c_str(), 0x21);
    put_text(11, 4, "x", 0xC1);
    EXPECT_FALSE(vga_text_cell(10, 4).wide_left);
    EXPECT_EQ(vga_text_cell(10, 4).byte, ' ');
    EXPECT_EQ(vga_text_cell(11, 4).byte, 'x');
    char line[64];
    vga_row_utf8(4, 9, 12, line, sizeof line);
    EXPECT_STREQ(line, "  x ");
}

TEST_F(Vga, ClearTextBlanksCellsAndPlanes) {
    set_draw_color(0xF0, 9);
    fill_box(0, 0, 639, 479);
    put_text(0, 0, "KAVEL", 0xC5);
    clear_text();
    EXPECT_EQ(vga_text_cell(0, 0).byte, 0);
    EXPECT_EQ(vga_text_cell(0, 0).attribute, 0);
    EXPECT_EQ(vga_pixel(0, 0), 0);
    EXPECT_EQ(vga_pixel(639, 479), 0);
}

// The machine's reset is the whole board's: the VGA's registers, planes,
// palette and text layer come back at power-on with the rest.
TEST_F(Vga, MachineResetBringsTheVgaToPowerOn) {
    uint8_t white[16][3];
    std::memset(white, 0xFF, sizeof white);
    set_palette(white);
    set_draw_color(0x18F8, 9);
    fill_box(0, 0, 639, 479);
    put_text(0, 0, "KAVEL", 0xC5);
    graphics_start(0x12, 640, 480);
    machine_reset();
    EXPECT_FALSE(vga_graphics_on());
    EXPECT_EQ(vga_pixel(320, 240), 0);
    EXPECT_EQ(vga_text_cell(0, 0).byte, 0);
    uint8_t rgb[3];
    vga_palette_entry(15, rgb);
    EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
    port_out(0x3C4, 2);
    EXPECT_EQ(port_in(0x3C5), 0x0F);
    port_out(0x3CE, 3);
    EXPECT_EQ(port_in(0x3CF), 0);
}

TEST_F(Vga, GraphicsStartClearsThePlanes) {
    set_draw_color(0xF0, 9);
    fill_box(0, 0, 639, 479);
    put_text(0, 0, "x", 0x21);
    graphics_start(0x12, 640, 480);   // offline: no window
    EXPECT_TRUE(vga_graphics_on());
    EXPECT_EQ(vga_pixel(320, 240), 0);
    EXPECT_EQ(vga_text_cell(0, 0).byte, 0);
    graphics_end();
    EXPECT_FALSE(vga_graphics_on());
}

TEST_F(Vga, ScreenTextFormat) {
    std::string title = " " + sjis("曲名ｶﾀｶﾅ") + " ";
    put_text(0, 0, " KAVEL Ver1.0 ", 0xC5);
    put_text(14, 0, title.c_str(), 0xC1);
    put_text(79, 29, "Z", 0x65);
    std::string path = temp_path("kavel_vga_screen.txt");
    std::ofstream(path) << vga_screen_text();
    std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], " KAVEL Ver1.0  曲名ｶﾀｶﾅ " + std::string(80 - 14 - 10, ' '));
    EXPECT_EQ(lines[1], std::string(80, ' '));
    EXPECT_EQ(lines[29], std::string(79, ' ') + "Z");
    EXPECT_EQ(lines[30], "--");
    std::string attributes;
    for (int i = 0; i < 14; ++i) attributes += "C5";
    for (int i = 0; i < 10; ++i) attributes += "C1";
    attributes += std::string(2 * (80 - 24), '0');
    EXPECT_EQ(lines[31], attributes);
    EXPECT_EQ(lines[32], std::string(160, '0'));
    EXPECT_EQ(lines[60], std::string(158, '0') + "65");
    std::remove(path.c_str());
}

TEST_F(Vga, PngHasThePaletteColours) {
    uint8_t palette[16][3] = {};
    for (int i = 0; i < 16; ++i) palette[i][0] = uint8_t(i * 16), palette[i][1] = uint8_t(255 - i), palette[i][2] = 127;
    set_palette(palette);
    set_draw_color(0xF0, 7);
    fill_box(10, 20, 10, 20);
    set_draw_color(0xF0, 15);
    fill_box(639, 479, 639, 479);
    std::string path = temp_path("kavel_vga_screen.png");
    std::vector<uint8_t> png;
    ASSERT_TRUE(vga_png(png));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    const RgbImage image = read_png(path);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    ASSERT_FALSE(image.rgb.empty());
    auto at = [&](int x, int y) {
        const std::array<int, 3> p = image.at(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 20), (std::vector<int>{112, 248, 127}));
    EXPECT_EQ(at(639, 479), (std::vector<int>{240, 240, 127}));
    EXPECT_EQ(at(11, 20), (std::vector<int>{0, 255, 127}));
    std::remove(path.c_str());
}

TEST(FormatText, FixedWidthFields) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    } numbers[] = {
        {"%4d", 7, "   7"},
        {"%4d", 12345, "2345"},      // the lowest digits of a wider number
        {"%3d", 1000, "000"},
        {"%2d", 0, " 0"},
        {"%3d", -5, " -5"},
        {"%3d", -1234, "-34"},       // the sign takes a column
        {"%d", -1234, "-1234"},
        {"%1d", 17, "7"},
        {"%03d", 7, "007"},
        {"%-4d|", 42, "42  |"},
        {"%2X", 0x1AB, "AB"},
        {"%x", 0xBEEF, "beef"},
        {"%02X", 5, "05"},
        {"<%c>", 'Q', "<Q>"},
        {"%2c", 'Q', " Q"},
        {"100%%", 0, "100%"},
        {"..%1d ", 3, "..3 "},
    };
    char buffer[64];
    for (const Case& c : numbers) {
        format_text(buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.format << " " << c.value;
    }
    struct StringCase {
        const char* format;
        const char* value;
        const char* expected;
    } strings[] = {
        {"%3s|", "ab", " ab|"},
        {"%-3s|", "ab", "ab |"},
        {"%3s|", "abcde", "abcde|"},   // a longer string is kept whole
        {"%.2s|", "abcde", "ab|"},
        {"MIDI CH.%3s ", " 12", "MIDI CH. 12 "},
    };
    for (const StringCase& c : strings) {
        format_text(buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.format << " " << c.value;
    }
    format_text(buffer, "%u", 4000000000u);
    EXPECT_STREQ(buffer, "4000000000");
    format_text(buffer, "%3d %3s %3d %3d ", 60, " 48", 48, 100);
    EXPECT_STREQ(buffer, " 60  48  48 100 ");
}

TEST(FormatText, BoundedFormCutsAndTerminates) {
    char buffer[6];
    EXPECT_EQ(format_text_n(buffer, sizeof buffer, "%4d%4d", 1, 2), 5u);
    EXPECT_STREQ(buffer, "   1 ");
}

}  // namespace
