/*
 * Gives scripts streams and sounds, and mixes the streams through one mixer. CreateStream and
 * CreateSound ask the current sound system for a handle, which that system owns until it is
 * deleted or the system is destroyed. An opened stream also has a slot holding its group, freeze
 * count and the object to notify, and group volume, freezing and the update loop work on those
 * slots. After shutdown the handles still exist but have no output, so their playback calls do
 * nothing.
 */
#include "Sound.h"

#include "AudioDevice.h"
#include "File.h"
#include "GameObject.h"
#include "Log.h"
#include "Message.h"
#include "Scene.h"

#include <algorithm>
#include <cstring>

namespace {

const scProxyClass kHandleClass = {"SOUND_HANDLE", nullptr, nullptr};
// Both classes name SOUND_HANDLE as parent and supply the cast to it, so a function taking a
// CWSoundHandle, such as DeleteSoundHandle, can accept either kind.
const scProxyClass kStreamClass = {"STREAM", &kHandleClass, &scProxyUpcast<STREAM, CWSoundHandle>};
const scProxyClass kSoundClass = {"SOUND", &kHandleClass, &scProxyUpcast<SOUND, CWSoundHandle>};

// Turns a percentage into a gain from 0 to 1, clamping first: 50 gives 0.5, 150 gives 1 and -5
// gives 0.
float VolumeOf(int32_t percent) {
    return float(std::clamp(percent, 0, 100)) * 0.01f;
}

} // namespace

const scProxyClass* scProxyTraits<CWSoundHandle>::Class() {
    return &kHandleClass;
}
const scProxyClass* scProxyTraits<STREAM>::Class() {
    return &kStreamClass;
}
const scProxyClass* scProxyTraits<SOUND>::Class() {
    return &kSoundClass;
}

CWSoundHandle::~CWSoundHandle() {
    // Destroying the proxy cuts the link from script handles to this object before its memory
    // goes.
    if (m_nProxy) scproxyDestroy(m_nProxy);
}

// ---- STREAM ------------------------------------------------------------------------------------

STREAM::STREAM(CWSoundSystem& system) : CWSoundHandle(system) {
    MakeProxy(this);
}

STREAM::~STREAM() {
    // The slot holds a raw pointer to this stream, so it must go before the stream does.
    m_System.DropSlot(this);
    m_pOutput.reset();
}

// Loads the whole file into memory and opens an output on it. A missing, empty or short file
// returns before the old output is touched; from the decoding step on, the old output is gone and
// a failure also drops the slot.
bool STREAM::OpenFile(const char* name) {
    if (!name) name = "";
    CWFile file;
    if (!file.Open(name) || file.GetSize() <= 0) return false;
    std::vector<uint8_t> block(size_t(file.GetSize()));
    const int read = file.Read(block.data(), file.GetSize());
    file.Close();
    // A short read (a damaged pack entry) is no sound file.
    if (read != int(block.size())) return false;

    WriteLogF("Start opening sound '%s'", name);
    // The block is moved into the memory file, which then owns the bytes for as long as the source
    // reads from them.
    CWSampleSourcePtr source = OpenSampleSource(std::make_shared<CWMemoryFile>(std::move(block)));
    m_pOutput.reset();
    if (source && !m_System.IsShutDown()) m_pOutput = m_System.Mixer().OpenSound(std::move(source));
    if (!m_pOutput) {
        m_System.DropSlot(this);
        return false;
    }
    WriteLogF("Start opening sound '%s' ...DONE", name);
    m_System.EnterSlot(this);
    return true;
}

void STREAM::ReleaseOutput() {
    m_pOutput.reset();
}

void STREAM::Play(bool loop) {
    if (!m_pOutput) return;
    m_pOutput->SetRepeat(loop);
    m_pOutput->Play();
}

void STREAM::Stop() {
    if (!m_pOutput) return;
    m_pOutput->Stop();
    // The Reset is what separates Stop from Pause, which leaves the output where it is for Resume.
    m_pOutput->Reset();
}

void STREAM::Pause() {
    if (m_pOutput) m_pOutput->Stop();
}

void STREAM::Resume() {
    if (m_pOutput) m_pOutput->Play();
}

void STREAM::SetVolume(int32_t volume) {
    if (m_pOutput) m_pOutput->SetVolume(VolumeOf(volume));
}

// Stores the proxy number instead of a pointer, so an object that dies before the stream ends can
// be detected. A null object cancels the notice.
void STREAM::SetSync(int32_t, GAME_OBJECT* p_sync) {
    if (CWStreamSlot* slot = m_pOutput ? m_System.FindSlot(this) : nullptr)
        slot->m_nNotify = p_sync ? p_sync->GetProxy() : 0;
}

void STREAM::SetGroup(int32_t group) {
    if (CWStreamSlot* slot = m_pOutput ? m_System.FindSlot(this) : nullptr) slot->m_nGroup = group;
}

