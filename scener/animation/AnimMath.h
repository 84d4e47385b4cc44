#pragma once
// Rotation maths of the controllers. Quaternions are x, y, z, w (the bone's layout); 3 x 3
// matrices here are row-major and act on column vectors.
#include "Bone.h"
#include "Vector.h"

struct CWMatrix3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

constexpr float kAnimDegToRad = 0.017453292f;
constexpr float kAnimRadToDeg = 57.295776f;

// The bone's own Euler rule (R = Rz Ry Rx), so both consumers of animation files agree with it.
inline quat_t QuatFromEulerDeg(float x, float y, float z) {
    return EulerToQuat(x, y, z);
}
// t is the weight of a; the shorter arc; linear when the keys are nearly equal; not renormalised.
quat_t QuatSlerp(float t, quat_t a, const quat_t& b);
// Moves a toward b by t in place (not renormalised).
void QuatBlend(quat_t& a, float t, const quat_t& b);
void QuatNormalize(quat_t& q);
float QuatDot(const quat_t& a, const quat_t& b);

// The heading matrix of the blend: rows (cz, sz, -sy), (-sz, cz, sx), (sy, -sx, cy).
CWMatrix3 MatrixFromEulerDeg(const vec3_t& degrees);
CWMatrix3 QuatToRowMajorMatrix(const quat_t& q);
quat_t QuatFromMatrix(const CWMatrix3& m);
CWMatrix3 MatrixMultiply3(const CWMatrix3& a, const CWMatrix3& b);
vec3_t MatrixTransform(const CWMatrix3& m, const vec3_t& v);
