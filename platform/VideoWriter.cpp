/*
 * Encodes RGB frames into an AVI file through FFmpeg. Open builds the muxer, encoder, frame and
 * scaler in a local Impl and moves it into m only once every step has succeeded, so a non-null m
 * means ready for frames. WriteFrame converts the pixels into one reused frame, and Drain passes
 * it through the encoder to the muxer. Finish flushes the encoder, writes the trailer and drops
 * the state, so a new Open must come before more frames.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct CWVideoWriter::Impl {
    AVFormatContext* format = nullptr;
    // Owned by format and freed with it, so the destructor does not release it separately.
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0, height = 0, keyint = 1;
    // Index of the next frame and also its pts, as the encoder's time base is 1/fps: at 25 fps,
    // pts 50 is two seconds in.
    int64_t next = 0;

    // Also runs on a half-built Impl when Open returns early, so null members must be fine here.
    // The file is closed first because pb is reached through format, and freeing format does not
    // close it.
    ~Impl() {
        if (format && format->pb) avio_closep(&format->pb);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        avformat_free_context(format);
    }

    // Sends the current frame, or null to start the flush, then writes each packet that is ready.
    // A frame may yield no packet yet; the loop normally ends when the encoder wants more input or
    // is fully flushed.
    bool Drain(bool flush, std::string& error) {
        if (avcodec_send_frame(encoder, flush ? nullptr : frame) < 0) {
            error = "encoding failed";
            return false;
        }
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            // The muxer may replace the stream's time base when the header is written, so
            // timestamps have to be converted from encoder units.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            if (av_interleaved_write_frame(format, packet) < 0) {
                error = "writing failed";
                return false;
            }
        }
        return true;
    }
};

CWVideoWriter::CWVideoWriter() = default;
CWVideoWriter::~CWVideoWriter() = default;

bool CWVideoWriter::Open(const std::string& path, EVideoCodec codec, int width, int height, int fps,
                         int keyint, std::string& error) {
    m.reset();
    if (width <= 0 || height <= 0 || fps <= 0 || keyint <= 0) {
        error = "bad frame size, rate or keyframe interval";
        return false;
    }
    const bool raw = codec == EVideoCodec::Raw;
    // Raw frames may have any positive size; for Video 1 a width of 322 is refused, since 322 % 4
    // is 2.
    if (!raw && (width % 4 || height % 4)) {
        error = "Video 1 needs a width and height divisible by 4";
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->keyint = keyint;
    const AVCodec* encoder = avcodec_find_encoder(raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MSVIDEO1);
    if (!encoder) {
        error = "no encoder for the codec";
        return false;
    }
    if (avformat_alloc_output_context2(&impl->format, nullptr, "avi", path.c_str()) < 0 || !impl->format) {
        error = "cannot make an AVI writer";
        return false;
    }
    impl->stream = avformat_new_stream(impl->format, nullptr);
    impl->encoder = avcodec_alloc_context3(encoder);
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!impl->stream || !impl->encoder || !impl->frame || !impl->packet) {
        error = "out of memory";
        return false;
    }
    const AVPixelFormat pix = raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB555LE;
    AVCodecContext* c = impl->encoder;
    c->width = width;
    c->height = height;
    c->pix_fmt = pix;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = keyint;
    c->keyint_min = keyint;
    c->thread_count = 1;
    // Has to be set before avcodec_open2, which prepares the codec headers accordingly.
    if (impl->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        error = "cannot open the encoder";
        return false;
    }
    // Copied after opening, because the encoder may fill in parameters then, and before the
    // header, which is written from them.
    avcodec_parameters_from_context(impl->stream->codecpar, c);
    impl->stream->time_base = c->time_base;
    if (avio_open(&impl->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "cannot write " + path;
        return false;
    }
    if (avformat_write_header(impl->format, nullptr) < 0) {
        error = "cannot write the AVI header";
        return false;
    }
    impl->frame->format = pix;
    impl->frame->width = width;
    impl->frame->height = height;
    // Format and size must already be set, as the buffer is laid out from them. Rows may be
    // padded, so use linesize, not width * 3.
    if (av_frame_get_buffer(impl->frame, 0) < 0) {
        error = "out of memory";
        return false;
    }
    // Source and target sizes are equal, so only the pixel format changes.
    impl->scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, pix, SWS_POINT, nullptr,
                                  nullptr, nullptr);
    if (!impl->scaler) {
        error = "no colour conversion";
        return false;
    }
    m = std::move(impl);
    return true;
}

bool CWVideoWriter::WriteFrame(const uint8_t* rgb, std::string& error) {
    if (!m || !rgb) {
        error = "no file open";
        return false;
    }
    // The encoder may still hold a reference to the last buffer; this gives the frame a buffer of
    // its own before it is overwritten.
    if (av_frame_make_writable(m->frame) < 0) {
        error = "out of memory";
        return false;
    }
    const uint8_t* src[4] = {rgb, nullptr, nullptr, nullptr};
    // Input rows are tightly packed: 320 pixels take 960 bytes.
    const int srcStride[4] = {m->width * 3, 0, 0, 0};
    sws_scale(m->scaler, src, srcStride, 0, m->height, m->frame->data, m->frame->linesize);
    m->frame->pts = m->next;
    // With a keyint of 10, frames 0, 10 and 20 are marked as keyframes; the others leave the type
    // to the encoder.
    m->frame->key_frame = m->next % m->keyint == 0;
    m->frame->pict_type = m->frame->key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ++m->next;
    return m->Drain(false, error);
}

bool CWVideoWriter::Finish(std::string& error) {
    if (!m) {
        error = "no file open";
        return false;
    }
    // The trailer is written only after a successful flush. Drain sets its own message but a
    // failed trailer does not, hence the fallback text below.
    const bool ok = m->Drain(true, error) && av_write_trailer(m->format) >= 0;
    if (!ok && error.empty()) error = "cannot finish the file";
    m.reset();
    return ok;
}
