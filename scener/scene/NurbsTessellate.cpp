#include "NurbsSurface.h"

#include <cmath>

namespace {

using V = CWSurfaceVertex;

float Distance(const V& a, float x, float y, float z) {
    const float dx = a.x - x, dy = a.y - y, dz = a.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Long edges of a quad, one bit each in the order of the quad's points.
constexpr unsigned E01 = 1, E12 = 2, E23 = 4, E30 = 8;

// The points of a quad's triangles: its corners, then the midpoints of its edges in edge order.
enum : uint8_t { kP0, kP1, kP2, kP3, kM01, kM12, kM32, kM03 };

// The triangles that close a quad with one long edge or two adjacent ones, through their midpoints.
struct Fan {
    unsigned edges;
    int count;
    uint8_t tri[4][3];
};
constexpr Fan kFans[] = {
    {E01, 3, {{kP0, kM01, kP3}, {kM01, kP2, kP3}, {kM01, kP1, kP2}}},
    {E12, 3, {{kP0, kP1, kM12}, {kP0, kM12, kP3}, {kP3, kM12, kP2}}},
    {E23, 3, {{kP1, kP2, kM32}, {kP0, kP1, kM32}, {kP0, kM32, kP3}}},
    {E30, 3, {{kP0, kP1, kM03}, {kM03, kP1, kP2}, {kM03, kP2, kP3}}},
    {E01 | E12, 4, {{kP3, kP0, kM01}, {kP3, kM01, kM12}, {kP3, kM12, kP2}, {kM01, kP1, kM12}}},
    {E12 | E23, 4, {{kP0, kM32, kP3}, {kP0, kM12, kM32}, {kP0, kP1, kM12}, {kM32, kM12, kP2}}},
    {E23 | E30, 4, {{kP0, kP1, kM03}, {kM03, kP1, kM32}, {kM32, kP1, kP2}, {kM03, kM32, kP3}}},
    {E30 | E01, 4, {{kP0, kM01, kM03}, {kM01, kP1, kP2}, {kM03, kM01, kP2}, {kM03, kP2, kP3}}},
};

const Fan* FindFan(unsigned edges) {
    for (const Fan& fan : kFans)
        if (fan.edges == edges) return &fan;
    return nullptr;
}

} // namespace

void CWNurbsSurface::SetLevel(float level) {
    if (level > 0) m_fLevel = level;
}

float CWNurbsSurface::EdgeMeasure(const V& a, const V& b, const float* e) {
    return 45.0f * Distance(a, b.x, b.y, b.z) /
           (Distance(a, e[0], e[1], e[2]) + Distance(b, e[0], e[1], e[2]));
}

void CWNurbsSurface::Draw(const float* m, CWSurfaceBatch& out) {
    m_nTriangles = 0;
    out.nTexture = m_nTexture;
    out.vertices.clear();
    // Neighbouring quads and every level of halving share corners: each sample is evaluated once.
    const size_t samples = size_t(m_nUSamples + 1) * size_t(m_nVSamples + 1);
    m_pSampleCache.resize(samples);
    m_pKnown.assign(samples, 0);
    Tessellate({0, 0}, {m_nUSamples, 0}, {m_nUSamples, m_nVSamples}, {0, m_nVSamples}, m, out);
    // The list keeps the triangles; the samples are not needed until the next rebuild.
    m_pSampleCache = {};
    m_pKnown = {};
}

CWSurfaceVertex CWNurbsSurface::Sample(int32_t iu, int32_t iv) {
    const size_t i = size_t(iv) * size_t(m_nUSamples + 1) + size_t(iu);
    if (i >= m_pKnown.size()) return EvalPoint(iu, iv);
    if (!m_pKnown[i]) {
        m_pSampleCache[i] = EvalPoint(iu, iv);
        m_pKnown[i] = 1;
    }
    return m_pSampleCache[i];
}

void CWNurbsSurface::Emit(CWSurfaceBatch& out, const V& a, const V& b, const V& c) {
    out.vertices.push_back(a);
    out.vertices.push_back(b);
    out.vertices.push_back(c);
    ++m_nTriangles;
}

void CWNurbsSurface::Tessellate(Corner c0, Corner c1, Corner c2, Corner c3, const float* m,
                                CWSurfaceBatch& out) {
    // The eye in the surface's space: -R^T T, exact for a rotation and translation.
    const float e[3] = {-(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]),
                        -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]),
                        -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14])};
    // A split recurses into its first half and carries on here with the second, so the call depth
    // stays at the number of halvings.
    for (;;) {
        const V P0 = Sample(c0.u, c0.v), P1 = Sample(c1.u, c1.v);
        const V P2 = Sample(c2.u, c2.v), P3 = Sample(c3.u, c3.v);
        const int32_t h01 = (c1.u - c0.u) / 2, h12 = (c2.v - c1.v) / 2;
        const int32_t h32 = (c2.u - c3.u) / 2, h03 = (c3.v - c0.v) / 2;
        const float e01 = EdgeMeasure(P0, P1, e), e12 = EdgeMeasure(P1, P2, e);
        const float e23 = EdgeMeasure(P2, P3, e), e30 = EdgeMeasure(P3, P0, e);
        const unsigned longEdges = (e01 > m_fLevel ? E01 : 0) | (e12 > m_fLevel ? E12 : 0) |
                                   (e23 > m_fLevel ? E23 : 0) | (e30 > m_fLevel ? E30 : 0);
        const int32_t halves[4] = {h01, h12, h32, h03};
        const Corner mids[4] = {
            {c0.u + h01, c0.v}, {c1.u, c1.v + h12}, {c3.u + h32, c3.v}, {c0.u, c0.v + h03}};

        bool splitU = false, splitV = false;
        if (const Fan* fan = FindFan(longEdges)) {
            // A fan needs room to halve one of its long edges.
            bool room = false;
            for (int k = 0; k < 4; ++k)
                room = room || ((fan->edges >> k & 1) && halves[k] >= 2);
            if (room) {
                V points[8] = {P0, P1, P2, P3};
                for (int k = 0; k < 4; ++k)
                    if (fan->edges >> k & 1) points[4 + k] = Sample(mids[k].u, mids[k].v);
                for (int i = 0; i < fan->count; ++i)
                    Emit(out, points[fan->tri[i][0]], points[fan->tri[i][1]], points[fan->tri[i][2]]);
                return;
            }
        } else if (longEdges == (E01 | E23) || longEdges == (E01 | E23 | E12) ||
                   longEdges == (E01 | E23 | E30)) {
            splitU = true;
        } else if (longEdges == (E12 | E30) || longEdges == (E12 | E30 | E01) ||
                   longEdges == (E12 | E30 | E23)) {
            splitV = true;
        } else if (longEdges == (E01 | E12 | E23 | E30)) {
            splitV = e30 + e12 >= e01 + e23;
            splitU = !splitV;
        }

        if (splitU && (h01 >= 2 || h32 >= 2)) {
            Tessellate(c0, mids[0], mids[2], c3, m, out);
            c0 = mids[0];
            c3 = mids[2];
            continue;
        }
        if (splitV && (h12 >= 2 || h03 >= 2)) {
            Tessellate(c0, c1, mids[1], mids[3], m, out);
            c0 = mids[3];
            c1 = mids[1];
            continue;
        }
        // No long edge, or too narrow to halve any further: the leaf.
        Emit(out, P0, P1, P3);
        Emit(out, P3, P1, P2);
        return;
    }
}
