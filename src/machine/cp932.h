// Code page 932: the Shift-JIS of the Japanese DOS and Windows (JIS X 0201
// and JIS X 0208 with NEC's and IBM's extensions), to Unicode. The table is
// made at build time from the host's iconv (tools/make_cp932_table.cpp), so
// that every build converts the same way whatever its C library offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/shift_jis.h"

// Lead bytes 0x81..0x9F and 0xE0..0xFC (cp932_lead_byte); the table's trail
// bytes 0x40..0xFC.
constexpr int cp932_lead_count = 31 + 29;
constexpr int cp932_trail_first = 0x40;
constexpr int cp932_trail_last = 0xFC;
constexpr int cp932_trail_count = cp932_trail_last - cp932_trail_first + 1;

// The character of a single byte, 0xFFFF for a lead byte or none.
extern const uint16_t cp932_single[256];
// The character of a lead and a trail byte, 0 for none; lead bytes in order.
extern const uint16_t cp932_double[cp932_lead_count][cp932_trail_count];

// The one character at the start of bytes: the bytes it takes (1 or 2), or 0
// when they start no character (a byte that is none, a pair that is none, a
// lead byte at the end).
size_t cp932_decode(const uint8_t* bytes, size_t count, char32_t& code);

// bytes as UTF-8 into out; 0 when a byte is no character of the code page or
// the text does not fit.
size_t cp932_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_size);

// code (below U+10000) as UTF-8: the bytes written to out (1..3).
size_t utf8_put(char32_t code, char* out);
