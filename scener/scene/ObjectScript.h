#pragma once
#include "CWString.h"

#include <cstdint>

class GAME_OBJECT;
struct message;

// The script binding a game object carries. The game layer implements it (compiled-script cache,
// instance, entry table) and registers its maker; the object owns the binding and deletes it first
// when it is destroyed, which frees the instance.
class IObjectScript {
  public:
    virtual ~IObjectScript() = default;
    // Obtains the compiled script and creates the instance; false when there is none.
    virtual bool Load(const CWString& name) = 0;
    // Stores the object's proxy into the script's exported "self" when the script has one.
    virtual void SetSelf(uint32_t proxy) = 0;
    // Delivers one scene message to its entry.
    virtual void Dispatch(const message& msg) = 0;
};

// A new game object gets its binding from the maker registered in the element factories
// (ElementFactories.h); without one it has none.
