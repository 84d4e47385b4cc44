/*
 * Answers ray and moving-sphere queries by testing every triangle of a collision mesh in turn,
 * with no search structure. ReadXML fetches a shadow mesh from the shared cache, and CopyTriangles
 * turns it into triangles this object owns. HitRay and SweepSphere then read only those, so
 * without a loaded mesh nothing is ever hit.
 */
#include "StupidOccluder.h"

#include "Log.h"
#include "ShadowMesh.h"
#include "XmlDocument.h"

#include <algorithm>

namespace {

const scProxyClass kStupidOccluderClass = {"CWStupidOccluder", scProxyTraits<CWOccluder>::Class(),
                                           &scProxyUpcast<CWStupidOccluder, CWOccluder>};

// The distance HitRay reports for a miss, and also its reach: a hit at this distance or beyond
// does not count.
constexpr float kNoHit = 100000.0f;

} // namespace

const scProxyClass* scProxyTraits<CWStupidOccluder>::Class() {
    return &kStupidOccluderClass;
}

CWStupidOccluder::CWStupidOccluder(LINK* pOwner) : CWStupidOccluder(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWStupidOccluder::CWStupidOccluder(LINK* pOwner, NoProxy) : CWOccluder(pOwner, NoProxy{}) {}

CWStupidOccluder::~CWStupidOccluder() {
    Retire();
}

// The copy gets its own triangle array, so neither object depends on the other's lifetime. It has
// no owner, and an empty source leaves it empty.
LINK* CWStupidOccluder::Clone() {
    CWStupidOccluder* pCopy = new CWStupidOccluder(nullptr);
    if (m_nTriangles > 0) {
        pCopy->m_pTriangles = std::make_unique<CWCollisionTriangle[]>(size_t(m_nTriangles));
        for (int32_t i = 0; i < m_nTriangles; ++i)
            pCopy->m_pTriangles[i] = m_pTriangles[i];
        pCopy->m_nTriangles = m_nTriangles;
    }
    return pCopy;
}

void CWStupidOccluder::Render(int32_t time) {
    // Nothing is drawn for the occluder itself, but the call has to be passed on for lptr to be
    // drawn.
    if (lptr) lptr->Render(time);
}

bool CWStupidOccluder::ReadXML(const CWXmlNode* element) {
    const char* name = element ? element->GetAttributeValue("source_meat") : nullptr;
    if (!name) return false;
    const int32_t slot = g_ShadowMeshCache.Load(name, -1);
    const CWShadowMesh* pMesh = g_ShadowMeshCache.GetAt(slot);
    // Failing before CopyTriangles leaves the triangles of an earlier read in place.
    if (!pMesh) return false;
    CopyTriangles(*pMesh);
    // The slot can be given back at once because the triangles were copied by value; the mesh must
    // not be used after this.
    g_ShadowMeshCache.Release(slot);
    return true;
}

void CWStupidOccluder::CopyTriangles(const CWShadowMesh& mesh) {
    m_pTriangles.reset();
    m_nTriangles = 0;
    // Counts and indices are checked against what the record really holds.
    const size_t vertices = std::min(size_t(std::max(mesh.m_nVertices, 0)), mesh.m_pVertices.size());
    // Three indices make one triangle, so a record claiming 12 triangles but holding 32 indices
    // yields 10.
    const size_t triangles = std::min(size_t(std::max(mesh.m_nTriangles, 0)), mesh.m_pTriangles.size() / 3);
    if (triangles == 0) return;
    m_pTriangles = std::make_unique<CWCollisionTriangle[]>(triangles);
    size_t skipped = 0;
    for (size_t i = 0; i < triangles; ++i) {
        const int32_t* index = &mesh.m_pTriangles[3 * i];
        if (index[0] < 0 || index[1] < 0 || index[2] < 0 || size_t(index[0]) >= vertices ||
            size_t(index[1]) >= vertices || size_t(index[2]) >= vertices) {
            ++skipped;
            continue;
        }
        // The count grows only for accepted triangles, which keeps them packed at the front. With
        // 10 triangles and 2 skipped, 8 are in use and the last 2 slots stay unused.
        m_pTriangles[m_nTriangles++].SetPoints(mesh.m_pVertices[size_t(index[0])],
                                               mesh.m_pVertices[size_t(index[1])],
                                               mesh.m_pVertices[size_t(index[2])]);
    }
    if (skipped) WriteLogF("stupid_occluder: %zu triangles with bad vertex indices left out", skipped);
}

bool CWStupidOccluder::HitRay(const vec3_t& origin, const vec3_t& dir, float& distance) const {
    distance = kNoHit;
    bool bHit = false;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        float t;
        // Each hit must be strictly nearer than the best so far, so the first of several equally
        // near triangles wins.
        if (m_pTriangles[i].RayHit(origin, dir, t) && t < distance) {
            distance = t;
            bHit = true;
        }
    }
    return bHit;
}

// Returns how far the sphere can move, which is length when nothing blocks it. The slide outputs
// are written only when a triangle shortens the move and belong to the nearest one; otherwise the
// caller's values stay, so compare the result with length before using them.
float CWStupidOccluder::SweepSphere(const vec3_t& centre, const vec3_t& dir, float length, float tolerance,
                                    vec3_t& slide, float& slideLength) const {
    float best = length;
    for (int32_t i = 0; i < m_nTriangles; ++i) {
        vec3_t ownSlide;
        float ownLength = 0;
        const float s =
            m_pTriangles[i].SweptSphereDistance(centre, dir, length, tolerance, ownSlide, ownLength);
        if (s < best) {
            best = s;
            slide = ownSlide;
            slideLength = ownLength;
        }
    }
    return best;
}
