#include "CameraObjects.h"
#include "Clock.h"
#include "GameObject.h"
#include "MatrixStack.h"
#include "ObjectEvents.h"
#include "Scene.h"

#include <cmath>

namespace {

// The wall-clock time of the previous pass; absent at start and after RestartClock.
bool g_bHaveLastWallTime = false;
uint32_t g_dwLastWallTime = 0;

int32_t ClockStep(uint32_t elapsed, float speed) {
    const double f = static_cast<double>(elapsed) * static_cast<double>(speed);
    // A long stall at a high speed must not overflow the conversion.
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
}

} // namespace

void SCENE::RestartClock() {
    g_bHaveLastWallTime = false;
}

void SCENE::AdvanceClock() {
    const uint32_t now = timeGetTime();
    // Unsigned difference: right across the counter's wrap.
    const int32_t step = g_bHaveLastWallTime ? ClockStep(now - g_dwLastWallTime, g_fGameSpeed) : 0;
    g_nFrameStep = step;
    g_dwLastWallTime = now;
    g_bHaveLastWallTime = true;
    g_dwFrameWallTime = now;
    // The scene time wraps as 32-bit unsigned arithmetic does, never as a signed overflow.
    g_nSceneTime = static_cast<int32_t>(static_cast<uint32_t>(g_nSceneTime) + static_cast<uint32_t>(step));
}

void GameSpeed(float speed) {
    g_fGameSpeed = speed;
}

void SCENE::CalcFrustum() {
    const CWMatrixStack& stack = MatrixStack();
    m_Planes.Calc(stack.Top(CWMatrixStack::PROJECTION), stack.Top(CWMatrixStack::MODELVIEW));
}

int32_t SCENE::IsObjectVisible(const GAME_OBJECT* obj) const {
    const CWBone* b = obj ? obj->GetBone(0) : nullptr;
    if (!b) return FRUSTUM_OUTSIDE;
    const vec3_t c = TransformPoint(b->center, b->m_mWorld);
    const int32_t s = m_Planes.SphereInFrustum(c, b->radius);
    if (s != FRUSTUM_PARTLY) return s;
    const vec3_t& e = b->m_vBBoxExtent;
    return m_Planes.BoxInFrustum(c, e.x, e.y, e.z);
}

void SCENE::EmptyOctree() {
    m_Octree.Clear();
    m_bOctreeStale = false;
}

void SCENE::BuildOctree(bool update) {
    EmptyOctree();
    for (int32_t i = 0; i < m_StaticObjects.GetCount(); ++i) {
        GAME_OBJECT* obj = m_StaticObjects.m_pItems[i];
        if (update) obj->Update(g_nSceneTime);
        m_Octree.AddObject(obj);
    }
    m_Octree.Build(kOctreeDepth);
}

void SCENE::RenderOctreeNode(CWOctreeNode& node, bool inside) {
    WalkOctreeNode(node, inside ? 0u : 0x3Fu);
}

void SCENE::WalkOctreeNode(CWOctreeNode& node, uint32_t planes) {
    if (planes) {
        // The node's edge serves as the half size: the tested box is twice the node's cube.
        if (m_Planes.BoxInFrustumMasked(node.m_vCenter, node.m_fSize, node.m_fSize, node.m_fSize, planes) ==
            FRUSTUM_OUTSIDE)
            return;
    }
    const int32_t time = g_nSceneTime;
    if (planes == 0) {
        // Wholly inside: the subtree's objects lie together in walk order.
        for (int32_t i = 0; i < node.m_nSubtreeCount; ++i) {
            GAME_OBJECT* obj = node.m_ppSubtree[i];
            if (!obj || !obj->GetBone(0)) continue;
            obj->Update(time);
            if (m_nSkipFrames == 0 && node.m_ppSubtree[i]) obj->Render(time);
        }
        return;
    }
    for (int32_t i = 0; i < node.m_nCount; ++i) {
        GAME_OBJECT* obj = node.m_ppFirst[i];
        if (!obj || !obj->GetBone(0)) continue; // blank: died during this walk
        if (IsObjectVisible(obj)) {
            obj->Update(time);
            if (m_nSkipFrames == 0 && node.m_ppFirst[i]) obj->Render(time);
        }
    }
    if (!node.m_bHasChildren) return;
    for (auto& child : node.m_pChildren)
        if (child) WalkOctreeNode(*child, planes);
}

