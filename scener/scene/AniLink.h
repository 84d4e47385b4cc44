#pragma once
#include "CWString.h"
#include "Proxy.h"

#include <cstdint>

class LINK;
class CWBoneObject;
class CWXmlNode;

// The animation controller base. Controllers hang on a singly linked chain whose head is a link's
// gptr; the owner's update calls Animate on the head and every controller passes the call on.
// A controller that has finished may unlink and delete itself inside its own Animate, after it has
// passed the call on (it must not touch itself afterwards).
//
// Chains are changed only through Attach, Detach, Delete and LINK::AddController: they keep the
// back links that let a controller leave the chain it is really in and refuse double links.
//
// Like LINK, a derived class constructs its base with the NoProxy form and calls MakeProxy(this)
// at the end of its constructor; its destructor begins with Retire().
class ANILINK {
  public:
    explicit ANILINK(CWBoneObject* pOwner = nullptr);
    ANILINK(const ANILINK&) = delete;
    ANILINK& operator=(const ANILINK&) = delete;

    // Virtual operations in slot order.
    virtual CWString GetXML();
    virtual void Render(int32_t time);
    virtual void Animate(int32_t time);
    // Leaves a chain it is still in; deletes nothing else.
    virtual ~ANILINK();
    virtual int32_t GetAnimClass() const;

    // Script methods.
    // Appends p_link (and the chain hanging on it) at the end of this controller's chain; the
    // owner of p_link stays. Null, this controller, a controller already in a chain and the head of
    // this controller's own chain are refused with a log text.
    void Attach(ANILINK* p_link);
    // Unlinks this controller from the chain it is in; its owner stays, and it takes nothing with
    // it (m_pNext becomes null). Not in a chain: nothing happens.
    void Detach();
    void Delete();

    // True when this controller has a predecessor or heads a link's chain.
    bool IsInChain() const { return m_pPrev || m_pHolder; }
    // The link whose controller chain holds this controller, null when none.
    LINK* GetChainLink() const;

    uint32_t GetProxy() const { return m_nProxy; }

    // Whose bones the controller drives and to whom its messages go; cleared when that object is
    // destroyed.
    CWBoneObject* m_pOwner = nullptr;
    ANILINK* m_pNext = nullptr;

  protected:
    struct NoProxy {};
    ANILINK(CWBoneObject* pOwner, NoProxy);

    template <scProxied T> void MakeProxy(T* self, uint32_t bytes = 8) {
        if (!m_nProxy && !m_bRetired) m_nProxy = scproxyCreate(self, scProxyTraits<T>::Class(), bytes);
    }
    // Invalidates the proxy, once.
    void Retire();

  private:
    friend class LINK;
    // Every controller whose owner is pOwner forgets it.
    static void ForgetOwner(const LINK* pOwner);
    void Register();

    LINK* m_pHolder = nullptr;  // the link whose gptr this is
    ANILINK* m_pPrev = nullptr; // the controller whose m_pNext this is
    ANILINK* m_pLivePrev = nullptr;
    ANILINK* m_pLiveNext = nullptr;
    uint32_t m_nProxy = 0;
    bool m_bRetired = false;
};

template <> struct scProxyTraits<ANILINK> { static const scProxyClass* Class(); };

// Controllers for the elements of an object's animations list are made by the makers registered in
// the element factories (ElementFactories.h).
