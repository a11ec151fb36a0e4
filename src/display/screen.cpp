// The screen set-up, the static frame of the two panes and the pane state.
#include "display/screen.h"

#include "display/panes.h"

#include "machine/services.h"

const uint8_t program_palette[16][3] = {
    {0, 0, 0},       {255, 255, 255}, {255, 255, 0},   {0, 255, 0},
    {255, 255, 255}, {255, 255, 255}, {255, 255, 0},   {255, 0, 255},
    {127, 127, 127}, {127, 127, 255}, {255, 127, 127}, {255, 127, 255},
    {127, 255, 127}, {127, 255, 255}, {255, 255, 127}, {255, 255, 255},
};

namespace {

// The vertical line joining the staves (x 242), the treble and the bass clef
// and short pieces of the staff lines: 41 rows of 16 pixels at x 240..255,
// y B+39 .. B+79; bit 7 of each byte is its leftmost pixel.
constexpr int clef_left = 240;
constexpr int clef_top = 39;     // below pane_base
constexpr int clef_rows = 41;
constexpr uint8_t clef_bitmap[clef_rows][2] = {
    {0x20, 0x18}, {0x20, 0x18}, {0x20, 0x38}, {0x20, 0x48}, {0x20, 0x48}, {0x3F, 0xFF}, {0x20, 0x98}, {0x20, 0xB8},
    {0x20, 0xF0}, {0x3F, 0xFF}, {0x21, 0xC0}, {0x23, 0xC0}, {0x27, 0x40}, {0x3F, 0xFF}, {0x2E, 0xFC}, {0x2D, 0xAC},
    {0x2D, 0x26}, {0x3F, 0xFF}, {0x2C, 0xA6}, {0x26, 0x2C}, {0x23, 0xF8}, {0x3F, 0xFF}, {0x20, 0x10}, {0x20, 0x10},
    {0x20, 0x10}, {0x21, 0x90}, {0x23, 0xA0}, {0x21, 0xC0}, {0x20, 0x00}, {0x3F, 0xFF}, {0x23, 0xE0}, {0x24, 0x32},
    {0x2E, 0x18}, {0x3F, 0xFF}, {0x27, 0x18}, {0x22, 0x1A}, {0x20, 0x18}, {0x3F, 0xFF}, {0x20, 0x30}, {0x20, 0x60},
    {0x21, 0x80},
};

// The measure view's glyphs: four layers (plane images) each, one byte a row.
constexpr uint8_t head_layers[4][5] = {
    {0x3C, 0x62, 0x42, 0x46, 0x3C},   // hollow note head (not drawn)
    {0x1C, 0x3E, 0x7E, 0x7C, 0x38},   // filled note head
    {0x50, 0xF8, 0x50, 0xF8, 0x50},   // small sharp sign
    {0x00, 0x00, 0x00, 0x00, 0x00},
};
constexpr uint8_t syllable_layers_a[4][8] = {
    {0x26, 0x20, 0x20, 0x38, 0x26, 0x20, 0x20, 0x20},   // do
    {0x20, 0x20, 0x20, 0x20, 0x21, 0x22, 0x2C, 0x30},   // re
    {0x1C, 0x03, 0x00, 0x1C, 0x03, 0x00, 0x3C, 0x03},   // mi
    {0xFC, 0x04, 0x05, 0x04, 0x08, 0x08, 0x10, 0x60},   // fu (fa)
};
constexpr uint8_t syllable_layers_b[4][8] = {
    {0x00, 0x00, 0xF0, 0x10, 0x60, 0x40, 0x40, 0x80},   // small a (fa)
    {0x81, 0x81, 0x41, 0x42, 0x02, 0x04, 0x18, 0x60},   // so
    {0x3E, 0x00, 0x7F, 0x01, 0x01, 0x02, 0x0C, 0x30},   // ra
    {0x60, 0x10, 0xC1, 0x21, 0x02, 0x04, 0x18, 0x60},   // shi
};

template <int Rows>
void register_glyphs(const uint8_t (&layers)[4][Rows]) {
    const uint8_t* const planes[4] = {layers[0], layers[1], layers[2], layers[3]};
    // One byte wide. A pattern that cannot be registered goes unnoticed: the
    // measure view then draws nothing with it.
    register_pattern(uint16_t(0x100 + Rows), planes, 0);
}

// Each 1-bit of the clef sets its pixel; runs of them go out as one line so
// that the 0-bits stay untouched.
void draw_clef(int base) {
    for (int row = 0; row < clef_rows; ++row) {
        const int y = base + clef_top + row;
        const unsigned bits = unsigned(clef_bitmap[row][0]) << 8 | clef_bitmap[row][1];
        int run_start = -1;
        for (int i = 0; i <= 16; ++i) {
            const bool set = i < 16 && (bits & (0x8000u >> i)) != 0;
            if (set && run_start < 0) run_start = i;
            if (!set && run_start >= 0) {
                draw_hline(clef_left + run_start, clef_left + i - 1, y);
                run_start = -1;
            }
        }
    }
}

}  // namespace