// ---- SOUND -------------------------------------------------------------------------------------

SOUND::SOUND(CWSoundSystem& system) : CWSoundHandle(system) {
    MakeProxy(this);
}

SOUND::~SOUND() {
    Free();
}

void SOUND::SetParam(int32_t rate, int32_t volume, int32_t pan, bool loop) {
    m_nRate = rate;
    m_nVolume = volume;
    m_nPan = pan;
    m_bLoop = loop;
}

void SOUND::Free() {
    // The flag ensures the cache reference is given back once, even when a script calls Free and
    // the destructor calls it again. It also covers handles that never got a slot.
    if (m_bNoSample) return;
    m_System.SampleCache().Release(m_nSlot);
    m_bNoSample = true;
}

CWString SampleKey(const char* name) {
    return ResourceKey(name, true);
}

// ---- The sound system --------------------------------------------------------------------------

CWSoundSystem::CWSoundSystem(bool bDeviceMixes, int32_t volumeMinimum, int32_t volumeMaximum)
    : m_bDeviceMixes(bDeviceMixes), m_MasterVolume(&m_Mixer, volumeMinimum, volumeMaximum) {
    m_MasterVolume.Unmute();
    if (m_bDeviceMixes) SetAudioMixCallback(&CWAudioMixer::DeviceCallback, &m_Mixer);
}

CWSoundSystem::~CWSoundSystem() {
    Shutdown();
    // DeleteHandle removes the entry it deletes, so the loop ends. It runs while the system's
    // members are still alive, because the handle destructors call back into it.
    while (!m_ScriptHandles.empty())
        DeleteHandle(m_ScriptHandles.back());
}

void CWSoundSystem::Shutdown() {
    if (m_bShutDown) return;
    m_bShutDown = true;
    // The device's callback is taken away under its lock, so no mix runs from here on.
    if (m_bDeviceMixes) SetAudioMixCallback(nullptr, nullptr);
    // Only the outputs are released here. The STREAM objects remain in the handle list, and
    // OpenFile refuses a new output once the system is shut down.
    for (const CWStreamSlot& slot : m_StreamSlots)
        slot.m_pStream->ReleaseOutput();
    m_StreamSlots.clear();
}

// The result points into the vector, so it is valid only until a slot is added or removed.
CWStreamSlot* CWSoundSystem::FindSlot(const STREAM* stream) {
    for (CWStreamSlot& slot : m_StreamSlots)
        if (slot.m_pStream == stream) return &slot;
    return nullptr;
}

void CWSoundSystem::EnterSlot(STREAM* stream) {
    if (CWStreamSlot* slot = FindSlot(stream)) {
        // A re-opened stream keeps its place, group and notify object; the new output is not frozen.
        slot->m_nFreeze = 0;
        return;
    }
    CWStreamSlot slot;
    slot.m_pStream = stream;
    m_StreamSlots.push_back(slot);
}

void CWSoundSystem::DropSlot(const STREAM* stream) {
    auto it = std::find_if(m_StreamSlots.begin(), m_StreamSlots.end(),
                           [&](const CWStreamSlot& s) { return s.m_pStream == stream; });
    if (it != m_StreamSlots.end()) m_StreamSlots.erase(it);
}

// Sends a notice for streams that are no longer playing. Frozen streams are skipped, since they
// are stopped only for the time being.
void CWSoundSystem::UpdateStreams(SCENE& scene) {
    for (size_t i = 0; i < m_StreamSlots.size(); ++i) {
        CWStreamSlot& slot = m_StreamSlots[i];
        CWOutputStream* out = slot.m_pStream->GetOutput();
        if (!out || out->IsPlaying() || !slot.m_nNotify || slot.m_nFreeze != 0) continue;
        const uint32_t target = slot.m_nNotify;
        // Cleared before posting, so one SetSync yields at most one notice.
        slot.m_nNotify = 0;
        // A receiver that died meanwhile is not replaced by anyone.
        if (!scproxyGet(target, scProxyTraits<GAME_OBJECT>::Class())) continue;
        message m;
        std::memset(&m, 0, sizeof m);
        m.p_target = target;
        m.message_id = EM_NOTIFY;
        // Carries the stream's own proxy, which lets a receiver waiting on several streams tell
        // them apart.
        m.lparam = int32_t(slot.m_pStream->GetProxy());
        scene.PostMessage(m);
    }
}

// Freezes nest. Two freezes bring the count to 2, the first unfreeze leaves 1 and silence, and the
// second reaches 0 and plays again. A stream that was already stopped with a count of 0 is passed
// over, so unfreezing does not start it.
void CWSoundSystem::FreezeSounds() {
    for (CWStreamSlot& slot : m_StreamSlots) {
        CWOutputStream* out = slot.m_pStream->GetOutput();
        if (!out || (!out->IsPlaying() && slot.m_nFreeze <= 0)) continue;
        ++slot.m_nFreeze;
        out->Stop();
    }
}

