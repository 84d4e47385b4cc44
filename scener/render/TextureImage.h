#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A decoded texture image: rows as OpenGL gets them, 3 or 4 bytes per pixel.
struct CWTextureImage {
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPerPixel = 0;
    std::vector<uint8_t> pixels;
};

// Uncompressed true-colour TGA: red, green, blue (, alpha) per pixel, rows as stored. False for any
// other header, bit depth, a zero size or a file shorter than its pixels.
bool DecodeTgaImage(const uint8_t* data, size_t size, CWTextureImage& out);

// JPEG stream: 24-bit red, green, blue, bottom row first.
bool DecodeJpgImage(const uint8_t* data, size_t size, CWTextureImage& out);

// JPEG with alpha: int32 L, L bytes of JPEG, then one alpha byte per pixel. 32-bit pixels holding the
// decoder's blue, green, red and the alpha byte, top row first (the files are made for this order).
bool DecodeJpaImage(const uint8_t* data, size_t size, CWTextureImage& out);
