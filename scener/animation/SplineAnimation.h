#pragma once
#include "AniLink.h"
#include "Vector.h"

class CWSplineHost;
class CWXmlNode;

// Moves bone 0 of its owner along a cached spline at a constant parameter speed, facing along the
// path, banked in bends and pitched with the slope.
class CWSplineAnimation : public ANILINK {
  public:
    CWSplineAnimation(CWBoneObject* pOwner, CWSplineHost& host);
    ~CWSplineAnimation() override;

    CWString GetXML() override;
    void Animate(int32_t time) override;
    // Attributes speedfactor, position and splinename (loaded with priority -1).
    void ReadXML(const CWXmlNode* element);

    int32_t m_nSpline = -1;
    int32_t m_nLastTime = 0;
    float m_fSpeedFactor = 0.06f;
    float m_fPosition = 0;
    // The splinename as the reader saw it, written back by GetXML.
    CWString m_strSplineName;

  private:
    CWSplineHost& m_Host;
    // The last good angles, kept while the path gives no direction.
    vec3_t m_vAngles;
};

template <> struct scProxyTraits<CWSplineAnimation> { static const scProxyClass* Class(); };
