// The whole screen as a sixel picture: the four planes through the palette
// at the largest whole scale that fits the terminal's pixels (a row of cells
// kept free below it, so that a picture never scrolls the screen), from its
// top left corner. A picture can only be placed at a cell, so the changes
// are sent as bands of whole cell rows, each as wide as the cells that
// changed in it; every pixel of a band is drawn (the zero bits of a sixel
// leave the terminal's pixels as they are, so the last sixel row of a band
// never reaches into the next). A terminal smaller than the picture shows
// the part that fits and one line saying the size it needs.
//
// Sixel: DCS P1;P2;P3 q, the colours as #n;2;r;g;b in percent, then rows of
// six pixels: for each colour #n and one character a column (63 + the six
// bits, top pixel lowest), !count repeats one, $ goes back to the row's
// start for the next colour, - to the next row of six; ST ends it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/terminal/terminal_frame.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

constexpr int max_scale = 16;

struct Geometry {
    int cell_w = 0, cell_h = 0;
    int scale = 1;
    int width = 0, height = 0;   // the part of the scaled picture shown
    bool cropped = false;
};

uint8_t shown_planes[plane_count][screen_height][plane_row_bytes];
uint8_t shown_rgb[16][3];
bool shown_valid = false;

Geometry geometry_of(const TerminalSize& size) {
    Geometry g;
    if (size.columns <= 0 || size.rows <= 1) return g;
    g.cell_w = size.x_pixels / size.columns;
    g.cell_h = size.y_pixels / size.rows;
    if (g.cell_w <= 0 || g.cell_h <= 0) return g;
    const int room_w = size.columns * g.cell_w, room_h = (size.rows - 1) * g.cell_h;
    int scale = std::min(room_w / screen_width, room_h / screen_height);
    // A picture larger than the terminal takes is cut and garbled there.
    if (size.picture_width > 0 && size.picture_height > 0)
        scale = std::min({scale, size.picture_width / screen_width, size.picture_height / screen_height});
    g.scale = std::clamp(scale, 1, max_scale);
    g.width = std::min(room_w, screen_width * g.scale);
    g.height = std::min(room_h, screen_height * g.scale);
    g.cropped = g.width < screen_width * g.scale || g.height < screen_height * g.scale;
    return g;
}

// The palette index of every pixel of screen row y.
void row_indices(int y, uint8_t* out) {
    for (int b = 0; b < plane_row_bytes; ++b) {
        const uint8_t p0 = vga_planes[0][y][b], p1 = vga_planes[1][y][b], p2 = vga_planes[2][y][b],
                      p3 = vga_planes[3][y][b];
        for (int bit = 0; bit < 8; ++bit) {
            const int m = 0x80 >> bit;
            out[8 * b + bit] = uint8_t((p0 & m ? 1 : 0) | (p1 & m ? 2 : 0) | (p2 & m ? 4 : 0) | (p3 & m ? 8 : 0));
        }
    }
}

// The first and last byte of screen row y that changed; false when none did.
bool row_changed(int y, int& first, int& last) {
    first = plane_row_bytes;
    last = -1;
    for (int b = 0; b < plane_row_bytes; ++b) {
        bool same = true;
        for (int p = 0; p < plane_count && same; ++p) same = shown_planes[p][y][b] == vga_planes[p][y][b];
        if (same) continue;
        first = std::min(first, b);
        last = b;
    }
    return last >= 0;
}

void append_run(std::string& out, char c, int count) {
    if (count >= 4) {
        char text[16];
        std::snprintf(text, sizeof text, "!%d%c", count, c);
        out += text;
    } else {
        out.append(size_t(count), c);
    }
}

