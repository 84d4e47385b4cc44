#pragma once
// AVI files of the tools: frames given as RGB pixels, stored uncompressed or as Video 1.
#include <cstdint>
#include <memory>
#include <string>

enum class EVideoCodec {
    Raw,      // 24-bit frames as they are
    MsVideo1, // Microsoft Video 1 (15-bit colour, 4 x 4 blocks; width and height divisible by 4)
};

class CWVideoWriter {
  public:
    CWVideoWriter();
    ~CWVideoWriter();
    CWVideoWriter(const CWVideoWriter&) = delete;
    CWVideoWriter& operator=(const CWVideoWriter&) = delete;

    // Starts the file: frames of width x height at fps frames a second, a keyframe at least every
    // keyint frames. False with a reason.
    bool Open(const std::string& path, EVideoCodec codec, int width, int height, int fps, int keyint,
              std::string& error);
    // One frame: width x height RGB bytes, top row first.
    bool WriteFrame(const uint8_t* rgb, std::string& error);
    // Writes what the encoder still holds and the index; the file is complete only then.
    bool Finish(std::string& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
