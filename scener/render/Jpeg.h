#pragma once
#include <cstddef>
#include <cstdint>

// JPEG decoding from memory through libjpeg.

// Output formats of DecodeJpeg.
enum {
    JPEG_OUT_BGRA = 0,    // 4 bytes per pixel: blue, green, red, 255 (gray: gray, gray, gray, 255)
    JPEG_OUT_GRAY = 8,    // 1 byte per pixel
    JPEG_OUT_ALPHA = 832, // the gray value into byte 3 of each 4-byte pixel, the rest untouched
};

// Largest width or height accepted; a header asking for more is refused before anything is allocated.
constexpr int kMaxImageSide = 8192;
// Most pixels a stream can describe per byte: every 8 x 8 block of a Huffman-coded image costs at
// least one bit. A header promising more than its bytes can fill (a truncated or forged file, which
// the library would otherwise decode whole into a buffer of the promised size) is refused.
constexpr uint64_t kMaxPixelsPerByte = 8 * 64;

// Decodes the JPEG stream in data[0, size). With a null output it only reads the header (a size
// query). The output holds width x height pixels in the chosen format, top row first. bits is 8 for
// a grayscale image, else 0. quality: 0 slow integer DCT, 1 floating-point DCT, 8 fast integer DCT
// without fancy upsampling and block smoothing. Returns 1 on success, 0 after a decoding error.
int DecodeJpeg(const uint8_t* data, size_t size, uint8_t* output, int* width, int* height, int* bits,
               int format, int quality);

// Row converters: n pixels from a decoded scanline into one output row.
void CopyGrayRow(const uint8_t* src, uint8_t* dst, int n);
void GrayToRgbaRow(const uint8_t* src, uint8_t* dst, int n);
void GrayToAlphaRow(const uint8_t* src, uint8_t* dst, int n);
void RgbToGrayRow(const uint8_t* src, uint8_t* dst, int n);
void RgbToRgbaRow(const uint8_t* src, uint8_t* dst, int n);
void RgbToAlphaRow(const uint8_t* src, uint8_t* dst, int n);
