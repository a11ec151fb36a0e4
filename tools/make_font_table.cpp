// Turns the two bitmap fonts of the text layer into a C++ table at build time,
// so that the program needs no font file when it runs.
//
//   make_font_table HALF.bdf FULL.bdf OUT.cpp
//
// HALF.bdf: an 8 x 16 font in JIS X 0201 order (ASCII with the yen sign and
// the overline, half-width katakana at 0xA1..0xDF), one glyph per byte value.
// FULL.bdf: a 16 x 16 font of JIS X 0208, encodings 0x2121..0x7E7E.
//
// Each glyph is placed in its cell by its bounding box and the font's ascent,
// as an X server would draw it; a code point the font lacks stays blank.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int cell_height = 16;
constexpr int jis_rows = 94;

struct Font {
    int ascent = 14;
    // encoding -> rows of the cell, each row up to 16 pixels, bit 15 leftmost
    std::vector<std::pair<int, std::vector<uint16_t>>> glyphs;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_font_table: %s\n", what.c_str());
    std::exit(1);
}

Font read_bdf(const char* path) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    Font font;
    std::string line;
    int encoding = -1, bbw = 0, bbh = 0, bbx = 0, bby = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FONT_ASCENT") {
            words >> font.ascent;
        } else if (key == "ENCODING") {
            words >> encoding;
        } else if (key == "BBX") {
            words >> bbw >> bbh >> bbx >> bby;
        } else if (key == "BITMAP") {
            std::vector<uint16_t> cell(cell_height, 0);
            // The glyph's top row lies (ascent - (bby + bbh)) rows below the cell top.
            int top = font.ascent - (bby + bbh);
            for (int r = 0; r < bbh && std::getline(in, line); ++r) {
                while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                int digits = int(line.size());
                if (digits < 1 || digits > 4) fail(std::string("glyph wider than 16 in ") + path);
                uint32_t bits = uint32_t(std::strtoul(line.c_str(), nullptr, 16));
                // Left-align the row's bits to bit 15, then move by the glyph's x offset.
                uint32_t row = (bits << (16 - 4 * digits)) >> (bbx > 0 ? bbx : 0);
                int y = top + r;
                if (y >= 0 && y < cell_height) cell[y] = uint16_t(row);
            }
            if (encoding >= 0) font.glyphs.emplace_back(encoding, cell);
            encoding = -1;
        }
    }
    if (font.glyphs.empty()) fail(std::string("no glyphs in ") + path);
    return font;
}

void write_bytes(std::FILE* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) std::fprintf(out, "%u,", bytes[i]);
    std::fputc('\n', out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: make_font_table HALF.bdf FULL.bdf OUT.cpp");
    Font half = read_bdf(argv[1]);
    Font full = read_bdf(argv[2]);

    static uint8_t half_table[256][cell_height] = {};
    for (const auto& [code, cell] : half.glyphs) {
        if (code < 0 || code > 255) continue;
        for (int y = 0; y < cell_height; ++y) half_table[code][y] = uint8_t(cell[y] >> 8);
    }
    static uint8_t full_table[jis_rows * jis_rows][2 * cell_height] = {};
    int full_count = 0;
    for (const auto& [code, cell] : full.glyphs) {
        int j1 = code >> 8, j2 = code & 0xFF;
        if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) continue;
        uint8_t* g = full_table[(j1 - 0x21) * jis_rows + (j2 - 0x21)];
        for (int y = 0; y < cell_height; ++y) {
            g[2 * y] = uint8_t(cell[y] >> 8);
            g[2 * y + 1] = uint8_t(cell[y]);
        }
        ++full_count;
    }

    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) fail(std::string("cannot write ") + argv[3]);
    std::fprintf(out, "// Made by make_font_table from %s and %s (%d double-byte glyphs).\n",
                 argv[1], argv[2], full_count);
    std::fprintf(out, "#include \"machine/font_table.h\"\n");
    std::fprintf(out, "const uint8_t half_width_glyphs[256][16] = {\n");
    for (auto& g : half_table) write_bytes(out, g, sizeof g);
    std::fprintf(out, "};\nconst uint8_t full_width_glyphs[94 * 94][32] = {\n");
    for (auto& g : full_table) write_bytes(out, g, sizeof g);
    std::fprintf(out, "};\n");
    if (std::fclose(out) != 0) fail(std::string("cannot write ") + argv[3]);
    return 0;
}
