/*
 * Opens a video held in memory and gives out single frames as bottom-up BGR or BGRA pictures.
 * OpenMemory runs the demuxer once over the whole file, copies the packets of the first video
 * stream into a list and closes the demuxer again. GetFrame uses the index in that list as the
 * frame number, finds the keyframe before it and feeds the packets to the decoder in order. The
 * position of the decoder and the last converted picture are remembered, so playing forward costs
 * one decode per frame and repeating a request costs none.
 */
#include "VideoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>

namespace {

// The demuxer reads the file from memory.
struct CWMemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Stays between 0 and size, which keeps the subtraction in ReadMemory from wrapping around.
    size_t pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int n) {
    auto* in = static_cast<CWMemoryInput*>(opaque);
    const size_t left = in->size - in->pos;
    const size_t take = size_t(n) < left ? size_t(n) : left;
    // The end has to be reported as an error code; libavformat does not take a count of 0 as the
    // end of the file.
    if (take == 0) return AVERROR_EOF;
    std::memcpy(buffer, in->data + in->pos, take);
    in->pos += take;
    return int(take);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<CWMemoryInput*>(opaque);
    // Not a seek: libavformat asks for the total size this way, and the position must stay as it
    // is.
    if (whence == AVSEEK_SIZE) return int64_t(in->size);
    int64_t base = 0;
    // AVSEEK_FORCE may be combined with the origin and is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = int64_t(in->pos);
        break;
    case SEEK_END:
        base = int64_t(in->size);
        break;
    default:
        return -1;
    }
    const int64_t to = base + offset;
    // The end itself is a valid position. With 1000 bytes, SEEK_END with -100 goes to 900, while
    // +1 is refused and leaves pos unchanged.
    if (to < 0 || to > int64_t(in->size)) return -1;
    in->pos = size_t(to);
    return to;
}

struct CWPacket {
    std::vector<uint8_t> data;
    bool key = false;
};

// Files are decoded forward only up to this many frames.
constexpr size_t kMaxFrames = 1u << 20;

} // namespace

struct CWVideoFile::Impl {
    std::vector<uint8_t> file;
    std::vector<CWPacket> packets; // one per frame, in stream order
    const AVCodec* codec = nullptr;
    AVCodecParameters* parameters = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int scalerFormat = -1;
    int32_t width = 0, height = 0, frameTime = 0;
    int64_t decoded = -1; // the frame the decoder last gave out; -1 after a restart
    uint32_t decodeCount = 0;
    EVideoPixels lastFormat = EVideoPixels::BGR24;
    int64_t lastFrame = -1; // the frame in out, -1 when none
    std::vector<uint8_t> topDown, out;

