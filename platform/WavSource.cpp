/*
 * Turns WAV data held in memory into float samples between -1 and 1. OpenSampleSource picks the
 * WAV or Ogg opener from the leading tags; OpenWavSource walks the RIFF chunks, checks the format
 * and gives a CWWavSource the place of the sample data. That source copies nothing up front: each
 * Read decodes straight from the file's bytes at the current frame. Its arithmetic relies on the
 * checks made in OpenWavSource, so a new format has to be handled in both places.
 */
#include "SampleSource.h"

#include "ByteReader.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Upper bound for the rate in the file; it also keeps the cast to int in range.
constexpr int kMaxRate = 768000;

class CWWavSource : public CWSampleSource {
  public:
    // Needs at least one channel and 8 bits, or the frame size would be a zero divisor. An
    // incomplete last frame is dropped: 1003 bytes of 16-bit stereo give 250 frames of 4 bytes.
    CWWavSource(CWMemoryFilePtr file, size_t dataPos, size_t dataSize, uint16_t format, int bits,
                CWSampleFormat fmt)
        : m_pFile(std::move(file)), m_nDataPos(dataPos), m_nFormat(format), m_nBytes(bits / 8),
          m_Format(fmt) {
        m_nFrameBytes = size_t(m_nBytes) * size_t(fmt.nChannels);
        m_nFrames = int64_t(dataSize / m_nFrameBytes);
    }

    CWSampleFormat Format() const override { return m_Format; }
    int64_t Length() const override { return m_nFrames; }
    bool Reset() override {
        m_nFrame = 0;
        return true;
    }

    // Counts in frames, not samples, so out needs room for frames * nChannels interleaved floats.
    // With 100 frames left, a request for 256 returns 100 and the next one 0.
    int Read(float* out, int frames) override {
        if (frames <= 0) return 0;
        int64_t n = m_nFrames - m_nFrame;
        if (n > frames) n = frames;
        const uint8_t* p = m_pFile->Data() + m_nDataPos + size_t(m_nFrame) * m_nFrameBytes;
        const size_t samples = size_t(n) * size_t(m_Format.nChannels);
        for (size_t i = 0; i < samples; ++i, p += m_nBytes)
            out[i] = Sample(p);
        m_nFrame += n;
        return int(n);
    }

  private:
    // Integers are divided by the size of their negative full scale, so 16-bit -32768 gives -1.0
    // and 32767 just under 1.0.
    float Sample(const uint8_t* p) const {
        switch (m_nBytes) {
        case 1:
            return float(int(p[0]) - 128) / 128.0f; // 8-bit PCM is unsigned
        case 2:
            return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
        case 3: {
            // The bytes go into the top 24 bits so that the shift back down extends the sign: FF
            // FF FF becomes 0xFFFFFF00, then -1.
            int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            return float(v) / 8388608.0f;
        }
        default: {
            uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            if (m_nFormat == kFormatFloat) {
                float f;
                std::memcpy(&f, &u, 4);
                // Must precede the clamp, whose comparisons are all false for NaN and would let it
                // through.
                if (!std::isfinite(f)) return 0.0f;
                return f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
            }
            return float(double(int32_t(u)) / 2147483648.0);
        }
        }
    }

    CWMemoryFilePtr m_pFile;
    size_t m_nDataPos;
    uint16_t m_nFormat;
    int m_nBytes;
    CWSampleFormat m_Format;
    size_t m_nFrameBytes = 1;
    int64_t m_nFrames = 0;
    int64_t m_nFrame = 0;
};

} // namespace

CWSampleSourcePtr OpenWavSource(CWMemoryFilePtr file) {
    if (!file) return nullptr;
    CWByteReader r(file->Data(), size_t(file->Size()));
    const uint8_t* riff = r.Take(4);
    const uint32_t riffSize = r.U32();
    const uint8_t* wave = r.Take(4);
    if (!r.Ok() || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) return nullptr;
    // The RIFF size may not claim more than the file holds.
    if (riffSize < 4 || riffSize - 4 > r.Remaining()) return nullptr;

    bool haveFmt = false;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    // A chunk header takes 8 bytes; fewer left over end the walk.
    while (r.Remaining() >= 8) {
        const uint8_t* id = r.Take(4);
        const uint32_t size = r.U32();
        if (!r.Ok() || size > r.Remaining()) return nullptr;
        // Start of the chunk body; later seeks are computed from it, however much of the body was
        // read.
        const size_t at = r.Pos();
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 16 || haveFmt) return nullptr;
            format = r.U16();
            channels = r.U16();
            rate = r.U32();
            r.U32(); // bytes per second: derived, not trusted
            blockAlign = r.U16();
            bits = r.U16();
            if (format == kFormatExtensible) {
                // The sub-format's first two bytes are the real format tag.
                if (size < 40) return nullptr;
                // The sub-format follows the 16 basic bytes, the extension size, the valid bits
                // and the channel mask: 16 + 2 + 2 + 4 = 24.
                r.Seek(at + 24);
                format = r.U16();
            }
            haveFmt = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // The samples cannot be interpreted without a format, so "fmt " has to come first.
            if (!haveFmt) return nullptr;
            const bool intPcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floatPcm = format == kFormatFloat && bits == 32;
            if (!intPcm && !floatPcm) return nullptr;
            if (channels < 1 || channels > 2 || rate < 1 || rate > uint32_t(kMaxRate)) return nullptr;
            // The constructor derives the frame size from channels and bits, so the stated one
            // must agree: 4 for 16-bit stereo.
            if (blockAlign != channels * (bits / 8)) return nullptr;
            if (size < blockAlign) return nullptr; // nothing to play
            CWSampleFormat fmt;
            fmt.nChannels = channels;
            fmt.nRate = int(rate);
            return std::make_unique<CWWavSource>(file, at, size, format, bits, fmt);
        }
        // Chunks are padded to an even size; the pad byte may be missing at the very end.
        size_t next = at + size + (size & 1);
        // A 5-byte chunk moves on by 6; if its pad byte is absent, the walk stops at the file's
        // end.
        if (next > r.Size()) next = r.Size();
        if (!r.Seek(next)) return nullptr;
    }
    return nullptr;
}

CWSampleSourcePtr OpenSampleSource(CWMemoryFilePtr file) {
    // The tag checks below read up to byte 11, so 12 bytes must exist.
    if (!file || file->Size() < 12) return nullptr;
    const uint8_t* d = file->Data();
    if (std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0) return OpenWavSource(file);
    if (std::memcmp(d, "OggS", 4) == 0) return OpenOggSource(file);
    return nullptr;
}
