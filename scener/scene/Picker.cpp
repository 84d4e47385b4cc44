#include "Picker.h"

#include "Camera.h"
#include "CollisionTriangle.h"
#include "DirectInput.h"
#include "Frustum.h"
#include "GameObject.h"
#include "Log.h"
#include "MatrixStack.h"
#include "Message.h"
#include "Occluder.h"
#include "Scene.h"

#include <bit>
#include <cstring>

namespace {

float Dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Distance along the ray (o, v) to the plane (n, d); -1 when the ray runs parallel to it.
float RayToPlane(const vec3_t& o, const vec3_t& v, const float plane[4]) {
    const vec3_t n(plane[0], plane[1], plane[2]);
    const float nv = Dot(n, v);
    if (nv == 0) return -1;
    return -(Dot(n, o) + plane[3]) / nv;
}

// The transposed 3 x 3 part of m applied to v.
vec3_t RotateToLocal(const CWMatrix& m, const vec3_t& v) {
    const float* M = m.m;
    return vec3_t(v.x * M[0] + v.y * M[1] + v.z * M[2], v.x * M[4] + v.y * M[5] + v.z * M[6],
                  v.x * M[8] + v.y * M[9] + v.z * M[10]);
}

message EmptyMessage(int32_t id) {
    message m;
    std::memset(&m, 0, sizeof m);
    m.message_id = id;
    return m;
}

// A message to an object, with the picked point as three floats where given.
void PostTo(SCENE& s, const GAME_OBJECT* target, int32_t id, const vec3_t* point = nullptr) {
    // Without a proxy the scene would look the target up by its (empty) name instead.
    if (!target || !target->GetProxy()) return;
    message m = EmptyMessage(id);
    m.p_target = target->GetProxy();
    if (point) {
        m.lparam = std::bit_cast<int32_t>(point->x);
        m.rparam = std::bit_cast<int32_t>(point->y);
        m.i[0] = std::bit_cast<int32_t>(point->z);
    }
    s.PostMessage(m);
}

void PostToName(SCENE& s, const char* name, int32_t id, int32_t lparam) {
    message m = EmptyMessage(id);
    std::strncpy(m.targetname, name, sizeof m.targetname - 1);
    m.lparam = lparam;
    s.PostMessage(m);
}

} // namespace

CWPicker& picker() {
    return *CWPicker::Current();
}

void CWPicker::ProcessMouse() {
    CalcPickRay(m_nMouseX, m_nMouseY);
    SCENE& s = Scene();
    // While the cursor is off even the button history stands still, so a button held meanwhile
    // gives its edge once the cursor is back.
    if (s.m_nCursorType == CUR_DISABLE) return;
    PickObject(true);

    const CWInputCells& cells = GetInputCells();
    const int32_t l = *cells.pLButton;
    const int32_t r = *cells.pRButton;
    if (m_nLastLButton == 0 && l != 0)
        SendButtonMessage(EM_LBUTTONDOWN);
    else if (m_nLastLButton != 0 && l == 0)
        SendButtonMessage(EM_LBUTTONUP);
    if (m_nLastRButton == 0 && r == 1) OnKey(2);
    m_nLastLButton = static_cast<uint8_t>(l);
    m_nLastRButton = static_cast<uint8_t>(r);
}

void CWPicker::OnKey(int32_t code) {
    SCENE& s = Scene();
    if (code == 27) {
        PostToName(s, "mainmenu", EM_NOTIFY, 0);
        return;
    }
    if (code != 2) return;
    if (m_pTypeprCell && *m_pTypeprCell != 0) {
        // The right button first drops the item held on the cursor.
        *m_pTypeprCell = 0;
        PostToName(s, "cursor", EM_NOTIFY, 100);
        s.m_pPicked = nullptr;
        return;
    }
    if (s.m_nCursorType == CUR_DISABLE) return;
    // Otherwise it clicks the top-right corner, where the interface keeps its menu button.
    const int32_t saveX = m_nMouseX, saveY = m_nMouseY;
    const int32_t w = m_rcClient.right - m_rcClient.left;
    const int32_t h = m_rcClient.bottom - m_rcClient.top;
    m_nMouseX = static_cast<int32_t>(w * 0.99609375);
    m_nMouseY = static_cast<int32_t>(h * 0.989583);
    CalcPickRay(m_nMouseX, m_nMouseY);
    PickObject(false);
    SendButtonMessage(EM_LBUTTONDOWN);
    m_nMouseX = saveX;
    m_nMouseY = saveY;
    CalcPickRay(m_nMouseX, m_nMouseY);
    PickObject(false);
}