    // The library's free functions accept null, so an Impl abandoned halfway through OpenMemory is
    // released here as well.
    ~Impl() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
        avcodec_parameters_free(&parameters);
    }

    bool Restart() {
        // A new context drops all reference pictures, so the next packet fed has to be a keyframe.
        avcodec_free_context(&decoder);
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0) return false;
        // DecodeNext also expects a picture right after each packet, which frame threading would
        // delay.
        decoder->thread_count = 1; // the same pictures every run
        if (avcodec_open2(decoder, codec, nullptr) < 0) return false;
        decoded = -1;
        return true;
    }

    // Feeds packet i and takes the picture it gives.
    bool DecodeNext(int64_t i) {
        const CWPacket& p = packets[size_t(i)];
        // Counts attempts, including empty packets and ones that fail.
        ++decodeCount;
        // An empty packet must not reach the decoder, which would take it as the end of the
        // stream. The picture in frame simply stays and counts as picture i.
        if (!p.data.empty()) {
            AVPacket* pkt = av_packet_alloc();
            if (!pkt) return false;
            pkt->data = const_cast<uint8_t*>(p.data.data());
            pkt->size = int(p.data.size());
            if (p.key) pkt->flags |= AV_PKT_FLAG_KEY;
            const int sent = avcodec_send_packet(decoder, pkt);
            // Frees just the packet structure; the bytes belong to the packets list and are needed
            // again when this stretch is decoded anew.
            av_packet_free(&pkt);
            if (sent < 0) return false;
            if (avcodec_receive_frame(decoder, frame) < 0) return false;
        } else if (decoded < 0) {
            return false; // an empty chunk repeats a picture there is none of yet
        }
        decoded = i;
        return true;
    }

    bool Convert(EVideoPixels format) {
        // The buffers and the scaler are set up for the size found at opening, so a picture that
        // changes size midway is refused.
        if (frame->width != width || frame->height != height) return false;
        const AVPixelFormat target = format == EVideoPixels::BGRA32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        // Returns the existing context while the formats stay the same and replaces it when the
        // source or target format changes.
        scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), width, height,
                                      target, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler) return false;
        const int bpp = format == EVideoPixels::BGRA32 ? 4 : 3;
        const size_t tight = size_t(width) * size_t(bpp);
        // Rounds up to a multiple of 4: a BGR row 5 pixels wide has 15 bytes and becomes 16, one 4
        // pixels wide stays at 12. GetRowBytes must use the same rule, as callers step through the
        // picture with it.
        const size_t padded = (tight + 3) & ~size_t(3);
        topDown.assign(padded * size_t(height), 0);
        uint8_t* dst[4] = {topDown.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(padded), 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, height, dst, dstStride) != height)
            return false;
        out.assign(topDown.size(), 0);
        // Reverses the row order: with a height of 3, row 0 goes to row 2 and row 1 stays.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&out[size_t(height - 1 - y) * padded], &topDown[size_t(y) * padded], padded);
        return true;
    }
};

CWVideoFile::CWVideoFile() = default;
// Defined here because destroying the unique_ptr needs the complete Impl, which the header just
// declares.
CWVideoFile::~CWVideoFile() = default;

// Also ends the life of the pixels that GetFrame returned.
void CWVideoFile::Close() {
    m.reset();
}

bool CWVideoFile::IsOpen() const {
    return m != nullptr;
}

bool CWVideoFile::OpenFile(const char* path) {
    Close();
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return OpenMemory(std::move(bytes));
}

bool CWVideoFile::OpenMemory(std::vector<uint8_t> bytes) {
    Close();
    if (bytes.empty()) return false;
    av_log_set_level(AV_LOG_QUIET);
    auto impl = std::make_unique<Impl>();
    impl->file = std::move(bytes);
    // Points into impl->file, so that vector must not change while the demuxer is in use. The
    // struct is a local, which is enough because the demuxer is closed before this function
    // returns.
    CWMemoryInput input{impl->file.data(), impl->file.size(), 0};

    constexpr int kBuffer = 32768;
    // Must come from av_malloc, since libavformat may free or replace the buffer.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    if (!buffer) return false;
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &input, &ReadMemory, nullptr, &SeekMemory);
    if (!io) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* format = avformat_alloc_context();
    bool ok = format != nullptr;
    if (format) {
        format->pb = io;
        // Leaves io in the hands of this function when the format context is closed, hence the
        // separate release further down.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
            format = nullptr; // freed by the failed open
            ok = false;
        }
    }
    int stream = -1;
    if (ok && avformat_find_stream_info(format, nullptr) < 0) ok = false;
    if (ok) {
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // The first video stream, not the "best" one.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream = int(i);
                break;
            }
        ok = stream >= 0;
    }
    AVRational rate{0, 1};
    if (ok) {
        AVStream* s = format->streams[stream];
        impl->codec = avcodec_find_decoder(s->codecpar->codec_id);
        impl->parameters = avcodec_parameters_alloc();
        ok = impl->codec && impl->parameters && avcodec_parameters_copy(impl->parameters, s->codecpar) >= 0;
        impl->width = s->codecpar->width;
        impl->height = s->codecpar->height;
        // Without a usable average rate the time base is inverted: 1/25 becomes 25 frames per
        // second.
        rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate
                                                                      : av_inv_q(s->time_base);
    }
    if (ok) {
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(format, pkt) >= 0) {
            // Packets beyond the limit are read and dropped, so a longer file opens with its first
            // 1048576 frames.
            if (pkt->stream_index == stream && impl->packets.size() < kMaxFrames) {
                CWPacket p;
                // Copied because av_packet_unref releases the demuxer's bytes. Empty packets are
                // kept too, as dropping one would shift the numbers of the frames after it.
                p.data.assign(pkt->data, pkt->data + pkt->size);
                p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
                impl->packets.push_back(std::move(p));
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ok = !impl->packets.empty();
    }
    if (format) avformat_close_input(&format);
    // Freed through io, since the buffer may no longer be the one allocated above.
    av_freep(&io->buffer);
    avio_context_free(&io);
    // Placed after the cleanup so that failed opens release the demuxer too. A nonempty packet
    // list is assured from here on, which the division by frames needs.
    if (!ok || impl->width <= 0 || impl->height <= 0 || rate.num <= 0 || rate.den <= 0) return false;

    const int64_t frames = int64_t(impl->packets.size());
    // 300 frames at 30000/1001 last 10010 ms, which gives 33 ms per frame after the fraction is
    // cut.
    const int64_t lengthMs = av_rescale(frames, int64_t(rate.den) * 1000, rate.num);
    impl->frameTime = int32_t(lengthMs / frames);
    // The first picture is a keyframe whatever the file says.
    impl->packets[0].key = true;
    impl->frame = av_frame_alloc();
    if (!impl->frame || !impl->Restart()) return false;
    m = std::move(impl);
    return true;
}

