#pragma once
// Host functions of the script API that the API registration binds before the module that builds
// them registers its own (CreateGameObject, replaced when the object scripts are installed). Each
// one logs its script name and does nothing, returning 0 or null, so that every script that
// imports it still gets an instance.
#include "Vector.h"

#include <cstdint>

class ANILINK;
class GAME_OBJECT;
class LINK;

// X(result, function, script name, parameter list)
#define WL_SCRIPT_STUBS(X)                                                                                   \
    X(GAME_OBJECT*, StubCreateGameObject, "CreateGameObject", (int32_t, const char*, vec3_t, vec3_t))

#define WL_DECLARE_SCRIPT_STUB(R, fn, name, params) R fn params;
WL_SCRIPT_STUBS(WL_DECLARE_SCRIPT_STUB)
#undef WL_DECLARE_SCRIPT_STUB
