/*
 * Turns CP932 text into UTF-8 one character at a time, table lookup first and then encoding; a
 * zero length from the decoder stops the whole conversion.
 */
#include "machine/cp932.h"

size_t cp932_decode(const uint8_t* bytes, size_t count, char32_t& code) {
    if (count == 0) return 0;
    uint8_t lead = bytes[0];
    if (!cp932_lead_byte(lead)) {
        if (cp932_single[lead] == 0xFFFF) return 0;
        code = cp932_single[lead];
        return 1;
    }
    if (count < 2 || bytes[1] < cp932_trail_first || bytes[1] > cp932_trail_last) return 0;
    // Lead bytes 0x81..0x9F fill rows 0..30, so 0xE0 continues at row 31.
    int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
    uint16_t c = cp932_double[row][bytes[1] - cp932_trail_first];
    if (c == 0) return 0;
    code = c;
    return 2;
}

size_t utf8_put(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    // Three bytes reach only 0xFFFF: 0x3042 gives E3 81 82.
    out[0] = char(0xE0 | code >> 12);
    out[1] = char(0x80 | (code >> 6 & 0x3F));
    out[2] = char(0x80 | (code & 0x3F));
    return 3;
}

size_t cp932_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_size) {
    size_t n = 0;
    while (count > 0) {
        char32_t code = 0;
        size_t used = cp932_decode(bytes, count, code);
        // Room for the longest form is required even before a one-byte character, which also keeps
        // n from passing out_size.
        if (used == 0 || out_size - n < 3) return 0;
        n += utf8_put(code, out + n);
        bytes += used;
        count -= used;
    }
    return n;
}
