#pragma once
#include <functional>

class LINK;

// The one "object destroyed" notice. Everything that keeps a pointer to a link it does not own
// (scene lists, the picker, queued message targets, notify objects) subscribes here and forgets
// the link when told. It fires exactly once per link, at the start of its destruction or when it
// is deleted while script code runs (then before it is freed): the link may be half destroyed,
// so a subscriber compares the pointer and calls nothing on it.
using ObjectDestroyedHook = std::function<void(LINK* pLink)>;

// Returns an id for removing the hook again (never 0).
int AddObjectDestroyedHook(ObjectDestroyedHook hook);
void RemoveObjectDestroyedHook(int id);
// Called by LINK; hooks added or removed while it runs take effect for the next notice.
void NotifyObjectDestroyed(LINK* pLink);

// Script calls on the stack. The script host holds one scope around every call into script code.
// While any scope is open, LINK::Delete unlinks the link at once and keeps its memory until the
// outermost scope closes, so code still running for the object never touches freed memory. The
// closing scope frees the kept links; nothing may use the object after that scope has closed.
class CWScriptCallScope {
  public:
    CWScriptCallScope();
    ~CWScriptCallScope();
    CWScriptCallScope(const CWScriptCallScope&) = delete;
    CWScriptCallScope& operator=(const CWScriptCallScope&) = delete;
};

int GetScriptCallDepth();
// Keeps an already unlinked link for freeing (LINK::Delete does this while a scope is open).
void DeferLinkFree(LINK* pLink);
// Frees the kept links when no script call is on the stack (the scene pass also calls it).
void FreeDeferredLinks();
int GetDeferredLinkCount();
