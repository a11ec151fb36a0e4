// The text layer over the graphics: 80 x 30 cells of 8 x 16 pixels, drawn into
// the planes as DOS/V draws its text on a VGA in graphics mode, with PC-9801
// cell attributes:
//
//   bit 0     visible (the program always sets it; clear = the character is not drawn)
//   bit 2     reverse
//   bits 5..7 colour code c: blue 1, red 2, green 4, which is palette entry c
//   (blink, underline and the vertical line, bits 1, 3 and 4, are not shown)
//
// Normal: the character in entry c on entry 0; reverse: the cell in entry c,
// the character in entry 0. Each cell written is repainted completely, in all
// four planes. A two-byte Shift-JIS character is one 16 x 16 glyph over two
// cells. A shadow of every cell (bytes and attribute) is kept for the screen
// text dump and the window title.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/cp932.h"
#include "machine/font_table.h"
#include "machine/services.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

constexpr uint8_t attribute_visible = 0x01;
constexpr uint8_t attribute_reverse = 0x04;

TextCell cells[text_rows][text_columns];
const TextCell never_written{};

// The 16 x 16 glyph of a two-byte character: Shift-JIS to JIS X 0208 row and
// column. Codes outside JIS X 0208 (user and vendor areas) have no glyph: blank.
const uint8_t* full_width_glyph(uint8_t lead, uint8_t trail) {
    static const uint8_t blank[32] = {};
    int row = 2 * (lead < 0xA0 ? lead - 0x81 : lead - 0xC1);   // 0-based, even
    int column;
    if (trail >= 0x9F) {
        row += 1;
        column = trail - 0x9F;
    } else {
        column = trail - 0x40 - (trail >= 0x80 ? 1 : 0);
    }
    if (row < 0 || row >= 94 || column < 0 || column >= 94) return blank;
    return full_width_glyphs[row * 94 + column];
}

// Paints one cell: glyph rows (one byte each, stride apart) in the attribute's
// colours, all four planes.
void paint_cell(int column, int row, const uint8_t* glyph, int stride, uint8_t attribute) {
    if (!vga_painting()) return;
    uint8_t code = uint8_t(attribute >> 5);
    bool reverse = attribute & attribute_reverse;
    bool visible = attribute & attribute_visible;
    uint8_t fg = reverse ? 0 : code, bg = reverse ? code : 0;
    for (int y = 0; y < cell_height; ++y) {
        uint8_t g = visible ? glyph[y * stride] : 0;
        for (int p = 0; p < plane_count; ++p) {
            uint8_t v = 0;
            if (fg & (1 << p)) v |= g;
            if (bg & (1 << p)) v |= uint8_t(~g);
            vga_planes[p][cell_height * row + y][column] = v;
        }
    }
}

// A cell about to be overwritten may be half of a two-byte character: its
// other half no longer forms a character and counts as a space in the shadow.
void break_pair(int column, int row) {
    TextCell& cell = cells[row][column];
    if (cell.wide_left && column + 1 < text_columns) {
        TextCell& other = cells[row][column + 1];
        other.byte = ' ';
        other.wide_right = false;
    }
    if (cell.wide_right && column > 0) {
        TextCell& other = cells[row][column - 1];
        other.byte = ' ';
        other.wide_left = false;
    }
}

void put_single(int column, int row, uint8_t byte, uint8_t attribute) {
    break_pair(column, row);
    cells[row][column] = TextCell{byte, attribute, false, false};
    paint_cell(column, row, half_width_glyphs[byte], 1, attribute);
}

void put_double(int column, int row, uint8_t lead, uint8_t trail, uint8_t attribute) {
    break_pair(column, row);
    break_pair(column + 1, row);
    cells[row][column] = TextCell{lead, attribute, true, false};
    cells[row][column + 1] = TextCell{trail, attribute, false, true};
    const uint8_t* glyph = full_width_glyph(lead, trail);
    paint_cell(column, row, glyph, 2, attribute);
    paint_cell(column + 1, row, glyph + 1, 2, attribute);
}

}  // namespace

const TextCell& vga_text_cell(int column, int row) {
    if (column < 0 || column >= text_columns || row < 0 || row >= text_rows) return never_written;
    return cells[row][column];
}

void clear_text() {
    for (auto& row : cells)
        for (auto& cell : row) cell = TextCell{};
    // Every cell blank in entry 0: the cells cover the whole screen.
    std::memset(vga_planes, 0, sizeof vga_planes);
    vga_touch();
}

