/*
 * Keeps the scene's object lists and clears the pointers to objects that go away. Objects enter
 * through AddObject or InsertObjectByDepth with their matrices already computed. They leave
 * through ForgetLink, which RemoveObject calls directly and which also runs from the hook
 * registered in the constructor, so a deletion started elsewhere clears the same references.
 * Building a scene also resets the global clock.
 */
#include "Scene.h"

#include "GameObject.h"
#include "DirectInput.h"
#include "ObjectEvents.h"

#include <cstring>
#include <memory>

int32_t g_nSceneTime = 0;
float g_fGameSpeed = 1.0f;
int32_t g_nFrameStep = 0;
uint32_t g_dwFrameWallTime = 0;

namespace {

IScenePass s_DefaultPass;

// Removes the first entry that is p; true when there was one.
bool EraseFirst(CWArray<GAME_OBJECT*>& list, const LINK* p) {
    const int32_t n = list.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        if (static_cast<const LINK*>(list.m_pItems[i]) != p) continue;
        // The order of the remaining entries is kept, which the depth-sorted interface list needs.
        // With 4 entries and a match at index 1, 4 - 1 - 1 = 2 pointers move down.
        std::memmove(list.m_pItems + i, list.m_pItems + i + 1,
                     sizeof(GAME_OBJECT*) * static_cast<size_t>(n - i - 1));
        list.Resize(n - 1);
        return true;
    }
    return false;
}

float DepthOf(const GAME_OBJECT* obj) {
    const CWBone* b = obj->GetBone(0);
    return b ? b->position.z : 0.0f;
}

} // namespace

void IScenePass::PollInput() {
    PollDirectInput();
}

SCENE::SCENE(IScenePass* pass, std::unique_ptr<CWSceneStream> music)
    : m_BackgroundStream(std::move(music)), m_pPass(pass ? pass : &s_DefaultPass) {
    m_MessageQueue.reserve(kQueueStep);
    g_nSceneTime = 0;
    g_fGameSpeed = 1.0f;
    RestartClock();
    // The hook captures this, so the destructor has to remove it before the scene is gone.
    m_nDestroyedHook = AddObjectDestroyedHook([this](LINK* p) { ForgetLink(p); });
}

SCENE::~SCENE() {
    Delete(255);
    RemoveObjectDestroyedHook(m_nDestroyedHook);
    EmptyOctree();
}

int32_t SCENE::AddObject(CWArray<GAME_OBJECT*>& list, GAME_OBJECT* obj) {
    // Picking runs before the first scene pass updates the object: it must see it where it is.
    if (obj) obj->CalcWorldMatrices();
    return list.Add(obj);
}

int32_t SCENE::InsertObjectByDepth(CWArray<GAME_OBJECT*>& list, GAME_OBJECT* obj) {
    if (obj) obj->CalcWorldMatrices();
    const float z = DepthOf(obj);
    const int32_t n = list.GetCount();
    int32_t at = n;
    for (int32_t i = 0; i < n; ++i) {
        // Strictly greater puts a new object behind those of equal depth: adding z 5 to 1, 5, 9
        // stops at the 9 and gives index 2.
        if (DepthOf(list.m_pItems[i]) > z) {
            at = i;
            break;
        }
    }
    list.Resize(n + 1);
    std::memmove(list.m_pItems + at + 1, list.m_pItems + at,
                 sizeof(GAME_OBJECT*) * static_cast<size_t>(n - at));
    list.m_pItems[at] = obj;
    return at;
}

GAME_OBJECT* SCENE::FindInChain(LINK* link, const char* name) {
    if (!name) return nullptr;
    for (LINK* k = link; k; k = k->lptr) {
        if (k->GetObjectClass() != OBJCLASS_GAME_OBJECT) continue;
        auto* obj = static_cast<GAME_OBJECT*>(k);
        if (std::strcmp(obj->GetName(), name) == 0) return obj;
    }
    return nullptr;
}

GAME_OBJECT* SCENE::FindObjectByName(const char* name) const {
    if (!name) return nullptr;
    // The list order decides between equal names: static before dynamic before interface.
    for (const CWArray<GAME_OBJECT*>* list : {&m_StaticObjects, &m_DynamicObjects, &m_InterfaceObjects}) {
        for (int32_t i = 0; i < list->GetCount(); ++i)
            if (GAME_OBJECT* hit = FindInChain(list->m_pItems[i], name)) return hit;
    }
    return nullptr;
}

void SCENE::ForgetLink(const LINK* p) {
    EraseFirst(m_InterfaceObjects, p);
    EraseFirst(m_DynamicObjects, p);
    const bool bStatic = EraseFirst(m_StaticObjects, p);
    // Entries are blanked, not closed up, so the indices of the others stay valid; code reading
    // the array must expect null.
    for (int32_t i = 0; i < m_nVisibleCount; ++i)
        if (static_cast<const LINK*>(m_VisibleObjects[i]) == p) m_VisibleObjects[i] = nullptr;
    if (static_cast<const LINK*>(m_pPicked) == p) m_pPicked = nullptr;
    if (static_cast<const LINK*>(m_pCursor) == p) m_pCursor = nullptr;
    // The octree holds static objects only; p may be half destroyed, so only its address is used.
    const bool bInOctree = m_Octree.ForgetObject(p);
    // After RemoveObject the hook can call this again for the same object; nothing is found then
    // and no second rebuild happens.
    if (!bStatic && !bInOctree) return;
    // A rebuild now would change the octree under a running walk or delivery, so it is only marked
    // as due.
    if (m_bWalkingOctree || m_bDelivering)
        m_bOctreeStale = true;
    else if (bStatic)
        BuildOctree(false);
}

void SCENE::RemoveObject(GAME_OBJECT* obj) {
    if (!obj || obj->IsRetired()) return;
    // Out of the scene first; Delete then detaches it and frees it (later, while script code runs).
    ForgetLink(obj);
    obj->Delete();
}

SCENE& scene() {
    return *SCENE::Current();
}
