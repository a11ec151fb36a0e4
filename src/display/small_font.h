// The browser's small font: 8 x 8 glyphs written straight into bit plane 2 of
// the display memory, 9 pixel rows a line, so that 19 lines fit where 11 rows
// of text do.
#pragma once

#include <cstdint>

constexpr int small_glyph_count = 160;
constexpr int small_glyph_rows = 8;
constexpr uint8_t hatched_glyph = 96;   // 0x7F, and every byte the font has no glyph for

// Glyph n (1..160) at [n - 1], one byte a pixel row from the top, bit 7 the
// leftmost pixel: 1..95 the characters 0x20..0x7E, 96 the hatched block,
// 97..160 the half-width katakana and signs 0xA0..0xDF.
extern const uint8_t (&small_font_glyphs)[small_glyph_count][small_glyph_rows];

// The glyph number of each byte of a text, up to its terminating 0, into
// glyphs (room for max); gives the count. A two-byte character shows as two
// hatched blocks, a control byte as one.
int map_small_glyphs(const char* text, uint8_t* glyphs, int max);

// Text in the small font at text column c, pixel rows top_y .. top_y + 8:
// a row of the fill byte, then the 8 glyph rows, all XOR the fill byte (0xFF
// for the reverse bit 2 of the attribute, else 0; the colour bits are not
// used). Only bit plane 2 is written: on a cleared area the text shows in
// colour 4 on colour 0, a reverse line as a bar of colour 4.
void draw_small_text(int column, int top_y, const char* text, uint8_t attribute);
