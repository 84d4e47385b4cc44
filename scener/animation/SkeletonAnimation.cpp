/*
 * Each Animate call adds the global frame step to m_fTime, turns that time into a frame position,
 * writes the pose to the owner's bones and then runs the next controller. Load fills m_Data and
 * m_fDuration, which the other methods read, so the time, the frame time and the duration have to
 * change together. Once the repeat count is used up, Finish notifies and deletes the player.
 */
#include "SkeletonAnimation.h"

#include "BoneObject.h"
#include "ControllerScene.h"
#include "GameObject.h"
#include "Log.h"
#include "Message.h"
#include "ObjectEvents.h"
#include "Scene.h"
#include "XmlDocument.h"

#include <cmath>

namespace {

const scProxyClass kSkelAniClass = {"SKEL_ANI", scProxyTraits<ANILINK>::Class(),
                                    &scProxyUpcast<CWSkeletonAnimation, ANILINK>};

} // namespace

const scProxyClass* scProxyTraits<CWSkeletonAnimation>::Class() {
    return &kSkelAniClass;
}

CWSkeletonAnimation::CWSkeletonAnimation(CWBoneObject* pOwner) : ANILINK(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWSkeletonAnimation::~CWSkeletonAnimation() {
    Retire();
    ForgetNotifyObj();
}

bool CWSkeletonAnimation::Load(const char* name) {
    CWJxaData data;
    switch (ReadJxaFile(name, data)) {
    case EJxaRead::Ok:
        break;
    case EJxaRead::NotFound:
        WriteLog("failed to open animation");
        return false;
    case EJxaRead::BadMagic:
        return false;
    case EJxaRead::Damaged:
        WriteLogF("the animation file %s is damaged", name);
        return false;
    }
    // m_fTime is not reset, so a load during play goes on at the same second; Animate wraps it if
    // the new file is shorter.
    m_Data = std::move(data);
    m_fDuration = m_Data.Duration();
    return true;
}

void CWSkeletonAnimation::ReadXML(const CWXmlNode* element) {
    if (const char* name = element ? element->GetAttributeValue("animation_name") : nullptr) {
        m_strName = name;
        Load(name);
    }
    // A negative count passes neither finish test in Animate, so the file loops.
    m_nRepeat = -1;
}

CWSkeletonAnimation* CWSkeletonAnimation::Create(CWBoneObject* pOwner, const char* name,
                                                 int32_t repeatcount) {
    if (!pOwner) return nullptr;
    auto* p = new CWSkeletonAnimation(pOwner);
    // The load comes before AddController, so a failed player is deleted while it is still outside
    // the chain.
    if (!p->Load(name)) {
        delete p;
        return nullptr;
    }
    p->m_strName = name;
    pOwner->AddController(p);
    p->m_nRepeat = repeatcount;
    return p;
}

void CWSkeletonAnimation::Animate(int32_t time) {
    // A player without frames holds back the controllers after it.
    if (m_Data.nFrames == 0) return;
    if (!m_pOwner) {
        ANILINK::Animate(time);
        return;
    }
    const int32_t step = g_nFrameStep;
    m_fTime += float(step) * 0.001f;
    if (m_fDuration <= 0) {
        // A single pose: a finite count is done with the first step that takes time.
        if (step > 0 && m_nRepeat >= 0) return Finish();
        m_fTime = 0;
    } else if (m_fTime >= m_fDuration) {
        // Whole plays in this step, counted at once so a tiny frame time cannot stall the loop.
        const double wraps = std::floor(double(m_fTime) / double(m_fDuration));
        // With a duration of 0.5 s, a time of 1.2 s and a count of 3, wraps is 2, the count drops
        // to 1 and play goes on at 0.2 s. A count of 0 plays once, like 1. Finish deletes the
        // player, hence the direct return.
        if (m_nRepeat >= 0) {
            const double left = m_nRepeat == 0 ? 1 : m_nRepeat;
            if (wraps >= left) return Finish();
            m_nRepeat -= int32_t(wraps);
        }
        m_fTime = std::fmod(m_fTime, m_fDuration);
    }

    const CWJxaKeys keys = JxaKeys(m_Data, m_fTime / m_Data.fFrameTime);
    for (const CWJxaTrack& track : m_Data.tracks) {
        CWBone* bone = m_pOwner->GetBone(track.nBone);
        if (!bone) continue;
        // The mask bits 1, 2 and 4 tell which axes the track supplies; the other axes keep the
        // bone's own value.
        int mask = 0;
        const vec3_t t = JxaTranslation(m_Data, track, keys, &mask);
        if (mask & 1) bone->position.x = t.x;
        if (mask & 2) bone->position.y = t.y;
        if (mask & 4) bone->position.z = t.z;
        bone->rotation = JxaRotation(m_Data, track, keys);
    }
    m_pOwner->m_bChanged = 1;
    ANILINK::Animate(time);
}

void CWSkeletonAnimation::Finish() {
    const CWBoneObject* target = m_pNotifyObj ? m_pNotifyObj : (m_bNotifyObjGone ? nullptr : m_pOwner);
    PostControllerMessage(target, EM_NOTIFY, int32_t(GetProxy()), 0);
    Delete();
}

void CWSkeletonAnimation::SetFrameRate(float fr) {
    if (!std::isfinite(fr) || fr <= 0) {
        WriteLogF("SKEL_ANI.SetFrameRate: ignored the rate %g", double(fr));
        return;
    }
    // The frame position survives the change: 0.5 s at 10 frames a second is frame 5, and at 20 it
    // becomes 0.25 s, still frame 5.
    const float p = m_Data.fFrameTime > 0 ? m_fTime / m_Data.fFrameTime : 0;
    m_Data.fFrameTime = 1 / fr;
    m_fTime = p * m_Data.fFrameTime;
    m_fDuration = m_Data.Duration();
}

float CWSkeletonAnimation::GetFrameRate() const {
    return m_Data.fFrameTime > 0 ? 1 / m_Data.fFrameTime : 0;
}

float CWSkeletonAnimation::GetCurFrame() const {
    return m_Data.fFrameTime > 0 ? m_fTime / m_Data.fFrameTime : 0;
}

bool CWSkeletonAnimation::GetHalf() const {
    return float(m_Data.nFrames / 2) > GetCurFrame();
}

void CWSkeletonAnimation::SetNotifyObj(GAME_OBJECT* obj) {
    ForgetNotifyObj();
    m_pNotifyObj = obj;
    if (!obj) return;
    // The hook captures this, so it must be removed before the player dies; the destructor does
    // that through ForgetNotifyObj.
    m_nNotifyHook = AddObjectDestroyedHook([this](LINK* p) {
        if (p != static_cast<LINK*>(m_pNotifyObj)) return;
        m_pNotifyObj = nullptr;
        m_bNotifyObjGone = true;
    });
}

void CWSkeletonAnimation::ForgetNotifyObj() {
    if (m_nNotifyHook) RemoveObjectDestroyedHook(m_nNotifyHook);
    m_nNotifyHook = 0;
    m_pNotifyObj = nullptr;
    m_bNotifyObjGone = false;
}
