/*
 * Moves bone 0 of its owner on each call to Animate: turn, walk, fall, then the base class's step.
 * Walking and falling both go through Sweep, which cuts the wanted distance down to the nearest
 * contact. Key turns, walking and falling scale with g_nFrameStep; the mouse turn does not.
 */
#include "ManualControl.h"

#include "Bone.h"
#include "BoneObject.h"
#include "ControllerScene.h"
#include "GameObject.h"
#include "Occluder.h"
#include "Scene.h"

namespace {

const scProxyClass kManualControlClass = {"CWManualControl", scProxyTraits<ANILINK>::Class(),
                                          &scProxyUpcast<CWManualControl, ANILINK>};

constexpr int kDikLeft = 0xCB, kDikRight = 0xCD, kDikUp = 0xC8, kDikDown = 0xD0;
constexpr float kFloorZ = -7;

const CWOccluder* FirstOccluder(const LINK* obj) {
    for (const LINK* l = obj->lptr; l; l = l->lptr)
        if (l->GetObjectClass() == OBJCLASS_OCCLUDER) return static_cast<const CWOccluder*>(l);
    return nullptr;
}

// Dots v with the matrix's rows, which takes a world direction into local axes as long as the
// matrix has no scale. Translation is left out because v is a direction.
vec3_t RotateBack(const CWMatrix& m, const vec3_t& v) {
    const float* M = m.m;
    return vec3_t(M[0] * v.x + M[1] * v.y + M[2] * v.z, M[4] * v.x + M[5] * v.y + M[6] * v.z,
                  M[8] * v.x + M[9] * v.y + M[10] * v.z);
}

} // namespace

const scProxyClass* scProxyTraits<CWManualControl>::Class() {
    return &kManualControlClass;
}

CWManualControl::CWManualControl(CWBoneObject* pOwner, const CWInputCells& input)
    : ANILINK(pOwner, NoProxy{}), m_Input(input) {
    // The base was built with NoProxy, so the proxy is made here, where this already has the
    // derived type.
    MakeProxy(this);
}

CWManualControl::~CWManualControl() {
    Retire();
}

// best must come in holding the limit, normally length. Each nearer contact lowers it and
// overwrites rest and slide, so they belong to the nearest one; without a hit all three stay as
// they were.
bool CWManualControl::Sweep(const vec3_t& p, const vec3_t& dir, float length, float& best, float* rest,
                            vec3_t* slide) {
    bool hit = false;
    const CWArray<GAME_OBJECT*>& objects = ControllerDynamicObjects();
    for (int32_t i = 0; i < objects.GetCount(); ++i) {
        const GAME_OBJECT* obj = objects[i];
        if (!obj || obj->m_nBoneCount <= 0) continue;
        const CWOccluder* occ = FirstOccluder(obj);
        if (!occ) continue;
        const CWMatrix& w = obj->m_pBones[0].m_mWorld;
        vec3_t s;
        float sLen = 0;
        const float d = occ->SweepSphere(w.ToLocal(p), RotateBack(w, dir), length, 0.1f, s, sLen);
        if (d < best) {
            best = d;
            hit = true;
            if (rest) *rest = sLen;
            if (slide) *slide = RotateVector(s, w);
        }
    }
    return hit;
}

void CWManualControl::Animate(int32_t time) {
    CWBone* bone = m_pOwner ? m_pOwner->GetBone(0) : nullptr;
    if (!bone) {
        ANILINK::Animate(time);
        return;
    }
    const float s = float(g_nFrameStep);
    auto held = [&](int dik) { return m_Input.pKeys && (m_Input.pKeys[dik] & 0x80) != 0; };
    const int32_t mouseX = m_Input.pMouseX ? *m_Input.pMouseX : 0;
    const bool rbutton = m_Input.pRButton && *m_Input.pRButton != 0;

    if (held(kDikLeft) || mouseX != 0) {
        vec3_t e = bone->GetRotationEuler();
        if (held(kDikLeft))
            e.z += s * 0.125f;
        else if (rbutton)
            e.z -= float(mouseX / 5);
        bone->SetRotationEuler(e.x, e.y, e.z);
    }
    if (held(kDikRight)) {
        vec3_t e = bone->GetRotationEuler();
        e.z -= s * 0.125f;
        bone->SetRotationEuler(e.x, e.y, e.z);
    }
    float v = 0;
    if (held(kDikUp)) v = s * -0.01f;
    // Set last, so down wins when both keys are held.
    if (held(kDikDown)) v = s * 0.01f;

    vec3_t p = bone->position;
    float length = v < 0 ? -v : v;
    const float* W = bone->m_mWorld.m;
    vec3_t d(W[0] * v, W[1] * v, W[2] * v);
    d.Normalize();
    // Each pass goes as far as the contact, then spends the remaining length along the slide
    // direction. Without a hit rest stays 0 and the loop ends; a pass that neither moves nor
    // shortens the rest stops it too.
    for (int n = 0; length > 0.001f && n < kMaxSlides; ++n) {
        float best = length, rest = 0;
        vec3_t slide;
        Sweep(p, d, length, best, &rest, &slide);
        p += vec3_t(d.x * best, d.y * best, d.z * best);
        if (rest == length && best == 0) break;
        slide.Normalize();
        d = slide;
        length = rest;
    }

    float fall = s * 0.025f;
    // fall is both the length, by value, and best, by reference, so it comes back as the distance
    // to the ground. A step of 40 wants 1.0; an occluder touched after 0.3 leaves 0.3.
    Sweep(p, vec3_t(0, 0, -1), fall, fall, nullptr, nullptr);
    p.z -= fall;
    if (p.z < kFloorZ) p.z = kFloorZ;
    bone->position = p;
    m_pOwner->m_bChanged = 1;
    ANILINK::Animate(time);
}
