// JPEG textures, and the decoder's other output formats.
#include "Jpeg.h"
#include "TextureImage.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWTextureImage image;
    DecodeJpgImage(data, size, image);
    int w = 0, h = 0, bits = 0;
    // The first call passes no buffer and yields only the dimensions; the second fills w * h
    // bytes, one for each 8-bit gray pixel.
    if (DecodeJpeg(data, size, nullptr, &w, &h, &bits, JPEG_OUT_GRAY, 8)) {
        std::vector<uint8_t> gray(size_t(w) * size_t(h));
        DecodeJpeg(data, size, gray.data(), &w, &h, &bits, JPEG_OUT_GRAY, 8);
    }
    return 0;
}
