// Turns the window's icon, the installed SVG icon drawn at one size at build
// time (rsvg-convert, see cmake/icon.cmake), into a C++ table, so that the
// window carries the same picture as the desktop entry without reading a
// file when it runs.
//
//   make_icon_table ICON.png OUT.cpp
//
// The pixels are kept as the PNG holds them: 8-bit red, green, blue and
// alpha (not premultiplied), rows from the top.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_icon_table: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: make_icon_table ICON.png OUT.cpp");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) fail(std::string("cannot read ") + argv[1]);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        fail(std::string("cannot read ") + argv[1] + ": " + image.message);

    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) fail(std::string("cannot write ") + argv[2]);
    std::fprintf(out, "// Made by make_icon_table; do not edit.\n");
    std::fprintf(out, "#include \"host/desktop/window_icon.h\"\n\n");
    std::fprintf(out, "const int window_icon_width = %u;\nconst int window_icon_height = %u;\n", image.width,
                 image.height);
    std::fprintf(out, "const uint8_t window_icon_rgba[%zu] = {", rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) std::fprintf(out, "%s%u,", i % 16 == 0 ? "\n    " : "", rgba[i]);
    std::fprintf(out, "\n};\n");
    if (std::fclose(out) != 0) fail(std::string("cannot write ") + argv[2]);
    return 0;
}
