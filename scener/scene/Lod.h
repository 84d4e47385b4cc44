#pragma once
#include "Bone.h"
#include "Link.h"

#include <cstdint>
#include <string>
#include <vector>

class CWMesh;
class CWXmlNode;

// Puts a mesh of the mesh cache on its owner, drawn while the owner's view depth lies strictly
// between neardistance and fardistance. Solid parts are the mesh's display lists, one per bone under
// that bone's model-view matrix; the software vertices (multi-bone and transparent triangles) are
// moved by the bones' world matrices every frame in range.
class CWLod : public LINK {
  public:
    // The factory attaches the new component to pOwner before reading it (Attach sets uptr).
    explicit CWLod(LINK* pOwner);
    ~CWLod() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    void Render(int32_t time) override;
    void Update(int32_t time) override;
    // The solid part, one display list per bone.
    virtual void DrawLists();

    // Reads meatname, neardistance and fardistance and loads the mesh; false (with a log text)
    // without meatname or when the file gives no mesh. Used for srb_lod as well.
    bool ReadXML(const CWXmlNode* element);

    // The mesh record, null while none is loaded.
    CWMesh* GetMesh() const;
    // True when the owner's depth lies strictly inside the range.
    bool InRange() const;

    float neardistance = 0;
    float fardistance = 10000;
    int32_t m_nMesh = -1;
    std::vector<vec3_t> m_pVertices; // software vertices of this frame
    std::vector<vec3_t> m_pNormals;

  protected:
    CWLod(LINK* pOwner, NoProxy);

    // The software triangles from m_pVertices and m_pNormals in the current matrix.
    void DrawSoftware();
    void TransformVertices();
    // Vertex i of the software range by w (its normal by w's rotation part).
    void TransformVertex(const CWMesh& mesh, size_t i, const CWMatrix& w);
    void InitBuffers();
    void CalcOwnerBBox();
    // The part of Update between the controllers and the rest of the chain, while in range.
    virtual void UpdateInRange();
    // Software triangles before the display lists.
    virtual void RenderSoftware();
};

// The part of a lod element every skinned or plain lod reads: fardistance (10000 when absent),
// neardistance (0) and meatname with its blanks taken out; false with a log text without meatname.
bool ReadLodElement(const CWXmlNode* element, float& nearDistance, float& farDistance, std::string& meatName);

template <> struct scProxyTraits<CWLod> { static const scProxyClass* Class(); };
