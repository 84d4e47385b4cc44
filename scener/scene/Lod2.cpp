/*
 * Skins a mesh of the shadow-mesh cache on its owner's bones, draws it, and in the derived class
 * also turns its outline into shadow-volume triangles. ReadXML takes the mesh by cache index and
 * sizes the buffers, Update fills them with world positions through Skin, and Render only reads
 * them. The shadow and the drawn mesh therefore both show the last Update that found the owner in
 * range. Clones share the mesh record through its reference count but have their own skinned
 * vertices, edges and faces.
 */
#include "Lod2.h"

#include "AniLink.h"
#include "BoneObject.h"
#include "Camera.h"
#include "DrawState.h"
#include "Lod.h"
#include "Log.h"
#include "Number.h"
#include "Scene.h"
#include "ShadowMesh.h"
#include "XmlDocument.h"

#include <algorithm>
#include <string>

namespace {

const scProxyClass kLod2Class = {"CWLod2", scProxyTraits<LINK>::Class(), &scProxyUpcast<CWLod2, LINK>};
const scProxyClass kShadowCastLodClass = {"CWShadowCastLod", &kLod2Class,
                                          &scProxyUpcast<CWShadowCastLod, CWLod2>};

// The class id is tested before the cast, so a component that is unattached or hangs on something
// other than a game object gets null, and callers then skip their work.
const CWBoneObject* OwnerObject(const LINK* pLink) {
    if (!pLink->uptr || pLink->uptr->GetObjectClass() != OBJCLASS_GAME_OBJECT) return nullptr;
    return static_cast<const CWBoneObject*>(pLink->uptr);
}

float Dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3_t Cross(const vec3_t& a, const vec3_t& b) {
    return vec3_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

} // namespace

const scProxyClass* scProxyTraits<CWLod2>::Class() {
    return &kLod2Class;
}

const scProxyClass* scProxyTraits<CWShadowCastLod>::Class() {
    return &kShadowCastLodClass;
}

// The base is built with NoProxy so that the proxy is made once, by the most derived constructor;
// CWShadowCastLod enters through the protected constructor for the same reason.
CWLod2::CWLod2(LINK*) : LINK(NoProxy{}) {
    MakeProxy(this);
}

CWLod2::CWLod2(LINK*, NoProxy) : LINK(NoProxy{}) {}

CWLod2::~CWLod2() {
    Retire();
    g_ShadowMeshCache.Release(m_nMesh);
    m_nMesh = -1;
}

int32_t CWLod2::GetObjectClass() const {
    return OBJCLASS_LOD2;
}

CWShadowMesh* CWLod2::GetMesh() const {
    return m_nMesh >= 0 ? g_ShadowMeshCache.GetAt(m_nMesh) : nullptr;
}

bool CWLod2::ReadXML(const CWXmlNode* element) {
    WriteLog("Start with LOD2");
    if (!element) return false;
    const char* depthOnly = element->GetAttributeValue("draw_depth_only");
    draw_depth_only = depthOnly && ParseInt(depthOnly) != 0;
    std::string name;
    // A failure here leaves the mesh loaded before in place, because its reference is given back
    // only afterwards. draw_depth_only has already changed by then.
    if (!ReadLodElement(element, neardistance, fardistance, name)) return false;
    g_ShadowMeshCache.Release(m_nMesh);
    m_nMesh = g_ShadowMeshCache.Load(name.c_str(), -1);
    if (m_nMesh < 0 || !GetMesh()) {
        WriteLogF("ERROR: Failed to load Lod2 '%s'", name.c_str());
        return false;
    }
    InitBuffers();
    WriteLog("LOD2 loaded");
    return true;
}

// Without a usable mesh the buffers stay empty, which is what DrawMesh tests before it hands out
// their data. Otherwise they hold zeros until Skin runs.
void CWLod2::InitBuffers() {
    m_pVertices.clear();
    m_pNormals.clear();
    m_pBoneMatrices.clear();
    const CWShadowMesh* mesh = GetMesh();
    if (!mesh || mesh->m_nVertices <= 0) return;
    m_pVertices.assign(size_t(mesh->m_nVertices), vec3_t());
    m_pNormals.assign(size_t(mesh->m_nVertices), vec3_t());
    m_pBoneMatrices.assign(size_t(std::max(mesh->m_nBones, 0)), CWMatrix());
}

void CWLod2::Skin() {
    const CWShadowMesh* mesh = GetMesh();
    const CWBoneObject* owner = OwnerObject(this);
    if (!mesh || !owner || owner->m_nBoneCount <= 0) return;
    // A mesh bone the owner lacks follows the owner's bone 0.
    const size_t bones = std::min(m_pBoneMatrices.size(), mesh->m_pBindMatrices.size());
    for (size_t i = 0; i < bones; ++i) {
        const CWBone* b = owner->GetBone(int32_t(i));
        if (!b) b = owner->GetBone(0);
        // Bind and world matrix are joined once per bone, so the vertex loop needs a single
        // transform per weight and lands directly in world space.
        m_pBoneMatrices[i] = MatrixMultiply(b->m_mWorld, mesh->m_pBindMatrices[i]);
    }
    // Weights are stored four to a vertex, so 4000 of them serve at most 1000 vertices. The
    // shortest array sets the limit for the loop.
    const size_t n = std::min(
        {m_pVertices.size(), mesh->m_pVertices.size(), mesh->m_pNormals.size(), mesh->m_pWeights.size() / 4});
    for (size_t v = 0; v < n; ++v) {
        const CWBoneWeight* w = &mesh->m_pWeights[4 * v];
        const vec3_t& p = mesh->m_pVertices[v];
        const vec3_t& nrm = mesh->m_pNormals[v];
        vec3_t pos, normal;
        // Each position is the weighted sum of the vertex moved by its bones: x = 10 at weight
        // 0.75 and x = 20 at 0.25 give 12.5. The sum is not divided by the total weight. A zero in
        // the first slot does not end the loop, so weights 0, 1, 0, 0 still follow the second
        // bone.
        for (int k = 0; k < 4; ++k) {
            // The first zero weight after the first ends the vertex.
            if (k > 0 && w[k].fWeight == 0) break;
            // The cast turns a negative index into a huge one, so this one comparison covers both
            // ends of the range.
            if (size_t(w[k].nBone) >= bones) continue;
            const CWMatrix& m = m_pBoneMatrices[size_t(w[k].nBone)];
            const vec3_t tp = TransformPoint(p, m), tn = RotateVector(nrm, m);
            const float f = w[k].fWeight;
            pos += vec3_t(tp.x * f, tp.y * f, tp.z * f);
            normal += vec3_t(tn.x * f, tn.y * f, tn.z * f);
        }
        m_pVertices[v] = pos;
        m_pNormals[v] = normal;
    }
}

void CWLod2::Update(int32_t time) {
    // Runs before the skinning, so whatever it changes in the bones already counts for this
    // frame's vertices. The rest of the chain is updated whether or not the owner is in range.
    if (gptr) gptr->Animate(time);
    const CWBoneObject* owner = OwnerObject(this);
    if (owner && neardistance < owner->m_fDepth && owner->m_fDepth < fardistance) Skin();
    if (lptr) lptr->Update(time);
}

void CWLod2::DrawMesh() {
    CWShadowMesh* mesh = GetMesh();
    const CWBoneObject* owner = OwnerObject(this);
    if (!mesh || !owner || m_pVertices.empty()) return;
    // The lower bound counts here, unlike in Update: the last skinned positions are drawn.
    if (!(neardistance <= owner->m_fDepth && owner->m_fDepth < fardistance)) return;
    CAMERA& cam = camera();
    // Depth is still written while colour is off. The writes must be switched on again after the
    // draw, or later objects would leave no colour either.
    if (draw_depth_only) SetColourWrites(false);
    cam.SetColor(1, 1, 1, 1);
    SetBackFaceCulling(true);
    cam.DrawIndexedMesh(m_pVertices.data(), m_pNormals.data(), mesh->m_pMaterialRuns.data(),
                        int32_t(mesh->m_pMaterialRuns.size()), mesh->m_pTriangles.data(), mesh->m_nTriangles,
                        mesh->m_pUV.data(), mesh->m_nUVSets);
    if (draw_depth_only) SetColourWrites(true);
    cam.SetColor(1, 1, 1, 1);
}

void CWLod2::Render(int32_t time) {
    if (gptr) gptr->Render(time);
    DrawMesh();
    if (lptr) lptr->Render(time);
}

CWString CWLod2::GetXML() {
    const CWShadowMesh* mesh = GetMesh();
    CWString out;
    // The flag goes out as 0 or 1, which ReadXML parses back as a number; distances keep four
    // decimals.
    AppendF(out,
            "<lod2 meatname=\"%s.meat\" neardistance=\"%.4f\" fardistance=\"%.4f\" draw_depth_only=\"%i\" />",
            mesh ? mesh->m_szName : "", double(neardistance), double(fardistance), int(draw_depth_only));
    out += kXmlLineEnd;
    return out;
}

// The index is copied without a Load, so the reference is counted by hand to balance the Release
// in p's destructor. p must be new: a mesh it already held would be overwritten without being
// released.
void CWLod2::CopyInto(CWLod2& p) const {
    p.neardistance = neardistance;
    p.fardistance = fardistance;
    p.draw_depth_only = draw_depth_only;
    p.m_nMesh = m_nMesh;
    if (CWShadowMesh* mesh = GetMesh()) ++mesh->m_nRefCount;
    p.InitBuffers();
}

LINK* CWLod2::Clone() {
    CWLod2* p = new CWLod2(nullptr);
    CopyInto(*p);
    return p;
}

CWShadowCastLod::CWShadowCastLod(LINK* pOwner) : CWLod2(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWShadowCastLod::~CWShadowCastLod() {
    Retire();
}

bool CWShadowCastLod::ReadXML(const CWXmlNode* element) {
    if (!CWLod2::ReadXML(element)) return false;
    const CWShadowMesh* mesh = GetMesh();
    const size_t triangles = size_t(std::max(mesh->m_nTriangles, 0));
    // Room for the worst case, three edges of two indices per triangle: 10 triangles take 60
    // entries.
    m_pEdges.assign(6 * triangles, 0);
    m_pFaces.assign(triangles, Face());
    return true;
}

LINK* CWShadowCastLod::Clone() {
    CWShadowCastLod* p = new CWShadowCastLod(nullptr);
    CopyInto(*p);
    // The copied count is not used with the zeroed edges: m_bFacesBuilt is false in the new
    // object, so its first search resets the count before any edge is read.
    p->m_nEdgeCount = m_nEdgeCount;
    p->m_pEdges.assign(m_pEdges.size(), 0);
    p->m_pFaces.assign(m_pFaces.size(), Face());
    return p;
}

void CWShadowCastLod::Render(int32_t time) {
    CAMERA& cam = camera();
    const SCENE* current = SCENE::Current();
    const bool bShadows = current && current->Pass().EnableShadows();
    if (bShadows && cam.m_vLastLightPos.z != CAMERA::kNoLightZ)
        BuildShadowVolume(cam, cam.m_vLastLightPos, g_dwFrameWallTime);
    CWLod2::Render(time);
}

void CWShadowCastLod::BuildShadowVolume(CAMERA& cam, const vec3_t& lightPos, uint32_t wallTime) {
    CWShadowMesh* mesh = GetMesh();
    const CWBoneObject* owner = OwnerObject(this);
    const CWBone* bone0 = owner ? owner->GetBone(0) : nullptr;
    if (!mesh || !bone0) return;
    const std::vector<int32_t>& neighbours = mesh->BuildNeighbours();
    // One direction, from the light to the centre of bone 0, serves the whole mesh, both for the
    // lit test and for the extrusion.
    const vec3_t d = TransformPoint(bone0->center, bone0->m_mWorld) - lightPos;
    const std::vector<vec3_t>& V = m_pVertices;
    const int32_t T = std::min<int32_t>(mesh->m_nTriangles, int32_t(m_pFaces.size()));
    const int32_t* tri = mesh->m_pTriangles.data();

    // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. A gap
    // of exactly 100 does not search again.
    if (!m_bFacesBuilt || wallTime - m_dwFaceTime > kRebuildInterval) {
        m_bFacesBuilt = true;
        m_dwFaceTime = wallTime;
        m_nEdgeCount = 0;
        const size_t nV = V.size();
        // All normals must be ready before the next loop, which looks at neighbours with higher
        // numbers. Their length does not matter, as only the sign of the dot product is used. A
        // triangle with an index out of range gets a zero normal and so counts as unlit.
        for (int32_t k = 0; k < T; ++k) {
            const int32_t* t = tri + 3 * k;
            Face& f = m_pFaces[size_t(k)];
            f.state = 2;
            f.normal = size_t(t[0]) < nV && size_t(t[1]) < nV && size_t(t[2]) < nV
                           ? Cross(V[size_t(t[1])] - V[size_t(t[0])], V[size_t(t[2])] - V[size_t(t[0])])
                           : vec3_t();
        }
        const bool bNeighbours = neighbours.size() >= 3 * size_t(T);
        for (int32_t k = 0; k < T; ++k) {
            Face& f = m_pFaces[size_t(k)];
            // d points away from the light, so a lit face has a negative product: with d = (0,
            // -10, 0) a normal (0, 1, 0) gives -10, lit, and (0, -1, 0) gives 10, unlit.
            if (Dot(d, f.normal) >= 0) {
                f.state = 0;
                continue;
            }
            f.state = 1;
            const int32_t* t = tri + 3 * k;
            // An edge belongs to the silhouette when its neighbour is unlit or absent. Only lit
            // faces store edges, so one between a lit and an unlit face is entered once, and one
            // between two lit faces not at all.
            for (int e = 0; e < 3; ++e) {
                const int32_t nb = bNeighbours ? neighbours[3 * size_t(k) + e] : -1;
                bool silhouette = true;
                if (nb >= 0 && nb < T) {
                    Face& other = m_pFaces[size_t(nb)];
                    if (other.state == 1) {
                        silhouette = false;
                    } else {
                        other.state = Dot(d, other.normal) < 0 ? 1 : 0;
                        silhouette = other.state == 0;
                    }
                }
                if (!silhouette || size_t(2 * m_nEdgeCount + 1) >= m_pEdges.size()) continue;
                // The edge keeps the corner order of its lit triangle, which fixes the winding of
                // the side faces built from it; the modulo closes the third edge back to corner 0.
                m_pEdges[2 * size_t(m_nEdgeCount)] = t[e];
                m_pEdges[2 * size_t(m_nEdgeCount) + 1] = t[(e + 1) % 3];
                ++m_nEdgeCount;
            }
        }
    }

    // Scales d to the length kExtrusion: (0, -10, 0) becomes (0, -1000, 0). With the light exactly
    // at the centre d stays zero, which avoids a division by zero.
    vec3_t E = d;
    const float len = d.Len();
    if (len != 0) E = vec3_t(d.x * kExtrusion / len, d.y * kExtrusion / len, d.z * kExtrusion / len);
    const size_t nV = V.size();
    // Only the choice of edges can be up to 100 ms old. Positions and E are taken anew on each
    // call, so the volume follows the animation between searches.
    for (int32_t i = 0; i < m_nEdgeCount; ++i) {
        const size_t a = size_t(m_pEdges[2 * size_t(i)]), b = size_t(m_pEdges[2 * size_t(i) + 1]);
        if (a >= nV || b >= nV) continue;
        const vec3_t Va = V[a], Vb = V[b];
        vec3_t VaE = Va, VbE = Vb;
        VaE += E;
        VbE += E;
        // A full array takes nothing more this frame.
        if (!cam.AddShadowTriangle(Vb, Va, VbE)) return;
        if (!cam.AddShadowTriangle(VbE, Va, VaE)) return;
    }
}
