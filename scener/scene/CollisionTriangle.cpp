/*
 * Answers ray, nearest-point and moving-sphere queries against one triangle. SetPoints stores the
 * corners and derives the plane, which the plane and sphere queries read, so corners changed
 * directly need a CalcPlane call before those are used. The sphere query combines the others: it
 * finds where the sphere meets the plane, tests whether that lies inside the triangle, and
 * otherwise looks for contact with the nearest edge.
 */
#include "CollisionTriangle.h"

#include <cmath>

namespace {

vec3_t Add(const vec3_t& a, const vec3_t& b) {
    return vec3_t(a.x + b.x, a.y + b.y, a.z + b.z);
}

vec3_t Scale(const vec3_t& v, float s) {
    return vec3_t(v.x * s, v.y * s, v.z * s);
}

float Dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3_t Cross(const vec3_t& a, const vec3_t& b) {
    return vec3_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

} // namespace

void CWCollisionTriangle::SetPoints(const vec3_t& a, const vec3_t& b, const vec3_t& c) {
    m_vA = a;
    m_vB = b;
    m_vC = c;
    CalcPlane();
}

// The corner order decides the front: A (0, 0, 0), B (1, 0, 0), C (0, 1, 0) give the normal (0, 0,
// 1), so the front is where they appear counterclockwise.
void CWCollisionTriangle::CalcPlane() {
    m_vNormal = Cross(m_vB - m_vA, m_vC - m_vA);
    m_vNormal.Normalize();
    m_fD = -Dot(m_vNormal, m_vA);
}

int32_t CWCollisionTriangle::ClassifyPoint(const vec3_t& p) const {
    // Measured from the point to the plane, so the sign is reversed: a point 2 units in front
    // gives x = -2.
    float x = Dot(m_vA - p, m_vNormal);
    if (x < -0.001f) return COLLISION_FRONT;
    if (x > 0.001f) return COLLISION_BEHIND;
    return COLLISION_ON_PLANE;
}

float CWCollisionTriangle::RayPlaneDistance(const vec3_t& origin, const vec3_t& dir) const {
    float denominator = Dot(m_vNormal, dir);
    if (denominator == 0) return -1;
    // For the plane z = 0, an origin at z = 5 and dir (0, 0, -1) this is -(5 + 0) / -1 = 5.
    return -(Dot(m_vNormal, origin) + m_fD) / denominator;
}

float RaySphereDistance(const vec3_t& origin, const vec3_t& dir, const vec3_t& centre, float radius) {
    vec3_t q = centre - origin;
    float c = q.Len();
    float v = Dot(q, dir);
    // v is how far along the ray the centre lies, c * c - v * v the squared distance of the centre
    // from the line, and s the squared half chord. A unit sphere 5 units straight ahead has v = 5
    // and s = 1, so the result is 4. This relies on dir having length 1.
    float s = radius * radius - (c * c - v * v);
    if (s < 0) return -1;
    return v - std::sqrt(s);
}

bool CWCollisionTriangle::RayIntersect(const vec3_t& origin, const vec3_t& dir, float& t, float& u,
                                       float& w) const {
    vec3_t e1 = m_vB - m_vA;
    vec3_t e2 = m_vC - m_vA;
    vec3_t p = Cross(dir, e2);
    float det = Dot(e1, p);
    // A determinant near zero means the ray runs almost in the plane; leaving here avoids dividing
    // by it, and t, u and w stay unwritten.
    if (det > -0.001f && det < 0.001f) return false;
    vec3_t s = origin - m_vA;
    // u is the weight of B and w that of C, so the hit point is A + u * e1 + w * e2. It lies
    // inside when both are at least 0 and their sum at most 1.
    u = Dot(s, p) / det;
    vec3_t q = Cross(s, e1);
    w = Dot(dir, q) / det;
    t = Dot(e2, q) / det;
    if (u < 0 || u > 1) return false;
    if (w < 0 || u + w > 1) return false;
    return true;
}

bool CWCollisionTriangle::RayHit(const vec3_t& origin, const vec3_t& dir, float& t) const {
    float u, w;
    return RayIntersect(origin, dir, t, u, w) && t >= 0;
}

vec3_t CWCollisionTriangle::ClosestPointOnSegment(const vec3_t& a, const vec3_t& b, const vec3_t& p) {
    vec3_t e = b - a;
    float l = e.Len();
    // An edge of length zero keeps a zero direction, so k is 0 and the result is a.
    if (l != 0) e = vec3_t(e.x / l, e.y / l, e.z / l);
    float k = Dot(p - a, e);
    if (k < 0) return a;
    if (k > l) return b;
    return Add(a, Scale(e, k));
}

vec3_t CWCollisionTriangle::ClosestPointOnEdges(const vec3_t& p) const {
    const vec3_t candidates[3] = {ClosestPointOnSegment(m_vA, m_vB, p), ClosestPointOnSegment(m_vB, m_vC, p),
                                  ClosestPointOnSegment(m_vC, m_vA, p)};
    vec3_t best = candidates[0];
    float bestDistance = (p - best).Len();
    for (int i = 1; i < 3; ++i) {
        float distance = (p - candidates[i]).Len();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidates[i];
        }
    }
    return best;
}

