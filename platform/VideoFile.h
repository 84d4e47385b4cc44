#pragma once
// Video files: the first video stream of a file, decoded frame by frame into bottom-up rows.
// Our own layer over the system's video libraries; none of their types shows here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum class EVideoPixels {
    BGR24,  // 3 bytes per pixel (blue, green, red), each row padded to a multiple of 4 bytes
    BGRA32, // 4 bytes per pixel (blue, green, red, alpha 255)
};

class CWVideoFile {
  public:
    CWVideoFile();
    ~CWVideoFile();
    CWVideoFile(const CWVideoFile&) = delete;
    CWVideoFile& operator=(const CWVideoFile&) = delete;

    // Opens a whole file held in memory (the bytes are kept). False, with the file closed, when
    // it holds no video stream the decoders know or no frame.
    bool OpenMemory(std::vector<uint8_t> bytes);
    // Reads the file at path whole, then OpenMemory.
    bool OpenFile(const char* path);
    void Close();
    bool IsOpen() const;

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    uint32_t GetFrameCount() const;
    // The stream's length in milliseconds divided by its frames, in whole milliseconds.
    int32_t GetFrameTime() const;

    // Frame n (0-based) at the stream's size, rows bottom-up; null when n is out of range or the
    // frame cannot be decoded. The pixels stay valid until the next call. A frame is reached by
    // decoding forward from the keyframe at or before it (or from the frame last decoded when
    // that is on the way).
    const uint8_t* GetFrame(uint32_t n, EVideoPixels format);
    // Bytes per row of the frames GetFrame gives in that format.
    size_t GetRowBytes(EVideoPixels format) const;

    // The keyframe at or before frame n (n itself when it is one; 0 for the first frame).
    uint32_t GetKeyFrame(uint32_t n) const;
    // Frames actually decoded so far (each decode step counts), for tests.
    uint32_t GetDecodeCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