vec3_t CWPicker::InterfacePoint(int32_t x, int32_t y) const {
    const float w = static_cast<float>(m_rcClient.right - m_rcClient.left);
    const float h = static_cast<float>(m_rcClient.bottom - m_rcClient.top);
    // No window yet: the corner.
    const float X = w != 0 ? static_cast<float>(x - m_rcClient.left) * 1024.0f / w : 0.0f;
    const float Y = h != 0 ? static_cast<float>(m_rcClient.bottom - y) * 768.0f / h : 0.0f;
    return vec3_t(X, Y, 0);
}

vec3_t CWPicker::RayDirection() const {
    vec3_t v = m_vRayPoint - m_vRayOrigin;
    v.Normalize();
    return v;
}

void CWPicker::CalcPickRay(int32_t x, int32_t y) {
    Scene().SetCursorPosition(InterfacePoint(x, y));
    CalcFrustumPlanes();

    const float w = static_cast<float>(m_rcClient.right - m_rcClient.left);
    const float h = static_cast<float>(m_rcClient.bottom - m_rcClient.top);
    // y counts from the bottom, so ny is +1 at the top edge.
    const float nx = w != 0 ? 2.0f * (static_cast<float>(x - m_rcClient.left) - w / 2.0f) / w : 0.0f;
    const float ny = h != 0 ? 2.0f * (static_cast<float>(y - m_rcClient.top) - h / 2.0f) / h : 0.0f;

    const float* nearPlane = m_Planes[5];
    const float d = nearPlane[3];
    const vec3_t centre(-d * nearPlane[0], -d * nearPlane[1], -d * nearPlane[2]);
    const float W = 2.0f * RayToPlane(centre, vec3_t(1, 0, 0), m_Planes[0]);
    const float H = 2.0f * RayToPlane(centre, vec3_t(0, 1, 0), m_Planes[2]);
    // Twice the cursor's point on the near plane: the same line through the eye.
    vec3_t p(nx * W, ny * H, 2.0f * d);

    const CWSceneCamera& cam = camera().m_DrawCamera;
    if (cam.m_fScale != 0 && cam.m_fScale != 1.0f) {
        p.x /= cam.m_fScale;
        p.y /= cam.m_fScale;
        p.z /= cam.m_fScale;
    }
    m_vRayPoint = cam.m_Matrix.ToLocal(p);
    m_vRayOrigin = cam.m_Matrix.ToLocal(vec3_t(0, 0, 0));
}

void CWPicker::CalcFrustumPlanes() {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CWFrustum f;
    f.Calc(MatrixStack().Top(CWMatrixStack::PROJECTION), kIdentity);
    std::memcpy(m_Planes, f.m_Planes, sizeof m_Planes);
}

