// The virtual VGA in mode 0x12: 640 x 480, 16 colours, four bit planes.
//
// A pixel's colour is the 4-bit palette index made of one bit from each plane
// (plane 0 = bit 0 ... plane 3 = bit 3). The drawing services work like the
// VGA's write path:
//
//   set_draw_color(spec, colour)
//     spec low byte   complement = map mask: the planes that are written
//                     (0xFE plane 0, 0xFD plane 1, 0xFC 0-1, 0xF8 0-2, 0xF0 all)
//     spec high byte  0x18 = function select "XOR" of the data rotate register:
//                     the colour's bits are exclusive-or'ed into the planes;
//                     anything else replaces them
//   planes outside the map mask keep their bits.
//
// Lines and boxes include both ends, take them in either order, and are
// clipped to the screen. Nothing here allocates: the planes, the palette and
// the pattern store are fixed arrays.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/host/window.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

uint8_t vga_planes[plane_count][screen_height][plane_row_bytes];

namespace {

constexpr uint16_t xor_function = 0x18;   // data rotate register: function select 3 (XOR)
constexpr uint16_t bios_cursor_shape = 0x0607;   // start line 6, end line 7, shown

// Glyph patterns: up to pattern_limit of them, their layers kept in one store.
// A pattern that would not fit is refused (register_pattern gives -1).
constexpr int pattern_limit = 16;
constexpr int pattern_layers = 5;   // 0 mask, 1..4 plane images 0..3
constexpr int pattern_store_bytes = 16384;

struct Pattern {
    int offset = 0;        // of layer 0 in the store; layer l at offset + l * size
    int width_bytes = 0;
    int height = 0;
};

struct VgaState {
    uint8_t palette[16][3] = {};
    uint8_t map_mask = 0x0F;      // planes that lines and boxes write
    uint8_t colour = 15;
    bool xor_mode = false;

    Pattern patterns[pattern_limit] = {};
    int pattern_count = 0;
    int store_used = 0;
    uint8_t store[pattern_store_bytes] = {};

    bool graphics_on = false;     // mode 0x12 set; the previous mode saved
    uint16_t cursor_shape = bios_cursor_shape;
};

VgaState vga;
std::atomic<uint32_t> generation{0};

// Writes the colour into one byte of each plane of the map mask, at the bits
// of mask: by replacement or by exclusive-or.
inline void write_byte(int y, int byte_index, uint8_t mask, uint8_t colour, uint8_t map_mask,
                       bool xor_mode) {
    for (int p = 0; p < plane_count; ++p) {
        if (!(map_mask & (1 << p))) continue;
        uint8_t& b = vga_planes[p][y][byte_index];
        bool set = colour & (1 << p);
        if (xor_mode) {
            if (set) b ^= mask;
        } else {
            b = set ? uint8_t(b | mask) : uint8_t(b & ~mask);
        }
    }
}

// Pixels x1..x2 (x1 <= x2, both on screen) of row y in the drawing colour:
// the partial bytes at the ends by mask, the whole bytes between at once.
void write_span(int y, int x1, int x2) {
    int first = x1 >> 3, last = x2 >> 3;
    uint8_t first_mask = uint8_t(0xFF >> (x1 & 7));
    uint8_t last_mask = uint8_t(0xFF << (7 - (x2 & 7)));
    if (first == last) {
        write_byte(y, first, uint8_t(first_mask & last_mask), vga.colour, vga.map_mask, vga.xor_mode);
        return;
    }
    write_byte(y, first, first_mask, vga.colour, vga.map_mask, vga.xor_mode);
    write_byte(y, last, last_mask, vga.colour, vga.map_mask, vga.xor_mode);
    int whole = last - first - 1;
    if (whole <= 0) return;
    for (int p = 0; p < plane_count; ++p) {
        if (!(vga.map_mask & (1 << p))) continue;
        uint8_t* b = &vga_planes[p][y][first + 1];
        bool set = vga.colour & (1 << p);
        if (!vga.xor_mode) std::memset(b, set ? 0xFF : 0x00, size_t(whole));
        else if (set)
            for (int i = 0; i < whole; ++i) b[i] = uint8_t(~b[i]);
    }
}

// Orders a pair and clips it to 0..limit - 1; false when nothing is left.
bool clip(int& a, int& b, int limit) {
    if (a > b) std::swap(a, b);
    if (b < 0 || a >= limit) return false;
    if (a < 0) a = 0;
    if (b >= limit) b = limit - 1;
    return true;
}

}  // namespace

void vga_touch() { generation.fetch_add(1, std::memory_order_relaxed); }

uint32_t vga_generation() { return generation.load(std::memory_order_relaxed); }

uint8_t vga_pixel(int x, int y) {
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) return 0;
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t index = 0;
    for (int p = 0; p < plane_count; ++p)
        if (vga_planes[p][y][x >> 3] & bit) index |= uint8_t(1 << p);
    return index;
}

void vga_palette_entry(int index, uint8_t rgb[3]) {
    const uint8_t* e = vga.palette[index & 15];
    rgb[0] = e[0];
    rgb[1] = e[1];
    rgb[2] = e[2];
}

bool vga_graphics_on() { return vga.graphics_on; }

