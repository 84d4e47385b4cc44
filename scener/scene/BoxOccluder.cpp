/*
 * Keeps a box of twelve triangles around the centre of the owner's bone 0 and draws it as lines.
 * Reading the scene element stores the half sizes and builds the triangles in the bone's own
 * space. Rendering puts that bone's current model-view matrix over them, so the box follows the
 * bone without being rebuilt. The centre is copied at build time, so the owner's bones have to be
 * in place before the element is read.
 */
#include "BoxOccluder.h"

#include "Bone.h"
#include "Camera.h"
#include "MatrixStack.h"
#include "XmlDocument.h"

namespace {

const scProxyClass kBoxOccluderClass = {"CWBoxOccluder", scProxyTraits<CWOccluder>::Class(),
                                        &scProxyUpcast<CWBoxOccluder, CWOccluder>};

} // namespace

const scProxyClass* scProxyTraits<CWBoxOccluder>::Class() {
    return &kBoxOccluderClass;
}

// The delegated constructor builds the object without a proxy, which lets a derived class make its
// own; only this public one makes the proxy for a plain box occluder.
CWBoxOccluder::CWBoxOccluder(LINK* pOwner) : CWBoxOccluder(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWBoxOccluder::CWBoxOccluder(LINK* pOwner, NoProxy) : CWOccluder(pOwner, NoProxy{}) {}

CWBoxOccluder::~CWBoxOccluder() {
    Retire();
}

void CWBoxOccluder::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    // The scan does not stop at a match, so with several bbox_size children the last one decides
    // the box. With none the triangles stay as they were.
    for (const CWXmlNode* child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!child->IsElement("bbox_size")) continue;
        bbox_size = ReadVec3XML(child);
        BuildBox(bbox_size.x, bbox_size.y, bbox_size.z);
    }
}

// Half sizes reach both ways from the centre: hx = 1 at centre x = 5 gives 4 to 6. They need to be
// positive, as one negative value mirrors the box and turns its normals inward. A direct call
// leaves bbox_size unchanged.
void CWBoxOccluder::BuildBox(float hx, float hy, float hz) {
    // An owner without bones has its centre at the origin.
    const CWBone* pBone = OwnerBone0();
    const vec3_t c = pBone ? pBone->center : vec3_t();
    const float x0 = c.x - hx, x1 = c.x + hx;
    const float y0 = c.y - hy, y1 = c.y + hy;
    const float z0 = c.z - hz, z1 = c.z + hz;
    // Wound so that every normal points out of the box.
    const vec3_t corners[12][3] = {
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}, {{x0, y0, z0}, {x1, y1, z0}, {x1, y0, z0}},
        {{x0, y0, z0}, {x0, y1, z1}, {x0, y1, z0}}, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}, {{x1, y0, z0}, {x1, y1, z1}, {x1, y0, z1}},
        {{x0, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}},
        {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, {{x0, y1, z0}, {x1, y1, z1}, {x1, y1, z0}},
        {{x0, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}},
    };
    for (int i = 0; i < 12; ++i)
        m_Triangles[i].SetPoints(corners[i][0], corners[i][1], corners[i][2]);
}

void CWBoxOccluder::Render(int32_t time) {
    if (const CWBone* pBone = OwnerBone0()) {
        CWMatrixStack& stack = MatrixStack();
        stack.Push();
        stack.Load(pBone->m_mModelView.m);
        // Three edges with two end points each make 6 points per triangle, 72 in all.
        vec3_t edges[6 * 12];
        int32_t n = 0;
        for (const CWCollisionTriangle& t : m_Triangles)
            for (const vec3_t* v : {&t.m_vA, &t.m_vB, &t.m_vB, &t.m_vC, &t.m_vC, &t.m_vA})
                edges[n++] = *v;
        camera().DrawLines(edges, n);
        stack.Pop();
    }
    // Outside the bone test, so the rest of the chain is drawn even when the owner has no bones.
    if (lptr) lptr->Render(time);
}
