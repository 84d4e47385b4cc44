/*
 * Checks vector arithmetic and the way a matrix takes a world point back into its local space.
 */
#include "Vector.h"

#include <gtest/gtest.h>

TEST(Vector, LengthNormalizeAndOperators) {
    EXPECT_FLOAT_EQ(vec3_t(3, 4, 12).Len(), 13.0f);
    vec3_t zero;
    // Dividing by a length of 0 would give NaN, so the zero vector has to come through unchanged.
    zero.Normalize();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    vec3_t v(3, 0, 4);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    vec3_t a;
    a.Assign(1, 2, 3);
    vec3_t d = a - vec3_t(0.5f, 4, -1);
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, -2.0f);
    EXPECT_EQ(d.z, 4.0f);
    a += vec3_t(1, 1, 1);
    a *= 2;
    EXPECT_EQ(a.x, 4.0f);
    EXPECT_EQ(a.y, 6.0f);
    EXPECT_EQ(a.z, 8.0f);
}

TEST(Vector, ToLocalUndoesTranslationThenRotation) {
    CWMatrix m;
    m.m[12] = 1;
    m.m[13] = 2;
    m.m[14] = 3;
    vec3_t p = m.ToLocal(vec3_t(1, 2, 3));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);

    // 90 degrees about z: local x points along world y, local y along world -x.
    CWMatrix r;
    r.m[0] = 0, r.m[1] = 1, r.m[4] = -1, r.m[5] = 0;
    r.m[12] = 10;
    // Subtracting the translation leaves (0, 5, 7). Its dot products with the matrix columns (0,
    // 1, 0), (-1, 0, 0) and (0, 0, 1) give 5, 0 and 7.
    vec3_t q = r.ToLocal(vec3_t(10, 5, 7));
    EXPECT_FLOAT_EQ(q.x, 5.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 7.0f);
}
