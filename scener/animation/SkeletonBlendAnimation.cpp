/*
 * Plays several cached animations on one skeleton at once. AddState loads a file through the host
 * and appends a state, Animate moves the phases on when the object runs itself, and Blend then
 * scales the weights to sum 1 and writes the bones in list order. Track 0 moves the character by
 * the change of its translation since the last blend, so each state remembers its previous root
 * position. Every state also carries the cache generation of its index, which GetAnimation and the
 * destructor compare with the host's before using it.
 */
#include "SkeletonBlendAnimation.h"

#include "AnimMath.h"
#include "AnimationHost.h"
#include "BoneObject.h"
#include "Log.h"
#include "MessageBox.h"
#include "Scene.h"

#include <cmath>

namespace {

const scProxyClass kBlendClass = {"CWSkeletonBlendAnimation", scProxyTraits<ANILINK>::Class(),
                                  &scProxyUpcast<CWSkeletonBlendAnimation, ANILINK>};

// Normalised weights may leave 0 .. 1 by rounding alone.
constexpr float kWeightSlack = 1e-5f;

} // namespace

const scProxyClass* scProxyTraits<CWSkeletonBlendAnimation>::Class() {
    return &kBlendClass;
}

void CWAnimState::Reset() {
    m_fAnimWeight = 0;
    m_fPhase = 0;
    m_bActive = true;
    m_vRootPrev = vec3_t();
    m_vHeading = vec3_t();
}

// Rounding within the slack stays silent: 1.000005 passes, while 1.001 is reported.
void CWBlendDiagnostics::Report(float weight) {
    int which = -1;
    if (weight < -kWeightSlack) which = 0;
    if (weight > 1 + kWeightSlack) which = 1;
    if (which < 0) return;
    const char* text = which == 0 ? "ani.m_fAnimWeight < 0" : "ani.m_fAnimWeight > 1";
    if (bShown[which]) {
        WriteLog(text);
        return;
    }
    bShown[which] = true;
    ShowMessageBox("ERROR", text, MessageBoxIcon::Error);
}

CWSkeletonBlendAnimation::CWSkeletonBlendAnimation(CWBoneObject* pOwner, CWAnimationHost& host,
                                                   CWBlendDiagnostics& diagnostics)
    : ANILINK(pOwner, NoProxy{}), m_Host(host), m_Diagnostics(diagnostics) {
    MakeProxy(this);
}

CWSkeletonBlendAnimation::CWSkeletonBlendAnimation(CWBoneObject* pOwner, CWAnimationHost& host,
                                                   CWBlendDiagnostics& diagnostics, NoProxy)
    : ANILINK(pOwner, NoProxy{}), m_Host(host), m_Diagnostics(diagnostics) {}

CWSkeletonBlendAnimation::~CWSkeletonBlendAnimation() {
    Retire();
    // An index from an older generation is skipped, because after the cache was emptied the same
    // number may stand for another record, whose reference must not be dropped.
    for (const CWAnimState& s : m_States)
        if (s.m_nAnim >= 0 && s.m_nGeneration == m_Host.Generation()) m_Host.Release(s.m_nAnim);
}

int32_t CWSkeletonBlendAnimation::AddState(const char* fileName, float weight, float phase) {
    const int anim = m_Host.LoadElement(fileName, 0);
    if (anim < 0) {
        WriteLog("ERROR: CWSkeletonBlendAnimation::anim_host.LoadElement(file) failed!");
        return -1;
    }
    CWAnimState s;
    s.m_nAnim = anim;
    s.m_nIndex = int32_t(m_States.size());
    s.m_fAnimWeight = weight;
    s.m_fPhase = phase;
    // Read after the load, so that it matches the cache that handed out the index.
    s.m_nGeneration = m_Host.Generation();
    m_States.push_back(s);
    return s.m_nIndex;
}

CWAnimation* CWSkeletonBlendAnimation::GetAnimation(const CWAnimState& state) const {
    if (state.m_nGeneration != m_Host.Generation()) return nullptr;
    CWAnimation* a = m_Host.GetAt(state.m_nAnim);
    // A record without frames counts as missing, which keeps nFrames - 1 in Blend from going
    // negative.
    return a && a->data.nFrames > 0 ? a : nullptr;
}

