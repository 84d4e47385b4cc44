/*
 * Shows one mesh of an object while the object's depth lies between two distances. ReadXML gets a
 * mesh slot from the cache or loads the file, then InitBuffers sizes the vertex buffers and may
 * fill the owner's bounding box. In range, Update moves the software vertices into world space
 * with the bones' matrices, and Render draws them, followed by one display list per bone. Range
 * and bones come from the owner in uptr, so a component without a game object as owner neither
 * transforms nor draws.
 */
#include "Lod.h"

#include "AniLink.h"
#include "Bone.h"
#include "BoneObject.h"
#include "Camera.h"
#include "Log.h"
#include "MaterialHost.h"
#include "MatrixStack.h"
#include "MeshCache.h"
#include "Number.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

const scProxyClass kLodClass = {"CWLod", scProxyTraits<LINK>::Class(), &scProxyUpcast<CWLod, LINK>};

const CWBoneObject* OwnerObject(const LINK* pLink) {
    // The class id is checked before the cast, because uptr may be any kind of link.
    if (!pLink->uptr || pLink->uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return nullptr;
    return static_cast<const CWBoneObject*>(pLink->uptr);
}

} // namespace

const scProxyClass* scProxyTraits<CWLod>::Class() {
    return &kLodClass;
}

// The owner becomes uptr through GAME_OBJECT.Attach, which refuses a link that already names one.
CWLod::CWLod(LINK* pOwner) : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWLod::CWLod(LINK* pOwner, NoProxy) : LINK(NoProxy{}) {}

CWLod::~CWLod() {
    Retire();
    m_pVertices.clear();
    m_pNormals.clear();
    // The record stays cached for the next user.
    g_MeshCache.Release(m_nMesh);
    m_nMesh = -1;
}

int32_t CWLod::GetObjectClass() const {
    return OBJCLASS_LOD;
}

// The component holds a slot number, not a pointer. A negative slot means no mesh, so callers have
// to handle null.
CWMesh* CWLod::GetMesh() const {
    return m_nMesh >= 0 ? g_MeshCache.GetAt(m_nMesh) : nullptr;
}

bool ReadLodElement(const CWXmlNode* element, float& nearDistance, float& farDistance,
                    std::string& meatName) {
    const char* far = element->GetAttributeValue("fardistance");
    // The distances are stored before meatname is checked, so a failed read may already have
    // changed them.
    farDistance = far ? float(ParseFloat(far)) : 10000.0f;
    const char* near = element->GetAttributeValue("neardistance");
    nearDistance = near ? float(ParseFloat(near)) : 0.0f;
    const char* meat = element->GetAttributeValue("meatname");
    if (!meat) {
        WriteLog("Failed to find meatname section");
        return false;
    }
    WriteLog(meat);
    meatName.clear();
    // Spaces are dropped from the name: "old tree.meat" is looked up as "oldtree.meat".
    for (const char* p = meat; *p; ++p)
        if (*p != ' ') meatName += *p;
    return true;
}

bool CWLod::ReadXML(const CWXmlNode* element) {
    WriteLog("Start with LOD");
    if (!element) return false;
    std::string name;
    if (!ReadLodElement(element, neardistance, fardistance, name)) return false;

    g_MeshCache.Release(m_nMesh);
    m_nMesh = g_MeshCache.Acquire(name.c_str(), -1);
    if (m_nMesh < 0) {
        // The first sub-mesh's reference is this component's; the others stay cached undrawn.
        std::vector<int32_t> slots = LoadMeatFile(name.c_str());
        // m_nMesh is still negative at this point, so GetMesh returns null and the drawing code
        // skips this component.
        if (slots.empty()) {
            WriteLog("Failed to create LOD");
            return false;
        }
        m_nMesh = slots[0];
    }
    InitBuffers();
    WriteLog("LOD loaded");
    return true;
}

void CWLod::InitBuffers() {
    m_pVertices.clear();
    m_pNormals.clear();
    const CWMesh* mesh = GetMesh();
    // Zeroed, so a vertex that names no bone of the owner never shows stale memory.
    if (mesh && mesh->m_nSoftwareVertices > 0) {
        m_pVertices.assign(size_t(mesh->m_nSoftwareVertices), vec3_t());
        m_pNormals.assign(size_t(mesh->m_nSoftwareVertices), vec3_t());
    }
    CalcOwnerBBox();
}

