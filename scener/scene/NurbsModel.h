#pragma once
#include "Link.h"
#include "NurbsSurface.h"

#include <cstdint>
#include <memory>
#include <vector>

class CWXmlNode;

// Rational B-spline surfaces on bone 0 of their owner, drawn from one display list that is
// tessellated again whenever the bone's distance from the eye changes.
class CWNurbsModel : public LINK {
  public:
    // The factory attaches the new component to pOwner before reading it (Attach sets uptr).
    explicit CWNurbsModel(LINK* pOwner);
    // Gives the display list back; the surfaces go with the model.
    ~CWNurbsModel() override;

    int32_t GetObjectClass() const override;
    // The model has no writer: a fixed text.
    CWString GetXML() override;
    void Render(int32_t time) override;
    // Update is LINK's: it passes the call on like every other component, so what hangs behind
    // the model keeps moving.

    // Reads and prepares the surfaces; a model that fails stays empty and draws nothing.
    void ReadXML(const CWXmlNode* element);

    // The tolerance a bone at distance d from the eye is tessellated with.
    static float LevelForDistance(float d);

    int32_t m_nUSamples = 16;
    int32_t m_nVSamples = 16;
    int32_t surf_count = 0;
    float m_fLevel = 10.0f;
    int32_t m_nMapSize = 0;
    uint32_t m_nList = 0;
    std::vector<std::unique_ptr<CWNurbsSurface>> m_pSurfaces;

  private:
    void Rebuild(const float* m, float level);
};

template <> struct scProxyTraits<CWNurbsModel> { static const scProxyClass* Class(); };
