// The screen as a PNG file without libpng: 640 x 480, 8-bit RGB, the image
// data in stored (uncompressed) deflate blocks, which every PNG reader takes.
// A page has no libpng; the picture is the same pixel for pixel as the
// desktop's.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "machine/vga.h"

namespace {

uint32_t crc_table[256];

void make_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

uint32_t crc32(const uint8_t* bytes, size_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = crc_table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

bool vga_png(std::vector<uint8_t>& png) {
    if (crc_table[1] == 0) make_crc_table();
    uint8_t colours[16][3];
    for (int i = 0; i < 16; ++i) vga_palette_entry(i, colours[i]);

    // Each row: filter type 0, then the pixels.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(screen_height) * (1 + 3 * screen_width));
    for (int y = 0; y < screen_height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < screen_width; ++x) {
            const uint8_t* c = colours[vga_pixel(x, y)];
            raw.insert(raw.end(), c, c + 3);
        }
    }
    // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size();) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);

    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, screen_width);
    put32(header, screen_height);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8-bit RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});

    return true;
}
