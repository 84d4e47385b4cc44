#pragma once
#include <cstdint>

class CWAudioMixer;

// The game's master volume: our own gain over the mixed output, in place of the system mixer's
// speakers control. The control's range is 0..100 unless a test asks for another; the value maps
// linearly to the mixer's master gain, and Mute silences the mix until Unmute.
class CWMasterVolume {
  public:
    using Notify = void (*)(int32_t value, uint32_t userData);

    explicit CWMasterVolume(CWAudioMixer* mixer, int32_t minimum = 0, int32_t maximum = 100);
    virtual ~CWMasterVolume() = default;

    virtual bool IsAvailable() const;
    virtual void Unmute();
    virtual void Mute();
    virtual int32_t GetSteps() const;
    virtual int32_t GetMinimum() const;
    virtual int32_t GetMaximum() const;
    virtual int32_t GetVolume() const;
    // Ignores values outside the range (compared unsigned).
    virtual void SetVolume(uint32_t value);
    // Stored; nothing changes the volume behind the game's back, so it is never called.
    virtual void SetNotify(Notify callback, uint32_t userData);

  private:
    void ApplyGain();

    CWAudioMixer* m_pMixer;
    bool m_bAvailable;
    bool m_bMuted = false;
    int32_t m_nMinimum, m_nMaximum;
    int32_t m_nValue;
    Notify m_pfnNotify = nullptr;
    uint32_t m_nUserData = 0;
};
