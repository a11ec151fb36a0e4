// The virtual VGA in mode 0x12: 640 x 480, 16 colours, four bit planes.
//
// A pixel's colour is the 4-bit palette index made of one bit from each plane
// (plane 0 = bit 0 ... plane 3 = bit 3). The display memory at A000 is reached
// through the VGA's write path, programmed by its registers on the bus:
//
//   0x3C4/0x3C5  sequencer      2 map mask: the planes a write reaches
//   0x3CE/0x3CF  graphics       0 set/reset, 1 enable set/reset,
//                controller     3 data rotate (bits 3-4 function: replace, AND, OR, XOR),
//                               4 read map select, 5 mode (bits 0-1 write mode),
//                               8 bit mask: the bits a write changes, the rest
//                               come from the latches that the last read loaded
//
// The drawing services are a plain use of that path, as the graphics library
// is on DOS:
//
//   set_draw_color(select, colour)
//     select low byte complement = map mask (0xFE plane 0, 0xFD plane 1,
//                     0xFC 0-1, 0xF8 0-2, 0xF0 all)
//     select high     0x18 = function select XOR; anything else replaces
//     colour          set/reset, enabled for all four planes
//   lines and boxes   each byte: bit mask = the pixels, a read for the
//                     latches, a write.
//
// Other code programs the same registers (the browser's small font writes
// CPU data into plane 2), so every line and box programs them again from the
// drawing colour before it writes.
//
// Lines and boxes include both ends, take them in either order, and are
// clipped to the screen. Nothing here allocates: the planes, the palette and
// the pattern store are fixed arrays.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "machine/bus.h"
#include "machine/host_output.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"
#include "machine/vga_registers.h"

uint8_t vga_planes[plane_count][screen_height][plane_row_bytes];

