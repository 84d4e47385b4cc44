#pragma once
// Streamed sounds (STREAM), the list of live streams, the silent sample handles (SOUND) and their
// cache, and the master volume, over the platform's mixer.
//
// For host functions built on streams (voices and the like): CWSoundSystem::NewStream opens a
// script-owned stream as CreateStream does (logging a failure, returning the unopened stream),
// DeleteHandle deletes it; STREAM's methods are the script's. A stream's proxy is the handle
// scripts see and the lparam of its EM_NOTIFY.
#include "Current.h"
#include "MasterVolume.h"
#include "Proxy.h"
#include "Resource.h"
#include "ResourceCache.h"
#include "SceneStream.h"
#include "SoundMixer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CWSoundSystem;
class GAME_OBJECT;
class SCENE;

// What scripts hold of a sound: a proxy and a virtual destructor (DeleteStream and DeleteSound are
// one function).
class CWSoundHandle {
  public:
    CWSoundHandle(const CWSoundHandle&) = delete;
    CWSoundHandle& operator=(const CWSoundHandle&) = delete;
    virtual ~CWSoundHandle();
    uint32_t GetProxy() const { return m_nProxy; }

  protected:
    explicit CWSoundHandle(CWSoundSystem& system) : m_System(system) {}
    template <scProxied T> void MakeProxy(T* self) {
        m_nProxy = scproxyCreate(self, scProxyTraits<T>::Class());
    }
    CWSoundSystem& m_System;

  private:
    uint32_t m_nProxy = 0;
};

// A sound file played as a stream. Every operation does nothing while the stream has no output
// (never opened, or its last opening failed).
class STREAM : public CWSoundHandle {
  public:
    explicit STREAM(CWSoundSystem& system);
    ~STREAM() override;

    // Reads the file whole through the resource files and opens it for playing, in place of the
    // output it had; the stream keeps its one slot. False for a missing, empty or undecodable
    // file (the last also drops the output and the slot).
    bool OpenFile(const char* name);
    bool IsOpened() const { return m_pOutput != nullptr; }
    CWOutputStream* GetOutput() const { return m_pOutput.get(); }
    // Shut-down: the output goes, the stream stays unopened.
    void ReleaseOutput();

    // Script methods.
    void Play(bool loop);
    void Stop();
    void Pause();
    void Resume();
    void UpVolume() {}
    void DownVolume() {}
    void SetVolume(int32_t volume);
    void SetSync(int32_t synctype, GAME_OBJECT* p_sync);
    void SetGroup(int32_t group);

  private:
    std::unique_ptr<CWOutputStream> m_pOutput;
};

// A sample-sound handle: it keeps its settings and plays nothing.
class SOUND : public CWSoundHandle {
  public:
    explicit SOUND(CWSoundSystem& system);
    ~SOUND() override;

    // Script methods.
    void Play() {}
    void Stop() {}
    void Pause() {}
    void Resume() {}
    void ChangeParam(int32_t, int32_t, int32_t) {}
    void SetRate(int32_t rate) { m_nRate = rate; }
    void SetVolume(int32_t volume) { m_nVolume = volume; }
    void SetPanning(int32_t pan) { m_nPan = pan; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    void SetParam(int32_t rate, int32_t volume, int32_t pan, bool loop);
    // Gives the cached sample back, once.
    void Free();

    int32_t m_nSlot = 0;
    bool m_bLoop = false;
    int32_t m_nRate = -1;
    int32_t m_nVolume = -1;
    int32_t m_nPan = -101;
    bool m_bNoSample = true;
};

template <> struct scProxyTraits<CWSoundHandle> { static const scProxyClass* Class(); };
template <> struct scProxyTraits<STREAM> { static const scProxyClass* Class(); };
template <> struct scProxyTraits<SOUND> { static const scProxyClass* Class(); };

// One live stream.
struct CWStreamSlot {
    STREAM* m_pStream = nullptr;
    int32_t m_nFreeze = 0;  // FreezeSounds calls waiting for their UnFreezeSounds
    uint32_t m_nNotify = 0; // proxy of the object told once the stream stops; 0 = none
    int32_t m_nGroup = 0;   // 0 = no group
};

// A sample record: loading one always fails, so none ever holds data.
struct CWSampleEntry : CWResource {
    void* m_pData = nullptr;
    void FreeData() {}
};
// The sample cache's key: lower-cased, from after the last backslash, the extension kept.
CWString SampleKey(const char* name);

// The scene's music over a stream of its own.
class CWSceneMusic : public CWSceneStream {
  public:
    explicit CWSceneMusic(CWSoundSystem& system) : m_Stream(system) {}
    bool OpenFile(const char* name) override { return m_Stream.OpenFile(name); }
    bool IsOpened() const override { return m_Stream.IsOpened(); }
    void PlayLooping() override { m_Stream.Play(true); }
    STREAM& Stream() { return m_Stream; }

