#include "Frustum.h"

#include <cmath>

void NormalizePlane(float plane[4]) {
    const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    const float inv = 1.0f / len;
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
        if (d <= -r) return FRUSTUM_OUTSIDE;
        if (d < r) result = FRUSTUM_PARTLY;
    }
    return result;
}

int32_t CWFrustum::BoxInFrustum(const vec3_t& c, float hx, float hy, float hz) const {
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? c.x + hx : c.x - hx;
        corners[i][1] = (i & 2) ? c.y + hy : c.y - hy;
        corners[i][2] = (i & 4) ? c.z + hz : c.z - hz;
    }
    // Per plane: how many corners lie strictly on the inner side. A plane with none decides 0
    // whatever the other planes say, so the first one found can answer at once.
    int inside[6];
    for (int k = 0; k < 6; ++k) {
        const float* p = m_Planes[k];
        int n = 0;
        for (const float* v : corners)
            if (p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] > 0) ++n;
        if (n == 0) return FRUSTUM_OUTSIDE;
        inside[k] = n;
    }
    for (int n : inside)
        if (n < 8) return FRUSTUM_PARTLY;
    return FRUSTUM_INSIDE;
}
