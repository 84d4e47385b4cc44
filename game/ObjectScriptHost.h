#pragma once
#include "CWString.h"
#include "Message.h"
#include "ObjectScript.h"
#include "Plix.h"
#include "Vector.h"

#include <cstdint>

class GAME_OBJECT;

// The script binding of a game object: its slot in the compiled-script cache, its own instance of
// the script and the script's entries by message id.
class CWObjectScript : public IObjectScript {
  public:
    static constexpr int kEntryCount = 13;

    explicit CWObjectScript(GAME_OBJECT* pObject = nullptr);
    // Frees the instance (its clean-up code runs) and gives the cache reference back.
    ~CWObjectScript() override;
    CWObjectScript(const CWObjectScript&) = delete;
    CWObjectScript& operator=(const CWObjectScript&) = delete;

    // Obtains the compiled script and creates the instance. A binding loads one script only.
    bool Load(const CWString& name) override;
    // Writes the proxy into the script's exported global "self" when it has one.
    void SetSelf(uint32_t proxy) override;
    // Delivers one message to its entry; the call runs to completion.
    void Dispatch(const message& msg) override;

    int32_t m_nCacheSlot = -1;
    scInstance* m_pInstance = nullptr;
    int32_t m_nEntries[kEntryCount];

  private:
    GAME_OBJECT* m_pObject;
};

class CWElementFactories;
// Registers the maker of the script binding every new game object carries, and binds the script
// function CreateGameObject. Call it once at start-up, after the script API is registered.
void InstallObjectScripts(CWElementFactories& factories);

// The script function: a new scripted object with bonecount bones, the first spanning pos to
// pos + size, named after its script and sent EM_CREATE; it is in no scene list yet. Null when
// bonecount is above the bone limit.
GAME_OBJECT* CreateGameObject(int bonecount, const char* scriptname, vec3_t pos, vec3_t size);
