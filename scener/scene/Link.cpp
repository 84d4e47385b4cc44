/*
 * Keeps the chains that hold a scene together and decides when their links die. Update and Render
 * pass from link to link along lptr, while uptr records ownership, which Detach uses to split one
 * flat chain in two. Retire cuts a link off from scripts and hooks and may come well before its
 * memory is freed, as Delete does during a script call.
 */
#include "Link.h"

#include "AniLink.h"
#include "Log.h"
#include "ObjectEvents.h"

namespace {
const scProxyClass kLinkClass = {"LINK", nullptr, nullptr};
} // namespace

const scProxyClass* scProxyTraits<LINK>::Class() {
    return &kLinkClass;
}

LINK::LINK() {
    MakeProxy(this);
}

LINK::~LINK() {
    Retire();
    // Iteratively, link by link in chain order, so a long chain does not nest destructors.
    LINK* p = lptr;
    lptr = nullptr;
    while (p) {
        LINK* next = p->lptr;
        // Cutting p loose before the delete keeps its destructor from freeing the rest of the
        // chain, which this loop still has to walk.
        p->lptr = nullptr;
        p->m_bInChain = false;
        delete p;
        p = next;
    }
    ANILINK* a = gptr;
    gptr = nullptr;
    while (a) {
        ANILINK* next = a->m_pNext;
        a->m_pHolder = nullptr;
        a->m_pPrev = nullptr;
        a->m_pNext = nullptr;
        if (next) next->m_pPrev = nullptr;
        delete a;
        a = next;
    }
}

void LINK::Retire() {
    if (m_bRetired) return;
    // The flag goes up before the hooks run, so a hook that calls Delete or Retire on this link
    // returns at once.
    m_bRetired = true;
    if (m_nProxy) scproxyDestroy(m_nProxy);
    m_nProxy = 0;
    ANILINK::ForgetOwner(this);
    NotifyObjectDestroyed(this);
}

void LINK::RetireChain() {
    for (LINK* p = this; p; p = p->lptr) {
        p->Retire();
        for (ANILINK* a = p->gptr; a; a = a->m_pNext)
            a->Retire();
    }
}

int32_t LINK::GetObjectClass() const {
    return OBJCLASS_LINK;
}

CWString LINK::GetXML() {
    return CWString();
}

LINK* LINK::Clone() {
    return new LINK;
}

void LINK::Render(int32_t time) {
    if (gptr) gptr->Render(time);
    if (lptr) lptr->Render(time);
}

void LINK::Update(int32_t time) {
    if (gptr) gptr->Animate(time);
    if (lptr) lptr->Update(time);
}

bool LINK::AppendLink(LINK* p, LINK* pOwner, const char* pszWho) {
    if (!p || p == this) {
        WriteLogF("%s: refused a null link or the link itself", pszWho);
        return false;
    }
    if (p->m_bInChain || p->uptr) {
        WriteLogF("%s: refused a link that is already attached", pszWho);
        return false;
    }
    // Appending a chain that leads back to this link would close a ring, and the loops over lptr
    // would never end.
    for (const LINK* k = p; k; k = k->lptr) {
        if (k == this) {
            WriteLogF("%s: refused a link whose chain holds this link", pszWho);
            return false;
        }
    }
    LINK* last = this;
    while (last->lptr)
        last = last->lptr;
    last->lptr = p;
    // Only p needs the flag; the links behind it are successors already. They also keep their own
    // uptr.
    p->m_bInChain = true;
    if (pOwner) p->uptr = pOwner;
    return true;
}

void LINK::Attach(LINK* p_link) {
    AppendLink(p_link, nullptr, "LINK.Attach");
}

void LINK::Detach() {
    LINK* pOwner = uptr;
    if (!pOwner) return;
    uptr = nullptr;
    // Rebuild both chains: what this link owns (by uptr ancestry) moves behind it in its order,
    // everything else stays behind the owner in its order.
    LINK* pOwnerTail = pOwner;
    LINK* pOwnTail = this;
    LINK* k = pOwner->lptr;
    while (k) {
        LINK* next = k->lptr;
        if (k != this) {
            // Following uptr upwards catches indirect belongings too. From owner, A, this, B, C,
            // where B belongs to this link and A and C to the owner, come the chains owner, A, C
            // and this, B.
            bool bMine = false;
            for (const LINK* u = k->uptr; u; u = u->uptr) {
                if (u == this) {
                    bMine = true;
                    break;
                }
            }
            LINK*& tail = bMine ? pOwnTail : pOwnerTail;
            tail->lptr = k;
            tail = k;
        }
        k = next;
    }
    // The last link of each chain may still point at its old successor in the other, so both ends
    // are closed here.
    pOwnerTail->lptr = nullptr;
    pOwnTail->lptr = nullptr;
    m_bInChain = false;
}

void LINK::Delete() {
    if (m_bRetired) return;
    // Detaching first leaves only this link's own belongings behind it, so RetireChain and the
    // destructor do not touch the owner's other links.
    Detach();
    if (GetScriptCallDepth() > 0) {
        RetireChain();
        DeferLinkFree(this);
        return;
    }
    delete this;
}

bool LINK::AddController(ANILINK* p) {
    if (!p) return false;
    if (p->IsInChain()) {
        WriteLog("AttachAnimation: refused a controller that is already in a chain");
        return false;
    }
    if (!gptr) {
        gptr = p;
        p->m_pHolder = this;
        return true;
    }
    // A free chain hanging on p comes along; its head is p, so no cycle can form.
    for (const ANILINK* a = p; a; a = a->m_pNext)
        if (a == gptr) return false;
    gptr->Attach(p);
    return true;
}
