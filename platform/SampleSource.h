#pragma once
#include "MemoryFile.h"

#include <cstdint>
#include <memory>

// Decoded sound read from an in-memory file: WAV (PCM 8, 16, 24 or 32-bit, or 32-bit float) or
// Ogg Vorbis. Samples come as interleaved floats in -1..1, one or two channels (an Ogg file with
// more channels gives its first two).
struct CWSampleFormat {
    int nChannels = 0;
    int nRate = 0;
};

class CWSampleSource {
  public:
    virtual ~CWSampleSource() = default;
    virtual CWSampleFormat Format() const = 0;
    // Up to `frames` frames into out (frames x channels floats); 0 at the end.
    virtual int Read(float* out, int frames) = 0;
    // Back to the first frame.
    virtual bool Reset() = 0;
    // Frames in the whole sound.
    virtual int64_t Length() const = 0;
};

using CWSampleSourcePtr = std::unique_ptr<CWSampleSource>;

// Tells the format by its first bytes ("RIFF....WAVE" or "OggS"); null for anything else and for
// a file its reader refuses. Every size and format field of a WAV file is checked against the
// file; an Ogg file that decodes to no samples (a truncated one) is refused.
CWSampleSourcePtr OpenSampleSource(CWMemoryFilePtr file);
CWSampleSourcePtr OpenWavSource(CWMemoryFilePtr file);
CWSampleSourcePtr OpenOggSource(CWMemoryFilePtr file);
