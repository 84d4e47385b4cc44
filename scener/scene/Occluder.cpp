/*
 * Supplies the neutral base for collision shapes: construction, class number, queries that report
 * no contact, and a guarded way to the owner's first bone for derived shapes.
 */
#include "Occluder.h"

#include "BoneObject.h"

namespace {

const scProxyClass kOccluderClass = {"CWOccluder", scProxyTraits<LINK>::Class(),
                                     &scProxyUpcast<CWOccluder, LINK>};

} // namespace

const scProxyClass* scProxyTraits<CWOccluder>::Class() {
    return &kOccluderClass;
}

CWOccluder::CWOccluder() : CWOccluder(nullptr) {}

CWOccluder::CWOccluder(LINK* pOwner) : CWOccluder(pOwner, NoProxy{}) {
    MakeProxy(this);
}

// Makes no proxy, so a derived class can make one with its own type.
CWOccluder::CWOccluder(LINK* pOwner, NoProxy) : LINK(NoProxy{}) {
    uptr = pOwner;
}

CWOccluder::~CWOccluder() {
    Retire();
}

int32_t CWOccluder::GetObjectClass() const {
    return OBJCLASS_OCCLUDER;
}

bool CWOccluder::HitRay(const vec3_t&, const vec3_t&, float&) const {
    return false;
}

float CWOccluder::SweepSphere(const vec3_t&, const vec3_t&, float length, float, vec3_t&, float&) const {
    return length;
}

const CWBone* CWOccluder::OwnerBone0() const {
    // The class number is checked first because the cast itself checks nothing.
    if (!uptr || uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return nullptr;
    return static_cast<const CWBoneObject*>(uptr)->GetBone(0);
}
