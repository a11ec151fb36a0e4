// A small sixel terminal for tests: reads what a program wrote to its
// terminal, follows the cursor positioning (ESC [ row ; column H) and draws
// each sixel picture (DCS ... q ... ST) where the cursor stood, on a canvas
// of the terminal's pixels. Everything else is passed over.
//
// Sixel colours are percentages; a register's 8-bit value is p * 255 / 100
// rounded, so a picture is compared through sixel_level_of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The 8-bit level a colour component comes back as after a sixel picture,
// which says it in whole percents (rounded to the nearest).
int sixel_level_of(int level);

struct SixelPicture {
    int x = 0, y = 0, width = 0, height = 0;   // where it was placed, and its raster size
};

class SixelCanvas {
public:
    SixelCanvas(int width, int height, int cell_width, int cell_height);
    // The bytes in turn; after each picture drawn, picture_done (if set) is told.
    void feed(const std::string& bytes);
    std::function<void(const SixelPicture&)> picture_done;

    int width() const { return width_; }
    int height() const { return height_; }
    // 0xRRGGBB; -1 where no picture has drawn.
    int64_t at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    // The canvas as a PNG, to look at.
    bool write_png(const std::string& path) const;

private:
    void picture(const std::string& body);
    int width_, height_, cell_width_, cell_height_;
    int row_ = 1, column_ = 1;
    std::vector<int64_t> pixels_;
    std::string pending_;   // a sequence not yet whole
};