float CWCollisionTriangle::SweptSphereDistance(const vec3_t& centre, const vec3_t& dir, float maxDistance,
                                               float tolerance, vec3_t& slide, float& slideLength) const {
    // Only a motion against the front side can touch; a zero normal never does.
    if (Dot(dir, m_vNormal) >= 0) return maxDistance;

    // The sphere's leading point.
    vec3_t q = centre - m_vNormal;
    float t;
    vec3_t plane;
    if (ClassifyPoint(q) == COLLISION_BEHIND) {
        // The sphere already cuts the plane: take the plane point straight ahead of the leading point.
        t = RayPlaneDistance(q, m_vNormal);
        plane = Add(q, Scale(m_vNormal, t));
    } else {
        t = RayPlaneDistance(q, dir);
        plane = Add(q, Scale(dir, t));
    }
    // A leading point up to 0.001 behind the plane still counts as on it, so t along dir can be
    // slightly negative; tolerance sets how much of that is accepted.
    if (t > maxDistance || t == -1 || t < -tolerance) return maxDistance;

    vec3_t normal;
    float s;
    float tHit;
    if (RayHit(q, dir, tHit)) {
        // The leading point meets the interior.
        normal = m_vNormal;
        s = t;
    } else {
        // Otherwise the sphere meets an edge: cast back from the nearest edge point to the sphere.
        vec3_t edge = ClosestPointOnEdges(plane);
        // The edge point is cast against the motion: the distance at which it meets the sphere is
        // how far the sphere can move before touching it.
        s = RaySphereDistance(edge, Scale(dir, -1), centre, 1);
        if (s > maxDistance || s == -1) return maxDistance;
        vec3_t touch = s > 0 ? edge - Scale(dir, s) : q;
        normal = Add(centre, Scale(dir, s)) - touch;
        normal.Normalize();
    }

    // The gap of 0.001 keeps the sphere just off the surface: s = 0.5 gives 0.499. A smaller or
    // negative s gives 0, so the sphere is never moved backwards.
    float travel = s < 0.001f ? 0 : s - 0.001f;
    vec3_t rest = Scale(dir, maxDistance - travel);
    // Taking away the part along the normal leaves the motion within the contact plane. A rest of
    // length 1 along (0.6, 0, -0.8) against normal (0, 0, 1) leaves (0.6, 0, 0), so slideLength is
    // 0.6.
    vec3_t along = rest - Scale(normal, Dot(rest, normal));
    slideLength = along.Len();
    // A motion straight into the contact plane leaves nothing to slide along: keep it zero.
    along.Normalize();
    slide = along;
    return travel;
}
