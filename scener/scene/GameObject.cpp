/*
 * Ties a bone object to a script instance and gives scripts checked access to single bones.
 * Construction has two stages: the protected constructor asks the current factories for a script
 * binding, then the public one makes the proxy, which LoadScript later hands to the binding as
 * self. The bone methods look their bone up with GetBone and give up when it returns null; the
 * position, rotation, scale and centre setters also raise m_bChanged.
 */
#include "GameObject.h"

#include "ElementFactories.h"
#include "Log.h"

#include <string>

namespace {

const scProxyClass kGameObjectClass = {"GAME_OBJECT", scProxyTraits<CWBoneObject>::Class(),
                                       &scProxyUpcast<GAME_OBJECT, CWBoneObject>};

} // namespace

const scProxyClass* scProxyTraits<GAME_OBJECT>::Class() {
    return &kGameObjectClass;
}

GAME_OBJECT::GAME_OBJECT() : GAME_OBJECT(NoProxy{}) {
    MakeProxy(this);
}

// The proxy is made only after this body has run, so the maker gets the host pointer and self has
// to wait for LoadScript. Without factories or a maker m_pScript stays null and LoadScript fails.
GAME_OBJECT::GAME_OBJECT(NoProxy) : CWBoneObject(NoProxy{}) {
    if (const CWElementFactories* factories = CWElementFactories::Current())
        if (CWElementFactories::ObjectScriptMake make = factories->ObjectScript())
            m_pScript.reset(make(this));
}

GAME_OBJECT::~GAME_OBJECT() {
    // Retire comes before the reset, so the proxy is already invalid and the destroyed hooks have
    // run when the script's clean-up code starts.
    Retire();
    // The binding goes first: freeing its instance runs the script's clean-up code.
    m_pScript.reset();
}

LINK* GAME_OBJECT::Clone() {
    return new GAME_OBJECT;
}

bool GAME_OBJECT::LoadScript(const CWString& name) {
    if (name.IsEmpty()) return false;
    if (m_pScript && m_pScript->Load(name)) {
        m_pScript->SetSelf(GetProxy());
        WriteLogF("%s ...COMPILED", name.c_str());
        return true;
    }
    std::string upper(name.c_str());
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    WriteLogF("FAILED TO COMPILE SCRIPT: '%s'", upper.c_str());
    return false;
}

bool GAME_OBJECT::SetBonePosition(int32_t bone, vec3_t pos) {
    CWBone* b = GetBone(bone);
    if (!b) return false;
    b->position = pos;
    m_bChanged = 1;
    return true;
}

bool GAME_OBJECT::SetBoneRotation(int32_t bone_id, vec3_t pos) {
    CWBone* b = GetBone(bone_id);
    if (!b) return false;
    b->SetRotationEuler(pos.x, pos.y, pos.z);
    m_bChanged = 1;
    return true;
}

bool GAME_OBJECT::SetBoneScale(int32_t bone_id, vec3_t scale) {
    CWBone* b = GetBone(bone_id);
    if (!b) return false;
    b->scale = scale;
    m_bChanged = 1;
    return true;
}

bool GAME_OBJECT::SetBoneCenter(int32_t bone_id, vec3_t center) {
    CWBone* b = GetBone(bone_id);
    if (!b) return false;
    b->center = center;
    m_bChanged = 1;
    return true;
}

bool GAME_OBJECT::GetBonePosition(int32_t bone_id, vec3_t& pos) const {
    const CWBone* b = GetBone(bone_id);
    if (!b) return false;
    pos = b->position;
    return true;
}

bool GAME_OBJECT::GetBoneRotation(int32_t bone_id, vec3_t& rot) const {
    const CWBone* b = GetBone(bone_id);
    if (!b) return false;
    rot = b->GetRotationEuler();
    return true;
}

void GAME_OBJECT::MoveBoneLocal(int32_t bone_id, vec3_t delta) {
    CWBone* b = GetBone(bone_id);
    if (!b) return;
    float len = delta.Len();
    // With the translation cleared, the matrix only turns and scales delta. Scaling is undone by
    // normalising and multiplying by the old length: a delta of length 2 under a world scale of 3
    // becomes 6, then 1, then 2.
    CWMatrix m = b->m_mWorld;
    m.m[12] = m.m[13] = m.m[14] = 0;
    vec3_t d = TransformPoint(delta, m);
    d.Normalize();
    d *= len;
    b->position += d;
}

bool GAME_OBJECT::GetBoneBBox(int32_t bone_id, double& radius, vec3_t& bbox) const {
    const CWBone* b = GetBone(bone_id);
    if (!b) return false;
    bbox = b->bbox;
    radius = b->radius;
    return true;
}

bool GAME_OBJECT::SetBoneBBox(int32_t bone_id, double radius, vec3_t bbox) {
    CWBone* b = GetBone(bone_id);
    if (!b) return false;
    b->bbox = bbox;
    b->radius = static_cast<float>(radius);
    return true;
}
