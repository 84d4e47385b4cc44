/*
 * Decodes Ogg Vorbis from a memory file into interleaved floats. vorbisfile pulls its bytes
 * through the callbacks, which forward to CWMemoryFile. OpenOggSource hands out a source only
 * after Open has succeeded, so the other methods can count on an open decoder and a filled format.
 */
#include "SampleSource.h"

#include <cstdio>
// The library's own stdio callbacks are not used.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t nmemb, void* source) {
    // Guards the division below, which turns bytes into the item count that fread-style callers
    // expect.
    if (size == 0) return 0;
    auto* file = static_cast<CWMemoryFile*>(source);
    return size_t(file->Read(ptr, int64_t(size * nmemb))) / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<CWMemoryFile*>(source);
    CWMemoryFile::SeekMode mode = whence == SEEK_CUR   ? CWMemoryFile::kSeekCurrent
                                  : whence == SEEK_END ? CWMemoryFile::kSeekEnd
                                                       : CWMemoryFile::kSeekBegin;
    // Follows fseek: 0 for success, -1 for failure.
    return file->Seek(offset, mode) ? 0 : -1;
}

long TellCallback(void* source) {
    return long(static_cast<CWMemoryFile*>(source)->Tell());
}

class CWOggSource : public CWSampleSource {
  public:
    explicit CWOggSource(CWMemoryFilePtr file) : m_pFile(std::move(file)) {}
    ~CWOggSource() override {
        // vorbisfile cleans up after a failed open by itself, so only an opened decoder is
        // cleared. m_pFile is still alive at this point.
        if (m_bOpen) ov_clear(&m_Vorbis);
    }

    bool Open() {
        // No close callback: the shared pointer owns the file, not the decoder.
        const ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        m_pFile->Seek(0, CWMemoryFile::kSeekBegin);
        if (ov_open_callbacks(m_pFile.get(), &m_Vorbis, nullptr, 0, callbacks) != 0) return false;
        m_bOpen = true;
        const vorbis_info* info = ov_info(&m_Vorbis, -1);
        if (!info || info->channels < 1 || info->rate < 1 || info->rate > 768000) return false;
        m_Format.nChannels = info->channels >= 2 ? 2 : 1;
        m_Format.nRate = int(info->rate);
        // A cut-off file opens but holds no samples: that is no sound.
        m_nLength = ov_pcm_total(&m_Vorbis, -1);
        if (m_nLength <= 0) return false;
        // Decoding one frame proves that there is real audio behind the headers; Reset then takes
        // the position back to the start.
        float probe[2];
        if (Read(probe, 1) != 1) return false;
        return Reset();
    }

    CWSampleFormat Format() const override { return m_Format; }
    int64_t Length() const override { return m_nLength; }
    bool Reset() override { return ov_pcm_seek(&m_Vorbis, 0) == 0; }

    int Read(float* out, int frames) override {
        int done = 0;
        int errors = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&m_Vorbis, &pcm, frames - done, &section);
            // Up to seven gaps are skipped in one call. The eighth ends it with the frames decoded
            // so far, so a badly damaged file cannot hold the loop for long.
            if (n == OV_HOLE && ++errors < 8) continue; // a gap in the data: go on after it
            if (n <= 0) break;
            for (long i = 0; i < n; ++i) {
                for (int c = 0; c < m_Format.nChannels; ++c) {
                    // The decoder gives one array per channel; the output alternates them, left
                    // then right for stereo. Decoded peaks can pass 1, hence the clamp.
                    float v = pcm[c][i];
                    *out++ = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
                }
            }
            done += int(n);
        }
        return done;
    }

  private:
    CWMemoryFilePtr m_pFile;
    OggVorbis_File m_Vorbis{};
    bool m_bOpen = false;
    int64_t m_nLength = 0;
    CWSampleFormat m_Format;
};

} // namespace

CWSampleSourcePtr OpenOggSource(CWMemoryFilePtr file) {
    if (!file) return nullptr;
    auto source = std::make_unique<CWOggSource>(std::move(file));
    if (!source->Open()) return nullptr;
    return source;
}
