/*
 * Moves a character by mixing idle, walk, turn and one-shot animations in fixed steps of 10 ms.
 * Assign stores the target, builds the waypoints and picks the first state. Animate then copies
 * m_States into m_Slots, lets the step function of the current state change weights, phases and
 * headings, writes them back and has the pose blended. A state number is also the index of its
 * slot, so the order of the states matters. SendStopNotify reports the end of a command once,
 * until a new command, a reset or a one-shot clears m_bNotified.
 */
#include "SkeletonAutoAnimation.h"

#include "AnimationHost.h"
#include "BoneObject.h"
#include "ControllerScene.h"
#include "GameObject.h"
#include "Log.h"
#include "Message.h"
#include "Number.h"
#include "ObjectEvents.h"
#include "Occluder.h"
#include "Random.h"
#include "Scene.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const scProxyClass kAutoClass = {"AUTO_ANIMATION", scProxyTraits<CWSkeletonBlendAnimation>::Class(),
                                 &scProxyUpcast<CWSkeletonAutoAnimation, CWSkeletonBlendAnimation>};

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr int kIdleSlot = 0, kWalkSlot = 1, kRunSlot = 2;
// The order must match the state numbers, because TurnStep reads m_Slots[m_nState]. Left comes
// directly before right in each pair, since the turn is chosen as the left state plus 0 or 1.
constexpr const char* kSlotAttributes[CWSkeletonAutoAnimation::kNamedSlots] = {
    "idle",        "walk",        "run",          "rot45_left",  "rot45_right", "rot90_left",
    "rot90_right", "rot135_left", "rot135_right", "rot180_left", "rot180_right"};
// A walk from standing needs some weight to move at all before its distance fade takes over.
constexpr float kWalkStartWeight = 0.1f;
// A walk stride up to this length counts as no root motion, and WalkStep then leaves out the fades
// that depend on distance.
constexpr float kNoStride = 1e-3f;

vec3_t operator+(const vec3_t& a, const vec3_t& b) {
    return vec3_t(a.x + b.x, a.y + b.y, a.z + b.z);
}

// Headings are in degrees and grow clockwise seen from above: 0 faces (1, 0) and 90 faces (0, -1).
// This is why a right turn adds to the heading and a left turn subtracts.
vec3_t Facing(float h) {
    const float a = -h * kDegToRad;
    return vec3_t(std::cos(a), std::sin(a), 0);
}

