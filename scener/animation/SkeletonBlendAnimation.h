#pragma once
#include "AniLink.h"
#include "Bone.h"

#include <vector>

struct CWAnimation;
class CWAnimationHost;

// One animation of a blend.
struct CWAnimState {
    int32_t m_nAnim = -1;  // anim_host record, -1 none
    int32_t m_nIndex = -1; // own index in the state list
    float m_fAnimWeight = 0;
    float m_fPhase = 0; // 0 .. 1 of the animation
    bool m_bActive = true;
    vec3_t m_vRootPrev;
    vec3_t m_vHeading; // Euler degrees turning this animation's root motion and rotation
    // The cache generation m_nAnim belongs to; a cache emptied since makes the index stale.
    uint32_t m_nGeneration = 0;

    // Weight, phase, active, root delta and heading back to their defaults; the indices stay.
    void Reset();
};

// The weight texts show a box the first time each comes in a run, then go to the log.
struct CWBlendDiagnostics {
    bool bShown[2] = {false, false};
    void Report(float weight);
};

// Blends several cached animations on one skeleton with weights and moves the whole character
// by their root motion. The base of the walking character, which drives its phases and weights.
class CWSkeletonBlendAnimation : public ANILINK {
  public:
    CWSkeletonBlendAnimation(CWBoneObject* pOwner, CWAnimationHost& host, CWBlendDiagnostics& diagnostics);
    ~CWSkeletonBlendAnimation() override;

    // The full blend; with the owner gone it only passes the call on. It does not pass the call on
    // otherwise: the class built on it does.
    void Animate(int32_t time) override;
    int32_t GetAnimClass() const override { return 10; }
    // Track 0 only, for the intermediate steps.
    virtual void AnimateRoot(int32_t time);

    // Loads the file through the cache and appends a state for it; its index, -1 when it does not
    // load ("ERROR: CWSkeletonBlendAnimation::anim_host.LoadElement(file) failed!").
    int32_t AddState(const char* fileName, float weight = 0, float phase = 0);
    // Negative weights become 0, then the first count are scaled to sum 1 (all 0 stay 0).
    void NormalizeWeights(int32_t count);
    void NormalizeWeights() { NormalizeWeights(int32_t(m_States.size())); }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // The state's animation, null when none or stale.
    CWAnimation* GetAnimation(const CWAnimState& state) const;

    std::vector<CWAnimState> m_States;
    bool m_bEnabled = false;
    int32_t m_bDriven = 1;
    float m_fHeightTarget = 0;
    float m_fHeightBase = 0;

  protected:
    // For a derived class with a proxy class of its own.
    CWSkeletonBlendAnimation(CWBoneObject* pOwner, CWAnimationHost& host, CWBlendDiagnostics& diagnostics,
                             NoProxy);
    void Blend(bool rootOnly);

    CWAnimationHost& m_Host;
    CWBlendDiagnostics& m_Diagnostics;
};

template <> struct scProxyTraits<CWSkeletonBlendAnimation> { static const scProxyClass* Class(); };
