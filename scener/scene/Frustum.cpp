/*
 * Derives the six planes of the view volume from the current matrices and tests spheres and boxes
 * against them. Calc has to run again whenever a matrix changes, since the tests use only the
 * stored planes. Points are tested in the space the model-view matrix starts from. A shape is
 * outside as soon as one plane excludes it, so one near a corner of the volume may be reported as
 * partly inside although it misses it.
 */
#include "Frustum.h"

#include <cmath>

void NormalizePlane(float plane[4]) {
    const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // Written as a negated test so that a length that is not a number also leaves the plane alone.
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    const float inv = 1.0f / len;
    // D is scaled too, which keeps the plane where it is: (0, 0, 2, 10) becomes (0, 0, 1, 5), and
    // the plane equation then gives true distances.
    for (int i = 0; i < 4; ++i)
        plane[i] *= inv;
}

void CWFrustum::Calc(const float* projection, const float* modelview) {
    float c[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += projection[k * 4 + row] * modelview[col * 4 + k];
            c[col * 4 + row] = s;
        }
    auto at = [&](int row, int col) { return c[col * 4 + row]; };
    for (int k = 0; k < 3; ++k) {
        for (int col = 0; col < 4; ++col) {
            // A visible point has clip coordinates between -w and w. x < w means row 3 minus row 0
            // gives a positive value, and x > -w the same for their sum.
            m_Planes[2 * k][col] = at(3, col) - at(k, col);
            m_Planes[2 * k + 1][col] = at(3, col) + at(k, col);
        }
        NormalizePlane(m_Planes[2 * k]);
        NormalizePlane(m_Planes[2 * k + 1]);
    }
}

int32_t CWFrustum::SphereInFrustum(const vec3_t& c, float r) const {
    int32_t result = FRUSTUM_INSIDE;
    for (const float* p : m_Planes) {
        const float d = p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3];
        // Compares d with the radius, so it needs normalised planes. With r = 2, d = -2 is
        // outside, d = 1 crosses the plane and d = 2 is wholly within it.
        if (d <= -r) return FRUSTUM_OUTSIDE;
        if (d < r) result = FRUSTUM_PARTLY;
    }
    return result;
}

int32_t CWFrustum::BoxInFrustum(const vec3_t& c, float hx, float hy, float hz) const {
    // Per plane only two corners decide: the one farthest along the plane's normal (no corner is
    // inside when it is not) and the one farthest against it (every corner is inside when it is).
    // Each is evaluated at its own coordinates, as every corner would be.
    bool bPartly = false;
    for (const float* p : m_Planes) {
        const float ax = p[0] > 0 ? hx : -hx, ay = p[1] > 0 ? hy : -hy, az = p[2] > 0 ? hz : -hz;
        const float far = p[0] * (c.x + ax) + p[1] * (c.y + ay) + p[2] * (c.z + az) + p[3];
        if (!(far > 0)) return FRUSTUM_OUTSIDE;
        const float near = p[0] * (c.x - ax) + p[1] * (c.y - ay) + p[2] * (c.z - az) + p[3];
        if (!(near > 0)) bPartly = true;
    }
    return bPartly ? FRUSTUM_PARTLY : FRUSTUM_INSIDE;
}

// The result covers only the planes in mask, so a mask of 0 gives inside without a test. Starting
// from 0x3F, a box wholly within planes 0 and 1 alone leaves 0x3C.
int32_t CWFrustum::BoxInFrustumMasked(const vec3_t& c, float hx, float hy, float hz, uint32_t& mask) const {
    uint32_t left = mask;
    for (int k = 0; k < 6; ++k) {
        if (!(mask & (1u << k))) continue;
        const float* p = m_Planes[k];
        const float ax = p[0] > 0 ? hx : -hx, ay = p[1] > 0 ? hy : -hy, az = p[2] > 0 ? hz : -hz;
        const float far = p[0] * (c.x + ax) + p[1] * (c.y + ay) + p[2] * (c.z + az) + p[3];
        if (!(far > 0)) return FRUSTUM_OUTSIDE;
        const float near = p[0] * (c.x - ax) + p[1] * (c.y - ay) + p[2] * (c.z - az) + p[3];
        if (near > 0) left &= ~(1u << k);
    }
    // Stored only after all planes are tested; a box found outside leaves the caller's mask
    // unchanged.
    mask = left;
    return left ? FRUSTUM_PARTLY : FRUSTUM_INSIDE;
}
