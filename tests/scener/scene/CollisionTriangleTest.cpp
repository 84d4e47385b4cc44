#include "CollisionTriangle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kEps = 1e-5f;

CWCollisionTriangle UnitTriangle() {
    CWCollisionTriangle tri;
    tri.SetPoints(vec3_t(0, 0, 0), vec3_t(1, 0, 0), vec3_t(0, 1, 0));
    return tri;
}

void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

} // namespace

TEST(CWCollisionTriangle, PlaneFromCornerOrder) {
    CWCollisionTriangle zero;
    ExpectVec(zero.m_vNormal, 0, 0, 0, 0);
    EXPECT_EQ(zero.m_fD, 0);

    CWCollisionTriangle tri = UnitTriangle();
    ExpectVec(tri.m_vNormal, 0, 0, 1);
    EXPECT_EQ(tri.m_fD, 0);

    // Clockwise seen from +z faces down; the plane constant follows the corners.
    tri.SetPoints(vec3_t(0, 0, 2), vec3_t(0, 3, 2), vec3_t(3, 0, 2));
    ExpectVec(tri.m_vNormal, 0, 0, -1);
    EXPECT_NEAR(tri.m_fD, 2, kEps);

    // Collinear corners keep a zero normal.
    tri.SetPoints(vec3_t(0, 0, 0), vec3_t(1, 1, 1), vec3_t(2, 2, 2));
    ExpectVec(tri.m_vNormal, 0, 0, 0, 0);
    EXPECT_EQ(tri.m_fD, 0);
}

TEST(CWCollisionTriangle, ClassifyPointAndPlaneDistance) {
    CWCollisionTriangle tri = UnitTriangle();
    struct Case {
        float z;
        int32_t code;
    };
    const Case cases[] = {{5, COLLISION_FRONT},          {-5, COLLISION_BEHIND},
                          {0.0005f, COLLISION_ON_PLANE}, {-0.0005f, COLLISION_ON_PLANE},
                          {0.002f, COLLISION_FRONT},     {-0.002f, COLLISION_BEHIND}};
    for (const Case& c : cases)
        EXPECT_EQ(tri.ClassifyPoint(vec3_t(7, -3, c.z)), c.code) << c.z;

    EXPECT_NEAR(tri.RayPlaneDistance(vec3_t(9, 9, 5), vec3_t(0, 0, -1)), 5, kEps);
    EXPECT_NEAR(tri.RayPlaneDistance(vec3_t(9, 9, 5), vec3_t(0, 0, 1)), -5, kEps); // plane behind
    EXPECT_EQ(tri.RayPlaneDistance(vec3_t(0, 0, 5), vec3_t(1, 0, 0)), -1);         // parallel
}