bool CWPicker::RayHitsBoneBox(const vec3_t& c, const vec3_t& e, const CWMatrix& m, float& distance) const {
    const vec3_t dir = RayDirection();
    if (RaySphereDistance(m_vRayOrigin, dir, TransformPoint(c, m), e.Len()) == -1) return false;

    // Corner (sx, sy, sz) of the box in world space, each s being -1 or +1.
    auto corner = [&](float sx, float sy, float sz) {
        return TransformPoint(vec3_t(c.x + sx * e.x, c.y + sy * e.y, c.z + sz * e.z), m);
    };
    // Per face: the axis and the side, in the fixed test order +y, -x, +z, -z, +x, -y.
    static const int kFaces[6][2] = {{1, 1}, {0, -1}, {2, 1}, {2, -1}, {0, 1}, {1, -1}};
    for (const auto& face : kFaces) {
        const int axis = face[0];
        const float side = static_cast<float>(face[1]);
        // The four corners of the face, going round it.
        static const float kRound[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        vec3_t q[4];
        for (int k = 0; k < 4; ++k) {
            float s[3];
            s[axis] = side;
            s[(axis + 1) % 3] = kRound[k][0];
            s[(axis + 2) % 3] = kRound[k][1];
            q[k] = corner(s[0], s[1], s[2]);
        }
        CWCollisionTriangle t0, t1;
        t0.SetPoints(q[0], q[1], q[2]);
        t1.SetPoints(q[0], q[2], q[3]);
        float t;
        if (t0.RayHit(m_vRayOrigin, dir, t) || t1.RayHit(m_vRayOrigin, dir, t)) {
            distance = t;
            return true;
        }
    }
    return false;
}

bool CWPicker::RayHitsOccluder(const GAME_OBJECT* obj, float& distance) const {
    const CWOccluder* occluder = nullptr;
    for (const LINK* k = obj->lptr; k && !occluder; k = k->lptr)
        if (k->GetObjectClass() == OBJCLASS_OCCLUDER) occluder = dynamic_cast<const CWOccluder*>(k);
    if (!occluder) return true;
    const CWBone* b = obj->GetBone(0);
    if (!b) return true;
    const vec3_t origin = b->m_mWorld.ToLocal(m_vRayOrigin);
    const vec3_t dir = RotateToLocal(b->m_mWorld, RayDirection());
    return occluder->HitRay(origin, dir, distance);
}

void CWPicker::PickObject(bool post) {
    SCENE& s = Scene();
    GAME_OBJECT* const pPrevious = s.m_pPicked;
    s.m_pPicked = nullptr;
    float best = kNoHitDistance;

    for (const CWArray<GAME_OBJECT*>* list : {&s.m_StaticObjects, &s.m_DynamicObjects}) {
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            GAME_OBJECT* obj = list->m_pItems[i];
            if (!obj || !obj->m_bSelectable) continue;
            const CWBone* b = obj->GetBone(0);
            if (!b) continue;
            float d = 0;
            // Strictly nearer only: on a tie the earlier object stays.
            if (!RayHitsBoneBox(b->center, b->bbox, b->m_mWorld, d) || !(d < best)) continue;
            if (!RayHitsOccluder(obj, d) || !(d < best)) continue;
            best = d;
            s.m_pPicked = obj;
        }
    }
    const vec3_t dir = RayDirection();
    vec3_t hit(m_vRayOrigin.x + dir.x * best, m_vRayOrigin.y + dir.y * best, m_vRayOrigin.z + dir.z * best);

    // Interface objects under the cursor win over any 3D hit; the smallest depth wins among them.
    float bestDepth = kInterfaceDepth;
    const vec3_t cursor = InterfacePoint(m_nMouseX, m_nMouseY);
    for (int32_t i = 0; i < s.m_InterfaceObjects.GetCount(); ++i) {
        GAME_OBJECT* obj = s.m_InterfaceObjects.m_pItems[i];
        if (!obj || !obj->m_bSelectable) continue;
        const CWBone* b = obj->GetBone(0);
        if (!b) continue;
        // Where the object stands now: the interface pass does not update objects off the screen,
        // so their last matrices may show them where they were drawn before.
        obj->CalcWorldMatrices();
        // The box is not rotated.
        const vec3_t c = TransformPoint(b->center, b->m_mWorld);
        if (!(c.x - b->bbox.x <= cursor.x && cursor.x <= c.x + b->bbox.x && c.y - b->bbox.y <= cursor.y &&
              cursor.y <= c.y + b->bbox.y))
            continue;
        const float depth = b->position.z + b->center.z;
        if (!(depth < bestDepth)) continue;
        bestDepth = depth;
        s.m_pPicked = obj;
        hit.x = cursor.x;
        hit.y = cursor.y;
    }
    m_vHitPoint = hit;
    if (!post) return;

    GAME_OBJECT* const pPicked = s.m_pPicked;
    PostTo(s, pPicked, EM_MOUSEOVER, &hit);
    if (pPicked != pPrevious) {
        PostTo(s, pPrevious, EM_KILLFOCUS, &hit);
        PostTo(s, pPicked, EM_SETFOCUS, &hit);
    }
}

void CWPicker::SendButtonMessage(int32_t id) {
    SCENE& s = Scene();
    if (s.m_nCursorType == CUR_DISABLE) return;
    const uint32_t now = g_dwFrameWallTime;
    if (m_bClickSeen && now - m_nLastClickTime <= kClickGuard) {
        WriteLog("Double click");
        return;
    }
    // A press over empty space restarts the guard too.
    m_bClickSeen = true;
    m_nLastClickTime = now;
    PostTo(s, s.m_pPicked, id);
}
