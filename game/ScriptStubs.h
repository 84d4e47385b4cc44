#pragma once
// Host functions of the script API whose subsystems are not built yet (the game host functions).
// Each one logs its script name and does nothing, returning 0 or null, so that every script that
// imports it still gets an instance. The subsystem that implements a name registers its own function
// under the name in place of the stub.
#include "Vector.h"

#include <cstdint>

class ANILINK;
class GAME_OBJECT;
class LINK;

// X(result, function, script name, parameter list)
#define WL_SCRIPT_STUBS(X)                                                                                   \
    X(GAME_OBJECT*, StubCreateGameObject, "CreateGameObject", (int32_t, const char*, vec3_t, vec3_t))        \
    X(void, StubVoice1, "Voice1", (const char*))                                                             \
    X(void, StubVoice2, "Voice2", (const char*))                                                             \
    X(void, StubLookBrannoc, "LookBrannoc", (GAME_OBJECT*, vec3_t&))                                         \
    X(void, StubGoBrannoc, "GoBrannoc", (GAME_OBJECT*, const char*, vec3_t&, vec3_t&, int32_t, int32_t))     \
    X(void, StubLookPersToObj, "LookPersToObj", (GAME_OBJECT*, const char*, const char*))

#define WL_DECLARE_SCRIPT_STUB(R, fn, name, params) R fn params;
WL_SCRIPT_STUBS(WL_DECLARE_SCRIPT_STUB)
#undef WL_DECLARE_SCRIPT_STUB