void SCENE::RenderShadows() {
    camera().DrawShadowPass();
}

void SCENE::RenderInterface() {
    CWMatrixStack& stack = MatrixStack();
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    stack.Push();
    stack.LoadIdentity();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.Push();
    stack.LoadIdentity();
    stack.Ortho(0, 1024, 768, 0, -10000, 20000);
    camera().BeginInterfaceState();
    stack.MatrixMode(CWMatrixStack::MODELVIEW);

    const int32_t time = g_nSceneTime;
    // Largest depth first, so smaller z ends on top. An update may remove entries.
    for (int32_t i = m_InterfaceObjects.GetCount() - 1; i >= 0; --i) {
        if (i >= m_InterfaceObjects.GetCount()) i = m_InterfaceObjects.GetCount() - 1;
        if (i < 0) break;
        GAME_OBJECT* obj = m_InterfaceObjects.m_pItems[i];
        const CWBone* b = obj->GetBone(0);
        if (!b) continue;
        const vec3_t &p = b->position, &c = b->center, &h = b->bbox;
        if (p.x + c.x + h.x < 0 || p.x + c.x - h.x > 1024 || p.y + c.y + h.y < 0 || p.y + c.y - h.y > 768)
            continue; // wholly off the screen: neither updated nor drawn
        obj->Update(time);
        if (i < m_InterfaceObjects.GetCount() && m_InterfaceObjects.m_pItems[i] == obj) obj->Render(time);
    }

    camera().EndInterfaceState();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.Pop();
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    stack.Pop();
}

void SCENE::RunFrame() {
    CAMERA& cam = camera();
    m_pPass->PollInput();
    m_pPass->UpdateStreams();
    AdvanceClock();
    CalcFrustum();
    cam.ClearTransparent();
    cam.ClearLights();
    DispatchMessages();

    const int32_t time = g_nSceneTime;
    m_nVisibleCount = 0;
    m_bWalkingOctree = true;
    RenderOctreeNode(m_Octree.m_Root, false);
    m_bWalkingOctree = false;
    if (m_bOctreeStale) BuildOctree(false);
    cam.SetLighting(true);

    for (int32_t i = 0; i < m_DynamicObjects.GetCount();) {
        GAME_OBJECT* obj = m_DynamicObjects.m_pItems[i];
        if (!obj->GetBone(0)) {
            ++i;
            continue;
        }
        obj->Update(time);
        // The update may have removed it (the entries behind it moved up).
        if (i >= m_DynamicObjects.GetCount() || m_DynamicObjects.m_pItems[i] != obj) continue;
        ++i;
        // Beyond the fixed array's room the rest of the frame's visible objects are not drawn.
        if (IsObjectVisible(obj) && m_nVisibleCount < kMaxVisible) m_VisibleObjects[m_nVisibleCount++] = obj;
    }

    if (m_nSkipFrames == 0) {
        if (cam.m_bFogEnabled) cam.FogOn();
        CWMatrixStack& stack = MatrixStack();
        for (int32_t i = 0; i < m_nVisibleCount; ++i) {
            GAME_OBJECT* obj = m_VisibleObjects[i];
            if (!obj) continue;
            stack.Push();
            CameraEnableLights(cam, obj);
            obj->Render(time);
            stack.Pop();
        }
        if (cam.m_bFogOn) cam.FogOff();
        cam.SetColor(1, 1, 1, 0);
        cam.SetLighting(false);
        if (m_pPass->EnableShadows()) RenderShadows();
        cam.SetColor(1, 1, 1, 0);
        stack.LoadIdentity();
        cam.EndBlending();
        cam.DrawTransparent();
        if (m_bDrawInterface) RenderInterface();
    }
    if (m_nSkipFrames > 0) --m_nSkipFrames;
    FreeDeferredLinks();
}
