// Shift-JIS: which bytes open a character of two bytes. Two rules, each for
// its own use, and nowhere else written out.
#pragma once

#include <cstdint>

// The song's texts (the title, the memo, the track names): any byte of
// 0x80..0x9F or 0xE0..0xFF opens a two-byte character, as the sequencer that
// wrote them counted, so that a text cut inside one loses the whole character
// (its tail repaired to a space) and the small font draws it as two blocks.
constexpr bool song_text_lead_byte(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Code page 932, the conversion to Unicode and the text layer's full-width
// glyphs: lead bytes 0x81..0x9F and 0xE0..0xFC, trail bytes 0x40..0xFC but
// 0x7F. 0x80 and 0xFD..0xFF are single bytes there.
constexpr bool cp932_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool cp932_trail_byte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
