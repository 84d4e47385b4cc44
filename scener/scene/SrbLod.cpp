/*
 * Draws a mesh that keeps facing the viewer by giving all its bones one billboard matrix.
 * UpdateInRange derives that matrix from the owner bone's model-view matrix and transforms the
 * software vertices with it; DrawLists loads the same matrix for the display lists. An update must
 * therefore come before drawing, or the matrix of an earlier update is used.
 */
#include "SrbLod.h"

#include "BoneObject.h"
#include "Camera.h"
#include "MatrixStack.h"
#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const scProxyClass kSrbLodClass = {"CWSrbLod", scProxyTraits<CWLod>::Class(),
                                   &scProxyUpcast<CWSrbLod, CWLod>};

} // namespace

const scProxyClass* scProxyTraits<CWSrbLod>::Class() {
    return &kSrbLodClass;
}

// Each column's length is the scale of that axis, and the copy keeps the translation. Columns (0,
// 2, 0), (-2, 0, 0) and (0, 0, 2), a quarter turn at scale 2, give the diagonal 2, 2, 2. Lengths
// are never negative, so mirroring is lost.
CWMatrix MakeBillboardMatrix(const CWMatrix& mv) {
    CWMatrix b = mv;
    float scale[3];
    for (int c = 0; c < 3; ++c) {
        const float* col = &mv.m[4 * c];
        scale[c] = std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            b.m[4 * c + r] = r == c ? scale[c] : 0.0f;
    return b;
}

// The base is built with NoProxy so that the proxy is made once, here, for this class.
CWSrbLod::CWSrbLod(LINK* pOwner) : CWLod(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWSrbLod::~CWSrbLod() {
    Retire();
}

int32_t CWSrbLod::GetObjectClass() const {
    return OBJCLASS_SRB_LOD;
}

LINK* CWSrbLod::Clone() {
    CWSrbLod* p = new CWSrbLod(nullptr);
    p->m_mBillboard = m_mBillboard;
    return p;
}

void CWSrbLod::UpdateInRange() {
    // Without such a bone the billboard keeps its last matrix.
    if (const CWBone* bone = GetOwnerBone(this)) m_mBillboard = MakeBillboardMatrix(bone->m_mModelView);
    const CWMesh* mesh = GetMesh();
    if (!mesh) return;
    // The two arrays may differ in size, so only vertices present in both are transformed.
    const size_t n = std::min(m_pVertices.size(), mesh->m_pVertices.size());
    for (size_t i = 0; i < n; ++i)
        TransformVertex(*mesh, i, m_mBillboard);
}

void CWSrbLod::RenderSoftware() {
    CWMatrixStack& stack = MatrixStack();
    stack.Push();
    stack.LoadIdentity();
    DrawSoftware();
    stack.Pop();
}

void CWSrbLod::DrawLists() {
    const CWMesh* mesh = GetMesh();
    if (!mesh || !uptr || uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return;
    const CWBoneObject* owner = static_cast<const CWBoneObject*>(uptr);
    // The smallest of the three counts keeps the index inside the display lists.
    const int32_t count =
        std::min({owner->m_nBoneCount, mesh->m_nBones, int32_t(mesh->m_pDisplayLists.size())});
    CWMatrixStack& stack = MatrixStack();
    for (int32_t b = 0; b < count; ++b) {
        stack.Push();
        stack.Load(m_mBillboard.m);
        camera().DrawList(mesh->m_pDisplayLists[size_t(b)]);
        stack.Pop();
    }
}

CWString CWSrbLod::GetXML() {
    const CWMesh* mesh = GetMesh();
    char line[320];
    std::snprintf(line, sizeof line,
                  "<srb_lod fardistance=\"%.4f\" neardistance=\"%.4f\" meatname=\"%s.meat\" />%s",
                  double(fardistance), double(neardistance), mesh ? mesh->m_szName : "", kXmlLineEnd);
    return CWString(line);
}
