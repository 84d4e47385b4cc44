/*
 * Reads and writes PNG files as 8-bit RGB or RGBA through libpng's simplified interface, in which
 * one zeroed png_image carries size, format and error text from call to call.
 */
#include "ToolImage.h"

#include <png.h>

#include <cstring>

bool ReadPngFile(const std::string& path, CWToolImage& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Chosen before PNG_IMAGE_SIZE, which depends on it; libpng converts grey, palette and 16-bit
    // files to this layout.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.nWidth = int(image.width);
    out.nHeight = int(image.height);
    out.nChannels = alpha ? 4 : 3;
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 means rows packed without padding, top row first.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool WritePngFile(const std::string& path, const CWToolImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.nWidth);
    png.height = png_uint_32(image.nHeight);
    png.format = image.nChannels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}
