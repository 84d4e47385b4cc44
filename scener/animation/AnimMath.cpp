/*
 * Converts between angles, quaternions and 3 x 3 matrices and blends two rotations. Neither blend
 * restores unit length, so QuatNormalize belongs between a blend and QuatToRowMajorMatrix, whose
 * formulas hold for unit quaternions. Nothing here keeps state.
 */
#include "AnimMath.h"

#include <cmath>

float QuatDot(const quat_t& a, const quat_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// a is a copy, so it can be negated to reach b's side: q and -q are the same rotation, but the
// pair with a positive dot product spans the shorter arc. The result therefore leans to b's sign.
quat_t QuatSlerp(float t, quat_t a, const quat_t& b) {
    float c = QuatDot(a, b);
    if (c < 0) {
        c = -c;
        a = quat_t{-a.x, -a.y, -a.z, -a.w};
    }
    float wa = t, wb = 1 - t;
    // The sine in the divisor goes to 0 as the two rotations meet, so close pairs keep the linear
    // weights.
    if (1 - c > 0.001f) {
        const float angle = std::acos(std::fmin(c, 1.0f));
        const float s = std::sin(angle);
        wa = std::sin(t * angle) / s;
        wb = std::sin((1 - t) * angle) / s;
    }
    return quat_t{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// The weights run opposite to QuatSlerp: t = 0 leaves a, t = 1 gives b or -b. The sign change
// falls on b's weight, so a keeps its own sign from one call to the next.
void QuatBlend(quat_t& a, float t, const quat_t& b) {
    const float c = QuatDot(a, b);
    const float ac = std::fabs(c);
    float wa = 1 - t, wb = t;
    if (1 - ac >= 0.000001f) {
        const float angle = std::acos(std::fmin(ac, 1.0f));
        const float s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    if (c < 0) wb = -wb;
    a = quat_t{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

void QuatNormalize(quat_t& q) {
    const float len = std::sqrt(QuatDot(q, q));
    // A zero quaternion stays zero instead of being divided by 0.
    if (len > 0) q = quat_t{q.x / len, q.y / len, q.z / len, q.w / len};
}

CWMatrix3 MatrixFromEulerDeg(const vec3_t& d) {
    const float x = d.x * kAnimDegToRad, y = d.y * kAnimDegToRad, z = d.z * kAnimDegToRad;
    const float sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    CWMatrix3 r;
    r.m[0][0] = cz, r.m[0][1] = sz, r.m[0][2] = -sy;
    r.m[1][0] = -sz, r.m[1][1] = cz, r.m[1][2] = sx;
    r.m[2][0] = sy, r.m[2][1] = -sx, r.m[2][2] = cy;
    return r;
}

CWMatrix3 QuatToRowMajorMatrix(const quat_t& q) {
    CWMatrix3 r;
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y - q.z * q.w);
    r.m[0][2] = 2 * (q.x * q.z + q.y * q.w);
    r.m[1][0] = 2 * (q.x * q.y + q.z * q.w);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z - q.x * q.w);
    r.m[2][0] = 2 * (q.x * q.z - q.y * q.w);
    r.m[2][1] = 2 * (q.y * q.z + q.x * q.w);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

quat_t QuatFromMatrix(const CWMatrix3& M) {
    const auto& m = M.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    quat_t q;
    if (trace > 0) {
        // s is twice w: the identity has trace 3, so s = 2 and w = 1.
        const float s = std::sqrt(trace + 1);
        q.w = s / 2;
        q.x = (m[2][1] - m[1][2]) / (2 * s);
        q.y = (m[0][2] - m[2][0]) / (2 * s);
        q.z = (m[1][0] - m[0][1]) / (2 * s);
        return q;
    }
    // From the largest diagonal element i, with j and k the next axes in the order x, y, z.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // s is twice component i. A half turn about x has the diagonal (1, -1, -1), which gives i = 0,
    // s = 2 and x = 1. The fmax keeps rounding from handing sqrt a negative number.
    const float s = std::sqrt(std::fmax(m[i][i] - m[j][j] - m[k][k] + 1, 0.0f));
    float v[3];
    v[i] = s / 2;
    const float f = s != 0 ? 0.5f / s : 0;
    v[j] = (m[j][i] + m[i][j]) * f;
    v[k] = (m[k][i] + m[i][k]) * f;
    q.w = (m[k][j] - m[j][k]) * f;
    q.x = v[0], q.y = v[1], q.z = v[2];
    return q;
}

// On column vectors the product applies b first, then a.
CWMatrix3 MatrixMultiply3(const CWMatrix3& a, const CWMatrix3& b) {
    CWMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

vec3_t MatrixTransform(const CWMatrix3& m, const vec3_t& v) {
    return vec3_t(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                  m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                  m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
}
