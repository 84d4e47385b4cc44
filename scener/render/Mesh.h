#pragma once
#include "Resource.h"
#include "Vector.h"

#include <cstdint>
#include <vector>

// One sub-mesh of a .meat file, prepared for drawing: solid triangles (one bone, opaque material)
// first, grouped by bone and material and compiled into one display list per bone; the software
// triangles (several bones or a transparent material) after them, with their vertices at the front
// of the vertex array so the per-frame transform walks one range.
class CWMesh : public CWResource {
  public:
    CWMesh() = default;
    CWMesh(CWMesh&&) = default;
    CWMesh& operator=(CWMesh&&) = default;
    CWMesh(const CWMesh&) = delete;
    CWMesh& operator=(const CWMesh&) = delete;

    // Deletes the display lists, frees the arrays and gives the material references back.
    void FreeData();
    void Reset() { FreeData(); }

    // Classifies, sorts the triangles by (class, bone, material) and moves the software vertices
    // to the front.
    void SplitTransparent();
    // Sorts the triangles by key (in place, moving their indices, material and UV sets).
    void SortByMaterial(std::vector<uint64_t>& keys);
    // Area-weighted vertex normals, only when the record has none.
    void ComputeNormals();
    void BuildDisplayLists();
    // Draws the solid triangles whose first vertex belongs to the bone, in model space.
    void DrawBonePart(int32_t bone);

    // The material slot of triangle i, 0 without material numbers.
    int32_t TriangleMaterial(int32_t i) const {
        return m_pTriangleMaterials.empty() ? 0 : m_pTriangleMaterials[size_t(i)];
    }

    int32_t m_nVertices = 0;
    std::vector<vec3_t> m_pVertices;
    int32_t m_nBones = 0;
    std::vector<int32_t> m_pVertexBones;
    int32_t m_nTriangles = 0;
    std::vector<int32_t> m_pTriangles;         // 3 per triangle
    std::vector<int32_t> m_pTriangleMaterials; // empty when the file gave no material numbers
    int32_t m_nUVFlags = 0;
    std::vector<float> m_pUV1; // 6 per triangle, or empty
    std::vector<float> m_pUV3;
    std::vector<float> m_pUV2;
    int32_t m_nSolidTriangles = 0;
    int32_t m_nTransparentTriangles = 0;
    int32_t m_nSoftwareVertices = 0;
    uint8_t m_bNormals = 0;
    std::vector<vec3_t> m_pNormals;
    std::vector<uint32_t> m_pDisplayLists;
    std::vector<int32_t> m_pMaterials; // material slots this record holds a reference to
    int32_t m_nMaterials = 0;

  private:
    void DrawPass(int32_t bone, int pass);
};
