/*
 * Encodes 8-bit images into the engine's texture formats in memory. The three Make functions first
 * call CheckImage, which proves that the pixel buffer fits the sides and channels; the pointer
 * arithmetic after it relies on that. The JPEG forms both go through EncodeJpegImage, which turns
 * libjpeg's fatal errors into a false return. It does not check its input, so a direct caller must
 * supply width * height * channels bytes.
 */
#include "TextureWriter.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

bool CheckImage(const CWToolImage& image, int maxSide, std::string& error) {
    // The sides are tested first, so the casts to size_t see positive numbers.
    if (image.nWidth <= 0 || image.nHeight <= 0 || (image.nChannels != 3 && image.nChannels != 4) ||
        image.pixels.size() != size_t(image.nWidth) * size_t(image.nHeight) * size_t(image.nChannels)) {
        error = "not an RGB or RGBA image";
        return false;
    }
    if (image.nWidth > maxSide || image.nHeight > maxSide) {
        error = "image of " + std::to_string(image.nWidth) + " x " + std::to_string(image.nHeight) +
                " pixels is larger than " + std::to_string(maxSide) + " on a side";
        return false;
    }
    return true;
}

// pub must stay the first member: libjpeg knows only its address, and JpegFail casts that back to
// the whole struct.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The text is formatted before the jump, while
// cinfo still describes the error.
void JpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

} // namespace

bool MakeTgaFile(const CWToolImage& image, ToolBytes& out, std::string& error) {
    // The header stores each side in 16 bits.
    if (!CheckImage(image, 65535, error)) return false;
    const size_t channels = size_t(image.nChannels);
    out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(out, uint16_t(image.nWidth));
    PutU16(out, uint16_t(image.nHeight));
    out.push_back(uint8_t(channels * 8));
    out.push_back(channels == 4 ? 8 : 0); // descriptor: alpha bits, bottom-left origin
    out.reserve(out.size() + image.pixels.size());
    for (int y = image.nHeight - 1; y >= 0; --y) {
        const uint8_t* p = image.pixels.data() + size_t(y) * size_t(image.nWidth) * channels;
        for (int x = 0; x < image.nWidth; ++x, p += channels) {
            // TGA keeps pixels as blue, green, red and then alpha.
            out.insert(out.end(), {p[2], p[1], p[0]});
            if (channels == 4) out.push_back(p[3]);
        }
    }
    return true;
}

bool EncodeJpegImage(int width, int height, int channels, const ToolBytes& pixels, int quality,
                     ToolBytes& out, std::string& error) {
    // Everything with a destructor lives outside the span that the error exit can jump across.
    const int components = channels == 1 ? 1 : 3;
    std::vector<JSAMPLE> row(size_t(width) * size_t(components));
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* target = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegFail;
    // setjmp returns 0 when armed and 1 after JpegFail jumps back, so this block runs only for
    // errors raised further down.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(target);
        error = std::string("JPEG compression failed: ") + err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output itself and sets target and size; they are final only after
    // jpeg_finish_compress, and the buffer is freed here.
    jpeg_mem_dest(&cinfo, &target, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and would overwrite a quality set earlier.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = pixels.data() + size_t(cinfo.next_scanline) * size_t(width) * stride;
        // Moves from stride to components bytes per pixel. With 4 channels, pixel 2 copies bytes 8
        // to 10 into row bytes 6 to 8 and drops its alpha.
        for (size_t x = 0; x < size_t(width); ++x)
            for (size_t c = 0; c < size_t(components); ++c)
                row[x * size_t(components) + c] = src[x * stride + c];
        JSAMPROW rows[1] = {row.data()};
        // This call advances next_scanline, which drives the loop.
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.assign(target, target + size);
    std::free(target);
    return true;
}

bool MakeJpgFile(const CWToolImage& image, int quality, ToolBytes& out, std::string& error) {
    if (!CheckImage(image, kMaxJpegSide, error)) return false;
    return EncodeJpegImage(image.nWidth, image.nHeight, image.nChannels, image.pixels, quality, out, error);
}

bool MakeJpaFile(const CWToolImage& image, int quality, ToolBytes& out, std::string& error) {
    if (!CheckImage(image, kMaxJpegSide, error)) return false;
    const size_t w = size_t(image.nWidth), h = size_t(image.nHeight), channels = size_t(image.nChannels);
    ToolBytes turned(w * h * 3), alpha(w * h);
    for (size_t y = 0; y < h; ++y) {
        // Row 0 of the output comes from the last row of the picture, h - 1.
        const uint8_t* src = image.pixels.data() + (h - 1 - y) * w * channels;
        for (size_t x = 0; x < w; ++x, src += channels) {
            uint8_t* dst = turned.data() + (y * w + x) * 3;
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            // Uses the turned row number, so each alpha value keeps the position of its colour.
            alpha[y * w + x] = channels == 4 ? src[3] : 255;
        }
    }
    ToolBytes jpeg;
    if (!EncodeJpegImage(image.nWidth, image.nHeight, 3, turned, quality, jpeg, error)) return false;
    out.clear();
    // The stream's length comes first because it tells where the alpha plane starts; the plane
    // follows uncompressed, one byte per pixel.
    PutI32(out, int32_t(jpeg.size()));
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    out.insert(out.end(), alpha.begin(), alpha.end());
    return true;
}
