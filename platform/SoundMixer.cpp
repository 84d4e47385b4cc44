/*
 * Mixes sound streams into 16-bit stereo, pulled by the audio device through DeviceCallback. Mix
 * holds the mixer's lock while each registered stream adds its samples to a shared float buffer
 * under its own lock, so the order is mixer first, then stream. A stream decodes its source in
 * blocks, takes single frames from them and interpolates between two neighbours to reach the
 * output rate. The mixer keeps bare pointers, which each stream withdraws in its destructor.
 */
#include "SoundMixer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kDecodeFrames = 1024;
}

CWAudioMixer::CWAudioMixer(int rate) : m_nRate(rate > 0 ? rate : kDefaultRate) {}

CWAudioMixer::~CWAudioMixer() = default;

std::unique_ptr<CWOutputStream> CWAudioMixer::OpenSound(CWSampleSourcePtr source) {
    if (!source) return nullptr;
    const CWSampleFormat f = source->Format();
    if (f.nChannels < 1 || f.nChannels > 2 || f.nRate < 1) return nullptr;
    std::unique_ptr<CWOutputStream> stream(new CWOutputStream(*this, std::move(source)));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Streams.push_back(stream.get());
    return stream;
}

void CWAudioMixer::Remove(CWOutputStream* stream) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Streams.erase(std::remove(m_Streams.begin(), m_Streams.end(), stream), m_Streams.end());
}

void CWAudioMixer::SetMasterGain(float gain) {
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(gain >= 0.0f)) gain = 0.0f;
    m_fMasterGain.store(gain > 1.0f ? 1.0f : gain);
}

void CWAudioMixer::Mix(int16_t* out, int frames) {
    if (!out || frames <= 0) return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Sum.assign(size_t(frames) * 2, 0.0f);
    for (CWOutputStream* s : m_Streams)
        s->MixInto(m_Sum.data(), frames, m_nRate);
    const float gain = m_fMasterGain.load();
    for (size_t i = 0; i < m_Sum.size(); ++i) {
        // Clipping happens after summing: two streams at 0.8 give 1.6, which a gain of 0.5 brings
        // to 0.8 and 26214. A full 1.0 scales to 32768 and is clamped to 32767.
        float v = m_Sum[i] * gain * 32768.0f;
        v = std::clamp(v, -32768.0f, 32767.0f);
        out[i] = int16_t(std::lrint(v));
    }
}

void CWAudioMixer::DeviceCallback(void* user, int16_t* samples, int bytes) {
    // A stereo frame takes 4 bytes, so 4096 bytes make 1024 frames.
    static_cast<CWAudioMixer*>(user)->Mix(samples, bytes / int(2 * sizeof(int16_t)));
}

CWOutputStream::CWOutputStream(CWAudioMixer& mixer, CWSampleSourcePtr source)
    : m_Mixer(mixer), m_pSource(std::move(source)), m_Format(m_pSource->Format()) {
    m_Buffer.resize(size_t(kDecodeFrames) * size_t(m_Format.nChannels));
}

CWOutputStream::~CWOutputStream() {
    // Waits for a running Mix to finish, since Remove needs the mixer's lock. The members are
    // destroyed after that, when the mixing thread can no longer reach them.
    m_Mixer.Remove(this);
}

void CWOutputStream::Play() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Just a stream that ran out starts over; one that was stopped goes on with its saved phase
    // and frames.
    if (m_bAtEnd) Rewind();
    m_bPlaying = true;
}

void CWOutputStream::Stop() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bPlaying = false;
}

bool CWOutputStream::IsPlaying() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bPlaying;
}

void CWOutputStream::Reset() {
    std::lock_guard<std::mutex> lock(m_Lock);
    Rewind();
}

void CWOutputStream::SetRepeat(bool repeat) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bRepeat = repeat;
}

bool CWOutputStream::GetRepeat() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bRepeat;
}

void CWOutputStream::SetVolume(float volume) {
    if (!(volume >= 0.0f)) volume = 0.0f;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_fVolume = volume > 1.0f ? 1.0f : volume;
}

float CWOutputStream::GetVolume() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_fVolume;
}

int64_t CWOutputStream::GetPosition() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nPosition;
}

// The caller holds m_Lock. Clearing m_bPrimed makes the next MixInto fetch a fresh pair of frames,
// and equal buffer indices force a new read.
void CWOutputStream::Rewind() {
    m_pSource->Reset();
    m_nPosition = 0;
    m_bAtEnd = false;
    m_bPrimed = false;
    m_bHaveB = false;
    m_dPhase = 0.0;
    m_nBufferPos = m_nBufferLen = 0;
}

bool CWOutputStream::NextFrame(float frame[2]) {
    if (m_nBufferPos == m_nBufferLen) {
        m_nBufferPos = 0;
        m_nBufferLen = m_pSource->Read(m_Buffer.data(), kDecodeFrames);
        if (m_nBufferLen <= 0 && m_bRepeat) {
            // Seamless loop: the start follows the last frame.
            m_pSource->Reset();
            m_nPosition = 0;
            // Read once more, not in a loop, so a source that stays empty after its reset ends the
            // stream instead of hanging the mixing thread.
            m_nBufferLen = m_pSource->Read(m_Buffer.data(), kDecodeFrames);
        }
        if (m_nBufferLen <= 0) {
            m_nBufferLen = 0;
            return false;
        }
    }
    const float* p = m_Buffer.data() + size_t(m_nBufferPos) * size_t(m_Format.nChannels);
    frame[0] = p[0];
    // Mono goes to both sides.
    frame[1] = m_Format.nChannels == 2 ? p[1] : p[0];
    ++m_nBufferPos;
    ++m_nPosition;
    return true;
}

void CWOutputStream::MixInto(float* sum, int frames, int outRate) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bPlaying) return;
    if (!m_bPrimed) {
        if (!NextFrame(m_A)) {
            m_bPlaying = false;
            m_bAtEnd = true;
            return;
        }
        m_bHaveB = NextFrame(m_B);
        // With no following frame, b repeats a, so the last frame is held at its level.
        if (!m_bHaveB) std::copy(m_A, m_A + 2, m_B);
        m_bPrimed = true;
    }
    // Source frames per output frame: 22050 Hz into 44100 Hz gives 0.5, so every second output
    // lies midway between a and b. 88200 Hz gives 2, and the inner loop advances two frames each
    // time.
    const double step = double(m_Format.nRate) / double(outRate);
    const float vol = m_fVolume;
    for (int i = 0; i < frames; ++i) {
        const float t = float(m_dPhase);
        sum[2 * i] += vol * (m_A[0] + (m_B[0] - m_A[0]) * t);
        sum[2 * i + 1] += vol * (m_A[1] + (m_B[1] - m_A[1]) * t);
        m_dPhase += step;
        while (m_dPhase >= 1.0) {
            m_dPhase -= 1.0;
            if (!m_bHaveB) {
                // Frame a was the last one and has been played out.
                m_bPlaying = false;
                m_bAtEnd = true;
                // The rest of the sum keeps what other streams added. At equal rates a source of
                // two frames yields exactly two outputs before this point.
                return;
            }
            std::copy(m_B, m_B + 2, m_A);
            m_bHaveB = NextFrame(m_B);
            if (!m_bHaveB) std::copy(m_A, m_A + 2, m_B);
        }
    }
}
