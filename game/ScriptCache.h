#pragma once
#include "CWString.h"
#include "Plix.h"
#include "ResourceCache.h"

#include <cstdint>

// One record of the compiled-script cache: the resource header and the compiled script it owns.
struct CWScriptEntry : CWResource {
    scScript* m_pScript = nullptr;

    // Reads the source through the resource locations and compiles it; false (and no script kept)
    // when the file is missing, empty or does not compile.
    bool Compile(const CWString& name);
    void FreeData();
};

// The cache of compiled scripts. Bindings hold slot numbers and references; the cache owns the
// scripts. Keys are file stems, so scripts of one stem in different folders share the first one.
class CWScriptCache : public CWResourceCache<CWScriptEntry> {
  public:
    constexpr CWScriptCache() : CWResourceCache<CWScriptEntry>(5) {}
    // The script memory the records point into may already be gone at program end, so only the
    // record array is dropped here; FreeScriptCache releases the scripts while the engine lives.
    ~CWScriptCache();

    // The slot of the compiled script (one more reference), compiling it on a miss; -1 on failure.
    int GetOrCompile(const CWString& name, int32_t priority);
    // Deletes the compiled scripts of the given records and clears their names.
    static void FreeEntries(CWScriptEntry* entries, int count);
    // The compiled script of a slot, null when there is none.
    scScript* GetScript(int slot) const;
};

extern CWScriptCache g_ScriptCache;

// Frees every compiled script and the record array (engine shutdown and tests); bindings still
// holding slots must be gone.
void FreeScriptCache();