void screen_setup() {
    graphics_start(0x12, 640, 480);   // VGA 640 x 480, 16 colours; the old mode is kept
    text_layer_start();
    hide_status_line();
    set_cursor_shape(get_cursor_shape() | 0x2000);   // bit 13: cursor hidden
    clear_text();
    set_palette(program_palette);
    register_glyphs(head_layers);
    register_glyphs(syllable_layers_a);
    register_glyphs(syllable_layers_b);
    draw_pane_frame(1);
    draw_pane_frame(2);
}

void screen_restore() {
    clear_text();
    set_cursor_shape(get_cursor_shape() & 0xDFFF);   // visible, whatever it was before
    show_status_line();
    text_layer_end();
    graphics_end();
}

// One pane's measure view: frame, grand staff with clef and time ticks, the
// graph area's lines and the keyboard of 38 white keys (C to E over five
// octaves and a third) with its 27 black keys.
void draw_pane_frame(int pane) {
    const int b = pane_base[pane - 1];
    const int k = keys_top[pane - 1];

    set_draw_color(all_planes, 4);
    draw_hline(242, 639, b + 10);
    draw_hline(242, 639, b + 182);
    draw_vline(242, b + 10, b + 182);
    draw_vline(639, b + 10, b + 182);
    draw_hline(242, 639, b + 117);   // bottom of the staff area

    draw_clef(b);

    draw_hline(243, 638, b + 150);   // base line of the graph area
    for (int x = 242; x <= 638; x += 2) draw_hline(x, x, b + 133);   // its dotted middle
    for (int line = 0; line < 5; ++line) {
        draw_hline(242, 639, b + 44 + 4 * line);   // treble staff
        draw_hline(242, 639, b + 68 + 4 * line);   // bass staff
    }
    // One pixel is one tick of song time: a tick mark every 12 ticks, a long
    // one every 48 (a quarter note), from x 321 where the measure view starts.
    for (int i = 0; i <= 20; ++i) {
        draw_vline(321 + 12 * i, i % 4 == 0 ? b + 113 : b + 115, b + 116);
    }

    set_draw_color(planes_0_to_2, 4);
    fill_box(252, k, 631, k + 26);   // the white keys
    set_draw_color(planes_0_to_2, 0);
    for (int j = 1; j <= 38; ++j) draw_vline(251 + 10 * j, k, k + 26);   // borders
    for (int j = 1; j <= 37; ++j) {
        // A black key sits on every border but E-F and B-C (j mod 7 = 3, 0).
        const int step = j % 7;
        if (step == 3 || step == 0) continue;
        fill_box(248 + 10 * j, k, 254 + 10 * j, k + 16);
    }
    fill_box(394, k + 26, 398, k + 26);   // middle-C mark under white key 14

    draw_titles();
}

void draw_titles() {
    put_text(0, 0, title_text, text_attribute(title_attribute));
    put_text(memo_label_column, heading_row[0], memo_label, text_attribute(focused_label_attribute));
    put_text(memo_label_column, heading_row[1], memo_label, text_attribute(unfocused_label_attribute));
    put_text(0, heading_row[0], column_heading, text_attribute(column_heading_attribute));
    put_text(0, heading_row[1], column_heading, text_attribute(column_heading_attribute));
}

void screen_reset() { browser_reset(); }
