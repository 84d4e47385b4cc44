#pragma once
#include "Bone.h"
#include "Link.h"

#include <cstdint>
#include <vector>

class CAMERA;
class CWShadowMesh;
class CWXmlNode;

// A skinned mesh of the shadow-mesh cache on its owner: every vertex follows up to four weighted
// bones of the owner each frame while the owner's view depth lies inside the range, and is drawn
// material by material through the renderer. With draw_depth_only it hides what lies behind it
// without being seen.
class CWLod2 : public LINK {
  public:
    explicit CWLod2(LINK* pOwner);
    ~CWLod2() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    LINK* Clone() override;
    void Render(int32_t time) override;
    void Update(int32_t time) override;

    // meatname (required), neardistance, fardistance, draw_depth_only; false with a log text
    // without meatname or when the mesh does not load.
    bool ReadXML(const CWXmlNode* element);
    CWShadowMesh* GetMesh() const;
    // The bone matrices and the skinned positions and normals from the owner's world matrices.
    void Skin();

    float neardistance = 0;
    float fardistance = 10000;
    int32_t m_nMesh = -1;
    bool draw_depth_only = false;
    std::vector<vec3_t> m_pVertices; // world space, this frame
    std::vector<vec3_t> m_pNormals;  // not renormalised
    std::vector<CWMatrix> m_pBoneMatrices;

  protected:
    CWLod2(LINK* pOwner, NoProxy);
    void InitBuffers();
    // Copies what Clone shares into p.
    void CopyInto(CWLod2& p) const;
    void DrawMesh();
};

// A skinned mesh that also casts a stencil shadow: its silhouette as seen from the light switched
// on for its owner, extruded away from the light into the renderer's shadow-volume triangles.
class CWShadowCastLod : public CWLod2 {
  public:
    // The silhouette is found again at most this often (wall-clock milliseconds).
    static constexpr uint32_t kRebuildInterval = 100;
    // How far the silhouette is pushed away from the light.
    static constexpr float kExtrusion = 1000.0f;

    struct Face {
        int32_t state = 2; // 0 unlit, 1 lit, 2 not yet decided
        vec3_t normal;
    };

    explicit CWShadowCastLod(LINK* pOwner);
    ~CWShadowCastLod() override;

    LINK* Clone() override;
    // The shadow volume (with shadows on and a light switched on for the owner), then the mesh.
    void Render(int32_t time) override;

    bool ReadXML(const CWXmlNode* element);
    // The silhouette from the light at lightPos (found again when wallTime is more than 100 ms past
    // the last search, or never searched yet), extruded into cam's shadow triangles.
    void BuildShadowVolume(CAMERA& cam, const vec3_t& lightPos, uint32_t wallTime);

    int32_t m_nEdgeCount = 0;
    std::vector<int32_t> m_pEdges; // pairs of vertex indices, room for 3 per triangle
    std::vector<Face> m_pFaces;
    uint32_t m_dwFaceTime = 0;
    bool m_bFacesBuilt = false; // the wall clock does not start at 0: the first search runs at once
};

template <> struct scProxyTraits<CWLod2> { static const scProxyClass* Class(); };
template <> struct scProxyTraits<CWShadowCastLod> { static const scProxyClass* Class(); };
