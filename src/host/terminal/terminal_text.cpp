// The text layer in the terminal: the 80 x 30 cells as the program wrote
// them (Shift-JIS as UTF-8, a two-byte character over two cells, the cell
// attributes' colours through the palette), and where no text was written
// the graphics are left out but for each pane's keyboard, drawn in the two
// rows its picture covers with the lit keys in their colours, and one line
// that says where the rest is to be seen. Only the cells that changed are
// sent: each row's span from its first changed cell to its last.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/cp932.h"
#include "host/terminal/terminal_frame.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

// A cell as the terminal is to show it.
struct Cell {
    char32_t ch = ' ';
    uint8_t half = 0;            // 1: left half of a two-cell character, 2: its right half
    uint32_t fg = 0, bg = 0;     // 0xRRGGBB
    bool operator==(const Cell&) const = default;
};

Cell shown[text_rows][text_columns];
bool shown_valid = false;
TerminalSize shown_size;

// The keyboards as the screen draws them: 38 white keys of 10 pixels from
// x 252, the black keys over the borders but those of E-F and B-C; two rows
// of cells from the pane's keyboard top.
constexpr int white_keys = 38;
constexpr int keyboard_first_column = 31;
constexpr int keyboard_top_y[2] = {177, 369};
constexpr int keyboard_x = 252, key_width = 10;
constexpr int white_sample_dy = 22, black_sample_dy = 8;   // below the black keys / inside them

const char note[] = "The staff and the measure view are drawn on a terminal that shows sixel pictures.";
// The small font is graphics (bit plane 2 alone, under blank text cells), so
// lists written in it are blank here; while one is shown the line says so.
const char small_print_note[] = "The small print (the key list, the 19-line lists) is drawn on a sixel terminal.";
constexpr int small_print_last_column = 29;   // where the lists in the small font stand
constexpr int note_row = 27, note_column = 0;
constexpr uint32_t note_colour = 0x909090;   // grey: none of the screen's own

uint32_t palette_rgb(int index) {
    uint8_t rgb[3];
    vga_palette_entry(index, rgb);
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

uint32_t pixel_rgb(int x, int y) { return palette_rgb(vga_pixel(x, y)); }

bool has_black_key(int j) {   // between white keys j - 1 and j
    const int m = j % 7;
    return j >= 1 && j < white_keys && (m == 1 || m == 2 || m == 4 || m == 5 || m == 6);
}

// The cell of a key row: the upper one shows the black keys as the halves of
// the cells beside them, the lower one the white keys with a thin border.
bool keyboard_cell(int column, int row, Cell& cell) {
    const int j = column - keyboard_first_column;
    if (j < 0 || j >= white_keys) return false;
    for (int pane = 0; pane < 2; ++pane) {
        const int top = keyboard_top_y[pane];
        const int upper = top / 16;
        if (row != upper && row != upper + 1) continue;
        const uint32_t white = pixel_rgb(keyboard_x + key_width * j + 4, top + white_sample_dy);
        if (row == upper) {
            const int black_y = top + black_sample_dy;
            cell.ch = U'\u258C';   // left half block: fg the left half, bg the right
            cell.fg = has_black_key(j) ? pixel_rgb(keyboard_x + key_width * j - 1, black_y) : white;
            cell.bg = has_black_key(j + 1) ? pixel_rgb(keyboard_x + key_width * (j + 1) - 1, black_y) : white;
        } else {
            cell.ch = j == 0 ? U' ' : U'\u258F';   // left one eighth block: the border
            cell.fg = palette_rgb(0);
            cell.bg = white;
        }
        return true;
    }
    return false;
}

// Whether text in the small font stands in the left half: pixels of bit
// plane 2 alone under a cell with no character.
bool small_print_shown() {
    for (int y = 16; y < note_row * 16; ++y) {
        for (int b = 0; b <= small_print_last_column; ++b) {
            const uint8_t alone = vga_planes[2][y][b] & uint8_t(~(vga_planes[0][y][b] | vga_planes[1][y][b] | vga_planes[3][y][b]));
            if (alone == 0) continue;
            const uint8_t ch = vga_text_cell(b, y / 16).byte;
            if (ch == 0 || ch == ' ') return true;
        }
    }
    return false;
}

// The cells the terminal is to show.
void compose(Cell (&want)[text_rows][text_columns]) {
    const uint32_t blank_fg = palette_rgb(7), blank_bg = palette_rgb(0);
    const char* line = small_print_shown() ? small_print_note : note;
    const int line_length = int(std::strlen(line));
    for (int r = 0; r < text_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) {
            Cell& cell = want[r][c];
            cell = Cell{U' ', 0, blank_fg, blank_bg};
            const TextCell& t = vga_text_cell(c, r);
            if (t.byte == 0 && t.attribute == 0) {
                if (!keyboard_cell(c, r, cell) && r == note_row && c >= note_column &&
                    c < note_column + line_length) {
                    cell.ch = char32_t(line[c - note_column]);
                    cell.fg = note_colour;
                }
                continue;
            }
            // The cell attribute: bit 0 visible, bit 2 reverse, bits 5..7 the colour.
            const int code = t.attribute >> 5;
            const bool reverse = t.attribute & 0x04;
            cell.fg = palette_rgb(reverse ? 0 : code);
            cell.bg = palette_rgb(reverse ? code : 0);
            if (!(t.attribute & 0x01)) continue;
            if (t.wide_left && c + 1 < text_columns && vga_text_cell(c + 1, r).wide_right) {
                const uint8_t pair[2] = {t.byte, vga_text_cell(c + 1, r).byte};
                char32_t code_point = 0;
                if (cp932_decode(pair, 2, code_point) == 2 && code_point != 0) {
                    cell.ch = code_point;
                    cell.half = 1;
                }
            } else if (t.wide_left || t.wide_right) {
                // the other half is gone or is handled with the left one
                if (t.wide_right && c > 0 && want[r][c - 1].half == 1) {
                    cell = want[r][c - 1];
                    cell.half = 2;
                }
            } else if (t.byte >= 0x20 && t.byte < 0x7F) {
                cell.ch = t.byte;
            } else if (t.byte >= 0xA1 && t.byte <= 0xDF) {
                char32_t code_point = 0;
                if (cp932_decode(&t.byte, 1, code_point) == 1) cell.ch = code_point;
            }
        }
    }
}

