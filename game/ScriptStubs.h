#pragma once
// Host functions of the script API whose subsystems are not built yet (light parameters, particles,
// sound and streams, the master volume, the game host functions). Each one logs its script name and
// does nothing, returning 0 or null, so that every script that imports it still gets an instance.
// The subsystem that implements a name registers its own function under the name in place of the
// stub.
//
// Script structures without an engine class yet (PART_EMITTER, SOUND, STREAM)
// arrive as their raw script handle words.
#include "Vector.h"

#include <cstdint>

class ANILINK;
class GAME_OBJECT;
class LINK;

// X(result, function, script name, parameter list)
#define WL_SCRIPT_STUBS(X)                                                                                   \
    X(void, StubGameObjectSetParam, "GAME_OBJECT.SetParam", (GAME_OBJECT*, int32_t, vec3_t))                 \
    X(void, StubPartEmitterReset, "PART_EMITTER.Reset", (uint32_t))                                          \
    X(void, StubSoundPlay, "SOUND.Play", (uint32_t))                                                         \
    X(void, StubSoundStop, "SOUND.Stop", (uint32_t))                                                         \
    X(void, StubSoundFree, "SOUND.Free", (uint32_t))                                                         \
    X(void, StubSoundSetRate, "SOUND.SetRate", (uint32_t, int32_t))                                          \
    X(void, StubSoundSetVolume, "SOUND.SetVolume", (uint32_t, int32_t))                                      \
    X(void, StubSoundSetPanning, "SOUND.SetPanning", (uint32_t, int32_t))                                    \
    X(void, StubSoundSetLoop, "SOUND.SetLoop", (uint32_t, bool))                                             \
    X(void, StubSoundSetParam, "SOUND.SetParam", (uint32_t, int32_t, int32_t, int32_t, bool))                \
    X(void, StubSoundPause, "SOUND.Pause", (uint32_t))                                                       \
    X(void, StubSoundResume, "SOUND.Resume", (uint32_t))                                                     \
    X(void, StubSoundChangeParam, "SOUND.ChangeParam", (uint32_t, int32_t, int32_t, int32_t))                \
    X(uint32_t, StubCreateSound, "CreateSound", (const char*))                                               \
    X(void, StubDeleteSound, "DeleteSound", (uint32_t))                                                      \
    X(uint32_t, StubCreateStream, "CreateStream", (const char*))                                             \
    X(void, StubDeleteStream, "DeleteStream", (uint32_t))                                                    \
    X(void, StubFreezeSounds, "FreezeSounds", ())                                                            \
    X(void, StubUnFreezeSounds, "UnFreezeSounds", ())                                                        \
    X(void, StubSetMasterVolume, "SetMasterVolume", (int32_t))                                               \
    X(int32_t, StubGetMasterVolume, "GetMasterVolume", ())                                                   \
    X(void, StubSetGroupVolume, "SetGroupVolume", (int32_t, int32_t))                                        \
    X(void, StubStreamPlay, "STREAM.Play", (uint32_t, bool))                                                 \
    X(void, StubStreamStop, "STREAM.Stop", (uint32_t))                                                       \
    X(void, StubStreamPause, "STREAM.Pause", (uint32_t))                                                     \
    X(void, StubStreamResume, "STREAM.Resume", (uint32_t))                                                   \
    X(void, StubStreamUpVolume, "STREAM.UpVolume", (uint32_t))                                               \
    X(void, StubStreamDownVolume, "STREAM.DownVolume", (uint32_t))                                           \
    X(void, StubStreamSetVolume, "STREAM.SetVolume", (uint32_t, int32_t))                                    \
    X(void, StubStreamSetSync, "STREAM.SetSync", (uint32_t, int32_t, GAME_OBJECT*))                          \
    X(void, StubStreamSetGroup, "STREAM.SetGroup", (uint32_t, int32_t))                                      \
    X(GAME_OBJECT*, StubCreateGameObject, "CreateGameObject", (int32_t, const char*, vec3_t, vec3_t))        \
    X(void, StubVoice1, "Voice1", (const char*))                                                             \
    X(void, StubVoice2, "Voice2", (const char*))                                                             \
    X(void, StubVoiceBrannoc, "VoiceBrannoc", (int32_t))                                                     \
    X(void, StubDialog, "Dialog", (const char*))                                                             \
    X(void, StubLookBrannoc, "LookBrannoc", (GAME_OBJECT*, vec3_t&))                                         \
    X(void, StubGoBrannoc, "GoBrannoc", (GAME_OBJECT*, const char*, vec3_t&, vec3_t&, int32_t, int32_t))     \
    X(void, StubSound, "Sound", (int32_t))                                                                   \
    X(void, StubComment, "Comment", (int32_t))                                                               \
    X(void, StubToolTip, "ToolTip", (int32_t))                                                               \
    X(void, StubLookPersToObj, "LookPersToObj", (GAME_OBJECT*, const char*, const char*))                    \
    X(void, StubSaveSettings, "SaveSettings", ())                                                            \
    X(void, StubGetSettings, "GetSettings", ())

#define WL_DECLARE_SCRIPT_STUB(R, fn, name, params) R fn params;
WL_SCRIPT_STUBS(WL_DECLARE_SCRIPT_STUB)
#undef WL_DECLARE_SCRIPT_STUB