float Horizontal(const vec3_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float Length(const vec3_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

vec3_t Unit(const vec3_t& v) {
    const float l = Length(v);
    return l > 0 ? vec3_t(v.x / l, v.y / l, v.z / l) : vec3_t();
}

vec3_t Scaled(const vec3_t& v, float s) {
    return vec3_t(v.x * s, v.y * s, v.z * s);
}

// The wanted direction is on the left when the 2D cross product is not negative.
bool IsLeft(const vec3_t& facing, const vec3_t& wanted) {
    return facing.x * wanted.y - facing.y * wanted.x >= 0;
}

// Relies on the turn states being numbered without a gap from ROT45_LEFT to ROT180_RIGHT.
bool IsTurn(int32_t s) {
    return s >= CWSkeletonAutoAnimation::ROT45_LEFT && s <= CWSkeletonAutoAnimation::ROT180_RIGHT;
}

// A missing attribute leaves out as it was, so a property keeps its earlier value.
void ReadFloat(const CWXmlNode* e, const char* name, float& out) {
    if (const char* v = e ? e->GetAttributeValue(name) : nullptr) out = float(ParseFloat(v));
}

const CWXmlNode* Child(const CWXmlNode* e, const char* name) {
    for (const CWXmlNode* c = e ? e->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
        if (c->IsElement(name)) return c;
    return nullptr;
}

} // namespace

const scProxyClass* scProxyTraits<CWSkeletonAutoAnimation>::Class() {
    return &kAutoClass;
}

void CWBlendProperties::ReadXML(const CWXmlNode* p) {
    if (!p) return;
    ReadFloat(p, "half_body_height", half_body_height);
    if (const CWXmlNode* w = Child(p, "walk")) {
        ReadFloat(w, "start_mix_len", start_mix_len);
        ReadFloat(w, "end_mix_len", end_mix_len);
        ReadFloat(w, "k1", k1);
        ReadFloat(w, "k2", k2);
        ReadFloat(w, "linear_len", linear_len);
        ReadFloat(w, "linear_len_k", linear_len_k);
        ReadFloat(w, "linear_end_mix", linear_end_mix);
        ReadFloat(w, "exp1_coef", exp1_coef);
        ReadFloat(w, "exp2_coef", exp2_coef);
        ReadFloat(w, "decrease_coef", decrease_coef);
    }
    if (const CWXmlNode* r = Child(p, "rotation")) {
        ReadFloat(r, "mix_time1", mix_time1);
        ReadFloat(r, "mix_time2", mix_time2);
        ReadFloat(r, "min_len", min_len);
    }
}

// The result is in radians from 0 to pi and has no sign; callers get the side from IsLeft. A
// vector without horizontal length gives 0, which callers take as straight ahead.
float AngleBetween2D(const vec3_t& a, const vec3_t& b) {
    const float la = Horizontal(a), lb = Horizontal(b);
    if (!(la > 0) || !(lb > 0)) return 0;
    const float dot = (a.x * b.x + a.y * b.y) / (la * lb);
    // Rounding may carry opposite directions just past -1: that is still straight behind.
    if (!std::isfinite(dot)) return 0;
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}

CWSkeletonAutoAnimation::CWSkeletonAutoAnimation(CWBoneObject* pOwner, CWAnimationHost& host,
                                                 CWBlendDiagnostics& diagnostics)
    : CWSkeletonBlendAnimation(pOwner, host, diagnostics, NoProxy{}) {
    MakeProxy(this);
}

// The destroy hook captures this, so it has to be removed before the object is gone.
CWSkeletonAutoAnimation::~CWSkeletonAutoAnimation() {
    Retire();
    ForgetNotifyObj();
}

CWSkeletonAutoAnimation* CWSkeletonAutoAnimation::FirstOf(const LINK* obj) {
    return obj ? dynamic_cast<CWSkeletonAutoAnimation*>(obj->GetAniLink()) : nullptr;
}

vec3_t CWSkeletonAutoAnimation::Bone0Position() const {
    const CWBone* b = m_pOwner ? m_pOwner->GetBone(0) : nullptr;
    return b ? b->position : vec3_t();
}

void CWSkeletonAutoAnimation::ReadXML(const CWXmlNode* element) {
    for (int k = 0; k < kNamedSlots; ++k)
        if (const char* v = element ? element->GetAttributeValue(kSlotAttributes[k]) : nullptr)
            m_strSlotNames[k] = v;
    for (int k = 0; k < kNamedSlots; ++k) {
        if (m_strSlotNames[k].IsEmpty()) continue;
        // A state that cannot be added ends the reading here, before the controller is switched to
        // driven and before the properties are read.
        if (AddState(m_strSlotNames[k].c_str(), 1, 0) < 0) return;
    }
    m_bDriven = 1;
    SetEnabled(true);
    properties.ReadXML(Child(element, "properties"));
    if (const CWBone* b = m_pOwner ? m_pOwner->GetBone(0) : nullptr) {
        m_fHeightTarget = m_fHeightBase = b->position.z;
        m_vCurrent = b->position;
        // Bone 0 carries -h about z: read the heading back the same way, so a character placed
        // turned keeps its facing.
        const vec3_t e = b->GetRotationEuler();
        m_vCharHeading = vec3_t(e.x, e.y, -e.z);
    }
    // All weights start at zero; the first IdleStep raises the idle slot to 1.
    for (CWAnimState& s : m_States) {
        s.m_fAnimWeight = 0;
        s.m_fPhase = 0;
        s.m_vHeading = m_vCharHeading;
    }
}

// Picks the turn that leads from heading h1 to h2. From 0 to 90 the angle is 90 and the sine is
// negative, so the result is ROT90_RIGHT. Working on directions handles the wrap: from 350 to 10
// is only 20 degrees. Differences up to 22.5 give IDLE, which WalkStep reads as no turn needed.
int32_t CWSkeletonAutoAnimation::GetTurnState(float h1, float h2) {
    const float a1 = -h1 * kDegToRad, a2 = -h2 * kDegToRad;
    const float g =
        AngleBetween2D(vec3_t(std::cos(a1), std::sin(a1), 0), vec3_t(std::cos(a2), std::sin(a2), 0)) *
        kRadToDeg;
    const int32_t right = std::sin(a2 - a1) < 0 ? 1 : 0;
    if (g > 67.5f && g < 112.5f) return ROT90_LEFT + right;
    if (g > 157.5f && g <= 180) return ROT180_LEFT + right;
    if (g > 22.5f && g < 67.5f) return ROT45_LEFT + right;
    if (g > 112.5f && g <= 157.5f) return ROT135_LEFT + right;
    return IDLE;
}

// Keeps the old state in m_nPrevState, from which TurnStep decides what to fade out of. Code that
// sets m_nState directly has to look after m_nPrevState itself.
void CWSkeletonAutoAnimation::SetState(int32_t s) {
    WriteLog("State change!");
    m_nPrevState = m_nState;
    m_nState = s;
}

void CWSkeletonAutoAnimation::SendStopNotify() {
    if (m_bNotified) return;
    // Ends the fast game speed that Assign may have set for a hurried command.
    SetControllerGameSpeed(1.0f);
    WriteLog("CWSkeletonAutoAnimation::SendStopNotify");
    const char* from = m_pOwner ? m_pOwner->GetName() : "";
    const uint32_t fromId = m_pOwner ? m_pOwner->GetProxy() : 0;
    if (m_pNotifyObj) {
        WriteLogF("  NOTIFY: From: '%s'(0x%X) to '%s'(0x%X)", from, fromId, m_pNotifyObj->GetName(),
                  m_pNotifyObj->GetProxy());
        PostControllerMessage(m_pNotifyObj, EM_NOTIFY, int32_t(GetProxy()), 0);
    } else {
        // No receiver (or a dead one): nothing is posted, so no object is found by an empty name.
        WriteLogF("  NOTIFY: From: '%s'(0x%X) to NULL", from, fromId);
    }
    m_bNotified = true;
}

void CWSkeletonAutoAnimation::SetNotifyObj(GAME_OBJECT* obj) {
    if (!obj) WriteLog("WARRING: Function SetNotifyObj assign NULL-pointer in target!");
    // While a one-shot or a turn is running the receiver stays as it is, so the end of that motion
    // goes to the object that was set before it.
    if (m_bOneShot) {
        WriteLog("WARRING: Function SetNotifyObj called while playing some(non basic) animation!");
        return;
    }
    if (IsTurn(m_nState)) return;
    ForgetNotifyObj();
    m_pNotifyObj = obj;
    if (!obj) return;
    m_nNotifyHook = AddObjectDestroyedHook([this](LINK* p) {
        if (p == static_cast<LINK*>(m_pNotifyObj)) m_pNotifyObj = nullptr;
    });
}

void CWSkeletonAutoAnimation::ForgetNotifyObj() {
    if (m_nNotifyHook) RemoveObjectDestroyedHook(m_nNotifyHook);
    m_nNotifyHook = 0;
    m_pNotifyObj = nullptr;
}

GAME_OBJECT* CWSkeletonAutoAnimation::GetOwner() const {
    return dynamic_cast<GAME_OBJECT*>(m_pOwner);
}

// Used when the target is too near for a walk. Without a final rotation the command is over at
// once. Otherwise the character looks at a point 100 units from pos along the final heading;
// LookAt passes UNDEFINE_Z on, so coming back here a second time takes the first branch and the
// calls end.
void CWSkeletonAutoAnimation::FinishInPlace(const vec3_t& pos, const vec3_t& rot) {
    if (rot.z == UNDEFINE_Z) {
        SendStopNotify();
        m_nState = IDLE;
        return;
    }
    const float r = -rot.z * kDegToRad;
    vec3_t p = pos + vec3_t(100 * std::cos(r), 100 * std::sin(r), 0);
    LookAt(p);
}

void CWSkeletonAutoAnimation::Assign(GAME_OBJECT* obj, vec3_t& pos, vec3_t& rot, int32_t b1, int32_t b2,
                                     int32_t r) {
    if (!m_pOwner || !m_pOwner->GetBone(0)) return;
    const vec3_t bone = Bone0Position();
    // pos lies on the floor while bone 0 rides half a body above it, so the target is raised to
    // the level of the bone.
    const vec3_t target = pos + vec3_t(0, 0, properties.half_body_height);
    // Hurry: the same far target given again.
    const bool hurry = Length(target - bone) > properties.m_fNearDist * 3 &&
                       Horizontal(pos - m_vTarget) < properties.min_len * 3;
    // An ignored command changes nothing, so a turn in progress goes on along its own path.
    if (!hurry && IsTurn(m_nState)) return;

    m_fRunMode = float(r);
    m_fHeightTarget = m_fHeightBase = m_vCurrent.z;
    m_bSmoothStop = b2 != 0;
    m_bSmoothStart = b1 != 0;
    // Taken before the new state is chosen: TurnStep needs to know whether the turn breaks into a
    // walk.
    m_nPrevState = m_nState;
    m_nWaypoint = 0;
    m_bNotified = false;
    // The higher speed lasts until SendStopNotify sets it back to 1. The hurry test compares with
    // the previous target, so it has to run before m_vTarget is overwritten.
    if (hurry) SetControllerGameSpeed(10.0f);

    // Tells the coming steps how far the walk was already blended in, so a character on the move
    // does not fade in from standing again.
    m_fWalkWeightAtStart = size_t(kWalkSlot) < m_States.size() ? m_States[kWalkSlot].m_fAnimWeight : 0;
    m_vTarget = target;
    m_vStart = m_vCurrent = bone;
    m_fTotalDist = Length(m_vTarget - bone);
    m_vFinalRot = rot;
    if (m_fTotalDist < properties.min_len) return FinishInPlace(pos, rot);

    BuildWaypoints(obj);
    if (m_aWaypoints.size() < 2) {
        WriteLog("ERROR: Can't create waypoints. Probably there is no occluder or no bbox!");
        return;
    }
    // A walk in progress keeps its phase and root position, so a new target does not restart the
    // cycle; from other states both are cleared together.
    if (m_nPrevState != WALK)
        for (int k : {kWalkSlot, kRunSlot})
            if (size_t(k) < m_States.size()) {
                m_States[k].m_vRootPrev = vec3_t();
                m_States[k].m_fPhase = 0;
            }

    const float h = m_vCharHeading.z;
    const vec3_t f = Facing(h), s = Unit(m_aWaypoints[1] - m_aWaypoints[0]);
    const float a = AngleBetween2D(f, s) * kRadToDeg;
    const int32_t side = IsLeft(f, s) ? 0 : 1;
    // Closed intervals: no angle leaves the command without a state.
    int32_t state;
    // Up to 22.5 degrees off, the character walks at once and WalkStep steers the rest; wider
    // angles start with a turn on the spot.
    if (a <= 22.5f) {
        if (m_fTotalDist <= properties.m_fNearDist) return FinishInPlace(pos, rot);
        state = WALK;
    } else if (a <= 67.5f) {
        state = ROT45_LEFT + side;
    } else if (a <= 112.5f) {
        state = ROT90_LEFT + side;
    } else if (a <= 157.5f) {
        state = ROT135_LEFT + side;
    } else {
        state = ROT180_LEFT + side;
    }
    m_nState = state;
    if (size_t(state) < m_States.size()) m_States[state].m_vHeading.z = h;
    // Heading to face when the turn is done: from 30, a target 90 degrees to the left gives -60
    // and one to the right gives 120.
    m_fTurnHeading = side == 0 ? h - a : h + a;
    m_bFinalTurn = false;
}

// Turning is done as a very short move. The made-up target lies midway between min_len and
// m_fNearDist, for example 20 units away for 10 and 30. That is long enough to pass the min_len
// test in Assign, yet short enough for TurnStep to end in idle and not in a walk.
void CWSkeletonAutoAnimation::LookAt(vec3_t& pos) {
    const vec3_t bone = Bone0Position();
    vec3_t d = pos - bone;
    d.z = 0;
    const float l = Horizontal(d);
    const vec3_t u = l > 0 ? Scaled(d, 1 / l) : vec3_t();
    vec3_t p = bone + Scaled(u, (properties.min_len + properties.m_fNearDist) / 2);
    // Assign adds half_body_height again, so the target ends up level with bone 0 and the distance
    // is purely horizontal.
    p.z = bone.z - properties.half_body_height;
    vec3_t rot(0, 0, UNDEFINE_Z);
    Assign(nullptr, p, rot, 0, 1, 1);
}

void CWSkeletonAutoAnimation::RemoveOneShot() {
    const int32_t idx = m_OneShot.m_nIndex;
    if (idx < 0 || size_t(idx) >= m_States.size()) {
        m_OneShot = CWAnimState();
        return;
    }
    // Copied because the erase destroys the state, while its animation handle is still needed for
    // the release.
    const CWAnimState gone = m_States[size_t(idx)];
    m_States.erase(m_States.begin() + idx);
    // m_nIndex must equal the position in m_States, so the states behind the gap are renumbered.
    for (size_t i = size_t(idx); i < m_States.size(); ++i)
        m_States[i].m_nIndex = int32_t(i);
    // Only a handle loaded under the host's current generation is given back.
    if (gone.m_nAnim >= 0 && gone.m_nGeneration == m_Host.Generation()) m_Host.Release(gone.m_nAnim);
    m_OneShot = CWAnimState();
    m_bOneShot = false;
}

// A z of UNDEFINE_Z in pos or rot leaves that part of the character as it is. The rest goes back
// to plain standing: phases cleared, full weight on state 0, no distance left to the target, and
// the new pose blended at once.
void CWSkeletonAutoAnimation::ResetTo(vec3_t& pos, vec3_t& rot) {
    CWBone* b = m_pOwner ? m_pOwner->GetBone(0) : nullptr;
    if (!b) return;
    if (pos.z != UNDEFINE_Z) {
        m_vCurrent = pos;
        b->position = pos;
    }
    if (rot.z != UNDEFINE_Z) {
        m_vCharHeading = rot;
        b->SetRotationEuler(rot.x, rot.y, -rot.z);
    }
    // An interrupted one-shot leaves no state behind and gives the cursor back.
    if (m_bOneShot) {
        SetControllerCursorType(m_nSavedCursor);
        RemoveOneShot();
    }
    for (CWAnimState& s : m_States) {
        s.Reset();
        s.m_vHeading.z = m_vCharHeading.z;
    }
    if (!m_States.empty()) m_States[0].m_fAnimWeight = 1;
    m_nState = m_nPrevState = IDLE;
    m_vTarget = m_vCurrent;
    m_bNotified = false;
    m_bOneShot = false;
    Blend(false);
}

void CWSkeletonAutoAnimation::PlayAnim(vec3_t& pos, vec3_t& rot, const char* name, bool b1, bool b2) {
    // A second one-shot is refused while one is playing, so the saved cursor and the state at the
    // end of m_States belong to a single animation.
    if (m_bOneShot || !m_pOwner || !m_pOwner->GetBone(0)) return;
    // Loaded before ResetTo, so a name that fails to load does not disturb the current motion.
    const int anim = m_Host.LoadElement(name ? name : "", -1);
    if (anim < 0) {
        WriteLogF("ERROR: CWSKELETONAUTOANIMATION::PLAYANIM FAILED IN LOADING ANIMATION ' %s '",
                  name ? name : "");
        return;
    }
    ResetTo(pos, rot);
    CWAnimState& one = m_OneShot;
    one = CWAnimState();
    one.m_nAnim = anim;
    one.m_nGeneration = m_Host.Generation();
    // With a fade-in the idle state starts at full weight and the one-shot at zero; without it the
    // other way round. Either way the two add up to 1.
    one.m_fAnimWeight = b1 ? 0.0f : 1.0f;
    if (!m_States.empty()) m_States[0].m_fAnimWeight = b1 ? 1.0f : 0.0f;
    one.m_vHeading = m_vCharHeading;
    // Appended at the end, so the named slots keep their indices; the size before push_back is the
    // new position.
    one.m_nIndex = int32_t(m_States.size());
    m_States.push_back(one);
    m_bOneShot = true;
    m_pOwner->GetBone(0)->SetRotationEuler(m_vCharHeading.x, m_vCharHeading.y, -m_vCharHeading.z);
    m_bFadeOut = b2;
    m_bFadeIn = b1;
    m_bNotified = false;
    // Saved before it is replaced; OneShotStep restores it at the end, or ResetTo when the
    // animation is interrupted.
    m_nSavedCursor = ControllerCursorType();
    SetControllerCursorType(-1);
}

// --- Waypoints ---------------------------------------------------------------------------------

void CWSkeletonAutoAnimation::BuildWaypoints(GAME_OBJECT* obj) {
    // The list starts at bone 0 and ends at the target, with detour points between them. Without
    // obj, or without its bone 0, the two ends alone make a straight path.
    m_aWaypoints.clear();
    m_aWaypoints.push_back(Bone0Position());
    if (!obj) {
        WriteLog("pALand lod not assigned!");
    } else if (obj->GetBone(0)) {
        // The probes convert between scene and local space through this matrix, so it must be up
        // to date first.
        obj->CalcWorldMatrices();
        for (const LINK* l = obj->GetChild(); l; l = l->GetChild())
            if (l->GetObjectClass() == OBJCLASS_OCCLUDER)
                RouteAroundOccluder(obj, *static_cast<const CWOccluder*>(l));
    }
    m_aWaypoints.push_back(m_vTarget);
}

// Casts a ray in obj's local space and returns the distance to the occluder, or kNoFloor when
// nothing is hit or an object stands on the spot.
float CWSkeletonAutoAnimation::ProbeFloor(GAME_OBJECT* obj, const CWOccluder& occluder, const vec3_t& start,
                                          const vec3_t& dir) {
    float d = kNoFloor;
    if (!occluder.HitRay(start, dir, d) || !(d < kNoFloor)) return kNoFloor;
    const CWMatrix& world = obj->GetBone(0)->m_mWorld;
    // The hit point goes back to scene space and is raised half a body, so the objects below are
    // tested against the character's middle and not its feet.
    const vec3_t raised =
        TransformPoint(start + Scaled(dir, d), world) + vec3_t(0, 0, properties.half_body_height);
    const CWArray<GAME_OBJECT*>& dynamic = ControllerDynamicObjects();
    for (int32_t i = 0; i < dynamic.GetCount(); ++i) {
        GAME_OBJECT* o = dynamic.m_pItems[i];
        // Only live objects with an '@' in their name block the way.
        if (!o || o->IsRetired() || !std::strchr(o->GetName(), '@')) continue;
        const CWBone* b = o->GetBone(0);
        if (!b) continue;
        o->CalcWorldMatrices();
        const vec3_t local = b->m_mWorld.ToLocal(raised);
        // Each object is taken as a sphere around its box centre: a bbox of (30, 40, 0) has length
        // 50 and so blocks within 35.35 units.
        if (Length(local - b->center) < 0.707f * Length(b->bbox)) return kNoFloor;
    }
    return d;
}

// Marches from the current position towards the target in steps of half a reach and records floor
// points on the way. Where no floor is found it looks sideways for the nearest free spot and goes
// on from there. Returning early is no failure: the points found so far stay and BuildWaypoints
// still adds the target.
void CWSkeletonAutoAnimation::RouteAroundOccluder(GAME_OBJECT* obj, const CWOccluder& occluder) {
    const CWMatrix& world = obj->GetBone(0)->m_mWorld;
    const vec3_t T(world.m[12], world.m[13], world.m[14]);
    // The local origin maps to T, so the local image of the point one unit below T is the scene's
    // down direction in local space.
    const vec3_t down = world.ToLocal(T + vec3_t(0, 0, -1));
    const float reach = m_fReachDist, step = m_fReachDist * 0.5f;
    // Probes at a scene point; the floor point found, raised, into floor.
    auto probe = [&](const vec3_t& q, vec3_t& floor) {
        // The ray starts 1000 units above the point, so floor higher than the character is found
        // too.
        const vec3_t start = world.ToLocal(q + vec3_t(0, 0, 1000));
        const float d = ProbeFloor(obj, occluder, start, down);
        if (d == kNoFloor) return false;
        floor = TransformPoint(start + Scaled(down, d), world) + vec3_t(0, 0, properties.half_body_height);
        return true;
    };
    auto append = [&](const vec3_t& p) {
        if (m_aWaypoints.size() >= kMaxWaypoints) return false;
        m_aWaypoints.push_back(p);
        return true;
    };

    const vec3_t u = Unit(m_vTarget - m_vCurrent);
    vec3_t cur = m_vCurrent + Scaled(u, reach), last = cur;
    // A target inside a blocked region would make the march circle it for ever.
    const float distance = Length(m_vTarget - m_vCurrent);
    // For 1000 units in steps of 10 this allows 500 steps, while the straight way needs about 100.
    // The cap of 1e6 keeps the conversion in range when the step is tiny.
    const int64_t maxSteps = int64_t(std::min(4.0f * distance / step, 1e6f)) + 100;
    for (int64_t n = 0; n < maxSteps; ++n) {
        // Aimed anew in each step, so after a sidestep the march bends back towards the target.
        const vec3_t dir = Unit(m_vTarget - cur);
        cur += Scaled(dir, step);
        if (Length(cur - m_vTarget) < reach) return;
        vec3_t f;
        if (probe(cur, f)) {
            // A height change of more than 15 gets its own waypoint even at short distance,
            // because MovingStep interpolates the height linearly between two points.
            if (std::fabs(last.z - f.z) > 15) {
                if (!append(f)) return;
                last = f;
            }
            if (Length(last - f) > reach) {
                if (!append(f)) return;
                last = f;
            }
            continue;
        }
        const vec3_t side(dir.y, -dir.x, 0);
        float offset = 0, v = 0;
        bool found = false;
        // The offset grows by 3 and both sides are tried at each width, in random order, so
        // neither side is preferred when both are free. At 252 units the search ends, even if that
        // last probe found floor.
        while (!found) {
            offset += 3;
            const float s = (RandomNext() & 1) ? 1.0f : -1.0f;
            v = offset * s;
            found = probe(cur + Scaled(side, v), f);
            if (!found) {
                v = -v;
                found = probe(cur + Scaled(side, v), f);
            }
            if (std::fabs(v) > 250) return;
        }
        if (Length(last - f) > reach) {
            if (!append(f)) return;
            last = f;
        }
        // Only now does the march itself move to the spot that was probed.
        cur += Scaled(side, v);
    }
}

// --- Frame steps -------------------------------------------------------------------------------

float CWSkeletonAutoAnimation::Duration(const CWAnimState& slot) const {
    const CWAnimation* a = GetAnimation(slot);
    return a ? a->data.Duration() : 0;
}

// Adds one step of 10 ms to the phase, which runs from 0 to 1: an animation of 2 s gains 0.005 and
// needs 200 steps. True means a cycle ended in this step; the overshoot is kept, so 1.003 becomes
// 0.003. Without a duration the result is false, so callers waiting for an end must test for that
// themselves.
bool CWSkeletonAutoAnimation::AdvancePhase(CWAnimState& slot) const {
    const float d = Duration(slot);
    if (!(d > 0)) return false;
    slot.m_fPhase += 0.01f / d;
    if (slot.m_fPhase < 1) return false;
    slot.m_fPhase = std::fmod(slot.m_fPhase, 1.0f);
    return true;
}

void CWSkeletonAutoAnimation::FetchSlots() {
    const size_t n = std::min(m_States.size(), size_t(kSlots));
    for (size_t k = 0; k < size_t(kSlots); ++k) {
        if (k >= n) {
            m_Slots[k] = CWAnimState();
            continue;
        }
        // A reference, so the snap to exactly 0 or 1 reaches the stored state as well as the
        // working copy.
        float& w = m_States[k].m_fAnimWeight;
        if (w < 0.001f) w = 0;
        if (w > 0.999f) w = 1;
        m_Slots[k] = m_States[k];
    }
}

// The run slot is left out, so changes to its working copy do not reach m_States. The size test
// guards against states that were removed during the step.
void CWSkeletonAutoAnimation::WriteSlotsBack() {
    for (size_t k = 0; k < size_t(kSlots); ++k)
        if (k != size_t(kRunSlot) && m_Slots[k].m_nIndex >= 0 && k < m_States.size())
            m_States[k] = m_Slots[k];
}

void CWSkeletonAutoAnimation::Animate(int32_t time) {
    if (!m_pOwner || !m_pOwner->GetBone(0)) {
        ANILINK::Animate(time);
        return;
    }
    // The rest below 10 ms is carried over: a step of 16 with 7 left over makes 23, so two steps
    // now and 3 kept for the next frame.
    const int32_t c = g_nFrameStep + m_nTimeRest;
    const int32_t n = c > 0 ? c / 10 : 0;
    m_nTimeRest = c > 0 ? c % 10 : 0;
    for (int32_t i = 0; i < n; ++i) {
        EStep result = EStep::Next;
        if (m_bEnabled && m_bDriven) {
            FetchSlots();
            // Without an idle, walk or turn slot the call ends here, before the controllers after
            // this one run. The run slot is not required.
            if (m_Slots[kIdleSlot].m_nIndex < 0 || m_Slots[kWalkSlot].m_nIndex < 0) return;
            for (int k = ROT45_LEFT; k <= ROT180_RIGHT; ++k)
                if (m_Slots[k].m_nIndex < 0) return;
            if (m_bOneShot) {
                result = OneShotStep();
            } else {
                AdvancePhase(m_Slots[kIdleSlot]);
                result = m_nState == IDLE ? IdleStep() : MovingStep();
            }
        }
        // Return also skips the blend and the following controllers. StopSteps only leaves the
        // loop, as IdleStep has done its blend already.
        if (result == EStep::Return) return;
        if (result == EStep::StopSteps) break;
        // Only the last step blends the full pose; the ones before it call AnimateRoot, since
        // MovingStep reads the position of bone 0 afresh in each step.
        if (i == n - 1) {
            Blend(false);
        } else {
            AnimateRoot(time);
        }
    }
    m_pOwner->m_bChanged = 1;
    ANILINK::Animate(time);
}

CWSkeletonAutoAnimation::EStep CWSkeletonAutoAnimation::OneShotStep() {
    CWAnimState& idle = m_Slots[kIdleSlot];
    const int32_t idx = m_OneShot.m_nIndex;
    if (idx < 0 || size_t(idx) >= m_States.size()) {
        m_bOneShot = false;
        return EStep::Next;
    }
    // The one-shot lies behind the named slots, so it is read from m_States and written back there
    // directly.
    m_OneShot = m_States[size_t(idx)];
    m_OneShot.m_vHeading = idle.m_vHeading = m_vCharHeading;
    float p = m_OneShot.m_fPhase;
    // Over the last fifth the idle pose takes over: at phase 0.9 both weights are 0.5. The fade-in
    // below takes the first twentieth: at phase 0.02 the one-shot has 0.4 and idle 0.6.
    if (m_bFadeOut && p > 0.8f) {
        idle.m_fAnimWeight = (p - 0.8f) * 5.0000005f;
        m_OneShot.m_fAnimWeight = 1 - idle.m_fAnimWeight;
    }
    if (m_bFadeIn && p < 0.05f) {
        m_OneShot.m_fAnimWeight = p * 20;
        idle.m_fAnimWeight = 1 - p * 20;
    }
    // A pose without duration ends at once.
    const float d = Duration(m_OneShot);
    // A value of 2 lies past the end, so the test below finishes the animation in this same step.
    p = d > 0 ? p + 0.01f / d : 2.0f;
    m_OneShot.m_fPhase = p;
    if (p > 1) {
        SendStopNotify();
        SetControllerCursorType(m_nSavedCursor);
        SetState(IDLE);
        RemoveOneShot();
        idle.m_fAnimWeight = 1;
    } else {
        m_States[size_t(idx)] = m_OneShot;
    }
    // This path does not go through WriteSlotsBack, so the changed idle copy has to be stored
    // here.
    if (!m_States.empty()) m_States[kIdleSlot] = idle;
    return EStep::Next;
}

CWSkeletonAutoAnimation::EStep CWSkeletonAutoAnimation::IdleStep() {
    m_fHeightTarget = m_fHeightBase = Bone0Position().z;
    m_Slots[kIdleSlot].m_fAnimWeight = 1;
    m_Slots[kIdleSlot].m_vHeading = m_vCharHeading;
    WriteSlotsBack();
    Blend(false);
    // Standing takes one step a frame: with 50 ms to spend, the other four are dropped.
    return EStep::StopSteps;
}

// Only corners sharper than 112.5 degrees stop the character for a turn; on gentler ones it stays
// in WALK and WalkStep steers round. For heading 10 and a corner of 120 degrees to the right, the
// turn ends at 130.
void CWSkeletonAutoAnimation::NextWaypoint() {
    ++m_nWaypoint;
    m_nPrevState = m_nState;
    const float h = m_vCharHeading.z;
    const vec3_t f = Facing(h);
    const size_t i = size_t(m_nWaypoint);
    const vec3_t s = i + 1 < m_aWaypoints.size() ? Unit(m_aWaypoints[i + 1] - m_aWaypoints[i]) : vec3_t();
    const float b = AngleBetween2D(f, s) * kRadToDeg;
    const int32_t side = IsLeft(f, s) ? 0 : 1;
    m_nState = WALK;
    if (b > 157.5f && b <= 180) m_nState = ROT180_LEFT + side;
    if (b > 112.5f && b <= 157.5f) m_nState = ROT135_LEFT + side;
    // The turn ends facing the new segment, not where the command first pointed.
    if (m_nState != WALK) m_fTurnHeading = side == 0 ? h - b : h + b;
}

CWSkeletonAutoAnimation::EStep CWSkeletonAutoAnimation::MovingStep() {
    const CWAnimState& walkSlot = m_Slots[kWalkSlot];
    const CWAnimation* walk = GetAnimation(walkSlot);
    m_fStride = walk ? walk->stride.x : 0;
    m_vCurrent = Bone0Position();
    // Measured to the final target, while the angle below refers to the end of the current
    // segment.
    const float dt = Length(m_vTarget - m_vCurrent);
    // A command whose path was never built (ResetTo, then a moving state) walks straight on.
    if (m_aWaypoints.size() < 2) m_aWaypoints = {m_vCurrent, m_vTarget};
    // An index outside the path falls back to the last segment: with 4 points that is index 2.
    if (m_nWaypoint < 0 || size_t(m_nWaypoint) + 1 >= m_aWaypoints.size())
        m_nWaypoint = int32_t(m_aWaypoints.size()) - 2;
    vec3_t from = m_aWaypoints[size_t(m_nWaypoint)], to = m_aWaypoints[size_t(m_nWaypoint) + 1];
    const float a = AngleBetween2D(Facing(m_vCharHeading.z), to - m_vCurrent);

    if (Horizontal(to - m_vCurrent) < m_fReachDist && size_t(m_nWaypoint) + 2 < m_aWaypoints.size()) {
        m_fHeightTarget = m_fHeightBase = m_vCurrent.z;
        // The waypoint is replaced by the place actually reached, so the angle and slope of the
        // next segment are taken from where the character stands.
        m_aWaypoints[size_t(m_nWaypoint) + 1] = m_vCurrent;
        NextWaypoint();
        from = m_aWaypoints[size_t(m_nWaypoint)];
        to = m_aWaypoints[size_t(m_nWaypoint) + 1];
    }
    // A turn that ends here may switch to WALK, and the walk then gets its first step without a
    // delay.
    if (IsTurn(m_nState)) TurnStep(from, to);
    if (to.z != from.z && m_fTotalDist > properties.m_fNearDist) {
        const float run = Horizontal(to - from);
        if (run > 0) {
            // Height follows the segment in a straight line: from 0 up to 30 over 60 units the
            // slope is 0.5, so 20 units along it is 10.
            const float slope = (to.z - from.z) / run;
            m_fHeightBase = m_fHeightTarget;
            m_fHeightTarget = from.z + slope * Horizontal(m_vCurrent - from);
        }
    }
    if (m_nState == WALK) {
        const EStep r = WalkStep(to, a, dt);
        if (r == EStep::Return) {
            // The weights and phases must be stored before leaving, as the next step fetches them
            // from m_States.
            WriteSlotsBack();
            return r;
        }
    }
    WriteSlotsBack();
    return EStep::Next;
}

// One step of a turn on the spot. Up to mix_time1 the turn fades in over what came before, from
// mix_time2 on it fades out into idle or walk, and in between it keeps the weight it last got.
void CWSkeletonAutoAnimation::TurnStep(const vec3_t&, const vec3_t&) {
    CWBone* bone = m_pOwner->GetBone(0);
    bone->position.z = m_fHeightTarget;
    CWAnimState& T = m_Slots[m_nState];
    CWAnimState& idle = m_Slots[kIdleSlot];
    CWAnimState& walk = m_Slots[kWalkSlot];
    const bool fromWalk = m_nPrevState == WALK;
    // The turn fades out of the walk only if that had at least 0.6 of the weight when the command
    // came; a walk that had barely started counts as standing.
    CWAnimState& P = fromWalk && m_fWalkWeightAtStart >= 0.6f ? walk : idle;
    const float h = m_vCharHeading.z;
    walk.m_fAnimWeight = idle.m_fAnimWeight = 0;
    P.m_vHeading.z = T.m_vHeading.z = h;
    const float p = T.m_fPhase;
    const float t1 = properties.mix_time1, t2 = properties.mix_time2;
    if (p < t1) {
        // With mix_time1 at 0.2 and phase 0.05 the old pose has 0.75 and the turn 0.25. A zero mix
        // time skips the fade and avoids the division.
        P.m_fAnimWeight = t1 > 0 ? 1 - p / t1 : 0;
        T.m_fAnimWeight = t1 > 0 ? p / t1 : 1;
        if (fromWalk && AdvancePhase(walk)) {
            walk.m_fPhase = 0;
            walk.m_vRootPrev = vec3_t();
        }
    }
    // The old pose has no weight in this stretch, so its phase can be reset unseen.
    if (t1 < p && p < t2) P.m_fPhase = 0;
    const bool finalRot = m_vFinalRot.z != UNDEFINE_Z;
    bool toIdle = false;
    // So short a move ends with the turn itself; this is how LookAt stops without a walk.
    if (properties.m_fNearDist * 1.5f > m_fTotalDist && m_nWaypoint == 0) {
        toIdle = true;
        m_bFinalTurn = true;
    }
    if (finalRot && m_bFinalTurn) toIdle = true;
    CWAnimState* N = toIdle ? &idle : &walk;
    if (p >= t2) {
        // With mix_time2 at 0.8 and phase 0.9 both sides have 0.5.
        const float w = t2 < 1 ? (p - t2) / (1 - t2) : 1;
        N->m_fAnimWeight = w;
        T.m_fAnimWeight = 1 - w;
        if (!finalRot || !m_bFinalTurn || N == &walk) {
            N->m_vHeading.z = m_fTurnHeading;
            if (N == &walk && AdvancePhase(walk)) walk.m_fPhase = 0;
        } else {
            // The last turn of a command blends into the exact final heading and not into the
            // angle worked out for the path.
            idle.m_vHeading.z = m_vFinalRot.z;
        }
    }
    // A turn animation without duration ends at once.
    const bool ended = Duration(T) > 0 ? AdvancePhase(T) : true;
    if (!ended) return;
    T.m_fPhase = 0;
    T.m_fAnimWeight = 0;
    if (finalRot && m_bFinalTurn) {
        m_bFinalTurn = false;
        N = &idle;
    }
    // The heading is read back from the bone after the turn; the sign flips because bone 0 carries
    // the negated heading.
    m_vCharHeading.z = -bone->GetRotationEuler().z;
    N->m_fAnimWeight = 1;
    if (N == &idle) {
        SetState(IDLE);
        SendStopNotify();
    } else {
        SetState(WALK);
    }
}

CWSkeletonAutoAnimation::EStep CWSkeletonAutoAnimation::WalkStep(const vec3_t& to, float a, float dt) {
    CWAnimState& idle = m_Slots[kIdleSlot];
    CWAnimState& walk = m_Slots[kWalkSlot];
    // A reference: the steering below changes the character's heading itself.
    float& h = m_vCharHeading.z;
    idle.m_vHeading.z = h;
    idle.m_fAnimWeight = 0;
    walk.m_fAnimWeight = 1;
    walk.m_vHeading.z = h;
    if (AdvancePhase(walk)) walk.m_fPhase = 0;
    // Capped by the whole distance, so the fade lengths derived from the stride shrink with a
    // short walk.
    m_fStride = std::min(m_fStride, m_fTotalDist);
    // A walk without root motion cannot fade by distance: it only arrives by distance.
    const bool stride = m_fStride > kNoStride;
    float Ls = properties.start_mix_len * m_fStride * 0.33333334f;
    const float Le = properties.end_mix_len * m_fStride;
    float su = properties.m_fStopUnit;
    const float walked = Horizontal(m_vCurrent - m_vStart);
    // Uses the stop unit from the properties; su is lowered only afterwards and then affects just
    // the arrival tests.
    const float ds = Horizontal(m_vCurrent - m_vTarget) - su;
    const vec3_t facing = Facing(h);
    if (m_bSmoothStart) {
        if (size_t(m_nWaypoint) + 2 == m_aWaypoints.size()) {
            CWBone* bone = m_pOwner->GetBone(0);
            // On the last segment each step adds a thousandth of the total distance to the root
            // motion: 0.5 units for a way of 500.
            bone->position.x += facing.x * m_fTotalDist * 0.001f;
            bone->position.y += facing.y * m_fTotalDist * 0.001f;
        }
        su = 0.5f;
    }

    const float r = m_fTotalDist > 0 ? walked / m_fTotalDist : 0;
    // Steering grows with the angle still open and with the share of the way covered: it is zero
    // at the start, and halfway the factor r * exp(-r) is about 0.30.
    float R = stride ? properties.k1 * a / (properties.k2 * m_fStride) * r * std::exp(-r) : 0;
    if (dt < 2.5f) R = 0;
    // A short walk replaces this with a correction that depends only on angle and distance, and
    // gets its own start fade length.
    if (m_fTotalDist < properties.linear_len * 10) {
        Ls = properties.linear_end_mix * m_fStride;
        R = m_fTotalDist > 0 ? properties.linear_len_k * a / m_fTotalDist : 0;
    }
    if (!std::isfinite(R)) R = 0;
    // Tries the heading on one side; if that does not bring the direction closer to the waypoint,
    // the correction goes to the other side.
    const float c = AngleBetween2D(Facing(h - R), to - m_vCurrent);
    R = std::min(R, 1.57f);
    h = c < a ? h - R : h + R;

    if (stride && walked < Ls && m_fWalkWeightAtStart < 0.8f) {
        // From a start weight of 0.2, 15 units into a fade of 30 give 0.7 for the walk and 0.3 for
        // idle. A walk that already had 0.8 or more skips this fade.
        walk.m_fAnimWeight = std::clamp(m_fWalkWeightAtStart + walked / Ls, kWalkStartWeight, 1.0f);
        idle.m_fAnimWeight = 1 - walk.m_fAnimWeight;
    }
    // Without a smooth stop the command is reported a little before the target and the state stays
    // WALK, so a following Assign carries the cycle on without resetting its phase.
    if (!m_bSmoothStop && dt < su * 10) {
        SendStopNotify();
        return EStep::Return;
    }
    if (m_bSmoothStop && dt < su * 2.5f) {
        m_vStart = m_vCurrent;
        m_fTurnHeading = h;
        m_fTotalDist = 0;
        SetState(IDLE);
        SendStopNotify();
        return EStep::Return;
    }
    if (stride && ds < Le) {
        // The idle weight rises from 0 at distance Le to 1 at distance 0. Halfway with exp2_coef
        // at 1 it is about 0.30, and a larger coefficient moves the change closer to the target.
        const float iw = m_bSmoothStop ? std::exp(-properties.exp2_coef * ds / Le) * (Le - ds) / Le : 0;
        idle.m_fAnimWeight = iw;
        walk.m_fAnimWeight = 1 - iw;
        const bool finalRot = m_vFinalRot.z != UNDEFINE_Z;
        // A final heading within 22.5 degrees is blended in during the stop; a wider one keeps the
        // current heading and leaves the rest to a turn.
        if (finalRot) idle.m_vHeading.z = GetTurnState(h, m_vFinalRot.z) == IDLE ? m_vFinalRot.z : h;
        // With so little walk left the root hardly moves, so this counts as arrival and the
        // remaining distance is not waited for.
        if (walk.m_fAnimWeight < 0.1f) {
            m_vStart = m_vCurrent;
            m_fTurnHeading = h;
            if (!finalRot) {
                SetState(IDLE);
                SendStopNotify();
            } else {
                m_bFinalTurn = true;
                m_fTotalDist = 0;
                // The final turn starts from standing, so TurnStep must fade out of idle and not
                // out of the walk.
                m_nPrevState = IDLE;
                walk.m_fAnimWeight = 0;
                m_nState = GetTurnState(h, m_vFinalRot.z);
                // No turn is needed for a small difference: the blend has already led to the final
                // heading, which now becomes the character's own.
                if (m_nState == IDLE) {
                    SendStopNotify();
                    h = m_vFinalRot.z;
                }
            }
        }
    }
    return EStep::Next;
}
