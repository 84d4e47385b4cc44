/*
 * Turns a bottom-up RGB buffer into a top-down PNG through libpng, flipping it with row pointers
 * instead of copying pixels, and returns false on failure.
 */
#include "PngWriter.h"

#include <cstdio>
#include <png.h>

bool WritePngRGB(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    // Rows must be tightly packed: 64 x 64 needs exactly 12288 bytes. Checking before fopen leaves
    // an existing file untouched on bad input.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // PNG wants the top row first: with height 3, row 0 points at source row 2.
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(rgb.data() + size_t(height - 1 - y) * size_t(width) * 3);
    // libpng errors jump back here, so rows is built beforehand and its destructor still runs on
    // return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a late write error shows up only here.
    return fclose(f) == 0;
}