namespace {

constexpr uint16_t xor_function = 0x18;   // data rotate register: function select 3 (XOR)
constexpr int display_memory_bytes = screen_height * plane_row_bytes;   // 38400 a plane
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

// The registers of the write path, as the ports set them.
struct VgaRegisters {
    uint8_t sequencer_index = 0;
    uint8_t map_mask = 0x0F;
    uint8_t graphics_index = 0;
    uint8_t set_reset = 0;
    uint8_t enable_set_reset = 0;
    uint8_t data_rotate = 0;
    uint8_t read_map = 0;
    uint8_t mode = 0;
    uint8_t bit_mask = 0xFF;
    uint8_t latch[plane_count] = {};
};

struct VgaState {
    VgaRegisters regs;
    uint8_t palette[16][3] = {};
    // The drawing colour of set_draw_color, which lines and boxes program.
    uint8_t draw_map_mask = 0x0F;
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
// Set by the byte writes to A000, which come thousands at a time: the count
// takes them in when it is read, one step for all of them.
std::atomic<bool> display_memory_written{false};

uint8_t rotate_right(uint8_t v, int n) {
    n &= 7;
    return n ? uint8_t((v >> n) | (v << (8 - n))) : v;
}

// The byte of plane p at a display memory offset (row-major, 80 bytes a row).
uint8_t& plane_byte(int p, int offset) {
    return vga_planes[p][offset / plane_row_bytes][offset % plane_row_bytes];
}

// One CPU write of data at a display memory offset, through the registers.
void write_path(int offset, uint8_t data) {
    VgaRegisters& r = vga.regs;
    if (r.mode == 0 && r.data_rotate == 0 && r.enable_set_reset == 0 && r.bit_mask == 0xFF) {
        // The common case of CPU data written as it is (the small font).
        for (int p = 0; p < plane_count; ++p) {
            if (r.map_mask & (1 << p)) plane_byte(p, offset) = data;
        }
        return;
    }
    const uint8_t rotated = rotate_right(data, r.data_rotate & 7);
    const int function = (r.data_rotate >> 3) & 3;
    const int write_mode = r.mode & 3;
    uint8_t bit_mask = r.bit_mask;
    if (write_mode == 3) bit_mask &= rotated;
    for (int p = 0; p < plane_count; ++p) {
        if (!(r.map_mask & (1 << p))) continue;
        uint8_t& b = plane_byte(p, offset);
        const uint8_t latch = r.latch[p];
        if (write_mode == 1) {
            b = latch;
            continue;
        }
        uint8_t v;
        if (write_mode == 2) v = (data & (1 << p)) ? 0xFF : 0x00;
        else if (write_mode == 3 || (r.enable_set_reset & (1 << p))) v = (r.set_reset & (1 << p)) ? 0xFF : 0x00;
        else v = rotated;
        switch (function) {
        case 1: v &= latch; break;
        case 2: v |= latch; break;
        case 3: v ^= latch; break;
        default: break;
        }
        b = uint8_t((v & bit_mask) | (latch & ~bit_mask));
    }
}

// One CPU read: loads the four latches and gives the plane of read map select.
uint8_t read_path(int offset) {
    for (int p = 0; p < plane_count; ++p) vga.regs.latch[p] = plane_byte(p, offset);
    return vga.regs.latch[vga.regs.read_map & 3];
}

// The registers for a drawing in one colour: set/reset on all planes, the
// function, write mode 0.
void program_colour(uint8_t map_mask, uint8_t colour, bool xor_mode) {
    VgaRegisters& r = vga.regs;
    r.map_mask = map_mask;
    r.set_reset = colour;
    r.enable_set_reset = 0x0F;
    r.data_rotate = xor_mode ? xor_function : 0;
    r.mode = 0;
}

// The bits of mask in one byte of a row: bit mask, a read for the latches, a write.
inline void write_masked(int y, int byte_index, uint8_t mask) {
    const int offset = y * plane_row_bytes + byte_index;
    vga.regs.bit_mask = mask;
    read_path(offset);
    write_path(offset, 0xFF);
}

// count whole bytes of a row from byte_index, as write_masked with bit mask
// 0xFF would write them one by one: with set/reset on every plane the data
// byte plays no part, and each plane's byte becomes the function of its
// set/reset bit and its own latched value.
void write_whole_bytes(int y, int byte_index, int count) {
    if (count <= 0) return;
    const VgaRegisters& r = vga.regs;
    const int function = (r.data_rotate >> 3) & 3;
    vga.regs.bit_mask = 0xFF;
    for (int p = 0; p < plane_count; ++p) {
        if (!(r.map_mask & (1 << p))) continue;
        uint8_t* b = &vga_planes[p][y][byte_index];
        const bool set = r.set_reset & (1 << p);
        if (function == 0 || (function == 1 && !set) || (function == 2 && set)) {
            std::memset(b, set ? 0xFF : 0x00, size_t(count));
        } else if (function == 3 && set) {
            for (int i = 0; i < count; ++i) b[i] = uint8_t(~b[i]);
        }
    }
    for (int p = 0; p < plane_count; ++p) vga.regs.latch[p] = vga_planes[p][y][byte_index + count - 1];
}

// Pixels x1..x2 (x1 <= x2, both on screen) of row y.
void write_span(int y, int x1, int x2) {
    int first = x1 >> 3, last = x2 >> 3;
    uint8_t first_mask = uint8_t(0xFF >> (x1 & 7));
    uint8_t last_mask = uint8_t(0xFF << (7 - (x2 & 7)));
    if (first == last) {
        write_masked(y, first, uint8_t(first_mask & last_mask));
        return;
    }
    write_masked(y, first, first_mask);
    write_whole_bytes(y, first + 1, last - first - 1);
    write_masked(y, last, last_mask);
}

// Lines and boxes draw in the colour of set_draw_color, whatever else has
// programmed the registers since.
void program_draw_colour() { program_colour(vga.draw_map_mask, vga.colour, vga.xor_mode); }

// Orders a pair and clips it to 0..limit - 1; false when nothing is left.
bool clip(int& a, int& b, int limit) {
    if (a > b) std::swap(a, b);
    if (b < 0 || a >= limit) return false;
    if (a < 0) a = 0;
    if (b >= limit) b = limit - 1;
    return true;
}

}  // namespace

namespace {
bool painting = true;   // see vga_set_painting
}  // namespace

void vga_touch() { generation.fetch_add(1, std::memory_order_relaxed); }

uint32_t vga_generation() {
    if (display_memory_written.exchange(false, std::memory_order_relaxed)) vga_touch();
    return generation.load(std::memory_order_relaxed);
}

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

void vga_set_painting(bool on) { painting = on; }
bool vga_painting() { return painting; }
bool screen_watched() { return painting; }

void vga_reset() {
    painting = true;
    vga = VgaState{};
    clear_text();
}

// ---- Mode, layers, cursor ---------------------------------------------------

void graphics_start(int, int, int) {
    // Setting mode 0x12 clears the display memory; the text layer starts blank.
    clear_text();
    vga.graphics_on = true;
    std::string why;
    if (!machine_settings().offline && !host_output().window_open(machine_settings(), why)) machine_fail(why.c_str());
}

void graphics_end() {
    if (!vga.graphics_on) return;
    vga.graphics_on = false;
    if (!machine_window_kept()) host_output().window_close();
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

void set_draw_color(uint16_t plane_select, uint8_t colour) {
    vga.draw_map_mask = uint8_t(~plane_select & 0x0F);
    vga.xor_mode = (plane_select >> 8) == xor_function;
    vga.colour = colour & 0x0F;
    // The registers as the library sets them on DOS, through the ports.
    const uint8_t graphics[][2] = {
        {vga_set_reset, vga.colour},
        {vga_enable_set_reset, 0x0F},
        {vga_data_rotate, uint8_t(vga.xor_mode ? xor_function : 0)},
        {vga_mode, 0},
    };
    port_out(vga_sequencer_index_port, vga_map_mask);
    port_out(vga_sequencer_data_port, vga.draw_map_mask);
    for (const auto& g : graphics) {
        port_out(vga_graphics_index_port, g[0]);
        port_out(vga_graphics_data_port, g[1]);
    }
}

// ---- Lines and boxes ------------------------------------------------------------

void draw_hline(int x1, int x2, int y) {
    if (!painting) return;
    if (y < 0 || y >= screen_height || !clip(x1, x2, screen_width)) return;
    program_draw_colour();
    write_span(y, x1, x2);
    vga_touch();
}

void draw_vline(int x, int y1, int y2) {
    if (!painting) return;
    if (x < 0 || x >= screen_width || !clip(y1, y2, screen_height)) return;
    program_draw_colour();
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    for (int y = y1; y <= y2; ++y) write_masked(y, x >> 3, mask);
    vga_touch();
}

void fill_box(int x1, int y1, int x2, int y2) {
    if (!painting) return;
    if (!clip(x1, x2, screen_width) || !clip(y1, y2, screen_height)) return;
    program_draw_colour();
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

void draw_pattern_layer(int x, int y, int pattern, int layer, uint16_t colour_select) {
    if (!painting) return;
    if (pattern < 0 || pattern >= vga.pattern_count || layer < 0 || layer >= pattern_layers) return;
    const Pattern& pat = vga.patterns[pattern];
    const uint8_t* bits = vga.store + pat.offset + layer * pat.width_bytes * pat.height;
    program_colour(uint8_t(~colour_select & 0x0F), uint8_t((colour_select >> 8) & 0x0F), false);
    for (int r = 0; r < pat.height; ++r) {
        int py = y + r;
        if (py < 0 || py >= screen_height) continue;
        // Each pattern byte falls on at most two bytes of the row: one write
        // each, its set bits as the bit mask. The screen is a whole number of
        // bytes wide, so clipping by byte is clipping by pixel.
        for (int b = 0; b < pat.width_bytes; ++b) {
            const uint8_t row = bits[r * pat.width_bytes + b];
            if (row == 0) continue;
            const int px = x + 8 * b;
            const int first = px >> 3, shift = px & 7;   // px may be negative: floor
            const uint8_t left = uint8_t(row >> shift), right = uint8_t(row << (8 - shift));
            if (left != 0 && first >= 0 && first < plane_row_bytes) write_masked(py, first, left);
            if (shift != 0 && right != 0 && first + 1 >= 0 && first + 1 < plane_row_bytes)
                write_masked(py, first + 1, right);
        }
    }
    vga_touch();
}

// ---- The registers and the display memory ------------------------------------------

uint8_t vga_port_in(uint16_t port) {
    const VgaRegisters& r = vga.regs;
    switch (port) {
    case vga_sequencer_index_port: return r.sequencer_index;
    case vga_sequencer_data_port: return r.sequencer_index == vga_map_mask ? r.map_mask : 0;
    case vga_graphics_index_port: return r.graphics_index;
    case vga_graphics_data_port:
        switch (r.graphics_index) {
        case vga_set_reset: return r.set_reset;
        case vga_enable_set_reset: return r.enable_set_reset;
        case vga_data_rotate: return r.data_rotate;
        case vga_read_map: return r.read_map;
        case vga_mode: return r.mode;
        case vga_bit_mask: return r.bit_mask;
        default: return 0;
        }
    default: return 0xFF;
    }
}

void vga_port_out(uint16_t port, uint8_t value) {
    VgaRegisters& r = vga.regs;
    switch (port) {
    case vga_sequencer_index_port: r.sequencer_index = value & 7; break;
    case vga_sequencer_data_port:
        if (r.sequencer_index == vga_map_mask) r.map_mask = value & 0x0F;
        break;
    case vga_graphics_index_port: r.graphics_index = value & 0x0F; break;
    case vga_graphics_data_port:
        switch (r.graphics_index) {
        case vga_set_reset: r.set_reset = value & 0x0F; break;
        case vga_enable_set_reset: r.enable_set_reset = value & 0x0F; break;
        case vga_data_rotate: r.data_rotate = value & 0x1F; break;
        case vga_read_map: r.read_map = value & 3; break;
        case vga_mode: r.mode = value; break;
        case vga_bit_mask: r.bit_mask = value; break;
        default: break;
        }
        break;
    default: break;
    }
}

uint8_t vram_read(uint16_t offset) {
    if (offset >= display_memory_bytes) return 0xFF;
    return read_path(offset);
}

void vram_write(uint16_t offset, uint8_t value) {
    if (offset >= display_memory_bytes) return;
    write_path(offset, value);
    if (!display_memory_written.load(std::memory_order_relaxed)) {
        display_memory_written.store(true, std::memory_order_relaxed);
    }
}
