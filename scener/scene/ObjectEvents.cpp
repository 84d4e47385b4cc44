#include "ObjectEvents.h"

#include "Link.h"

#include <utility>
#include <vector>

namespace {

struct HookEntry {
    int nId;
    ObjectDestroyedHook hook;
};

struct ObjectEventState {
    std::vector<HookEntry> hooks;
    int nNextId = 1;
    int nNotifying = 0;
    bool bRemoved = false;
    int nCallDepth = 0;
    std::vector<LINK*> deferred;
};

// Made on first use and never torn down, so links destroyed late in the program still find it.
ObjectEventState& State() {
    static ObjectEventState* state = new ObjectEventState;
    return *state;
}

} // namespace

int AddObjectDestroyedHook(ObjectDestroyedHook hook) {
    ObjectEventState& s = State();
    int id = s.nNextId++;
    s.hooks.push_back({id, std::move(hook)});
    return id;
}

void RemoveObjectDestroyedHook(int id) {
    ObjectEventState& s = State();
    for (size_t i = 0; i < s.hooks.size(); ++i) {
        if (s.hooks[i].nId != id) continue;
        if (s.nNotifying) {
            // Erasing would shift the entries a running notice is walking.
            s.hooks[i].nId = 0;
            s.bRemoved = true;
        } else {
            s.hooks.erase(s.hooks.begin() + static_cast<long>(i));
        }
        return;
    }
}

void NotifyObjectDestroyed(LINK* pLink) {
    ObjectEventState& s = State();
    ++s.nNotifying;
    // Hooks added during the notice sit behind n and wait for the next one.
    size_t n = s.hooks.size();
    for (size_t i = 0; i < n; ++i) {
        if (s.hooks[i].nId == 0) continue;
        ObjectDestroyedHook hook = s.hooks[i].hook; // a copy survives the vector growing
        hook(pLink);
    }
    if (--s.nNotifying == 0 && s.bRemoved) {
        std::erase_if(s.hooks, [](const HookEntry& e) { return e.nId == 0; });
        s.bRemoved = false;
    }
}

CWScriptCallScope::CWScriptCallScope() {
    ++State().nCallDepth;
}

CWScriptCallScope::~CWScriptCallScope() {
    if (--State().nCallDepth == 0) FreeDeferredLinks();
}

int GetScriptCallDepth() {
    return State().nCallDepth;
}

void DeferLinkFree(LINK* pLink) {
    if (pLink) State().deferred.push_back(pLink);
}

void FreeDeferredLinks() {
    ObjectEventState& s = State();
    if (s.nCallDepth > 0) return;
    // One at a time: a destructor may run script clean-up code that defers further links.
    while (!s.deferred.empty()) {
        LINK* p = s.deferred.back();
        s.deferred.pop_back();
        delete p;
    }
}

int GetDeferredLinkCount() {
    return static_cast<int>(State().deferred.size());
}
