#pragma once
#include "Link.h"
#include "Vector.h"

struct CWBone;

// The base of the invisible collision shapes. Queries are made in the space of the owner's bone 0
// with unit directions; the base answers neither: its ray test fails and its sweep never blocks.
class CWOccluder : public LINK {
  public:
    CWOccluder();
    explicit CWOccluder(LINK* pOwner);
    ~CWOccluder() override;

    int32_t GetObjectClass() const override;

    // True when the ray meets the shape; distance is then the nearest hit along dir.
    virtual bool HitRay(const vec3_t& origin, const vec3_t& dir, float& distance) const;
    // How far a unit sphere at centre may move along dir (length when nothing stops it); on a
    // contact the rest of the move projected onto the touched surface gives slide and slideLength.
    virtual float SweepSphere(const vec3_t& centre, const vec3_t& dir, float length, float tolerance,
                              vec3_t& slide, float& slideLength) const;

  protected:
    CWOccluder(LINK* pOwner, NoProxy);

    // Bone 0 of the owner, null when there is no owning bone object or it has no bones.
    const CWBone* OwnerBone0() const;
};

template <> struct scProxyTraits<CWOccluder> { static const scProxyClass* Class(); };