uint8_t text_attribute(uint8_t colour_attribute) { return colour_attribute; }

void put_text(int column, int row, const char* text, uint8_t cell_attribute) {
    // Nobody watches (no screen dump will read the cells): nothing to keep.
    if (!vga_painting()) return;
    if (!text || row < 0 || row >= text_rows) return;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    int c = column;
    while (*s && c < text_columns) {
        uint8_t b = s[0];
        if (!cp932_lead_byte(b)) {
            if (c >= 0) put_single(c, row, b, cell_attribute);
            s += 1;
            c += 1;
        } else if (c < text_columns - 1 && cp932_trail_byte(s[1])) {
            if (c >= 0) put_double(c, row, b, s[1], cell_attribute);
            s += 2;
            c += 2;
        } else {
            // A lead byte with no trail byte after it, or no room for the second
            // cell: a blank cell. The next byte goes on by itself.
            if (c >= 0) put_single(c, row, ' ', cell_attribute);
            s += 1;
            c += 1;
        }
    }
    vga_touch();
}

namespace {

// count cells as UTF-8, into out (out_size bytes with the ending 0).
int cells_utf8(const TextCell* line, int count, char* out, int out_size) {
    if (!out || out_size < 1) return 0;
    int n = 0;
    auto emit = [&](const char* bytes, size_t length) {
        if (n + int(length) >= out_size) return;
        std::memcpy(out + n, bytes, length);
        n += int(length);
    };
    for (int c = 0; c < count; ++c) {
        const TextCell& cell = line[c];
        char utf8[8];
        if (cell.wide_left && c + 1 < count && line[c + 1].wide_right) {
            uint8_t pair[2] = {cell.byte, line[c + 1].byte};
            size_t k = cp932_to_utf8(pair, 2, utf8, sizeof utf8);
            if (k) emit(utf8, k);
            else emit("  ", 2);   // no such character: the screen shows two blank cells
            ++c;
        } else if (cell.wide_left || cell.wide_right) {
            emit(" ", 1);   // the other half lies outside the columns asked for
        } else if (cell.byte >= 0x20 && cell.byte < 0x7F) {
            char ch = char(cell.byte);
            emit(&ch, 1);
        } else if (cell.byte >= 0xA1 && cell.byte <= 0xDF) {
            size_t k = cp932_to_utf8(&cell.byte, 1, utf8, sizeof utf8);
            if (k) emit(utf8, k);
            else emit(" ", 1);
        } else {
            // Never written, a control byte, or half of a broken pair: blank.
            emit(" ", 1);
        }
    }
    out[n] = 0;
    return n;
}

}  // namespace

int vga_row_utf8(int row, int first_column, int last_column, char* out, int out_size) {
    if (row < 0 || row >= text_rows) return cells_utf8(nullptr, 0, out, out_size);
    if (first_column < 0) first_column = 0;
    if (last_column >= text_columns) last_column = text_columns - 1;
    return cells_utf8(&cells[row][first_column], last_column - first_column + 1, out, out_size);
}

int vga_text_utf8(const char* text, char* out, int out_size) {
    // The cells put_text would make of it on a row long enough.
    TextCell line[text_utf8_max_cells];
    int count = 0;
    for (const uint8_t* s = reinterpret_cast<const uint8_t*>(text); *s && count < text_utf8_max_cells;) {
        if (cp932_lead_byte(s[0]) && cp932_trail_byte(s[1]) && count + 1 < text_utf8_max_cells) {
            line[count++] = TextCell{s[0], 0, true, false};
            line[count++] = TextCell{s[1], 0, false, true};
            s += 2;
        } else {
            line[count++] = TextCell{cp932_lead_byte(s[0]) ? uint8_t(' ') : s[0], 0, false, false};
            s += 1;
        }
    }
    return cells_utf8(line, count, out, out_size);
}

std::string vga_screen_text() {
    std::string text;
    char line[text_columns * 4 + 1];
    for (int r = 0; r < text_rows; ++r) {
        vga_row_utf8(r, 0, text_columns - 1, line, sizeof line);
        text += line;
        text += '\n';
    }
    text += "--\n";
    static const char hex[] = "0123456789ABCDEF";
    for (int r = 0; r < text_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) {
            text += hex[cells[r][c].attribute >> 4];
            text += hex[cells[r][c].attribute & 15];
        }
        text += '\n';
    }
    return text;
}
