#pragma once
#include "Vector.h"

#include <cstdint>

// Codes of CWCollisionTriangle::ClassifyPoint.
constexpr int32_t COLLISION_BEHIND = 1;     // on the side opposite the normal, by more than 0.001
constexpr int32_t COLLISION_FRONT = 16;     // on the normal's side, by more than 0.001
constexpr int32_t COLLISION_ON_PLANE = 256; // within 0.001 of the plane

// The engine's one collision primitive: a triangle with its plane. Picking casts rays against
// them; occluders answer ray and moving-sphere queries with arrays of them. All geometry is in the
// caller's frame, directions are unit vectors, arithmetic is float.
class CWCollisionTriangle {
  public:
    CWCollisionTriangle() = default;
    virtual ~CWCollisionTriangle() = default;

    void SetPoints(const vec3_t& a, const vec3_t& b, const vec3_t& c);
    // n = (B - A) x (C - A) scaled to length 1 (a degenerate triangle keeps a zero normal), d = -(n . A).
    void CalcPlane();

    int32_t ClassifyPoint(const vec3_t& p) const;
    // Distance along dir from origin to the plane (negative when the plane lies behind); -1 when
    // dir runs parallel to it.
    float RayPlaneDistance(const vec3_t& origin, const vec3_t& dir) const;
    // Two-sided ray test in barycentric form. t, u and w are written whenever the ray is not
    // parallel, also when it misses; t may be negative.
    bool RayIntersect(const vec3_t& origin, const vec3_t& dir, float& t, float& u, float& w) const;
    // RayIntersect with the hit in front of the origin.
    bool RayHit(const vec3_t& origin, const vec3_t& dir, float& t) const;

    static vec3_t ClosestPointOnSegment(const vec3_t& a, const vec3_t& b, const vec3_t& p);
    // Nearest point to p on the edges A-B, B-C, C-A; an earlier edge wins a tie.
    vec3_t ClosestPointOnEdges(const vec3_t& p) const;

    // How far a sphere of radius 1 centred at centre may move along dir before it touches the
    // triangle's front side. Without contact within maxDistance the result is maxDistance and the
    // outputs are untouched; otherwise the travel (backed off by 0.001) is returned, and the rest of
    // the motion projected onto the contact plane gives slide (unit, or zero) and slideLength.
    float SweptSphereDistance(const vec3_t& centre, const vec3_t& dir, float maxDistance, float tolerance,
                              vec3_t& slide, float& slideLength) const;

    vec3_t m_vA, m_vB, m_vC;
    vec3_t m_vNormal;
    float m_fD = 0;
};

// Distance along dir from origin to the nearer intersection of the ray's line with the sphere
// (negative when it lies behind the origin); -1 when the line misses.
float RaySphereDistance(const vec3_t& origin, const vec3_t& dir, const vec3_t& centre, float radius);