// Whether the terminal gives the character two cells (East Asian wide and
// full-width); one it gives one cell (Greek, box drawing ...) is followed by
// a space, so that every two-cell character of the screen takes two cells.
bool terminal_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// The nearest of the 256 colours: the 6 x 6 x 6 cube or the 24 greys.
int colour_256(uint32_t rgb) {
    const int r = int(rgb >> 16), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    auto nearest_level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
        return best;
    };
    const int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
    auto distance = [&](int cr, int cg, int cb) {
        return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    };
    const int cube = 16 + 36 * ri + 6 * gi + bi;
    const int cube_distance = distance(levels[ri], levels[gi], levels[bi]);
    const int average = (r + g + b) / 3;
    int grey = average < 8 ? 0 : average > 238 ? 23 : (average - 8 + 5) / 10;
    if (grey > 23) grey = 23;
    const int grey_value = 8 + 10 * grey;
    return distance(grey_value, grey_value, grey_value) < cube_distance ? 232 + grey : cube;
}

void append_colour(std::string& out, uint32_t fg, uint32_t bg, bool true_colour) {
    char text[64];
    if (true_colour)
        std::snprintf(text, sizeof text, "\033[38;2;%u;%u;%u;48;2;%u;%u;%um", fg >> 16, fg >> 8 & 0xFF, fg & 0xFF,
                      bg >> 16, bg >> 8 & 0xFF, bg & 0xFF);
    else
        std::snprintf(text, sizeof text, "\033[38;5;%d;48;5;%dm", colour_256(fg), colour_256(bg));
    out += text;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, utf8_put(c, bytes));
}

void move_to(std::string& out, int row, int column) {
    char text[24];
    std::snprintf(text, sizeof text, "\033[%d;%dH", row + 1, column + 1);
    out += text;
}

}  // namespace

void text_frame_forget() { shown_valid = false; }

int text_screen_row(int row) { return row >= 0 && row < text_rows ? row * 16 + 8 : -1; }

void text_frame(std::string& out, const TerminalSize& size, bool true_colour) {
    static Cell want[text_rows][text_columns];
    compose(want);
    if (size.columns != shown_size.columns || size.rows != shown_size.rows) shown_valid = false;
    const bool small = size.columns < text_columns || size.rows < text_rows;
    const int rows = small ? std::max(0, std::min(text_rows, size.rows - 1)) : text_rows;
    const int columns = std::min(text_columns, size.columns);
    if (!shown_valid) {
        out += "\033[0m\033[2J";
        if (small) {
            char line[96];
            std::snprintf(line, sizeof line, " KAVEL needs a terminal of 80 x 30; this one is %d x %d ", size.columns,
                          size.rows);
            move_to(out, size.rows - 1, 0);
            out += "\033[7m";
            out.append(line, std::min<size_t>(std::strlen(line), size_t(size.columns)));
            out += "\033[0m";
        }
    }
    bool pen_set = false;
    uint32_t pen_fg = 0, pen_bg = 0;
    for (int r = 0; r < rows; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c < columns; ++c) {
            if (shown_valid && want[r][c] == shown[r][c]) continue;
            if (first < 0) first = c;
            last = c;
        }
        if (first < 0) continue;
        if (want[r][first].half == 2) --first;
        if (want[r][last].half == 1) ++last;
        move_to(out, r, first);
        for (int c = first; c <= last && c < columns; ++c) {
            const Cell& cell = want[r][c];
            if (cell.half == 2) continue;   // drawn with its left half
            if (!pen_set || cell.fg != pen_fg || cell.bg != pen_bg) {
                append_colour(out, cell.fg, cell.bg, true_colour);
                pen_set = true;
                pen_fg = cell.fg;
                pen_bg = cell.bg;
            }
            if (cell.half == 1 && c + 1 >= columns) {
                out += ' ';   // its right half would fall outside
                continue;
            }
            append_utf8(out, cell.ch);
            if (cell.half == 1) {
                if (!terminal_wide(cell.ch)) out += ' ';
                char text[16];
                std::snprintf(text, sizeof text, "\033[%dG", c + 3);   // wherever the terminal put it
                out += text;
            }
        }
        for (int c = first; c <= last && c < columns; ++c) shown[r][c] = want[r][c];
    }
    if (pen_set) out += "\033[0m";
    if (!shown_valid) {
        for (int r = 0; r < text_rows; ++r)
            for (int c = 0; c < text_columns; ++c)
                if (r >= rows || c >= columns) shown[r][c] = want[r][c];
    }
    shown_valid = true;
    shown_size = size;
}
