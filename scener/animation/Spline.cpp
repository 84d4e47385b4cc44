/*
 * Holds paths made of cubic Bezier segments that refer to their points and to each other by index.
 * CWSplineHost reads a file on a cache miss and hands the bytes to ParseSpline, which checks the
 * indices once so that Eval and PointAt can use them unchecked. Code that fills a CWSpline by
 * other means has to keep the same index rules.
 */
#include "Spline.h"

#include "ByteReader.h"
#include "Log.h"
#include "RenderFile.h"

#include <cmath>

void CWSpline::MakeDefault() {
    points = {vec3_t(40, 30, 0), vec3_t(40, -30, 0), vec3_t(-40, -30, 0), vec3_t(-40, 30, 0)};
    handles.clear();
    for (const vec3_t& p : points)
        handles.push_back(vec3_t(p.x, p.y, 1));
    static const vec3_t c[8] = {vec3_t(60, 20, 0),   vec3_t(60, -20, 0),  vec3_t(20, -40, 0),
                                vec3_t(-20, -40, 0), vec3_t(-60, -20, 0), vec3_t(-60, 20, 0),
                                vec3_t(-20, 40, 0),  vec3_t(20, 40, 0)};
    segments.assign(4, CWSplineSegment());
    for (int32_t i = 0; i < 4; ++i) {
        CWSplineSegment& s = segments[size_t(i)];
        s.p0 = s.h0 = i;
        // The remainder closes the ring: segment 3 ends at point 0. Below, (i + 3) % 4 is i - 1
        // without going negative, so segment 0 has 3 before it.
        s.p1 = s.h1 = (i + 1) % 4;
        // The table holds two control points per segment: segment 1 takes entries 2 and 3, which
        // lie between points 1 and 2.
        s.c0 = c[2 * i];
        s.c1 = c[2 * i + 1];
        s.nValue2 = 16;
        s.next = (i + 1) % 4;
        s.prev = (i + 3) % 4;
    }
    nCurrent = 0;
}

// The curve is computed in Hermite form with end tangents 3 * (c0 - p0) and 3 * (p1 - c1), which
// equals the cubic Bezier through p0, c0, c1, p1. At t = 0.5 the factors are 0.5, 0.5, 0.375 and
// -0.375, so segment 0 of the default spline gives x = 55, y = 0.
vec3_t CWSpline::Eval(const CWSplineSegment& seg, float x) const {
    // A whole x gives t = 0, the start of the segment, never its end.
    const float t = x - std::trunc(x);
    const float t2 = t * t, t3 = t2 * t;
    const vec3_t& P0 = points[size_t(seg.p0)];
    const vec3_t& P1 = points[size_t(seg.p1)];
    const float a = 2 * t3 - 3 * t2 + 1, b = 3 * t2 - 2 * t3, c = 3 * (t3 - 2 * t2 + t), d = 3 * (t3 - t2);
    auto comp = [&](float p0, float p1, float c0, float c1) {
        return p0 * a + p1 * b + (c0 - p0) * c + (p1 - c1) * d;
    };
    return vec3_t(comp(P0.x, P1.x, seg.c0.x, seg.c1.x), comp(P0.y, P1.y, seg.c0.y, seg.c1.y),
                  comp(P0.z, P1.z, seg.c0.z, seg.c1.z));
}

vec3_t CWSpline::PointAt(float x) const {
    if (segments.empty()) return vec3_t();
    int32_t seg = 0;
    // Never more steps than segments: after S steps a closed ring is back where it began.
    const int32_t n = x > 0 ? int32_t(std::fmin(std::trunc(x), float(SegmentCount()) * 2)) : 0;
    // An open path stops at its last segment and the fraction still applies there: with two
    // segments in a row, x = 5.3 gives segment 1 at t = 0.3.
    for (int32_t i = 0; i < n && segments[size_t(seg)].next >= 0; ++i)
        seg = segments[size_t(seg)].next;
    return Eval(segments[size_t(seg)], x);
}

bool ParseSpline(const uint8_t* data, size_t size, CWSpline& out) {
    CWByteReader r(data, size);
    r.Skip(4);
    const int32_t version = r.I32(), nPoints = r.I32(), nSegments = r.I32();
    if (!r.Ok() || version != 1) return false;
    if (nPoints < 1 || nPoints > CWSpline::kMaxPoints || nSegments < 1 || nSegments > CWSpline::kMaxSegments)
        return false;
    // The 20 bytes are the five single values: the skipped one, version, both counts and the
    // current index. A point and its handle take 12 bytes each, a segment 14 values of 4 bytes, so
    // 4 points and 4 segments need 340 bytes. Checking before the resizes means a short file
    // allocates nothing; extra bytes at the end are accepted.
    if (size < 20 + 24 * size_t(nPoints) + 56 * size_t(nSegments)) return false;
    auto vec = [&r] {
        // Three separate initialisers fix the reading order; as arguments of one constructor call
        // the reads could happen in any order.
        const float x = r.F32(), y = r.F32(), z = r.F32();
        return vec3_t(x, y, z);
    };
    CWSpline s;
    s.points.resize(size_t(nPoints));
    s.handles.resize(size_t(nPoints));
    for (vec3_t& p : s.points)
        p = vec();
    for (vec3_t& h : s.handles)
        h = vec();
    s.nCurrent = r.I32();
    s.segments.resize(size_t(nSegments));
    auto inside = [](int32_t i, int32_t n) { return i >= 0 && i < n; };
    for (CWSplineSegment& seg : s.segments) {
        seg.nValue1 = r.I32();
        seg.c0 = vec();
        seg.c1 = vec();
        seg.nValue2 = r.I32();
        seg.p0 = r.I32();
        seg.p1 = r.I32();
        seg.next = r.I32();
        seg.prev = r.I32();
        seg.h0 = r.I32();
        seg.h1 = r.I32();
        // Eval indexes points with p0 and p1 without a check of its own, so a bad index has to
        // stop here.
        if (!inside(seg.p0, nPoints) || !inside(seg.p1, nPoints) || !inside(seg.h0, nPoints) ||
            !inside(seg.h1, nPoints))
            return false;
        if ((seg.next != -1 && !inside(seg.next, nSegments)) ||
            (seg.prev != -1 && !inside(seg.prev, nSegments)))
            return false;
    }
    if (!r.Ok() || !inside(s.nCurrent, nSegments)) return false;
    // The members are moved one by one so that the CWResource part of the record, which belongs to
    // the cache, is left alone.
    out.points = std::move(s.points);
    out.handles = std::move(s.handles);
    out.segments = std::move(s.segments);
    out.nCurrent = s.nCurrent;
    return true;
}

int CWSplineHost::LoadElement(const char* fileName, int priority) {
    return m_Cache.GetOrLoad(fileName, priority, [](CWSpline& record, const CWString& name) {
        if (name.IsEmpty() || ResourceKey(name.c_str()).IsEmpty()) return false;
        std::vector<uint8_t> bytes;
        // Only a missing file is told apart here. Any other failed read that leaves too few bytes
        // is turned down by ParseSpline and logged as damaged.
        if (ReadRenderFile(name.c_str(), bytes) == ERenderFileRead::NotFound) {
            WriteLogF("spline_host: can't find the spline file %s", name.c_str());
            return false;
        }
        if (!ParseSpline(bytes.data(), bytes.size(), record)) {
            WriteLogF("spline_host: the spline file %s is damaged", name.c_str());
            return false;
        }
        return true;
    });
}
