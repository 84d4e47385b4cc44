#pragma once
#include "Vector.h"

#include <cstdint>

// Results of the visibility tests.
enum : int32_t {
    FRUSTUM_OUTSIDE = 0,
    FRUSTUM_PARTLY = 1,
    FRUSTUM_INSIDE = 2,
};

// Scales a plane (A, B, C, D) so that (A, B, C) has length 1. A plane without a normal stays as it
// is (a degenerate projection), so the tests never see a division by zero.
void NormalizePlane(float plane[4]);

// The six planes of the view volume: 0 right, 1 left, 2 top, 3 bottom, 4 far, 5 near. A point is on
// the inner side of a plane when A x + B y + C z + D > 0.
struct CWFrustum {
    float m_Planes[6][4] = {};

    // From the projection and model-view matrices (column order): C = P x M, plane 2k = row 3 - row
    // k, plane 2k + 1 = row 3 + row k.
    void Calc(const float* projection, const float* modelview);
    int32_t SphereInFrustum(const vec3_t& c, float r) const;
    // A corner exactly on a plane counts as outside it.
    int32_t BoxInFrustum(const vec3_t& c, float hx, float hy, float hz) const;
    // BoxInFrustum over the planes whose bits are set in mask (bit k for plane k); the bits of the
    // planes the box lies wholly inside are cleared. A box inside a larger one that passed a plane
    // passes it too, so a walk of nested boxes tests each plane only until it is passed.
    int32_t BoxInFrustumMasked(const vec3_t& c, float hx, float hy, float hz, uint32_t& mask) const;
};