// Pixels x0..x1-1, y0..y1-1 of the scaled picture, placed at its cell.
void send_band(std::string& out, const Geometry& g, int x0, int x1, int y0, int y1, const uint8_t (&rgb)[16][3]) {
    char text[64];
    std::snprintf(text, sizeof text, "\033[%d;%dH\033P0;1;0q\"1;1;%d;%d", y0 / g.cell_h + 1, x0 / g.cell_w + 1,
                  x1 - x0, y1 - y0);
    out += text;
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", i, (rgb[i][0] * 100 + 127) / 255,
                      (rgb[i][1] * 100 + 127) / 255, (rgb[i][2] * 100 + 127) / 255);
        out += text;
    }
    static uint8_t rows[6][screen_width];
    static uint8_t bits[16][screen_width * max_scale];   // the six bits of each column, by colour
    const int width = x1 - x0;
    for (int y = y0; y < y1; y += 6) {
        const int count = std::min(6, y1 - y);
        for (int k = 0; k < count; ++k) row_indices((y + k) / g.scale, rows[k]);
        uint16_t present = 0;
        for (int c = 0; c < 16; ++c) std::memset(bits[c], 0, size_t(width));
        for (int x = x0; x < x1; ++x) {
            const int sx = x / g.scale;
            for (int k = 0; k < count; ++k) {
                const uint8_t c = rows[k][sx];
                bits[c][x - x0] |= uint8_t(1 << k);
                present |= uint16_t(1 << c);
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!(present & (1 << c))) continue;
            if (!first) out += '$';
            first = false;
            std::snprintf(text, sizeof text, "#%d", c);
            out += text;
            const uint8_t* b = bits[c];
            int run = 0;
            char run_char = 0;
            for (int x = 0; x < width; ++x) {
                const char ch = char(63 + b[x]);
                if (run > 0 && ch == run_char) {
                    ++run;
                    continue;
                }
                if (run > 0) append_run(out, run_char, run);
                run_char = ch;
                run = 1;
            }
            // Empty columns at the end need not be sent.
            if (run > 0 && run_char != 63) append_run(out, run_char, run);
        }
        if (y + 6 < y1) out += '-';
    }
    out += "\033\\";
}

}  // namespace

bool sixel_fits_somehow(const TerminalSize& size) { return geometry_of(size).cell_w > 0; }

void sixel_frame_forget() { shown_valid = false; }

int sixel_screen_row(const TerminalSize& size, int row) {
    const Geometry g = geometry_of(size);
    if (g.cell_h <= 0) return -1;
    const int y = (row * g.cell_h + g.cell_h / 2) / g.scale;
    return y < screen_height && row * g.cell_h < g.height ? y : -1;
}

void sixel_frame(std::string& out, const TerminalSize& size) {
    const Geometry g = geometry_of(size);
    if (g.cell_w <= 0) return;
    uint8_t rgb[16][3];
    for (int i = 0; i < 16; ++i) vga_palette_entry(i, rgb[i]);
    const bool all = !shown_valid || std::memcmp(rgb, shown_rgb, sizeof rgb) != 0;
    if (!shown_valid) {
        out += "\033[0m\033[2J";
        if (g.cropped) {
            char line[128], text[32];
            std::snprintf(line, sizeof line, " KAVEL needs %d x %d pixels and a row below; this terminal has %d x %d ",
                          screen_width, screen_height, size.x_pixels, size.y_pixels);
            std::snprintf(text, sizeof text, "\033[%d;1H\033[7m", size.rows);
            out += text;
            out.append(line, std::min<size_t>(std::strlen(line), size_t(size.columns)));
            out += "\033[0m";
        }
    }
    // The cell rows whose pixels changed, each with the columns that did.
    const int cell_rows = (g.height + g.cell_h - 1) / g.cell_h;
    int band_start = -1, band_x0 = 0, band_x1 = 0;
    auto flush = [&](int end_row) {
        if (band_start < 0) return;
        send_band(out, g, band_x0, band_x1, band_start * g.cell_h, std::min(g.height, end_row * g.cell_h), rgb);
        band_start = -1;
    };
    for (int r = 0; r < cell_rows; ++r) {
        const int first_y = r * g.cell_h / g.scale;
        const int last_y = std::min(screen_height - 1, (std::min(g.height, (r + 1) * g.cell_h) - 1) / g.scale);
        int b0 = plane_row_bytes, b1 = -1;
        for (int y = first_y; y <= last_y; ++y) {
            int first = 0, last = plane_row_bytes - 1;
            if (!all && !row_changed(y, first, last)) continue;
            b0 = std::min(b0, first);
            b1 = std::max(b1, last);
        }
        if (b1 < 0) {
            flush(r);
            continue;
        }
        const int x0 = (b0 * 8 * g.scale) / g.cell_w * g.cell_w;
        const int x1 = std::min(g.width, ((b1 + 1) * 8 * g.scale + g.cell_w - 1) / g.cell_w * g.cell_w);
        if (x0 >= x1) {
            flush(r);
            continue;
        }
        if (band_start < 0) {
            band_start = r;
            band_x0 = x0;
            band_x1 = x1;
        } else {
            band_x0 = std::min(band_x0, x0);
            band_x1 = std::max(band_x1, x1);
        }
    }
    flush(cell_rows);
    std::memcpy(shown_planes, vga_planes, sizeof shown_planes);
    std::memcpy(shown_rgb, rgb, sizeof rgb);
    shown_valid = true;
}
