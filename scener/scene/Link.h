#pragma once
#include "CWString.h"
#include "Proxy.h"

#include <cstdint>

class ANILINK;

// Object class ids, returned by GetObjectClass.
enum : int32_t {
    OBJCLASS_LINK = -1,
    OBJCLASS_GAME_OBJECT = 0,
    OBJCLASS_LOD = 1,
    OBJCLASS_PARTICLE_EMITTER = 2,
    OBJCLASS_SRB_LOD = 3,
    OBJCLASS_OCCLUDER = 4,
    OBJCLASS_LIGHT_SOURCE = 5,
    OBJCLASS_TEXT_WINDOW = 6,
    OBJCLASS_INTERFACE_PLANE = 7,
    OBJCLASS_AVI_PLANE = 8,
    OBJCLASS_NURBS_MODEL = 9,
    OBJCLASS_LOD2 = 10,
};

// Everything in a scene is a link: top-level objects, their components and attached objects.
// One flat chain per top-level object runs through lptr; ownership follows uptr, not the position
// in the chain. A link owns its lptr successor (so everything behind it) and its controller chain.
//
// Chains are changed only through Attach, Detach, Delete and AddController, which keep the
// bookkeeping that refuses double links and cycles.
//
// Every link owns a proxy in the script address space (the pointer scripts see). A class derived
// from LINK constructs its base with LINK(NoProxy) and calls MakeProxy(this) at the end of its own
// constructor, so the proxy carries the most derived class; its destructor begins with Retire().
class LINK {
  public:
    LINK();
    LINK(const LINK&) = delete;
    LINK& operator=(const LINK&) = delete;

    // Virtual operations in slot order (slot 0 is the deleting destructor).
    virtual ~LINK();
    virtual int32_t GetObjectClass() const;
    virtual CWString GetXML();
    virtual LINK* Clone();
    // The controllers' Render, then the rest of the chain.
    virtual void Render(int32_t time);
    // The first controller's Animate, then the rest of the chain.
    virtual void Update(int32_t time);

    // Script methods.
    // Appends p_link (with the chain hanging on it) at the end of this link's chain; uptr of
    // p_link stays as it is. Null, this link, a link already in a chain and a link whose chain
    // holds this link are refused with a log text.
    void Attach(LINK* p_link);
    // Takes this link and everything it owns out of its owner's chain.
    void Detach();
    LINK* GetChild() const { return lptr; }
    ANILINK* GetAniLink() const { return gptr; }
    // Detach, then delete. While script code runs the link is unlinked and retired at once and
    // freed when the outermost script call returns.
    void Delete();

    // Appends a controller to this link's controller chain (it becomes gptr when the chain is
    // empty). A null controller or one already in a chain is refused; false then.
    bool AddController(ANILINK* p);

    // The proxy scripts see; 0 once the link is retired.
    uint32_t GetProxy() const { return m_nProxy; }
    // True once the link is dead to scripts and hooks (destroyed, or deleted and waiting to be freed).
    bool IsRetired() const { return m_bRetired; }
    // True while this link is some link's lptr successor.
    bool IsInChain() const { return m_bInChain; }

    LINK* uptr = nullptr;    // owner; null for a top-level or detached link
    int32_t nptr = 0;        // owner's bone this link hangs on
    LINK* lptr = nullptr;    // next link of the chain
    ANILINK* gptr = nullptr; // first controller

  protected:
    struct NoProxy {};
    explicit LINK(NoProxy) {}

    template <scProxied T> void MakeProxy(T* self, uint32_t bytes = 8) {
        if (!m_nProxy && !m_bRetired) m_nProxy = scproxyCreate(self, scProxyTraits<T>::Class(), bytes);
    }
    // Invalidates the proxy, tells the destroyed hooks and forgets this link as the owner of any
    // controller; does so once. Every destructor of the hierarchy calls it first.
    void Retire();
    // Appends after the checks of Attach; sets uptr of p to pOwner when the link is taken and
    // pOwner is not null.
    bool AppendLink(LINK* p, LINK* pOwner, const char* pszWho);

  private:
    friend class ANILINK;
    // Retires this link, everything behind it in its chain, and their controllers.
    void RetireChain();

    uint32_t m_nProxy = 0;
    bool m_bRetired = false;
    bool m_bInChain = false;
};

template <> struct scProxyTraits<LINK> { static const scProxyClass* Class(); };
