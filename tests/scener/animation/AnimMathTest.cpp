/*
 * Checks the quaternion and matrix helpers against rotations worked out by hand: interpolation,
 * Euler order, conversion through a matrix and back, blending and the heading matrix. Results are
 * compared component by component where the sign of the quaternion matters, and through the
 * absolute dot product where q and -q count as one rotation.
 */
#include "AnimMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Strict about sign: -q fails here although it is the same rotation as q.
void ExpectQuat(const quat_t& q, float x, float y, float z, float w, float tol = 1e-5f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

TEST(AnimMath, SlerpTakesTheShorterArcAndGoesLinearForNearKeys) {
    const quat_t a = QuatFromEulerDeg(0, 0, 0), b = QuatFromEulerDeg(0, 0, 90);
    // Halfway to 90 degrees is 45, so z = sin 22.5 = 0.382683 and w = cos 22.5 = 0.923880.
    ExpectQuat(QuatSlerp(0.5f, a, b), 0, 0, 0.382683f, 0.923880f);
    // t is the weight of a.
    ExpectQuat(QuatSlerp(1, a, b), a.x, a.y, a.z, a.w);
    ExpectQuat(QuatSlerp(0, a, b), b.x, b.y, b.z, b.w);
    // -a is the same rotation: the result is the same.
    const quat_t na{-a.x, -a.y, -a.z, -a.w};
    const quat_t s = QuatSlerp(0.5f, na, b);
    ExpectQuat(s, 0, 0, 0.382683f, 0.923880f);
    // Within 0.001 of each other: plain weights (not renormalised).
    const quat_t c = QuatFromEulerDeg(0, 0, 1);
    // The weight 0.25 belongs to a, so c gets 0.75.
    const quat_t l = QuatSlerp(0.25f, a, c);
    ExpectQuat(l, 0.25f * a.x + 0.75f * c.x, 0.25f * a.y + 0.75f * c.y, 0.25f * a.z + 0.75f * c.z,
               0.25f * a.w + 0.75f * c.w, 1e-7f);
}

TEST(AnimMath, EulerOrderIsZThenYThenX) {
    const quat_t q1 = QuatFromEulerDeg(0, 90, 90), q2 = QuatFromEulerDeg(90, 90, 0);
    // An absolute dot product of 1 would mean the same rotation, whichever the sign.
    EXPECT_GT(std::fabs(std::fabs(QuatDot(q1, q2)) - 1), 1e-3);
    // (0, 90, 90) is 90 about z after 90 about y: x goes to -z, then stays.
    const CWMatrix3 m = QuatToRowMajorMatrix(q1);
    const vec3_t v = MatrixTransform(m, vec3_t(1, 0, 0));
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_NEAR(v.z, -1, 1e-6);
}

TEST(AnimMath, MatrixQuaternionRoundTripsIncludingHalfTurns) {
    const vec3_t angles[] = {vec3_t(180, 0, 0),   vec3_t(0, 180, 0), vec3_t(0, 0, 180),
                             vec3_t(30, -40, 75), vec3_t(0, 0, 0),   vec3_t(170, 10, -120)};
    for (const vec3_t& a : angles) {
        const quat_t q = QuatFromEulerDeg(a.x, a.y, a.z);
        const quat_t r = QuatFromMatrix(QuatToRowMajorMatrix(q));
        // A half turn has w = 0, so a conversion that divides by w would break on the first three
        // angles.
        EXPECT_NEAR(std::fabs(QuatDot(q, r)), 1, 1e-5) << a.x << " " << a.y << " " << a.z;
    }
}

TEST(AnimMath, BlendNegatesAnOppositeTarget) {
    const quat_t a = QuatFromEulerDeg(0, 0, 0);
    const quat_t b = QuatFromEulerDeg(0, 0, 90);
    quat_t x = a;
    // Without the sign flip the sum would be 0.5a - 0.5b, a turn of 135 degrees the other way.
    QuatBlend(x, 0.5f, quat_t{-b.x, -b.y, -b.z, -b.w});
    QuatNormalize(x);
    ExpectQuat(x, 0, 0, 0.382683f, 0.923880f);
    quat_t zero{};
    // A zero quaternion has no length to divide by and stays zero instead of turning into NaN.
    QuatNormalize(zero);
    ExpectQuat(zero, 0, 0, 0, 0);
}

TEST(AnimMath, HeadingMatrixTurnsByMinusZ) {
    const vec3_t v = MatrixTransform(MatrixFromEulerDeg(vec3_t(0, 0, 90)), vec3_t(10, 0, 0));
    EXPECT_NEAR(v.x, 0, 1e-5);
    EXPECT_NEAR(v.y, -10, 1e-5);
    EXPECT_NEAR(v.z, 0, 1e-5);
}

} // namespace
