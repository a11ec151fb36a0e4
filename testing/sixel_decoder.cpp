/*
 * Turns terminal output back into pixels, so that a test can compare what was drawn with what was
 * meant. feed splits the stream into escape sequences, keeps the cursor position, and hands the
 * body of each sixel string to picture, which paints it into pixels_ from the cursor's cell on. A
 * sequence cut off at the end of one feed waits in pending_ for the next, so the calls must follow
 * the order of the stream. write_png saves the same canvas.
 */
#include "testing/sixel_decoder.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

// Goes to whole percents and back, rounding both times: 200 becomes 78 percent, and that becomes
// 199. The second step has to match the arithmetic in picture, or equal colours would compare as
// different.
int sixel_level_of(int level) {
    const int percent = (level * 100 + 127) / 255;
    return (percent * 255 + 50) / 100;
}

SixelCanvas::SixelCanvas(int width, int height, int cell_width, int cell_height)
    : width_(width), height_(height), cell_width_(cell_width), cell_height_(cell_height),
      pixels_(size_t(width) * size_t(height), -1) {}

void SixelCanvas::feed(const std::string& bytes) {
    std::string s = pending_ + bytes;
    pending_.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\033') {
            ++i;
            continue;
        }
        // Leaving the loop with i still on the ESC is what puts the unfinished sequence into
        // pending_.
        if (i + 1 >= s.size()) break;
        if (s[i + 1] == '[') {
            size_t end = i + 2;
            while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
            if (end >= s.size()) break;
            if (s[end] == 'H') {
                // Numbers left out keep the 1 set here: ESC [ H is the top left cell, ESC [ 12 H
                // is row 12, column 1.
                row_ = column_ = 1;
                std::sscanf(s.c_str() + i + 2, "%d;%d", &row_, &column_);
            }
            i = end + 1;
        } else if (s[i + 1] == 'P') {
            const size_t end = s.find("\033\\", i + 2);
            if (end == std::string::npos) break;
            // A string without a q before its terminator is no sixel picture and is stepped over.
            const size_t q = s.find('q', i + 2);
            if (q != std::string::npos && q < end) picture(s.substr(q + 1, end - q - 1));
            i = end + 2;
        } else {
            i += 2;
        }
    }
    pending_ = s.substr(i);
}

void SixelCanvas::picture(const std::string& body) {
    SixelPicture placed;
    // Cells count from 1 and pixels from 0: column 5 with cells 8 pixels wide starts at x = 32.
    placed.x = (column_ - 1) * cell_width_;
    placed.y = (row_ - 1) * cell_height_;
    int64_t colours[256] = {};
    int colour = 0;
    int x = 0, y = 0;
    auto number = [&](size_t& i) {
        int n = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') n = n * 10 + (body[i++] - '0');
        return n;
    };
    auto draw = [&](char c, int count) {
        // The six low bits are a column of pixels, the lowest bit on top: '?' draws none, '~' all
        // six. x moves on even for blank or clipped columns, so what follows keeps its place.
        const int bits = c - 63;
        for (int k = 0; k < count; ++k, ++x) {
            for (int b = 0; b < 6; ++b) {
                if (!(bits & (1 << b))) continue;
                const int px = placed.x + x, py = placed.y + y + b;
                if (px < width_ && py < height_) pixels_[size_t(py) * size_t(width_) + size_t(px)] = colours[colour];
            }
        }
    };
    for (size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '"') {
            ++i;
            int p[4] = {};
            for (int k = 0; k < 4; ++k) {
                p[k] = number(i);
                if (i < body.size() && body[i] == ';') ++i;
            }
            placed.width = p[2];
            placed.height = p[3];
        } else if (c == '#') {
            ++i;
            // The mask keeps the register inside the table of 256.
            const int n = number(i) & 255;
            if (i < body.size() && body[i] == ';') {
                int p[4] = {};
                for (int k = 0; k < 4 && i < body.size() && body[i] == ';'; ++k) {
                    ++i;
                    p[k] = number(i);
                }
                // Only type 2, RGB in percent, sets the register: 2;100;50;0 gives 0xFF8000.
                if (p[0] == 2)
                    colours[n] = int64_t((p[1] * 255 + 50) / 100) << 16 | ((p[2] * 255 + 50) / 100) << 8 |
                                 ((p[3] * 255 + 50) / 100);
            }
            // A definition selects its register as well.
            colour = n;
        } else if (c == '!') {
            ++i;
            const int count = number(i);
            if (i < body.size()) draw(body[i++], count);
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            // A band is six pixels high.
            y += 6;
            ++i;
        } else if (c >= 63 && c <= 126) {
            draw(c, 1);
            ++i;
        } else {
            ++i;
        }
    }
    // Told last, so the callback can already read the picture's pixels with at().
    if (picture_done) picture_done(placed);
}

bool SixelCanvas::write_png(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where its structures and the file are
    // released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width_), png_uint_32(height_), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width_) * 3);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Pixels never drawn come out dark grey, to tell them from black ones.
            const int64_t p = at(x, y) < 0 ? 0x404040 : at(x, y);
            row[size_t(3 * x)] = png_byte(p >> 16);
            row[size_t(3 * x + 1)] = png_byte(p >> 8);
            row[size_t(3 * x + 2)] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