  private:
    STREAM m_Stream;
};

// The sound side of the engine: the mixer, the master volume, the live streams in opening order
// and the handles scripts made. With bDeviceMixes the audio device's callback pulls the mixer;
// otherwise whoever runs the clock pulls it (the headless runner, tests). It must outlive every
// STREAM, the scene's music included, so it is built before the scene and destroyed after it.
// The one the engine built is current (sound()); the script functions act on the current one.
class CWSoundSystem : public CWCurrent<CWSoundSystem> {
  public:
    explicit CWSoundSystem(bool bDeviceMixes, int32_t volumeMinimum = 0, int32_t volumeMaximum = 100);
    ~CWSoundSystem();
    CWSoundSystem(const CWSoundSystem&) = delete;
    CWSoundSystem& operator=(const CWSoundSystem&) = delete;

    CWAudioMixer& Mixer() { return m_Mixer; }
    CWMasterVolume& MasterVolume() { return m_MasterVolume; }
    const std::vector<CWStreamSlot>& StreamSlots() const { return m_StreamSlots; }
    CWStreamSlot* FindSlot(const STREAM* stream);

    // Once per frame after the input poll: EM_NOTIFY to the notify object of every stream that
    // stopped and is not frozen, then the notify object is forgotten. A dead object gets nothing.
    void UpdateStreams(SCENE& scene);
    void FreezeSounds();
    void UnFreezeSounds();
    void SetGroupVolume(int32_t group, int32_t volume);

    // Script-owned handles.
    STREAM* NewStream(const char* name);
    SOUND* NewSound(const char* name);
    // Deletes a handle that scripts own; any other (the scene's music) is left alone.
    void DeleteHandle(CWSoundHandle* handle);

    // Shut-down, before the device closes: mixing stops, every stream's output goes, and later
    // openings fail.
    void Shutdown();
    bool IsShutDown() const { return m_bShutDown; }

    CWResourceCache<CWSampleEntry>& SampleCache() { return m_SampleCache; }

  private:
    friend class STREAM;
    void EnterSlot(STREAM* stream);
    void DropSlot(const STREAM* stream);

    const bool m_bDeviceMixes;
    bool m_bShutDown = false;
    CWAudioMixer m_Mixer;
    CWMasterVolume m_MasterVolume;
    std::vector<CWStreamSlot> m_StreamSlots;
    std::vector<CWSoundHandle*> m_ScriptHandles;
    CWResourceCache<CWSampleEntry> m_SampleCache{5};
};

// Percent of the master volume, (volume - minimum) x 100 / (maximum - minimum) in 64 bits; 0 when
// the control is unavailable.
int32_t GetMasterVolumePercent(const CWMasterVolume& volume);
// Logs "Volume = %i" and sets minimum + percent x (maximum - minimum) / 100; a percentage outside
// 0..100 changes nothing.
void SetMasterVolumePercent(CWMasterVolume& volume, int32_t percent);

// The current sound system.
CWSoundSystem& sound();

// Script functions; without a current sound system they do nothing and give null or 0.
STREAM* CreateStream(const char* name);
SOUND* CreateSound(const char* name);
void DeleteSoundHandle(CWSoundHandle* handle);
void FreezeSounds();
void UnFreezeSounds();
void SetMasterVolume(int32_t volume);
int32_t GetMasterVolume();
void SetGroupVolume(int32_t group, int32_t volume);
