#pragma once
#include "CameraObjects.h"
#include "Link.h"
#include "Vector.h"

#include <cstdint>

class CWXmlNode;

// A fixed-function light carried by a bone of its owner. Each update puts it on the renderer's
// light list of the frame; the renderer switches it on for the objects its range reaches.
class CWLightSource : public LINK {
  public:
    explicit CWLightSource(LINK* pOwner);
    ~CWLightSource() override;

    int32_t GetObjectClass() const override;
    CWString GetXML() override;
    LINK* Clone() override;
    // A small sphere at the light's place, in whatever colour and state are current.
    void Render(int32_t time) override;
    void Update(int32_t time) override;

    void ReadXML(const CWXmlNode* element);
    // The distance at which the attenuation sum reaches 20.
    void CalcRange();

    vec3_t WorldPosition() const;

    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float spread_angle = 180.0f;
    float spot_exp = 0;
    vec3_t position;
    float light_type = 0; // w of the position: 0 directional, 1 positional
    vec3_t direction;
    float att_constant = 1.0f;
    float att_linear = 0;
    float att_quad = 0;
    float m_fRange = 0;
};

template <> struct scProxyTraits<CWLightSource> { static const scProxyClass* Class(); };

// How the renderer reaches light sources, for the element factories (CWElementFactories::SetLightAccess).
vec3_t LightWorldPosition(const CWLightSource* light);
float LightRange(const CWLightSource* light);
void LightSetup(const CWLightSource* light, int32_t glLight);
constexpr CWLightAccess kLightSourceAccess = {&LightWorldPosition, &LightRange, &LightSetup};

// The object's first light in chain order takes vp as the r, g, b of its diffuse (500), ambient
// (501) or specular (502) colour; a stays. Other params, or no light, change nothing.
enum : int32_t { SET_DIFFUSE_VALUE = 500, SET_AMBIENT_VALUE = 501, SET_SPECULAR_VALUE = 502 };
void SetLightParam(LINK* object, int32_t param, const vec3_t& vp);
