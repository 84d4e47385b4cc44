#pragma once
#include "Lod.h"

// A lod that always faces the viewer: one matrix for the whole mesh, the model-view matrix of the
// owner's bone nptr with its rotation taken out and its axis scales kept.
class CWSrbLod : public CWLod {
  public:
    explicit CWSrbLod(LINK* pOwner);
    ~CWSrbLod() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    // A new srb_lod without owner or mesh, carrying only the billboard matrix.
    LINK* Clone() override;
    void DrawLists() override;

    CWMatrix m_mBillboard;

  protected:
    void UpdateInRange() override;
    // The software vertices are already in eye space (the billboard is a model-view matrix), so
    // they are drawn with an identity model-view instead of the caller's.
    void RenderSoftware() override;
};

// The model-view matrix mv with its 3 x 3 part replaced by the diagonal of its column lengths.
CWMatrix MakeBillboardMatrix(const CWMatrix& mv);

template <> struct scProxyTraits<CWSrbLod> { static const scProxyClass* Class(); };
