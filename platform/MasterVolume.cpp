/*
 * Keeps a volume inside a fixed range and hands it to the mixer as a gain from 0 to 1 on each
 * accepted change.
 */
#include "MasterVolume.h"

#include "SoundMixer.h"

// A negative minimum or an empty range makes the control unavailable: the getters then give -1 and
// the mixer is left alone.
CWMasterVolume::CWMasterVolume(CWAudioMixer* mixer, int32_t minimum, int32_t maximum)
    : m_pMixer(mixer), m_bAvailable(minimum >= 0 && maximum > minimum), m_nMinimum(minimum),
      m_nMaximum(maximum), m_nValue(maximum) {
    ApplyGain();
}

bool CWMasterVolume::IsAvailable() const {
    return m_bAvailable;
}

void CWMasterVolume::Unmute() {
    m_bMuted = false;
    ApplyGain();
}

void CWMasterVolume::Mute() {
    // m_nValue stays as it is, so Unmute brings the old volume back.
    m_bMuted = true;
    ApplyGain();
}

int32_t CWMasterVolume::GetSteps() const {
    return m_bAvailable ? m_nMaximum - m_nMinimum + 1 : -1;
}

int32_t CWMasterVolume::GetMinimum() const {
    return m_bAvailable ? m_nMinimum : -1;
}

int32_t CWMasterVolume::GetMaximum() const {
    return m_bAvailable ? m_nMaximum : -1;
}

int32_t CWMasterVolume::GetVolume() const {
    return m_bAvailable ? m_nValue : -1;
}

void CWMasterVolume::SetVolume(uint32_t value) {
    if (!m_bAvailable || value < uint32_t(m_nMinimum) || value > uint32_t(m_nMaximum)) return;
    m_nValue = int32_t(value);
    ApplyGain();
}

void CWMasterVolume::SetNotify(Notify callback, uint32_t userData) {
    m_pfnNotify = callback;
    m_nUserData = userData;
}

void CWMasterVolume::ApplyGain() {
    if (!m_pMixer || !m_bAvailable) return;
    // The range 0..100 with value 25 gives 0.25. The divisor is above zero because availability
    // requires maximum > minimum.
    const double gain = m_bMuted ? 0.0 : double(m_nValue - m_nMinimum) / double(m_nMaximum - m_nMinimum);
    m_pMixer->SetMasterGain(float(gain));
}
