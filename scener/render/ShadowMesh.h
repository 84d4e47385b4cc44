#pragma once
#include "Resource.h"
#include "ResourceCache.h"
#include "Vector.h"

#include <cstdint>
#include <vector>

struct CWBoneWeight {
    int32_t nBone = 0;
    float fWeight = 0;
};

struct CWMaterialRun {
    int32_t nMaterial = 0; // material slot
    int32_t nCount = 0;    // consecutive triangles that use it
};

// A skinned mesh (.meat version 31): bone weights, bind matrices, triangles in material runs and,
// built on first demand, the edge neighbours of every triangle.
class CWShadowMesh : public CWResource {
  public:
    CWShadowMesh() = default;
    CWShadowMesh(CWShadowMesh&&) = default;
    CWShadowMesh& operator=(CWShadowMesh&&) = default;
    CWShadowMesh(const CWShadowMesh&) = delete;
    CWShadowMesh& operator=(const CWShadowMesh&) = delete;

    bool Load(const char* fileName);
    // The neighbour table: per triangle and edge (0 = corners 0-1, 1 = 1-2, 2 = 2-0) the triangle
    // sharing that edge, -1 for an open edge. Built on the first call.
    const std::vector<int32_t>& BuildNeighbours();
    // Frees the arrays and gives the material references back.
    void FreeData();
    void SortByMaterial(std::vector<int32_t>& numbers);

    std::vector<int32_t> m_pNeighbours; // 3 per triangle, empty until built
    int32_t m_nVertices = 0;
    std::vector<vec3_t> m_pVertices;
    std::vector<vec3_t> m_pNormals;
    int32_t m_nBones = 0;
    std::vector<CWBoneWeight> m_pWeights; // 4 per vertex
    std::vector<CWMatrix> m_pBindMatrices;
    int32_t m_nTriangles = 0;
    std::vector<int32_t> m_pTriangles; // 3 per triangle, sorted by material
    int32_t m_nMaterials = 0;
    std::vector<CWMaterialRun> m_pMaterialRuns;
    int32_t m_nUVSets = 0;
    std::vector<float> m_pUV; // per triangle its UV sets one after another, 6 floats each
};

class CWShadowMeshCache : public CWResourceCache<CWShadowMesh> {
  public:
    constexpr CWShadowMeshCache() = default;
    // Get or load; "Hit" and one more reference on a hit, -1 when the file does not load.
    int32_t Load(const char* fileName, int32_t priority);
};

extern CWShadowMeshCache g_ShadowMeshCache;