// With a count of 3, weights 3, -1, 1 become 3, 0, 1 and then 0.75, 0, 0.25. States past count
// keep their weights untouched, and a count outside the list is clamped to it.
void CWSkeletonBlendAnimation::NormalizeWeights(int32_t count) {
    const size_t n = std::min(size_t(count < 0 ? 0 : count), m_States.size());
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        float& w = m_States[i].m_fAnimWeight;
        if (w < 0) w = 0;
        sum += w;
    }
    // With nothing but zero weights there is no sum to divide by.
    if (sum == 0) return;
    const float k = 1 / sum;
    for (size_t i = 0; i < n; ++i)
        m_States[i].m_fAnimWeight *= k;
}

void CWSkeletonBlendAnimation::Animate(int32_t time) {
    if (!m_pOwner) {
        ANILINK::Animate(time);
        return;
    }
    // m_bDriven starts as 1, so the phases move here only after it is cleared and the object is
    // enabled; otherwise whoever drives them sets them. The blend below runs in either case.
    if (m_bEnabled && !m_bDriven) {
        for (CWAnimState& s : m_States) {
            const CWAnimation* a = GetAnimation(s);
            const float d = a ? a->data.Duration() : 0;
            if (d <= 0) continue;
            // Milliseconds over seconds: a 20 ms step of a 2 s animation adds 0.01.
            s.m_fPhase += float(g_nFrameStep) * 0.001f / d;
            // The overshoot is dropped so that the phase is exactly 0, the value by which Blend
            // recognises a restart.
            if (s.m_fPhase > 1) s.m_fPhase = 0;
        }
    }
    Blend(false);
}

void CWSkeletonBlendAnimation::AnimateRoot(int32_t) {
    if (m_pOwner) Blend(true);
}

void CWSkeletonBlendAnimation::Blend(bool rootOnly) {
    NormalizeWeights();
    for (size_t i = 0; i < m_States.size(); ++i) {
        CWAnimState& s = m_States[i];
        const float w = s.m_fAnimWeight;
        // The root-only pass ignores weights under 0.001, and the negated comparison also rejects
        // a NaN.
        if (!s.m_bActive || (rootOnly ? !(w >= 0.001f) : w == 0)) continue;
        const CWAnimation* a = GetAnimation(s);
        if (!a) continue;
        const CWJxaData& data = a->data;
        // Phase 0 to 1 spans the first to the last frame: 0.5 of 31 frames is frame 15.
        const CWJxaKeys keys = JxaKeys(data, s.m_fPhase * float(data.nFrames - 1));
        const CWMatrix3 M = MatrixFromEulerDeg(s.m_vHeading);
        const size_t nTracks = rootOnly ? std::min<size_t>(1, data.tracks.size()) : data.tracks.size();
        for (size_t t = 0; t < nTracks; ++t) {
            const CWJxaTrack& track = data.tracks[t];
            CWBone* bone = m_pOwner->GetBone(track.nBone);
            if (!bone) continue;
            // Translation is taken from the first two tracks alone; the others only rotate their
            // bones. Track 1 is set without weighting, so the last blended state that has it
            // decides the position.
            if (t <= 1) {
                const vec3_t r = JxaTranslation(data, track, keys);
                m_Diagnostics.Report(w);
                if (t == 0) {
                    const vec3_t d = MatrixTransform(M, r - s.m_vRootPrev);
                    // At phase 0 the root has just jumped back to the start of the animation, and
                    // adding that jump would throw the character back. Otherwise a root step of 2
                    // units at weight 0.5 moves it by 1.
                    if (s.m_fPhase != 0) bone->position += vec3_t(w * d.x, w * d.y, w * d.z);
                    // Stored at phase 0 too, so the next step is measured from the restarted root.
                    s.m_vRootPrev = r;
                } else {
                    bone->position = r;
                }
            }
            quat_t q = JxaRotation(data, track, keys);
            // The same heading matrix turned the root step above, so the character's facing and
            // its movement stay in agreement.
            if (t == 0) q = QuatFromMatrix(MatrixMultiply3(M, QuatToRowMajorMatrix(q)));
            QuatNormalize(q);
            if (i == 0) {
                bone->rotation = q;
            } else {
                QuatBlend(bone->rotation, w, q);
                QuatNormalize(bone->rotation);
            }
        }
    }
    // Applied on each call, root-only ones included, so the height shifts by the difference once
    // per call and not once per change.
    if (CWBone* root = m_pOwner->GetBone(0)) root->position.z += m_fHeightTarget - m_fHeightBase;
}
