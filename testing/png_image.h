// Reading a picture a run wrote (--screenshot=MS:FILE.png) as RGB pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;   // 0 when the file could not be read
    std::vector<uint8_t> rgb;    // 3 bytes a pixel, rows from the top

    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &rgb[size_t(3) * (size_t(y) * size_t(width) + size_t(x))];
        return {p[0], p[1], p[2]};
    }
};

RgbImage read_png(const std::filesystem::path& path);

// The same with its alpha: 4 bytes a pixel, red, green, blue, alpha (not
// premultiplied).
struct RgbaImage {
    int width = 0, height = 0;   // 0 when the file could not be read
    std::vector<uint8_t> rgba;
};

RgbaImage read_png_rgba(const std::filesystem::path& path);