void CWSoundSystem::UnFreezeSounds() {
    for (CWStreamSlot& slot : m_StreamSlots) {
        CWOutputStream* out = slot.m_pStream->GetOutput();
        if (!out || slot.m_nFreeze <= 0) continue;
        if (--slot.m_nFreeze == 0) out->Play();
    }
}

// Sets the volume of the group's current outputs only; nothing is remembered for streams that join
// the group later.
void CWSoundSystem::SetGroupVolume(int32_t group, int32_t volume) {
    for (CWStreamSlot& slot : m_StreamSlots)
        if (slot.m_nGroup == group) {
            if (CWOutputStream* out = slot.m_pStream->GetOutput()) out->SetVolume(VolumeOf(volume));
        }
}

STREAM* CWSoundSystem::NewStream(const char* name) {
    if (!name) name = "";
    auto* stream = new STREAM(*this);
    m_ScriptHandles.push_back(stream);
    // A failed open is logged, yet the handle is still returned; its playback methods do nothing
    // without an output.
    if (!stream->OpenFile(name)) WriteLogF("ERROR: Can't create stream with file '%s'", name);
    return stream;
}

SOUND* CWSoundSystem::NewSound(const char* name) {
    auto* sound = new SOUND(*this);
    m_ScriptHandles.push_back(sound);
    // A sample never loads, so a new name gets no slot and the handle stays without a sample.
    const int slot = m_SampleCache.GetOrLoad(
        name ? name : "", 1, [](CWSampleEntry&, const CWString&) { return false; }, false, true);
    if (slot >= 0) {
        sound->m_nSlot = slot;
        sound->m_bNoSample = false;
    }
    return sound;
}

// The list is searched before the handle is used, so null or a pointer no longer in the list is
// ignored without being dereferenced.
void CWSoundSystem::DeleteHandle(CWSoundHandle* handle) {
    auto it = std::find(m_ScriptHandles.begin(), m_ScriptHandles.end(), handle);
    if (!handle || it == m_ScriptHandles.end()) return;
    m_ScriptHandles.erase(it);
    delete handle;
}

// Maps the device range to a percentage, rounding down: with a range of 0 to 200, a volume of 51
// gives 25. An unavailable device or an empty range gives 0.
int32_t GetMasterVolumePercent(const CWMasterVolume& volume) {
    const int64_t minimum = volume.GetMinimum(), maximum = volume.GetMaximum();
    if (!volume.IsAvailable() || maximum <= minimum) return 0;
    return int32_t((int64_t(volume.GetVolume()) - minimum) * 100 / (maximum - minimum));
}

void SetMasterVolumePercent(CWMasterVolume& volume, int32_t percent) {
    WriteLogF("Volume = %i", percent);
    const int64_t minimum = volume.GetMinimum(), maximum = volume.GetMaximum();
    // The 64-bit arithmetic keeps the product from overflowing. With a range of 0 to 200, 25
    // percent gives 50, while 150 percent gives 300 and is ignored, not clamped.
    const int64_t value = minimum + int64_t(percent) * (maximum - minimum) / 100;
    if (value < minimum || value > maximum) return;
    volume.SetVolume(uint32_t(value));
}

// ---- The current sound system and the script functions ------------------------------------------

CWSoundSystem& sound() {
    // Requires a current system. The script functions below test for one instead, and do nothing
    // or return null or 0 without it.
    return *CWSoundSystem::Current();
}

STREAM* CreateStream(const char* name) {
    CWSoundSystem* s = CWSoundSystem::Current();
    return s ? s->NewStream(name) : nullptr;
}

SOUND* CreateSound(const char* name) {
    CWSoundSystem* s = CWSoundSystem::Current();
    return s ? s->NewSound(name) : nullptr;
}

void DeleteSoundHandle(CWSoundHandle* handle) {
    if (CWSoundSystem* s = CWSoundSystem::Current()) s->DeleteHandle(handle);
}

void FreezeSounds() {
    if (CWSoundSystem* s = CWSoundSystem::Current()) s->FreezeSounds();
}

void UnFreezeSounds() {
    if (CWSoundSystem* s = CWSoundSystem::Current()) s->UnFreezeSounds();
}

void SetMasterVolume(int32_t volume) {
    if (CWSoundSystem* s = CWSoundSystem::Current()) SetMasterVolumePercent(s->MasterVolume(), volume);
}

int32_t GetMasterVolume() {
    CWSoundSystem* s = CWSoundSystem::Current();
    return s ? GetMasterVolumePercent(s->MasterVolume()) : 0;
}

void SetGroupVolume(int32_t group, int32_t volume) {
    if (CWSoundSystem* s = CWSoundSystem::Current()) s->SetGroupVolume(group, volume);
}
