// The small font: the glyph of each byte, and the text written into bit
// plane 2 through the VGA's write path.
#include "display/small_font.h"

#include "machine/services.h"

namespace {

constexpr uint16_t sequencer_index = 0x3C4, sequencer_data = 0x3C5;
constexpr uint16_t graphics_index = 0x3CE, graphics_data = 0x3CF;
constexpr uint8_t map_mask_register = 2;
constexpr uint8_t plane_2 = 0x04;
constexpr int display_row_bytes = 80;
constexpr int display_rows = 480;
constexpr uint8_t attribute_reverse = 0x04;

void graphics_register(uint8_t index, uint8_t value) {
    port_out(graphics_index, index);
    port_out(graphics_data, value);
}

}  // namespace

int map_small_glyphs(const char* text, uint8_t* glyphs, int max) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    int n = 0;
    while (*s && n < max) {
        const uint8_t b = *s++;
        if (song_text_lead_byte(b)) {
            glyphs[n++] = hatched_glyph;
            if (*s == 0) break;
            if (n < max) glyphs[n++] = hatched_glyph;
            ++s;
        } else if (b < 0x20) {
            glyphs[n++] = hatched_glyph;
        } else if (b <= 0x7F) {
            glyphs[n++] = uint8_t(b - 31);
        } else {
            glyphs[n++] = uint8_t(b - 63);   // 0xA0..0xDF
        }
    }
    return n;
}

void draw_small_text(int column, int top_y, const char* text, uint8_t attribute) {
    uint8_t glyphs[display_row_bytes];
    const int count = map_small_glyphs(text, glyphs, display_row_bytes);
    const uint8_t fill = (attribute & attribute_reverse) ? 0xFF : 0x00;

    // Write mode 0, no set/reset, replace, every bit: the CPU's bytes go
    // unchanged into the planes of the map mask, plane 2 alone.
    graphics_register(5, 0);
    graphics_register(1, 0);
    graphics_register(3, 0);
    graphics_register(8, 0xFF);
    port_out(sequencer_index, map_mask_register);
    port_out(sequencer_data, plane_2);

    for (int j = 0; j < count && column + j < display_row_bytes; ++j) {
        // Skipped, not ended: a text starting at column -2 still shows from its third glyph.
        if (column + j < 0) continue;
        // Glyph numbers run from 1, so the table index is one less.
        const uint8_t* glyph = small_font_glyphs[glyphs[j] - 1];
        for (int r = 0; r <= small_glyph_rows; ++r) {
            const int y = top_y + r;
            if (y < 0 || y >= display_rows) continue;
            // Row 0 is the spacing row above the glyph and has no glyph byte, so it takes the bare
            // fill.
            const uint8_t bits = r == 0 ? fill : uint8_t(glyph[r - 1] ^ fill);
            // The largest offset is 80 * 479 + 79 = 38399, which fits 16 bits.
            vram_write(uint16_t(display_row_bytes * y + column + j), bits);
        }
    }
}
