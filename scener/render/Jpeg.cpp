/*
 * Decodes a JPEG held in memory into BGRA, gray or alpha-only rows. DecodeJpeg installs an error
 * exit and a memory source in libjpeg, reads and checks the header, then pulls one scanline at a
 * time and passes it to the row converter chosen from the output format and the component count.
 * The source callbacks copy the caller's bytes piecewise into a buffer owned by libjpeg. Every way
 * out of DecodeJpeg destroys the decompressor, which frees that buffer too.
 */
#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors through a callback that must not return; the error exit jumps back into
// DecodeJpeg. Nothing between the jump target and the jump owns a C++ object with a destructor, so
// the jump skips no cleanup.

namespace {

constexpr size_t kSourceBufferSize = 16384;

// pub must stay the first member: libjpeg holds only a pointer to it, and the callbacks cast that
// pointer back to the whole struct.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    JOCTET* pBuffer;
    const uint8_t* pData;
    size_t nSize;
    size_t nPos;
};

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void JpegInitSource(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    src->nPos = 0;
}

// Hands over at most 16384 bytes a call, so a 40000-byte stream arrives as 16384, 16384 and 7232.
// After that a made-up end marker lets a truncated image finish with a warning, while an empty
// stream is a fatal error.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    size_t n = src->nSize - src->nPos;
    if (n > kSourceBufferSize) n = kSourceBufferSize;
    if (n == 0) {
        if (src->nPos == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kFakeEoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    std::memcpy(src->pBuffer, src->pData + src->nPos, n);
    src->nPos += n;
    src->pub.next_input_byte = src->pBuffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long n) {
    auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (n <= 0) return;
    // The read pointer need not move inside the loop because each refill replaces it. Past the end
    // of the data, refills still supply two bytes each, so the loop ends.
    while (n > static_cast<long>(src->pub.bytes_in_buffer)) {
        n -= static_cast<long>(src->pub.bytes_in_buffer);
        JpegFillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void JpegTermSource(j_decompress_ptr) {}

// The struct and its buffer come from the permanent pool and live until the decompressor is
// destroyed. Zero bytes in the buffer make the library's first read call JpegFillInputBuffer.
void SetJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
    if (!cinfo->src) {
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
        auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
        src->pBuffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                       JPOOL_PERMANENT, kSourceBufferSize));
    }
    auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillInputBuffer;
    src->pub.skip_input_data = JpegSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->pData = data;
    src->nSize = data ? size : 0;
    src->nPos = 0;
}

// libjpeg does not expect error_exit to return, so control goes back to the setjmp in DecodeJpeg,
// which then returns 0.
void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

using RowConverter = void (*)(const uint8_t*, uint8_t*, int);

} // namespace

void CopyGrayRow(const uint8_t* src, uint8_t* dst, int n) {
    std::memcpy(dst, src, static_cast<size_t>(n));
}

void GrayToRgbaRow(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i, dst += 4) {
        dst[0] = dst[1] = dst[2] = src[i];
        dst[3] = 255;
    }
}

void GrayToAlphaRow(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[4 * i + 3] = src[i];
}

static inline uint8_t GrayOf(const uint8_t* rgb) {
    // The weights add up to 32, so the shift by 5 keeps white at 255; pure red gives 2550 >> 5 =
    // 79.
    return static_cast<uint8_t>((10 * rgb[0] + 18 * rgb[1] + 4 * rgb[2]) >> 5);
}

void RgbToGrayRow(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = GrayOf(src + 3 * i);
}

// Red and blue change places: the bytes 1, 2, 3 become 3, 2, 1, 255.
void RgbToRgbaRow(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
}

void RgbToAlphaRow(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[4 * i + 3] = GrayOf(src + 3 * i);
}

int DecodeJpeg(const uint8_t* data, size_t size, uint8_t* output, int* width, int* height, int* bits,
               int format, int quality) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    // The jump target must be set before the first library call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    SetJpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);

    // This has to follow jpeg_read_header, which sets the library defaults. Only the low four bits
    // count, so 16 acts as 0, and values without a case keep those defaults.
    switch (quality & 15) {
    case 0:
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.dither_mode = JDITHER_NONE;
        break;
    case 1:
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.dither_mode = JDITHER_NONE;
        break;
    case 8:
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.do_block_smoothing = FALSE;
        cinfo.dither_mode = JDITHER_NONE;
        break;
    default:
        break;
    }

    const bool gray = cinfo.num_components < 3;
    // The converters read one or three bytes per pixel; anything else (CMYK) fails in the library.
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Refusal comes before any result is written. At 512 pixels per byte, a 1000-byte stream may
    // describe 1000 x 512 pixels but not 1000 x 513.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > unsigned(kMaxImageSide) ||
        cinfo.image_height > unsigned(kMaxImageSide) ||
        uint64_t(cinfo.image_width) * cinfo.image_height > kMaxPixelsPerByte * uint64_t(size)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // The sizes are stored before the format is looked at, so an unknown format returns 0 with
    // them already filled, and a size query accepts any format.
    if (width) *width = static_cast<int>(cinfo.image_width);
    if (height) *height = static_cast<int>(cinfo.image_height);
    if (bits) *bits = gray ? 8 : 0;
    if (!output) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }

    RowConverter convert = nullptr;
    size_t pixelBytes = 4;
    switch (format) {
    case JPEG_OUT_BGRA:
        convert = gray ? GrayToRgbaRow : RgbToRgbaRow;
        break;
    case JPEG_OUT_GRAY:
        convert = gray ? CopyGrayRow : RgbToGrayRow;
        pixelBytes = 1;
        break;
    case JPEG_OUT_ALPHA:
        convert = gray ? GrayToAlphaRow : RgbToAlphaRow;
        break;
    default:
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }

    jpeg_start_decompress(&cinfo);
    // output_width is valid only after jpeg_start_decompress.
    const JDIMENSION w = cinfo.output_width;
    const size_t rowBytes = size_t(w) * pixelBytes;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                w * static_cast<JDIMENSION>(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        // The library has already advanced output_scanline, hence the minus 1. Rows are packed
        // without padding: at width 100 in BGRA, row 3 starts at byte 1200.
        convert(row[0], output + size_t(cinfo.output_scanline - 1) * rowBytes, static_cast<int>(w));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}
