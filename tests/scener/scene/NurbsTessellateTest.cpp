#include "NurbsFixtures.h"
#include "NurbsModel.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace nurbs;

namespace {

// A grid sample (u, v).
struct Sample {
    int u, v;
    bool operator==(const Sample&) const = default;
};
using Triangle = std::array<Sample, 3>;

std::ostream& operator<<(std::ostream& os, const Triangle& t) {
    for (const Sample& s : t)
        os << "(" << s.u << ", " << s.v << ")";
    return os;
}

constexpr int kSide = 256;
// The patch 100 units in front of the eye, looking down -z.
const float kFar[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1};
// Edges up to about 1.5 units are short at this distance, 2 units long.
constexpr float kLevel = 0.35f;

// A flat bilinear patch whose corners P0 (u, v = 0, 0), P1 (1, 0), P2 (1, 1), P3 (0, 1) take the
// points of a counter-clockwise quad, turned on by shift places: edge k of the quad becomes the
// patch edge k + shift (e01, e12, e23, e30).
Net Patch(const std::array<CV, 4>& quad, int shift = 0) {
    std::array<CV, 4> p;
    for (int i = 0; i < 4; ++i)
        p[size_t((i + shift) % 4)] = quad[size_t(i)];
    return Bilinear(p[0], p[1], p[3], p[2]);
}

// Long first edge (2 units), the others about 1.
const std::array<CV, 4> kTrapezoid = {CV{-1, 0}, CV{1, 0}, CV{0.5f, 1}, CV{-0.5f, 1}};
// Long first and second edges (2 units), the others 1.2.
const std::array<CV, 4> kKite = {CV{0, 0}, CV{2, 0}, CV{1, 1.7320508f}, CV{-0.0742f, 1.1985f}};
// Long first, second and third edges (2 units), the fourth 1.2.
const std::array<CV, 4> kThreeLong = {CV{0, 0}, CV{2, 0}, CV{1.837f, 1.994f}, CV{0, 1.2f}};
const std::array<CV, 4> kUnitSquare = {CV{0, 0}, CV{1, 0}, CV{1, 1}, CV{0, 1}};
const std::array<CV, 4> kWide = {CV{-1, -0.5f}, CV{1, -0.5f}, CV{1, 0.5f}, CV{-1, 0.5f}};
const std::array<CV, 4> kSquare = {CV{-1, -1}, CV{1, -1}, CV{1, 1}, CV{-1, 1}};
const std::array<CV, 4> kSquareWiderInU = {CV{-1.2f, -1}, CV{1.2f, -1}, CV{1.2f, 1}, CV{-1.2f, 1}};

class NurbsTessellateTest : public ::testing::Test {
  protected:
    void TearDown() override { g_TextureHost.Clear(); }

    // Tessellates the net at the level and returns its triangles as grid samples, checking the
    // count and that every triangle keeps the leaf's winding in (u, v).
    std::vector<Triangle> Tessellate(const Net& net, float level, int samples = kSide) {
        auto surface = Prepared(net, samples, samples);
        EXPECT_NE(surface, nullptr);
        if (!surface) return {};
        surface->SetLevel(level);
        CWSurfaceBatch batch;
        surface->Draw(kFar, batch);
        EXPECT_EQ(batch.vertices.size(), 3 * size_t(surface->m_nTriangles));
        std::vector<Triangle> out;
        for (size_t i = 0; i + 2 < batch.vertices.size(); i += 3) {
            Triangle t;
            for (size_t k = 0; k < 3; ++k)
                t[k] = {int(std::lround(batch.vertices[i + k].s * float(samples))),
                        int(std::lround(batch.vertices[i + k].t * float(samples)))};
            const int area = (t[1].u - t[0].u) * (t[2].v - t[0].v) - (t[1].v - t[0].v) * (t[2].u - t[0].u);
            EXPECT_GT(area, 0) << "winding of " << t;
            out.push_back(t);
        }
        return out;
    }
};

// True when the triangles fall into the halves below and above the middle of the axis (0 for u,
// 1 for v), the lower half first: the quad was split across that axis before anything else.
bool SplitFirstAcross(const std::vector<Triangle>& tris, int axis) {
    bool upper = false;
    for (const Triangle& t : tris) {
        bool low = true, high = true;
        for (const Sample& s : t) {
            const int c = axis == 0 ? s.u : s.v;
            low = low && c <= kSide / 2;
            high = high && c >= kSide / 2;
        }
        if (!low && !high) return false;
        if (high && !low) upper = true;
        if (low && !high && upper) return false;
    }
    return upper;
}

} // namespace

