// The virtual VGA: four bit planes of 640 x 480 and the text layer of 80 x 30
// cells of 8 x 16 over them. The drawing services of services.h draw into
// these planes; the window shows them through the palette, and the offline
// world writes them to PNG files and text dumps.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int text_columns = 80;
constexpr int text_rows = 30;

// The 4-bit palette index of a pixel (plane 0 = bit 0 ... plane 3 = bit 3).
uint8_t vga_pixel(int x, int y);
// The palette entry as programmed by set_palette (8 bits a component).
void vga_palette_entry(int index, uint8_t rgb[3]);
// The shadow of a text cell: its character byte(s) as written and its cell
// attribute; 0 and 0 for a cell never written since clear_text.
struct TextCell {
    uint8_t byte = 0;        // Shift-JIS byte; a two-byte character: lead in the left cell,
    uint8_t attribute = 0;   // trail in the right cell, both marked wide
    bool wide_left = false;
    bool wide_right = false;
};
const TextCell& vga_text_cell(int column, int row);
// The cells first_column..last_column of a text row as UTF-8 (converted from
// Shift-JIS; a cell never written is a space), into out (out_size bytes with
// the ending 0); gives the length.
int vga_row_utf8(int row, int first_column, int last_column, char* out, int out_size);
// A Shift-JIS text (up to text_utf8_max_cells cells) as UTF-8, character by
// character as the text layer would show it; the same out and length.
constexpr int text_utf8_max_cells = 2 * text_columns;
int vga_text_utf8(const char* text, char* out, int out_size);
// Mode 0x12 is set (graphics_start).
bool vga_graphics_on();
// Counts every change of the planes, so a window redraws only when needed.
uint32_t vga_generation();

// The screen as a 640 x 480 PNG file's bytes in the palette's colours (the
// host makes them: libpng on the desktop); false, with errno, when they
// cannot be made.
bool vga_png(std::vector<uint8_t>& png);
// The text layer as a file's text: 30 lines of 80 cells as UTF-8, "--", then
// 30 lines of attribute bytes in hex.
std::string vga_screen_text();

// Power-on state: planes black, palette black, text layer blank, no patterns.
void vga_reset();

// Whether the drawing services paint pixels into the planes. A run that
// nobody watches (offline, without a screen dump) turns it off:
// no pixel is set and no text cell written (no dump will read them), the
// registers are kept as ever, and what the run sends is the same to the byte
// (the program never reads the screen back).
// On again at vga_reset.
void vga_set_painting(bool on);
bool vga_painting();
