#include "GameObject.h"
#include "MaterialHost.h"
#include "MeshCache.h"
#include "Scene.h"
#include "ShadowMesh.h"
#include "FontCache.h"
#include "TextureHost.h"

#include <cstring>

namespace {

bool IsListed(const CWArray<GAME_OBJECT*>& list, const GAME_OBJECT* obj) {
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.m_pItems[i] == obj) return true;
    return false;
}

message DestroyMessage() {
    message m;
    std::memset(&m, 0, sizeof m);
    m.message_id = EM_DESTROY;
    return m;
}

} // namespace

void SCENE::Add(GAME_OBJECT* p_obj, int32_t objclass) {
    if (!p_obj) return;
    // A second list entry, or a list entry for an attached object, would delete it twice.
    if (p_obj->IsRetired() || p_obj->uptr || p_obj->IsInChain() || IsListed(m_StaticObjects, p_obj) ||
        IsListed(m_DynamicObjects, p_obj) || IsListed(m_InterfaceObjects, p_obj)) {
        WriteLog("SCENE.Add: refused an object that is already in the scene or attached");
        return;
    }
    if (objclass == 1)
        AddObject(m_DynamicObjects, p_obj);
    else if (objclass == 2)
        InsertObjectByDepth(m_InterfaceObjects, p_obj);
    else
        AddObject(m_StaticObjects, p_obj);
}

void SCENE::DeleteObject(LINK* p_link) {
    // A link that already died has no proxy; it must not fall back to the lookup by name.
    if (p_link && !p_link->GetProxy()) return;
    message m = DestroyMessage();
    m.p_target = p_link ? p_link->GetProxy() : 0;
    PostMessage(m);
}

void SCENE::Delete(int32_t cl_type) {
    message m = DestroyMessage();
    auto postAll = [&](const CWArray<GAME_OBJECT*>& list) {
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            m.p_target = list.m_pItems[i]->GetProxy();
            if (m.p_target) PostMessage(m);
        }
    };
    if (cl_type & 2) {
        postAll(m_StaticObjects);
        // Off the screen at once, though still listed until their EM_DESTROY is delivered.
        if (m_bWalkingOctree) {
            for (int32_t i = 0; i < m_Octree.m_Objects.GetCount(); ++i)
                m_Octree.m_Objects.m_pItems[i] = nullptr;
            m_bOctreeStale = false;
        } else {
            EmptyOctree();
        }
    }
    if (cl_type & 1) postAll(m_DynamicObjects);
    if (cl_type & 4) postAll(m_InterfaceObjects);
    if (cl_type != 255) return;

    // The resource caches go; the objects are only dropped from the scene, not deleted, and no
    // script sees it.
    g_MeshCache.Clear();
    g_ShadowMeshCache.Clear();
    g_MaterialHost.Clear();
    // The fonts hold texture ids: they go with the textures, or a later font would show a texture
    // that took a freed slot.
    g_FontCache().ReleaseAll();
    g_TextureHost.Clear();
    m_pPass->EmptyAnimationCache();
    m_StaticObjects.Resize(0);
    m_DynamicObjects.Resize(0);
    m_InterfaceObjects.Resize(0);
    m_nVisibleCount = 0;
    if (!m_bWalkingOctree) EmptyOctree();
    m_MessageQueue.clear();
    m_MessageQueue.shrink_to_fit();
    m_MessageQueue.reserve(kQueueStep);
    // A delivery under way stops: what is posted from now on waits for the next pass.
    ++m_nQueueGeneration;
    m_pCursor = nullptr;
    // The dropped objects are not deleted, so the picker must not send them its focus change.
    m_pPicked = nullptr;
}

void SCENE::SetCursorType(int32_t type) {
    m_nCursorType = type;
    if (!m_pCursor) return;
    if (type == CUR_DISABLE) {
        if (CWBone* b = m_pCursor->GetBone(0)) {
            b->position.x = -1000000.0f;
            b->position.y = -1000000.0f;
        }
    }
    message m;
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.targetname, "cursor");
    m.message_id = EM_NOTIFY;
    m.lparam = type;
    PostMessage(m);
    WriteLog("Cursor");
    m_pCursor->m_bChanged = 1;
}

void SCENE::SetCursorPosition(vec3_t v) {
    if (m_nCursorType == CUR_DISABLE || !m_pCursor) return;
    CWBone* b = m_pCursor->GetBone(0);
    if (!b) return;
    b->position.x = v.x;
    b->position.y = v.y;
    m_pCursor->m_bChanged = 1;
}
