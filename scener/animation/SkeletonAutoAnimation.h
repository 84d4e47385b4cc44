#pragma once
#include "SkeletonBlendAnimation.h"

#include <vector>

class CWOccluder;
class GAME_OBJECT;
class LINK;

// Scripts mark a position or rotation z as not given with this.
constexpr float UNDEFINE_Z = -100000.0f;

// The walking character's tuning, read from the properties element of anim_blender.
struct CWBlendProperties {
    float half_body_height = 84.0f;
    float k1 = 150.0f;
    float k2 = 0.19634955f;
    float start_mix_len = 0.3333f;
    float end_mix_len = 0.6666f;
    float linear_len = 1.5f;
    float linear_len_k = 1.4f;
    float linear_end_mix = 0.142857f;
    float exp1_coef = 2.0f;
    float exp2_coef = 1.0f;
    float decrease_coef = 0.2f;
    float m_fStopUnit = 1.0f;
    float m_fNearDist = 50.0f;
    float mix_time1 = 0.2f;
    float mix_time2 = 0.6f;
    float min_len = 5.0f;

    // The properties element; missing attributes keep their values.
    void ReadXML(const CWXmlNode* properties);
};

// Radians between the horizontal parts of a and b (a zero part counts as no angle).
float AngleBetween2D(const vec3_t& a, const vec3_t& b);

// A character that walks to a point along waypoints around obstacles, turns on the spot, stands or
// plays one animation once, over eleven cached animations in fixed slots. Each command ends with
// one EM_NOTIFY to the notify object. The heading h is about the up (z) axis: the character faces
// (cos -h, sin -h) and bone 0 carries the Euler rotation (x, y, -h).
class CWSkeletonAutoAnimation : public CWSkeletonBlendAnimation {
  public:
    enum : int32_t {
        IDLE = 0,
        WALK = 1,
        RUN = 2,
        ROT45_LEFT = 3,
        ROT45_RIGHT = 4,
        ROT90_LEFT = 5,
        ROT90_RIGHT = 6,
        ROT135_LEFT = 7,
        ROT135_RIGHT = 8,
        ROT180_LEFT = 9,
        ROT180_RIGHT = 10,
    };
    static constexpr int kSlots = 16;
    static constexpr int kNamedSlots = 11;
    static constexpr float kNoFloor = 100000.0f;

    CWSkeletonAutoAnimation(CWBoneObject* pOwner, CWAnimationHost& host, CWBlendDiagnostics& diagnostics);
    ~CWSkeletonAutoAnimation() override;

    // The character's controller when it heads obj's chain, else null: what the game's host
    // functions command.
    static CWSkeletonAutoAnimation* FirstOf(const LINK* obj);

    void Animate(int32_t time) override;
    // The anim_blender element: the eleven animations, then the properties.
    void ReadXML(const CWXmlNode* element);

    // Script methods (AUTO_ANIMATION).
    void Assign(GAME_OBJECT* obj, vec3_t& pos, vec3_t& rot, int32_t b1 = 1, int32_t b2 = 1, int32_t r = 1);
    void LookAt(vec3_t& pos);
    void ResetTo(vec3_t& pos, vec3_t& rot);
    void PlayAnim(vec3_t& pos, vec3_t& rot, const char* name, bool b1, bool b2);
    void SetNotifyObj(GAME_OBJECT* obj);
    GAME_OBJECT* GetOwner() const;

    // The turn that takes heading h1 to h2: IDLE (none) or a turn state.
    static int32_t GetTurnState(float h1, float h2);
    void SetState(int32_t s);
    // Posts the end notification once per command and puts the game speed back to 1.
    void SendStopNotify();
    void BuildWaypoints(GAME_OBJECT* obj);
    void RouteAroundOccluder(GAME_OBJECT* obj, const CWOccluder& occluder);
    float ProbeFloor(GAME_OBJECT* obj, const CWOccluder& occluder, const vec3_t& start, const vec3_t& dir);

    CWBlendProperties properties;
    std::vector<vec3_t> m_aWaypoints;
    int32_t m_nWaypoint = 0;
    float m_fReachDist = 50.0f;
    float m_fWalkWeightAtStart = 0;
    bool m_bSmoothStart = false;
    bool m_bSmoothStop = true;
    bool m_bNotified = false;
    CWString m_strSlotNames[kSlots];
    CWAnimState m_Slots[kSlots];
    vec3_t m_vStart;
    float m_fTurnHeading = 0;
    vec3_t m_vTarget;
    vec3_t m_vFinalRot;
    vec3_t m_vCurrent;
    vec3_t m_vCharHeading;
    float m_fTotalDist = 0;
    bool m_bFinalTurn = false;
    int32_t m_nState = IDLE, m_nPrevState = IDLE;
    float m_fStride = 0;
    float m_fRunMode = 1;
    int32_t m_nTimeRest = 0;
    bool m_bOneShot = false;
    CWAnimState m_OneShot;
    int32_t m_bFadeIn = 0, m_bFadeOut = 0;
    int32_t m_nSavedCursor = 0;

    // Bounds of the waypoint march, which a target inside a blocked region could make endless.
    static constexpr size_t kMaxWaypoints = 1000;

  private:
    // Each step's outcome: go on, end the frame's steps after the blend, or leave Animate at once.
    enum class EStep { Next, StopSteps, Return };

    void FetchSlots();
    void WriteSlotsBack();
    // phase += 0.01 s / duration, wrapped into [0, 1); nothing for an animation without duration.
    // True when it wrapped.
    bool AdvancePhase(CWAnimState& slot) const;
    float Duration(const CWAnimState& slot) const;
    EStep OneShotStep();
    EStep IdleStep();
    EStep MovingStep();
    void TurnStep(const vec3_t& from, const vec3_t& to);
    EStep WalkStep(const vec3_t& to, float a, float dt);
    void NextWaypoint();
    // Ends a command that needs no walking: notify, or face the final rotation.
    void FinishInPlace(const vec3_t& pos, const vec3_t& rot);
    // Drops a one-shot state left in the list, releasing its reference.
    void RemoveOneShot();
    void ForgetNotifyObj();
    vec3_t Bone0Position() const;

    GAME_OBJECT* m_pNotifyObj = nullptr;
    int m_nNotifyHook = 0;
};

template <> struct scProxyTraits<CWSkeletonAutoAnimation> { static const scProxyClass* Class(); };
