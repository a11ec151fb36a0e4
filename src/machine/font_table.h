// The glyphs of the text layer, made at build time from the system's bitmap
// fonts (tools/make_font_table.cpp). Each row is one byte per 8 pixels, bit 7
// leftmost; a code the font lacks is blank.
#pragma once

#include <cstdint>

// 8 x 16, indexed by the single byte (JIS X 0201: half-width katakana at 0xA1..0xDF).
extern const uint8_t half_width_glyphs[256][16];
// 16 x 16, two bytes a row, indexed by (JIS row - 0x21) * 94 + (JIS column - 0x21).
extern const uint8_t full_width_glyphs[94 * 94][32];
