#pragma once
#include "SampleSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CWOutputStream;

// The software mixer: every playing output stream, resampled to the output rate, scaled by its
// volume, summed, scaled by the master gain and written as interleaved signed 16-bit stereo.
// Mix is the whole work of the device callback and needs no device, so tests and the headless
// runner pull it themselves. Output streams must be released before their mixer.
class CWAudioMixer {
  public:
    static constexpr int kDefaultRate = 44100;

    explicit CWAudioMixer(int rate = kDefaultRate);
    ~CWAudioMixer();
    CWAudioMixer(const CWAudioMixer&) = delete;
    CWAudioMixer& operator=(const CWAudioMixer&) = delete;

    // A stopped stream over the source; null without a source.
    std::unique_ptr<CWOutputStream> OpenSound(CWSampleSourcePtr source);

    // Fills `frames` stereo frames. Safe against calls on the streams from other threads.
    void Mix(int16_t* out, int frames);
    // The audio device's callback over a mixer (user is the mixer): the buffer is stereo frames.
    static void DeviceCallback(void* user, int16_t* samples, int bytes);

    // Linear gain of the whole mix, 0..1.
    void SetMasterGain(float gain);
    float GetMasterGain() const { return m_fMasterGain.load(); }
    int GetRate() const { return m_nRate; }

  private:
    friend class CWOutputStream;
    void Remove(CWOutputStream* stream);

    const int m_nRate;
    std::atomic<float> m_fMasterGain{1.0f};
    std::mutex m_Lock; // the stream list and the scratch buffer
    std::vector<CWOutputStream*> m_Streams;
    std::vector<float> m_Sum;
};

// One sound playing through a mixer. Every call is safe against the mixing thread.
//
// Play makes IsPlaying true at once. Stop keeps the position; Reset goes back to the start and
// leaves playing as it was. With repeat set the end runs on into the start without a gap;
// without it the stream stops by itself once its last frame was mixed, and a later Play starts
// it from the beginning.
class CWOutputStream {
  public:
    ~CWOutputStream(); // leaves the mix first
    CWOutputStream(const CWOutputStream&) = delete;
    CWOutputStream& operator=(const CWOutputStream&) = delete;

    void Play();
    void Stop();
    bool IsPlaying() const;
    void Reset();
    void SetRepeat(bool repeat);
    bool GetRepeat() const;
    // Linear, clamped to 0..1.
    void SetVolume(float volume);
    float GetVolume() const;
    // Source frames decoded since the start or the last loop (the resampler reads two ahead).
    int64_t GetPosition() const;
    CWSampleFormat GetFormat() const { return m_Format; }

  private:
    friend class CWAudioMixer;
    CWOutputStream(CWAudioMixer& mixer, CWSampleSourcePtr source);

    // Mixing thread, mixer lock held: adds up to `frames` frames into sum (stereo).
    void MixInto(float* sum, int frames, int outRate);
    bool NextFrame(float frame[2]);
    void Rewind();

    CWAudioMixer& m_Mixer;
    CWSampleSourcePtr m_pSource;
    const CWSampleFormat m_Format;
    mutable std::mutex m_Lock;
    bool m_bPlaying = false;
    bool m_bRepeat = false;
    bool m_bAtEnd = false;
    float m_fVolume = 1.0f;
    int64_t m_nPosition = 0;
    // Resampling: output position between frames a and b of the source.
    bool m_bPrimed = false;
    bool m_bHaveB = false;
    double m_dPhase = 0.0;
    float m_A[2] = {}, m_B[2] = {};
    std::vector<float> m_Buffer;
    int m_nBufferPos = 0, m_nBufferLen = 0;
};
