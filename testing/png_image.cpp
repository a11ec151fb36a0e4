/*
 * Decodes PNG files through libpng's simplified interface, first the header for the size and then
 * the pixels, with an empty image returned when either step fails.
 */
#include "testing/png_image.h"

#include <png.h>

RgbImage read_png(const std::filesystem::path& path) {
    RgbImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return RgbImage{};
    // Filled in only after the pixels are read, so a nonzero width means a complete picture.
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

RgbaImage read_png_rgba(const std::filesystem::path& path) {
    RgbaImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return RgbaImage{};
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}
