#pragma once
// Bezier paths for the spline controller, and their cache (spline_host).
#include "ResourceCache.h"
#include "Vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Indices instead of the pointers of the file's in-memory form; -1 means none.
struct CWSplineSegment {
    int32_t nValue1 = 0;
    int32_t p0 = 0, p1 = 0, h0 = 0, h1 = 0;
    vec3_t c0, c1;
    int32_t nValue2 = 0;
    int32_t next = -1, prev = -1;
};

struct CWSpline : CWResource {
    static constexpr int32_t kMaxPoints = 1000;
    static constexpr int32_t kMaxSegments = 1000;

    // A fresh record holds the default spline (a closed square).
    CWSpline() { MakeDefault(); }
    void MakeDefault();
    void FreeData() { MakeDefault(); }

    // The point at t = x - trunc(x) of one segment.
    vec3_t Eval(const CWSplineSegment& seg, float x) const;
    // Walks int(x) segments along next from segment 0 (staying on a segment without next) and
    // evaluates that one at the fractional part of x. A negative x stays on segment 0.
    vec3_t PointAt(float x) const;
    int32_t SegmentCount() const { return int32_t(segments.size()); }

    std::vector<vec3_t> points;
    std::vector<vec3_t> handles;
    std::vector<CWSplineSegment> segments;
    int32_t nCurrent = 0;
};

// Parses a spline file held in memory into out: version 1, 1 <= P, S <= 1000, every index inside
// its count (next and prev may be -1), and the file long enough. out is unchanged on failure.
bool ParseSpline(const uint8_t* data, size_t size, CWSpline& out);

class CWSplineHost {
  public:
    CWSplineHost() = default;
    CWSplineHost(const CWSplineHost&) = delete;
    CWSplineHost& operator=(const CWSplineHost&) = delete;

    // The record of the file, loaded on a miss; -1 when it cannot be loaded (an empty name included).
    int LoadElement(const char* fileName, int priority);
    const CWSpline* GetAt(int index) const { return m_Cache.GetAt(index); }
    void Release(int index) { m_Cache.Release(index); }
    void RemoveAll() { m_Cache.Clear(); }
    const CWResource* GetRecord(int index) const { return m_Cache.GetAt(index); }

  private:
    CWResourceCache<CWSpline> m_Cache{5};
};