TEST_F(NurbsTessellateTest, AnEdgeIsMeasuredAgainstItsDistanceFromTheEye) {
    // Length 1, both ends 10 from the eye: 45 x 1 / 20.
    CWSurfaceVertex a, b;
    a.x = -0.5f;
    b.x = 0.5f;
    const float eye[3] = {0, 0, std::sqrt(99.75f)};
    EXPECT_FLOAT_EQ(CWNurbsSurface::EdgeMeasure(a, b, eye), 2.25f);
    // The tolerance of a bone 100 units from the eye, against which that edge is long.
    EXPECT_FLOAT_EQ(CWNurbsModel::LevelForDistance(100), 0.5f * std::exp(0.5f));
    EXPECT_NEAR(CWNurbsModel::LevelForDistance(100), 0.824f, 0.001f);
    EXPECT_FLOAT_EQ(CWNurbsModel::LevelForDistance(0), 0.5f);
}

TEST_F(NurbsTessellateTest, LeavesAndFansFollowTheLongEdges) {
    const Sample P0{0, 0}, P1{kSide, 0}, P2{kSide, kSide}, P3{0, kSide};
    const Sample m01{kSide / 2, 0}, m12{kSide, kSide / 2}, m32{kSide / 2, kSide}, m03{0, kSide / 2};
    struct Case {
        const char* name;
        Net net;
        std::vector<Triangle> triangles;
    };
    const Case cases[] = {
        {"none long", Patch(kUnitSquare), {{P0, P1, P3}, {P3, P1, P2}}},
        {"e01", Patch(kTrapezoid, 0), {{P0, m01, P3}, {m01, P2, P3}, {m01, P1, P2}}},
        {"e12", Patch(kTrapezoid, 1), {{P0, P1, m12}, {P0, m12, P3}, {P3, m12, P2}}},
        {"e23", Patch(kTrapezoid, 2), {{P1, P2, m32}, {P0, P1, m32}, {P0, m32, P3}}},
        {"e30", Patch(kTrapezoid, 3), {{P0, P1, m03}, {m03, P1, P2}, {m03, P2, P3}}},
        {"e01 and e12", Patch(kKite, 0), {{P3, P0, m01}, {P3, m01, m12}, {P3, m12, P2}, {m01, P1, m12}}},
        {"e12 and e23", Patch(kKite, 1), {{P0, m32, P3}, {P0, m12, m32}, {P0, P1, m12}, {m32, m12, P2}}},
        {"e23 and e30", Patch(kKite, 2), {{P0, P1, m03}, {m03, P1, m32}, {m32, P1, P2}, {m03, m32, P3}}},
        {"e30 and e01", Patch(kKite, 3), {{P0, m01, m03}, {m01, P1, P2}, {m03, m01, P2}, {m03, P2, P3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessellate(c.net, kLevel), c.triangles) << c.name;
    // A tolerance above every measure: two triangles of the grid corners, whatever the shape.
    EXPECT_EQ(Tessellate(Patch(kKite), 100), (std::vector<Triangle>{{P0, P1, P3}, {P3, P1, P2}}));
}

TEST_F(NurbsTessellateTest, OppositeLongEdgesSplitTheQuadAcrossThem) {
    struct Case {
        const char* name;
        Net net;
        int axis; // 0: split in u, 1: in v
        size_t triangles;
    };
    const Case cases[] = {
        {"e01 and e23", Patch(kWide, 0), 0, 4},
        {"e12 and e30", Patch(kWide, 1), 1, 4},
        {"e01, e12 and e23", Patch(kThreeLong, 0), 0, 0},
        {"e12, e23 and e30", Patch(kThreeLong, 1), 1, 0},
        {"e23, e30 and e01", Patch(kThreeLong, 2), 0, 0},
        {"e30, e01 and e12", Patch(kThreeLong, 3), 1, 0},
        {"all four, equal sums", Patch(kSquare), 1, 8},
        {"all four, u edges longer", Patch(kSquareWiderInU), 0, 8},
        {"all four, v edges longer", Patch(kSquareWiderInU, 1), 1, 8},
    };
    for (const Case& c : cases) {
        const std::vector<Triangle> tris = Tessellate(c.net, kLevel);
        EXPECT_TRUE(SplitFirstAcross(tris, c.axis)) << c.name;
        if (c.triangles) {
            EXPECT_EQ(tris.size(), c.triangles) << c.name;
        }
    }
}

TEST_F(NurbsTessellateTest, QuadsTooNarrowToHalveAreLeaves) {
    // Halves of 1 (3 samples) or 0 (1 sample): long edges give a leaf, not a fan or a split.
    for (int samples : {1, 2, 3}) {
        for (int shift = 0; shift < 4; ++shift)
            EXPECT_EQ(Tessellate(Patch(kTrapezoid, shift), kLevel, samples).size(), 2u) << samples;
        EXPECT_EQ(Tessellate(Patch(kSquare), 0.001f, samples).size(), 2u) << samples;
    }
    // 4 samples can be halved once each way.
    EXPECT_EQ(Tessellate(Patch(kSquare), 0.001f, 4).size(), 8u);
}

TEST_F(NurbsTessellateTest, ASurfaceNeverGivenALevelGoesDownToTheFinestQuads) {
    auto surface = Prepared(Patch(kSquare), kSide, kSide);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->m_fLevel, 0.0f);
    surface->SetLevel(0);
    surface->SetLevel(-2);
    EXPECT_EQ(surface->m_fLevel, 0.0f) << "no tolerance at or below 0 is taken";
    CWSurfaceBatch batch;
    surface->Draw(kFar, batch);
    // 128 x 128 leaf quads of 2 x 2 samples.
    EXPECT_EQ(surface->m_nTriangles, 2 * 128 * 128);
    ASSERT_EQ(batch.vertices.size(), size_t(3 * 2 * 128 * 128));
    for (size_t i = 0; i < batch.vertices.size(); i += 3) {
        float umin = 2, umax = -1;
        for (size_t k = 0; k < 3; ++k) {
            umin = std::min(umin, batch.vertices[i + k].s);
            umax = std::max(umax, batch.vertices[i + k].s);
        }
        ASSERT_FLOAT_EQ((umax - umin) * kSide, 2.0f) << "triangle " << i / 3;
    }
    // Draw starts its count anew.
    surface->SetLevel(100);
    surface->Draw(kFar, batch);
    EXPECT_EQ(surface->m_nTriangles, 2);
    EXPECT_EQ(batch.vertices.size(), 6u);
}

TEST_F(NurbsTessellateTest, DrawGivesTheTrianglesOfEvaluatingEveryCornerAnew) {
    // A bicubic wave tessellated unevenly: Draw's reuse of evaluated samples changes nothing.
    const Net net = Bicubic(6, -2.5f, [](int i, int j) { return float((i * 5 + j * 3) % 4) - 1.5f; });
    auto surface = Prepared(net, kSide, kSide);
    ASSERT_NE(surface, nullptr);
    surface->SetLevel(0.1f);
    CWSurfaceBatch drawn, direct;
    surface->Draw(kFar, drawn);
    const int32_t triangles = surface->m_nTriangles;
    surface->Tessellate({0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}, kFar, direct);
    EXPECT_GT(triangles, 100);
    ASSERT_EQ(drawn.vertices.size(), direct.vertices.size());
    EXPECT_EQ(std::memcmp(drawn.vertices.data(), direct.vertices.data(),
                          drawn.vertices.size() * sizeof(CWSurfaceVertex)),
              0);
}