void vga_reset() {
    vga = VgaState{};
    clear_text();
}

// ---- Mode, layers, cursor ---------------------------------------------------

void graphics_start(int, int, int) {
    // Setting mode 0x12 clears the display memory; the text layer starts blank.
    clear_text();
    vga.graphics_on = true;
    if (!machine_settings().offline && !window_open(machine_settings())) {
        // window_open has said why in one line. Only the board's clock runs
        // yet; stop it so that the exit finds no thread still going.
        machine_stop();
        std::exit(1);
    }
}

void graphics_end() {
    if (!vga.graphics_on) return;
    vga.graphics_on = false;
    window_close();
}

// The text layer is drawn into the planes and is always part of the picture,
// and the host has no input-method line at the bottom: nothing to switch.
void text_layer_start() {}
void text_layer_end() {}
void hide_status_line() {}
void show_status_line() {}
uint16_t get_cursor_shape() { return vga.cursor_shape; }
void set_cursor_shape(uint16_t shape) { vga.cursor_shape = shape; }

// ---- Palette and drawing colour ----------------------------------------------

void set_palette(const uint8_t rgb[16][3]) {
    std::memcpy(vga.palette, rgb, sizeof vga.palette);
    vga_touch();
}

void set_draw_color(uint16_t plane_spec, uint8_t colour) {
    vga.map_mask = uint8_t(~plane_spec & 0x0F);
    vga.xor_mode = (plane_spec >> 8) == xor_function;
    vga.colour = colour & 0x0F;
}

// ---- Lines and boxes ------------------------------------------------------------

void draw_hline(int x1, int x2, int y) {
    if (y < 0 || y >= screen_height || !clip(x1, x2, screen_width)) return;
    write_span(y, x1, x2);
    vga_touch();
}

void draw_vline(int x, int y1, int y2) {
    if (x < 0 || x >= screen_width || !clip(y1, y2, screen_height)) return;
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    for (int y = y1; y <= y2; ++y) write_byte(y, x >> 3, mask, vga.colour, vga.map_mask, vga.xor_mode);
    vga_touch();
}

void fill_box(int x1, int y1, int x2, int y2) {
    if (!clip(x1, x2, screen_width) || !clip(y1, y2, screen_height)) return;
    for (int y = y1; y <= y2; ++y) write_span(y, x1, x2);
    vga_touch();
}

void fill_box_columns(int c1, int y1, int c2, int y2) {
    if (c1 > c2) std::swap(c1, c2);
    fill_box(cell_width * c1, y1, cell_width * c2 + cell_width - 1, y2);
}

// ---- Glyph patterns -----------------------------------------------------------

int register_pattern(uint16_t size, const uint8_t* const planes[4], uint8_t clear_colour) {
    int width_bytes = size >> 8, height = size & 0xFF;
    int layer_bytes = width_bytes * height;
    if (vga.pattern_count == pattern_limit ||
        vga.store_used + pattern_layers * layer_bytes > pattern_store_bytes)
        return -1;
    Pattern& pat = vga.patterns[vga.pattern_count];
    pat = Pattern{vga.store_used, width_bytes, height};
    uint8_t* mask = vga.store + pat.offset;
    for (int p = 0; p < plane_count; ++p) {
        uint8_t* image = mask + (p + 1) * layer_bytes;
        if (planes[p]) std::memcpy(image, planes[p], size_t(layer_bytes));
        else std::memset(image, 0, size_t(layer_bytes));
    }
    // The mask: every pixel whose colour, made from the four images, is not the
    // clear colour.
    for (int i = 0; i < layer_bytes; ++i) {
        uint8_t m = 0;
        for (int bit = 0; bit < 8; ++bit) {
            uint8_t c = 0;
            for (int p = 0; p < plane_count; ++p)
                if (mask[(p + 1) * layer_bytes + i] & (0x80 >> bit)) c |= uint8_t(1 << p);
            if (c != (clear_colour & 0x0F)) m |= uint8_t(0x80 >> bit);
        }
        mask[i] = m;
    }
    vga.store_used += pattern_layers * layer_bytes;
    return vga.pattern_count++;
}

void draw_pattern_layer(int x, int y, int pattern, int layer, uint16_t colour_spec) {
    if (pattern < 0 || pattern >= vga.pattern_count || layer < 0 || layer >= pattern_layers) return;
    const Pattern& pat = vga.patterns[pattern];
    const uint8_t* bits = vga.store + pat.offset + layer * pat.width_bytes * pat.height;
    uint8_t colour = uint8_t((colour_spec >> 8) & 0x0F);
    uint8_t map_mask = uint8_t(~colour_spec & 0x0F);
    for (int r = 0; r < pat.height; ++r) {
        int py = y + r;
        if (py < 0 || py >= screen_height) continue;
        for (int b = 0; b < pat.width_bytes; ++b) {
            uint8_t row = bits[r * pat.width_bytes + b];
            for (int bit = 0; bit < 8; ++bit) {
                if (!(row & (0x80 >> bit))) continue;
                int px = x + 8 * b + bit;
                if (px < 0 || px >= screen_width) continue;
                write_byte(py, px >> 3, uint8_t(0x80 >> (px & 7)), colour, map_mask, false);
            }
        }
    }
    vga_touch();
}
