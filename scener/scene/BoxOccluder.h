#pragma once
#include "CollisionTriangle.h"
#include "Occluder.h"

class CWXmlNode;

// A box around the owner's bone-0 centre (as it stood when the box was built), drawn as a
// wireframe. It answers no query: picking and movement pass through it.
class CWBoxOccluder : public CWOccluder {
  public:
    explicit CWBoxOccluder(LINK* pOwner);
    ~CWBoxOccluder() override;

    // The twelve triangles' edges under the owner's bone-0 model-view matrix, then the rest of
    // the chain; the controllers get no render call.
    void Render(int32_t time) override;

    // Every child named "bbox_size" gives the half sizes and rebuilds the box.
    void ReadXML(const CWXmlNode* element);
    void BuildBox(float hx, float hy, float hz);

    CWCollisionTriangle m_Triangles[12];
    vec3_t bbox_size;

  protected:
    CWBoxOccluder(LINK* pOwner, NoProxy);
};

template <> struct scProxyTraits<CWBoxOccluder> { static const scProxyClass* Class(); };
