#pragma once
#include "CollisionTriangle.h"
#include "Occluder.h"

#include <memory>

class CWShadowMesh;
class CWXmlNode;

// A copy of a shadow mesh's triangles as collision triangles, in the mesh's model space, which is
// taken as the space of the owner's bone 0. It draws nothing; it answers both queries.
class CWStupidOccluder : public CWOccluder {
  public:
    explicit CWStupidOccluder(LINK* pOwner);
    ~CWStupidOccluder() override;

    // A new occluder (no owner, no chain) with a copy of the triangles.
    LINK* Clone() override;
    // Draws nothing; the rest of the chain only.
    void Render(int32_t time) override;

    // The attribute source_meat names a shadow mesh, loaded unchanged; the occluder keeps copies of
    // its triangles and gives the cache reference back at once. True when the mesh loaded.
    bool ReadXML(const CWXmlNode* element);
    // Replaces the triangles with the mesh's; a triangle with a vertex index outside the mesh's
    // vertices is left out.
    void CopyTriangles(const CWShadowMesh& mesh);

    // Nearest ray hit; 100000 and false when nothing is hit.
    bool HitRay(const vec3_t& origin, const vec3_t& dir, float& distance) const override;
    // Nearest sphere contact over all triangles; the outputs are those of that triangle.
    float SweepSphere(const vec3_t& centre, const vec3_t& dir, float length, float tolerance, vec3_t& slide,
                      float& slideLength) const override;

    std::unique_ptr<CWCollisionTriangle[]> m_pTriangles;
    int32_t m_nTriangles = 0;

  protected:
    CWStupidOccluder(LINK* pOwner, NoProxy);
};

template <> struct scProxyTraits<CWStupidOccluder> { static const scProxyClass* Class(); };