int32_t CWVideoFile::GetWidth() const {
    return m ? m->width : 0;
}
int32_t CWVideoFile::GetHeight() const {
    return m ? m->height : 0;
}
uint32_t CWVideoFile::GetFrameCount() const {
    return m ? uint32_t(m->packets.size()) : 0;
}
int32_t CWVideoFile::GetFrameTime() const {
    return m ? m->frameTime : 0;
}
// Starts from 0 with each opened file, but a decoder restart does not reset it.
uint32_t CWVideoFile::GetDecodeCount() const {
    return m ? m->decodeCount : 0;
}

size_t CWVideoFile::GetRowBytes(EVideoPixels format) const {
    if (!m) return 0;
    const size_t tight = size_t(m->width) * (format == EVideoPixels::BGRA32 ? 4 : 3);
    return (tight + 3) & ~size_t(3);
}

uint32_t CWVideoFile::GetKeyFrame(uint32_t n) const {
    if (!m || m->packets.empty()) return 0;
    // A number past the end counts as the last frame: with 20 frames and keyframes at 0 and 10,
    // both 14 and 25 lead to 10.
    size_t key = n < m->packets.size() ? n : m->packets.size() - 1;
    while (key > 0 && !m->packets[key].key)
        --key;
    return uint32_t(key);
}

const uint8_t* CWVideoFile::GetFrame(uint32_t n, EVideoPixels format) {
    if (!m || n >= m->packets.size()) return nullptr;
    // The format must match too, because out holds a single picture in one pixel layout.
    if (m->lastFrame == int64_t(n) && m->lastFormat == format) return m->out.data();
    const int64_t key = GetKeyFrame(n);
    // Forward from the picture already decoded when it lies between the keyframe and n (when it is
    // n itself, the decoder's frame holds it still).
    int64_t from = m->decoded >= key && m->decoded <= int64_t(n) ? m->decoded + 1 : key;
    // from equals key just when the decoder's position is of no use, so this is exactly the case
    // that needs a restart.
    if (from == key && !m->Restart()) return nullptr;
    for (int64_t i = from; i <= int64_t(n); ++i)
        if (!m->DecodeNext(i)) {
            // The failed step may have dropped the picture in frame, so the next request has to
            // begin at a keyframe.
            m->Restart();
            m->lastFrame = -1;
            return nullptr;
        }
    if (!m->Convert(format)) {
        // The conversion may have overwritten out partly, so it must not be given out again as the
        // earlier frame.
        m->lastFrame = -1;
        return nullptr;
    }
    m->lastFrame = int64_t(n);
    m->lastFormat = format;
    return m->out.data();
}
