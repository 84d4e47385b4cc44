/*
 * Moves bone 0 of the owner along a cached spline. ReadXML sets speed, start position and spline,
 * and each Animate call turns the time since the previous one into a step of the spline parameter,
 * wraps it and places the bone. Points sampled a little further along the curve then give yaw,
 * bank and pitch. Each path through Animate passes the call on to ANILINK.
 */
#include "SplineAnimation.h"

#include "AnimMath.h"
#include "BoneObject.h"
#include "Number.h"
#include "Spline.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const scProxyClass kSplineAnimationClass = {"CWSplineAnimation", scProxyTraits<ANILINK>::Class(),
                                            &scProxyUpcast<CWSplineAnimation, ANILINK>};

// Rounding can push a component of a unit vector just past 1, where acos and asin return NaN.
float ClampUnit(float v) {
    return std::clamp(v, -1.0f, 1.0f);
}

// The unit vector, or false when v has no length.
bool Unit(vec3_t v, vec3_t& out) {
    if (v.Len() == 0) return false;
    v.Normalize();
    out = v;
    return true;
}

} // namespace

const scProxyClass* scProxyTraits<CWSplineAnimation>::Class() {
    return &kSplineAnimationClass;
}

CWSplineAnimation::CWSplineAnimation(CWBoneObject* pOwner, CWSplineHost& host)
    : ANILINK(pOwner, NoProxy{}), m_Host(host) {
    MakeProxy(this);
}

CWSplineAnimation::~CWSplineAnimation() {
    Retire();
    m_Host.Release(m_nSpline);
}

void CWSplineAnimation::ReadXML(const CWXmlNode* element) {
    if (!element) return;
    if (const char* v = element->GetAttributeValue("speedfactor")) m_fSpeedFactor = float(ParseFloat(v));
    if (const char* v = element->GetAttributeValue("position")) m_fPosition = float(ParseFloat(v));
    if (const char* v = element->GetAttributeValue("splinename")) {
        m_strSplineName = v;
        m_nSpline = m_Host.LoadElement(v, -1);
    }
}

// The name is appended outside the fixed buffer, so a long one is not cut. The numbers keep four
// decimals.
CWString CWSplineAnimation::GetXML() {
    char line[128];
    std::snprintf(line, sizeof line, "<splineanimation  speedfactor=\"%.4f\" position=\"%.4f\" splinename=\"",
                  double(m_fSpeedFactor), double(m_fPosition));
    CWString out(line);
    out += m_strSplineName;
    out += "\" />\n\r";
    return out;
}

void CWSplineAnimation::Animate(int32_t time) {
    const CWSpline* spline = m_Host.GetAt(m_nSpline);
    CWBone* bone = m_pOwner ? m_pOwner->GetBone(0) : nullptr;
    if (time == 0 || !spline || !bone || spline->SegmentCount() == 0) {
        ANILINK::Animate(time);
        return;
    }
    // Zero stands for not started: the first frame gets a step of 0 instead of a jump by the whole
    // scene time.
    if (m_nLastTime == 0) m_nLastTime = time;
    const float a = float(int64_t(time) - m_nLastTime) * m_fSpeedFactor;
    m_nLastTime = time;

    // A true wrap: a long gap (an object updated only while visible) stays on the curve.
    const float segs = float(spline->SegmentCount());
    // A positive speed factor lowers the parameter: with 0.06, 100 time units take off 0.06. On
    // four segments, 0.02 becomes -0.04 and wraps to 3.96.
    float pos = std::fmod(m_fPosition - 0.01f * a, segs);
    // Without this, one infinite or NaN value would stay in m_fPosition for good.
    if (!std::isfinite(pos)) pos = 0;
    if (pos < 0) pos += segs;
    // Adding segs to a tiny negative value can round to segs itself, which is outside the range.
    if (pos >= segs) pos -= segs;
    if (pos < 0) pos = 0;
    m_fPosition = pos;

    const vec3_t p = spline->PointAt(pos);
    // The sample may pass the last segment; on a closed ring 3.95 + 0.1 lands on segment 0 at
    // 0.05.
    const vec3_t q = spline->PointAt(pos + 0.1f);
    bone->position = p;

    vec3_t e;
    if (Unit(vec3_t(q.x - p.x, q.y - p.y, 0), e)) {
        // acos yields only 0 to 180 degrees, so the sign comes from y: direction (0, -1) gives
        // -90.
        float yaw = std::acos(ClampUnit(e.x)) * kAnimRadToDeg;
        m_vAngles.z = e.y < 0 ? -yaw : yaw;
    }
    // Bank compares a near chord with a farther one. side is the horizontal normal of the near
    // chord, so the product is 0 on a straight path and grows with the bend; a sine of 0.1 tilts
    // by about 15 degrees.
    vec3_t side, w;
    const vec3_t u = spline->PointAt(pos + 0.06f) - p;
    if (Unit(vec3_t(u.y, -u.x, 0), side) && Unit(spline->PointAt(pos + 0.2f) - p, w))
        m_vAngles.x = std::asin(ClampUnit(w.x * side.x + w.y * side.y + w.z * side.z)) * 150;
    vec3_t dir;
    // A level path gives acos(0) = 90 degrees and so pitch 0; straight up gives -90.
    if (Unit(q - p, dir)) m_vAngles.y = std::acos(ClampUnit(dir.z)) * kAnimRadToDeg - 90;
    bone->SetRotationEuler(m_vAngles.x, m_vAngles.y, m_vAngles.z);
    m_pOwner->m_bChanged = 1;
    ANILINK::Animate(time);
}