void CWLod::CalcOwnerBBox() {
    // An owner without bones has no box to fill.
    if (!uptr || uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return;
    CWBone* bone = static_cast<CWBoneObject*>(uptr)->GetBone(0);
    const CWMesh* mesh = GetMesh();
    if (!bone || !mesh) return;
    // Only a box that is still all zero is filled, so one set earlier, by another component or by
    // SetBoneBBox, is kept.
    if (bone->bbox.x != 0 || bone->bbox.y != 0 || bone->bbox.z != 0) return;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number; the array's real size caps it too.
    const size_t n = std::min(size_t(std::max(mesh->m_nVertices, 0)), mesh->m_pVertices.size());
    if (n == 0) {
        bone->center = vec3_t();
        bone->bbox = vec3_t();
        bone->radius = 0;
        return;
    }
    vec3_t lo = mesh->m_pVertices[0], hi = lo;
    for (size_t i = 1; i < n; ++i) {
        const vec3_t& v = mesh->m_pVertices[i];
        lo.x = std::min(lo.x, v.x);
        lo.y = std::min(lo.y, v.y);
        lo.z = std::min(lo.z, v.z);
        hi.x = std::max(hi.x, v.x);
        hi.y = std::max(hi.y, v.y);
        hi.z = std::max(hi.z, v.z);
    }
    // bbox holds half extents: x from -1 to 3 gives a half of 2 and a centre of 1. The radius
    // below is measured to the farthest vertex, so it can be smaller than the box's half diagonal.
    const vec3_t half((hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2);
    bone->center = vec3_t(lo.x + half.x, lo.y + half.y, lo.z + half.z);
    bone->bbox = half;
    float radius = 0;
    for (size_t i = 0; i < n; ++i)
        radius = std::max(radius, (mesh->m_pVertices[i] - bone->center).Len());
    bone->radius = radius;
}

bool CWLod::InRange() const {
    const CWBoneObject* owner = OwnerObject(this);
    if (!owner) return false;
    // Both limits are exclusive: with 10 and 50, a depth of 10.5 is in range, while exactly 10 or
    // 50 is not.
    return neardistance < owner->m_fDepth && owner->m_fDepth < fardistance;
}

void CWLod::Update(int32_t time) {
    // Controllers are animated before the range test, so they keep running while the mesh is out
    // of sight.
    if (gptr) gptr->Animate(time);
    if (InRange()) UpdateInRange();
    if (lptr) lptr->Update(time);
}

void CWLod::UpdateInRange() {
    TransformVertices();
}

void CWLod::TransformVertex(const CWMesh& mesh, size_t i, const CWMatrix& w) {
    m_pVertices[i] = TransformPoint(mesh.m_pVertices[i], w);
    if (mesh.m_bNormals && i < mesh.m_pNormals.size()) {
        // Normals are turned without the translation and normalised again, since a scaled bone
        // would change their length. Writing m_pNormals[i] relies on InitBuffers giving both
        // buffers the same size.
        vec3_t n = RotateVector(mesh.m_pNormals[i], w);
        n.Normalize();
        m_pNormals[i] = n;
    }
}

void CWLod::TransformVertices() {
    const CWMesh* mesh = GetMesh();
    const CWBoneObject* owner = OwnerObject(this);
    if (!mesh || !owner) return;
    const size_t n = std::min({m_pVertices.size(), mesh->m_pVertices.size(), mesh->m_pVertexBones.size()});
    int32_t lastBone = 0;
    const CWBone* bone = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const int32_t b = mesh->m_pVertexBones[i];
        // The bone is looked up again only when the index changes. The test for i == 0 is needed
        // because lastBone starts at 0 with a null bone; without it, leading vertices on bone 0
        // would be skipped.
        if (i == 0 || b != lastBone) {
            bone = owner->GetBone(b);
            lastBone = b;
        }
        if (bone) TransformVertex(*mesh, i, bone->m_mWorld);
    }
}

void CWLod::Render(int32_t time) {
    if (gptr) gptr->Render(time);
    if (InRange()) {
        RenderSoftware();
        DrawLists();
    }
    if (lptr) lptr->Render(time);
}

void CWLod::RenderSoftware() {
    DrawSoftware();
}

void CWLod::DrawLists() {
    const CWMesh* mesh = GetMesh();
    const CWBoneObject* owner = OwnerObject(this);
    if (!mesh || !owner) return;
    // m_pBones is indexed directly below, so the count is held to the smallest of the three: 3
    // owner bones and 5 lists draw 3.
    const int32_t count =
        std::min({owner->m_nBoneCount, mesh->m_nBones, int32_t(mesh->m_pDisplayLists.size())});
    CWMatrixStack& stack = MatrixStack();
    for (int32_t b = 0; b < count; ++b) {
        stack.Push();
        stack.Load(owner->m_pBones[b].m_mModelView.m);
        camera().DrawList(mesh->m_pDisplayLists[size_t(b)]);
        stack.Pop();
    }
}

void CWLod::DrawSoftware() {
    // The vertices are already in world space, so no bone matrix is loaded here, unlike in
    // DrawLists.
    if (const CWMesh* mesh = GetMesh()) camera().DrawSkinnedMesh(*mesh, m_pVertices, m_pNormals);
}

CWString CWLod::GetXML() {
    const CWMesh* mesh = GetMesh();
    char line[320];
    // The name comes from the mesh record and gets its .meat ending here, so the record's name is
    // expected without one.
    std::snprintf(line, sizeof line,
                  "<lod meatname=\"%s.meat\" neardistance=\"%.4f\" fardistance=\"%.4f\" />%s",
                  mesh ? mesh->m_szName : "", double(neardistance), double(fardistance), kXmlLineEnd);
    return CWString(line);
}