TEST(CWCollisionTriangle, RayIntersectTable) {
    CWCollisionTriangle tri = UnitTriangle();
    struct Case {
        float x, y;
        bool hit;
    };
    // Rays from z = 5 straight down; u runs along A-B, w along A-C.
    const Case cases[] = {
        {0.25f, 0.25f, true}, {0, 0, true},         {1, 0, true},
        {0, 1, true},         {0.5f, 0.5f, true},   {0.6f, 0.6f, false},
        {-0.1f, 0.2f, false}, {0.2f, -0.1f, false}, {1.01f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        float t = 0, u = 0, w = 0;
        EXPECT_EQ(tri.RayIntersect(vec3_t(c.x, c.y, 5), vec3_t(0, 0, -1), t, u, w), c.hit);
        // The outputs are written whether or not the ray meets the inside.
        EXPECT_NEAR(t, 5, kEps);
        EXPECT_NEAR(u, c.x, kEps);
        EXPECT_NEAR(w, c.y, kEps);
    }
}

TEST(CWCollisionTriangle, RayHitNeedsTheTriangleAheadAndAnUprightRay) {
    CWCollisionTriangle tri = UnitTriangle();
    float t = 0, u = 0, w = 0;
    // Two-sided: from behind it hits too.
    EXPECT_TRUE(tri.RayHit(vec3_t(0.25f, 0.25f, 5), vec3_t(0, 0, -1), t));
    EXPECT_NEAR(t, 5, kEps);
    EXPECT_TRUE(tri.RayHit(vec3_t(0.25f, 0.25f, -5), vec3_t(0, 0, 1), t));

    // Pointing away: the line meets the triangle behind the origin.
    EXPECT_TRUE(tri.RayIntersect(vec3_t(0.25f, 0.25f, 5), vec3_t(0, 0, 1), t, u, w));
    EXPECT_NEAR(t, -5, kEps);
    EXPECT_FALSE(tri.RayHit(vec3_t(0.25f, 0.25f, 5), vec3_t(0, 0, 1), t));

    // Parallel rays never hit, even inside the plane, and leave the outputs alone.
    t = u = w = 42;
    EXPECT_FALSE(tri.RayIntersect(vec3_t(0.25f, 0.25f, 0), vec3_t(1, 0, 0), t, u, w));
    EXPECT_FALSE(tri.RayIntersect(vec3_t(-1, 0.25f, 1), vec3_t(1, 0, 0), t, u, w));
    EXPECT_EQ(t, 42);
    EXPECT_EQ(u, 42);
    EXPECT_EQ(w, 42);

    // The parallel test is absolute: a triangle with edges of 0.01 is never hit.
    CWCollisionTriangle small;
    small.SetPoints(vec3_t(0, 0, 0), vec3_t(0.01f, 0, 0), vec3_t(0, 0.01f, 0));
    EXPECT_FALSE(small.RayHit(vec3_t(0.002f, 0.002f, 1), vec3_t(0, 0, -1), t));
}

TEST(CWCollisionTriangle, RaySphereDistance) {
    const vec3_t down(0, 0, -1);
    EXPECT_NEAR(RaySphereDistance(vec3_t(0, 0, 0), down, vec3_t(0, 0, 0), 2), -2, kEps); // from the centre
    EXPECT_NEAR(RaySphereDistance(vec3_t(0, 0, 5), down, vec3_t(0, 0, 0), 1), 4, kEps);
    EXPECT_NEAR(RaySphereDistance(vec3_t(0, 0, -5), down, vec3_t(0, 0, 0), 1), -6, kEps); // behind
    EXPECT_NEAR(RaySphereDistance(vec3_t(1, 0, 5), down, vec3_t(0, 0, 0), 1), 5, kEps);   // grazing
    EXPECT_EQ(RaySphereDistance(vec3_t(2, 0, 5), down, vec3_t(0, 0, 0), 1), -1);          // miss
}

TEST(CWCollisionTriangle, ClosestPoints) {
    const vec3_t a(0, 0, 0), b(2, 0, 0);
    ExpectVec(CWCollisionTriangle::ClosestPointOnSegment(a, b, vec3_t(-1, 1, 0)), 0, 0, 0);
    ExpectVec(CWCollisionTriangle::ClosestPointOnSegment(a, b, vec3_t(3, 1, 0)), 2, 0, 0);
    ExpectVec(CWCollisionTriangle::ClosestPointOnSegment(a, b, vec3_t(0.5f, 1, 7)), 0.5f, 0, 0);
    ExpectVec(CWCollisionTriangle::ClosestPointOnSegment(b, b, vec3_t(5, 5, 5)), 2, 0, 0); // a point

    CWCollisionTriangle tri = UnitTriangle();
    ExpectVec(tri.ClosestPointOnEdges(vec3_t(0.25f, 0.25f, 0)), 0.25f, 0, 0); // tie: A-B before C-A
    ExpectVec(tri.ClosestPointOnEdges(vec3_t(0.125f, 0.5f, 0)), 0, 0.5f, 0);
    ExpectVec(tri.ClosestPointOnEdges(vec3_t(1, 1, 3)), 0.5f, 0.5f, 0);
    ExpectVec(tri.ClosestPointOnEdges(vec3_t(-1, -1, 0)), 0, 0, 0);
}

TEST(CWCollisionTriangle, SweepHeadOnIntoTheInteriorStopsWithoutSlide) {
    CWCollisionTriangle tri = UnitTriangle();
    vec3_t slide(9, 9, 9);
    float length = 9;
    float s = tri.SweptSphereDistance(vec3_t(0.25f, 0.25f, 3), vec3_t(0, 0, -1), 10, 0.1f, slide, length);
    EXPECT_NEAR(s, 1.999f, kEps);
    EXPECT_NEAR(length, 0, kEps);
    // Nothing left to slide along: a zero direction, never NaN.
    ExpectVec(slide, 0, 0, 0);
}

TEST(CWCollisionTriangle, SweepsThatNeverTouchLeaveTheOutputsAlone) {
    CWCollisionTriangle tri = UnitTriangle();
    struct Case {
        vec3_t centre, dir;
        float maxDistance, tolerance;
    };
    const Case cases[] = {
        {vec3_t(0.25f, 0.25f, 3), vec3_t(0, 0, 1), 10, 0.1f},    // away from the front
        {vec3_t(0.25f, 0.25f, 3), vec3_t(1, 0, 0), 10, 0.1f},    // along the plane
        {vec3_t(0.25f, 0.25f, 3), vec3_t(0, 0, -1), 1.5f, 0.1f}, // plane farther than the motion
        {vec3_t(5, 5, 3), vec3_t(0, 0, -1), 10, 0.1f},           // passes far beside the triangle
        // The leading point lies 0.0005 behind the plane: beyond a tolerance of 0.0001.
        {vec3_t(0.25f, 0.25f, 0.9995f), vec3_t(0, 0, -1), 10, 0.0001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << " " << c.centre.z << " max " << c.maxDistance);
        vec3_t slide(9, 9, 9);
        float length = 9;
        EXPECT_EQ(tri.SweptSphereDistance(c.centre, c.dir, c.maxDistance, c.tolerance, slide, length),
                  c.maxDistance);
        ExpectVec(slide, 9, 9, 9, 0);
        EXPECT_EQ(length, 9);
    }

    // A degenerate triangle never stops a sphere.
    CWCollisionTriangle flat;
    flat.SetPoints(vec3_t(0, 0, 0), vec3_t(1, 0, 0), vec3_t(2, 0, 0));
    vec3_t slide;
    float length = 9;
    EXPECT_EQ(flat.SweptSphereDistance(vec3_t(0.5f, 0, 0.5f), vec3_t(0, 0, -1), 10, 0.1f, slide, length), 10);
    EXPECT_EQ(length, 9);
}

TEST(CWCollisionTriangle, ObliqueSweepSlidesAlongThePlane) {
    CWCollisionTriangle tri = UnitTriangle();
    const float k = 1 / std::sqrt(2.0f);
    vec3_t slide;
    float length = 0;
    float s = tri.SweptSphereDistance(vec3_t(-1.5f, 0.25f, 3), vec3_t(k, 0, -k), 10, 0.1f, slide, length);
    // The leading point (-1.5, 0.25, 2) reaches the plane at (0.5, 0.25, 0) after 2 x sqrt 2.
    EXPECT_NEAR(s, 2 * std::sqrt(2.0f) - 0.001f, kEps);
    ExpectVec(slide, 1, 0, 0);
    EXPECT_NEAR(length, (10 - s) * k, 1e-4f);
}

TEST(CWCollisionTriangle, SweepPastAnEdgeStopsAtTheEdgeContact) {
    CWCollisionTriangle tri = UnitTriangle();
    vec3_t slide;
    float length = 0;
    // Half a unit beside the edge A-B: the sphere touches (0.5, 0, 0) when its centre is sqrt(0.75) above.
    float s = tri.SweptSphereDistance(vec3_t(0.5f, -0.5f, 3), vec3_t(0, 0, -1), 10, 0.1f, slide, length);
    const float travel = 3 - std::sqrt(0.75f);
    EXPECT_NEAR(s, travel - 0.001f, kEps);
    // The contact normal is (P + s dir) - R with R = E - s dir, the sphere point hit by the reverse ray.
    vec3_t n(0, -0.5f, std::sqrt(0.75f) - travel);
    n.Normalize();
    const float rest = 10 - (travel - 0.001f);
    const float dot = -rest * n.z;
    vec3_t expected(-n.x * dot, -n.y * dot, -rest - n.z * dot);
    EXPECT_NEAR(length, expected.Len(), 1e-4f);
    expected.Normalize();
    ExpectVec(slide, expected.x, expected.y, expected.z, 1e-4f);
}

TEST(CWCollisionTriangle, SphereAlreadyCuttingThePlaneCannotMove) {
    CWCollisionTriangle tri = UnitTriangle();
    vec3_t slide(9, 9, 9);
    float length = 9;
    // The leading point is half a unit behind: the plane is found straight along the normal; the
    // reverse ray lies behind the edge point, so the contact is where the sphere stands.
    EXPECT_EQ(tri.SweptSphereDistance(vec3_t(0.25f, 0.25f, 0.5f), vec3_t(0, 0, -1), 10, 0.1f, slide, length),
              0);
    EXPECT_NEAR(length, 0, kEps);
    ExpectVec(slide, 0, 0, 0);
}
