/*
 * Decodes TGA, JPEG and JPEG-with-alpha data from memory into pixel rows for upload. Both JPEG
 * forms go through DecodeJpegBgra and differ in what follows: one is flipped and reduced to red,
 * green, blue, the other keeps the decoder's order and receives separate alpha bytes. Each decoder
 * writes its output image only after its checks have passed, so a false result leaves the caller's
 * image as it was.
 */
#include "TextureImage.h"

#include "ByteReader.h"
#include "Jpeg.h"

#include <cstring>
#include <utility>

namespace {
const uint8_t kTgaHeader[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The decoder's 32-bit blue, green, red, 255 pixels of a JPEG stream, top row first.
bool DecodeJpegBgra(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& bgra) {
    int bits = 0;
    // The first call has no output buffer and serves to get the size; the second fills the buffer
    // allocated from it.
    if (!DecodeJpeg(data, size, nullptr, &width, &height, &bits, JPEG_OUT_BGRA, 1)) return false;
    bgra.assign(size_t(width) * size_t(height) * 4, 0);
    int w = 0, h = 0;
    if (!DecodeJpeg(data, size, bgra.data(), &w, &h, &bits, JPEG_OUT_BGRA, 1)) return false;
    return w == width && h == height;
}
} // namespace

bool DecodeTgaImage(const uint8_t* data, size_t size, CWTextureImage& out) {
    CWByteReader reader(data, size);
    // All twelve bytes must match, so a file with an image ID or a colour map is refused.
    const uint8_t* header = reader.Take(sizeof kTgaHeader);
    if (!header || std::memcmp(header, kTgaHeader, sizeof kTgaHeader) != 0) return false;
    const int width = reader.U16();
    const int height = reader.U16();
    const int bits = reader.U8();
    // Read only to step over it: the row direction it states has no effect here.
    reader.U8(); // descriptor
    if (!reader.Ok() || width == 0 || height == 0 || (bits != 24 && bits != 32)) return false;
    const size_t bytesPerPixel = size_t(bits) / 8;
    const size_t count = size_t(width) * size_t(height);
    const uint8_t* src = reader.Take(count * bytesPerPixel);
    if (!src) return false;
    out.nWidth = width;
    out.nHeight = height;
    out.nBitsPerPixel = bits;
    out.pixels.assign(src, src + count * bytesPerPixel);
    // TGA stores blue first, so bytes 0 and 2 of each pixel change places; green and alpha stay.
    for (size_t i = 0; i < count; ++i)
        std::swap(out.pixels[i * bytesPerPixel], out.pixels[i * bytesPerPixel + 2]);
    return true;
}

bool DecodeJpgImage(const uint8_t* data, size_t size, CWTextureImage& out) {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    if (!DecodeJpegBgra(data, size, width, height, bgra)) return false;
    out.nWidth = width;
    out.nHeight = height;
    out.nBitsPerPixel = 24;
    out.pixels.assign(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < height; ++y) {
        // Flips the rows: with height 4, output row 0 comes from source row 3 and row 3 from
        // source row 0.
        const uint8_t* src = bgra.data() + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* dst = out.pixels.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}

bool DecodeJpaImage(const uint8_t* data, size_t size, CWTextureImage& out) {
    CWByteReader reader(data, size);
    const int32_t jpegSize = reader.I32();
    // Must come before size - 4 is used, which would wrap around for data shorter than the length
    // field.
    if (!reader.Ok() || jpegSize < 0) return false;
    int width = 0, height = 0, bits = 0;
    // The alpha bytes the header promises must be there before the colour is decoded.
    if (!DecodeJpeg(data + 4, size - 4, nullptr, &width, &height, &bits, JPEG_OUT_BGRA, 1)) return false;
    const size_t count = size_t(width) * size_t(height);
    // The alpha plane follows the length field and the stream: a length of 1000 puts it at offset
    // 1004.
    if (!reader.Seek(4 + size_t(jpegSize))) return false;
    const uint8_t* alpha = reader.Take(count);
    if (!alpha) return false;
    std::vector<uint8_t> bgra;
    // The decoder stops at the end of its stream; it is handed everything after the length field.
    if (!DecodeJpegBgra(data + 4, size - 4, width, height, bgra) || size_t(width) * size_t(height) != count)
        return false;
    // The second decode has been checked to give count pixels again, so both buffers cover every
    // index here.
    for (size_t i = 0; i < count; ++i)
        bgra[i * 4 + 3] = alpha[i];
    out.nWidth = width;
    out.nHeight = height;
    out.nBitsPerPixel = 32;
    out.pixels = std::move(bgra);
    return true;
}
