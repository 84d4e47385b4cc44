/*
 * Fills the controller factory with four makers and empties both caches at the end. A maker
 * allocates the controller, lets it read its element where it has settings, and hands the raw
 * pointer to the caller.
 */
#include "AnimationSystem.h"

#include "ManualControl.h"
#include "SkeletonAnimation.h"
#include "SkeletonAutoAnimation.h"
#include "SplineAnimation.h"

CWAnimationSystem::CWAnimationSystem(const CWInputCells& input) : m_Input(input) {
    // The maker reaches the host through the captured this, so it must not be called once the
    // system is gone.
    m_Factory.Register("splineanimation", [this](const CWXmlNode* e, CWBoneObject* owner) -> ANILINK* {
        auto* p = new CWSplineAnimation(owner, m_SplineHost);
        p->ReadXML(e);
        return p;
    });
    m_Factory.Register("manual_control", [this](const CWXmlNode*, CWBoneObject* owner) -> ANILINK* {
        return new CWManualControl(owner, m_Input);
    });
    m_Factory.Register("skeleton_animation", [](const CWXmlNode* e, CWBoneObject* owner) -> ANILINK* {
        auto* p = new CWSkeletonAnimation(owner);
        p->ReadXML(e);
        return p;
    });
    m_Factory.Register("anim_blender", [this](const CWXmlNode* e, CWBoneObject* owner) -> ANILINK* {
        auto* p = new CWSkeletonAutoAnimation(owner, m_AnimHost, m_BlendDiagnostics);
        p->ReadXML(e);
        return p;
    });
}

CWAnimationSystem::~CWAnimationSystem() {
    m_AnimHost.RemoveAll();
    m_SplineHost.RemoveAll();
}
