/*
 * Keeps animation controllers in two linked structures at once: the chain they animate in and one
 * list of all live controllers. Render and Animate run down a chain from its head, which either
 * hangs on a LINK through gptr or is free. Attach and Detach change forward and back pointers
 * together, so a controller can leave from the middle. Both constructors enter the live list and
 * the destructor leaves it; ForgetOwner walks that list to clear pointers to an owner that is
 * going away.
 */
#include "AniLink.h"

#include "BoneObject.h"
#include "Link.h"
#include "Log.h"

namespace {

// Every live controller, so that an owner's death can clear the pointers to it.
ANILINK* s_pFirstLive = nullptr;

const scProxyClass kAniLinkClass = {"ANILINK", nullptr, nullptr};

} // namespace

const scProxyClass* scProxyTraits<ANILINK>::Class() {
    return &kAniLinkClass;
}

ANILINK::ANILINK(CWBoneObject* pOwner) : m_pOwner(pOwner) {
    Register();
    MakeProxy(this);
}

ANILINK::ANILINK(CWBoneObject* pOwner, NoProxy) : m_pOwner(pOwner) {
    Register();
}

// Puts the controller at the front of the live list; its m_pLivePrev stays null, which is how the
// destructor recognises the first entry.
void ANILINK::Register() {
    m_pLiveNext = s_pFirstLive;
    if (s_pFirstLive) s_pFirstLive->m_pLivePrev = this;
    s_pFirstLive = this;
}

ANILINK::~ANILINK() {
    Retire();
    Detach();
    // The head of a free chain: what hung on it becomes a free chain of its own.
    if (m_pNext && m_pNext->m_pPrev == this) m_pNext->m_pPrev = nullptr;
    m_pNext = nullptr;
    if (m_pLivePrev)
        m_pLivePrev->m_pLiveNext = m_pLiveNext;
    else
        s_pFirstLive = m_pLiveNext;
    if (m_pLiveNext) m_pLiveNext->m_pLivePrev = m_pLivePrev;
}

void ANILINK::Retire() {
    if (m_bRetired) return;
    m_bRetired = true;
    if (m_nProxy) scproxyDestroy(m_nProxy);
    m_nProxy = 0;
}

CWString ANILINK::GetXML() {
    return CWString();
}

void ANILINK::Render(int32_t time) {
    if (m_pNext) m_pNext->Render(time);
}

void ANILINK::Animate(int32_t time) {
    if (m_pNext) m_pNext->Animate(time);
}

int32_t ANILINK::GetAnimClass() const {
    return 0;
}

void ANILINK::Attach(ANILINK* p_link) {
    if (!p_link || p_link == this) {
        WriteLog("ANILINK.Attach: refused a null controller or the controller itself");
        return;
    }
    if (p_link->IsInChain()) {
        WriteLog("ANILINK.Attach: refused a controller that is already in a chain");
        return;
    }
    ANILINK* head = this;
    while (head->m_pPrev)
        head = head->m_pPrev;
    // IsInChain is false for the head of a free chain, so this test is needed as well: with A
    // followed by B, B.Attach(A) would close a ring and Render would never end.
    if (head == p_link) {
        WriteLog("ANILINK.Attach: refused a controller whose chain holds this controller");
        return;
    }
    ANILINK* last = this;
    while (last->m_pNext)
        last = last->m_pNext;
    last->m_pNext = p_link;
    p_link->m_pPrev = last;
}

void ANILINK::Detach() {
    if (!IsInChain()) return;
    if (m_pHolder)
        m_pHolder->gptr = m_pNext;
    else
        m_pPrev->m_pNext = m_pNext;
    // The successor takes over both back links: when the head leaves, it becomes the head held by
    // the same link, otherwise it hangs on the predecessor.
    if (m_pNext) {
        m_pNext->m_pPrev = m_pPrev;
        m_pNext->m_pHolder = m_pHolder;
    }
    m_pHolder = nullptr;
    m_pPrev = nullptr;
    m_pNext = nullptr;
}

void ANILINK::Delete() {
    Detach();
    delete this;
}

LINK* ANILINK::GetChainLink() const {
    const ANILINK* head = this;
    while (head->m_pPrev)
        head = head->m_pPrev;
    return head->m_pHolder;
}

void ANILINK::ForgetOwner(const LINK* pOwner) {
    for (ANILINK* a = s_pFirstLive; a; a = a->m_pLiveNext)
        if (a->m_pOwner && static_cast<const LINK*>(a->m_pOwner) == pOwner) a->m_pOwner = nullptr;
}
