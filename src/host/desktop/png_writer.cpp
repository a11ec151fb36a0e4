// The screen as a PNG file: 640 x 480, 8-bit RGB, each pixel's palette index
// turned into the colour the palette holds for it.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "machine/vga.h"

namespace {

struct PngFile {
    std::vector<uint8_t>* bytes = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// libpng's complaints stay inside: the caller says what failed in its line.
// An error ends the write (back to the setjmp); a warning changes nothing.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

void write_png_data(png_structp png, png_bytep data, png_size_t length) {
    PngFile* out = static_cast<PngFile*>(png_get_io_ptr(png));
    out->bytes->insert(out->bytes->end(), data, data + length);
}

void flush_png_data(png_structp) {}

}  // namespace

bool vga_png(std::vector<uint8_t>& bytes) {
    uint8_t colours[16][3];
    for (int i = 0; i < 16; ++i) vga_palette_entry(i, colours[i]);
    // Rows outside the setjmp frame, so that a longjmp leaves nothing to unwind.
    static png_byte rows[screen_height][screen_width * 3];
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const uint8_t* c = colours[vga_pixel(x, y)];
            png_byte* p = &rows[y][3 * x];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    static png_bytep row_pointers[screen_height];
    for (int y = 0; y < screen_height; ++y) row_pointers[y] = rows[y];

    bytes.clear();
    PngFile out;
    out.bytes = &bytes;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    out.info = out.png ? png_create_info_struct(out.png) : nullptr;
    if (!out.info) {
        errno = ENOMEM;
        return false;
    }
    if (setjmp(png_jmpbuf(out.png))) {
        errno = ENOMEM;
        return false;
    }
    png_set_write_fn(out.png, &out, write_png_data, flush_png_data);
    png_set_IHDR(out.png, out.info, screen_width, screen_height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    png_write_image(out.png, row_pointers);
    png_write_end(out.png, nullptr);
    return true;
}
