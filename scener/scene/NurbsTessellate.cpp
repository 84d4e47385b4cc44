#include "NurbsSurface.h"

#include <cmath>

namespace {

using V = CWSurfaceVertex;

float Distance(const V& a, float x, float y, float z) {
    const float dx = a.x - x, dy = a.y - y, dz = a.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Long edges of a quad, one bit each.
constexpr unsigned E01 = 1, E12 = 2, E23 = 4, E30 = 8;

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
    Tessellate({0, 0}, {m_nUSamples, 0}, {m_nUSamples, m_nVSamples}, {0, m_nVSamples}, m, out);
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
        const V P0 = EvalPoint(c0.u, c0.v), P1 = EvalPoint(c1.u, c1.v);
        const V P2 = EvalPoint(c2.u, c2.v), P3 = EvalPoint(c3.u, c3.v);
        const int32_t h01 = (c1.u - c0.u) / 2, h12 = (c2.v - c1.v) / 2;
        const int32_t h32 = (c2.u - c3.u) / 2, h03 = (c3.v - c0.v) / 2;
        const float e01 = EdgeMeasure(P0, P1, e), e12 = EdgeMeasure(P1, P2, e);
        const float e23 = EdgeMeasure(P2, P3, e), e30 = EdgeMeasure(P3, P0, e);
        const unsigned longEdges = (e01 > m_fLevel ? E01 : 0) | (e12 > m_fLevel ? E12 : 0) |
                                   (e23 > m_fLevel ? E23 : 0) | (e30 > m_fLevel ? E30 : 0);
        auto m01 = [&] { return EvalPoint(c0.u + h01, c0.v); };
        auto m12 = [&] { return EvalPoint(c1.u, c1.v + h12); };
        auto m32 = [&] { return EvalPoint(c3.u + h32, c3.v); };
        auto m03 = [&] { return EvalPoint(c0.u, c0.v + h03); };
        auto leaf = [&] {
            Emit(out, P0, P1, P3);
            Emit(out, P3, P1, P2);
        };

        bool splitU = false, splitV = false;
        switch (longEdges) {
        case 0:
            leaf();
            return;
        case E01:
            if (h01 < 2) break;
            {
                const V a = m01();
                Emit(out, P0, a, P3);
                Emit(out, a, P2, P3);
                Emit(out, a, P1, P2);
            }
            return;
        case E12:
            if (h12 < 2) break;
            {
                const V b = m12();
                Emit(out, P0, P1, b);
                Emit(out, P0, b, P3);
                Emit(out, P3, b, P2);
            }
            return;
        case E23:
            if (h32 < 2) break;
            {
                const V c = m32();
                Emit(out, P1, P2, c);
                Emit(out, P0, P1, c);
                Emit(out, P0, c, P3);
            }
            return;
        case E30:
            if (h03 < 2) break;
            {
                const V d = m03();
                Emit(out, P0, P1, d);
                Emit(out, d, P1, P2);
                Emit(out, d, P2, P3);
            }
            return;
        case E01 | E12:
            if (h01 < 2 && h12 < 2) break;
            {
                const V a = m01(), b = m12();
                Emit(out, P3, P0, a);
                Emit(out, P3, a, b);
                Emit(out, P3, b, P2);
                Emit(out, a, P1, b);
            }
            return;
        case E12 | E23:
            if (h12 < 2 && h32 < 2) break;
            {
                const V b = m12(), c = m32();
                Emit(out, P0, c, P3);
                Emit(out, P0, b, c);
                Emit(out, P0, P1, b);
                Emit(out, c, b, P2);
            }
            return;
        case E23 | E30:
            if (h32 < 2 && h03 < 2) break;
            {
                const V c = m32(), d = m03();
                Emit(out, P0, P1, d);
                Emit(out, d, P1, c);
                Emit(out, c, P1, P2);
                Emit(out, d, c, P3);
            }
            return;
        case E30 | E01:
            if (h03 < 2 && h01 < 2) break;
            {
                const V a = m01(), d = m03();
                Emit(out, P0, a, d);
                Emit(out, a, P1, P2);
                Emit(out, d, a, P2);
                Emit(out, d, P2, P3);
            }
            return;
        case E01 | E23:
        case E01 | E23 | E12:
        case E01 | E23 | E30:
            splitU = true;
            break;
        case E12 | E30:
        case E12 | E30 | E01:
        case E12 | E30 | E23:
            splitV = true;
            break;
        default: // all four
            if (e30 + e12 >= e01 + e23)
                splitV = true;
            else
                splitU = true;
            break;
        }

        if (splitU && (h01 >= 2 || h32 >= 2)) {
            const Corner a{c0.u + h01, c0.v}, b{c3.u + h32, c3.v};
            Tessellate(c0, a, b, c3, m, out);
            c0 = a;
            c3 = b;
            continue;
        }
        if (splitV && (h12 >= 2 || h03 >= 2)) {
            const Corner b{c1.u, c1.v + h12}, d{c0.u, c0.v + h03};
            Tessellate(c0, c1, b, d, m, out);
            c0 = d;
            c1 = b;
            continue;
        }
        // Too narrow to halve any further.
        leaf();
        return;
    }
}
