/*
 * Checks a NURBS surface reader and evaluator against results known in closed form: Bernstein
 * coefficients, bilinear points, a round cylinder, affine texture grids. Most tests fill a Net,
 * have Prepared turn it into a sampled surface, then read its tables or call EvalPoint and
 * MapTexture. Those two take sample indices, not parameters, and the index equal to the sample
 * count is valid: it is the far edge. Control points are homogeneous, so x, y and z are already
 * multiplied by w, and they are stored with the v index running fastest. The reader tests hand
 * elements straight to ReadXML and compare the log lines and stored fields.
 */
#include "LogCapture.h"
#include "NurbsFixtures.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace nurbs;

namespace {

// googletest builds a new fixture object for each test, so m_docs starts afresh, while
// g_TextureHost is global and would carry its contents into the next test without the clearing in
// TearDown.
class NurbsSurfaceTest : public ::testing::Test {
  protected:
    void TearDown() override { g_TextureHost.Clear(); }
    Documents m_docs;
};

// A 4 x 4 net over x, y in 0..3 with a bump in z.
Net Bicubic() {
    // The heights are multiples of 0.25 from 0 to 1, exact in float. For example i = 1, j = 2
    // gives 13 % 5 = 3, so z = 0.75. The corners get 0, 0.25 (i = 3, j = 0), 1 (i = 0, j = 3) and
    // 0.
    return nurbs::Bicubic(4, 0, [](int i, int j) { return float((i * 7 + j * 3) % 5) * 0.25f; });
}

// The tolerance is absolute, and the checks are non-fatal, so one bad point reports each
// coordinate that is off.
void ExpectPoint(const CWSurfaceVertex& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

} // namespace

// Four points of order 4 on the knots 0 0 0 0 1 1 1 1 leave one non-empty interval, and there the
// B-splines are the cubic Bernstein polynomials. That gives known coefficients for both the stored
// tables and Basis itself.
TEST_F(NurbsSurfaceTest, TheCubicSpanTableHoldsTheBernsteinPolynomials) {
    auto s = Prepared(Bicubic());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nUDegree, 3);
    EXPECT_EQ(s->m_nUSpans, 1);
    // One span times 4 basis functions times 4 powers. This is fatal because the loop below
    // indexes the table.
    ASSERT_EQ(s->m_pUSpanCoef.size(), 16u);
    // Row j lists the coefficients of basis j by rising power of u. Row 1 is 3u(1 - u)^2 = 3u -
    // 6u^2 + 3u^3, hence 0, 3, -6, 3.
    const float bernstein[4][4] = {{1, -3, 3, -1}, {0, 3, -6, 3}, {0, 0, 3, -3}, {0, 0, 0, 1}};
    const std::vector<float> knots = Clamped(4, 4);
    for (int j = 0; j < 4; ++j)
        for (int m = 0; m < 4; ++m) {
            EXPECT_FLOAT_EQ(s->m_pUSpanCoef[size_t(m + 4 * j)], bernstein[j][m])
                << "basis " << j << " power " << m;
            EXPECT_FLOAT_EQ(s->m_pVSpanCoef[size_t(m + 4 * j)], bernstein[j][m]);
            // The arguments after the knots are the interval, the basis function, the degree and
            // the power. Interval 3 runs from knots[3] = 0 to knots[4] = 1.
            EXPECT_FLOAT_EQ(CWNurbsSurface::Basis(knots.data(), 3, j, 3, m), bernstein[j][m]);
        }
    EXPECT_EQ(CWNurbsSurface::Basis(knots.data(), 3, 0, 3, 4), 0.0f) << "powers above the degree";
    // Degree 0 is the interval's indicator.
    EXPECT_EQ(CWNurbsSurface::Basis(knots.data(), 3, 3, 0, 0), 1.0f);
    // At degree 0 basis 2 belongs to interval 2, so it contributes nothing in interval 3.
    EXPECT_EQ(CWNurbsSurface::Basis(knots.data(), 3, 2, 0, 0), 0.0f);
}

// B-splines sum to 1 across the domain, so their derivatives sum to 0. Both hold for any valid
// knot vector, which lets one loop test very different knots without expected values for each.
TEST_F(NurbsSurfaceTest, BasisValuesSumToOneAndDerivativesToZeroAtEverySample) {
    struct Case {
        const char* name;
        int order;
        std::vector<float> knots;
    };
    const Case cases[] = {
        {"cubic Bezier", 4, Clamped(4, 4)},
        {"uniform cubic, 7 points", 4, Clamped(4, 7)},
        {"quadratic with a repeated interior knot", 3, {0, 0, 0, 0.3f, 0.3f, 0.8f, 1, 1, 1}},
        {"linear, uneven", 2, {0, 0, 0.1f, 0.7f, 1, 1}},
        {"degree 0", 1, {0, 0.5f, 1}},
        {"order 8, two spans", 8, Clamped(8, 9)},
        {"unclamped, off zero", 3, {2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net net;
        net.uOrder = c.order;
        // A knot vector has points plus order entries, so the point count follows from it: 9 knots
        // at order 3 make 6 points.
        net.nu = int(c.knots.size()) - c.order;
        net.uKnots = c.knots;
        // Four v knots with two points per u index keep v linear, so the cases vary in u alone.
        net.vKnots = {0, 0, 1, 1};
        for (int i = 0; i < net.nu * 2; ++i)
            net.cvs.push_back({float(i), 0, 0});
        auto s = Prepared(net, 64, 4);
        ASSERT_NE(s, nullptr);
        // 64 steps make 65 samples. The last one sits on the end of the domain, where an interval
        // search could easily land on the zero-length intervals of repeated end knots.
        for (int d = 0; d <= 64; ++d) {
            float sum = 0, dsum = 0, dmax = 0;
            for (int j = 0; j < c.order; ++j) {
                // Each sample has a row of c.order values, for the basis functions that can be
                // non-zero in its interval.
                sum += s->m_pUBasis[size_t(j + d * c.order)];
                dsum += s->m_pUDeriv[size_t(j + d * c.order)];
                // Derivatives grow as knot intervals shrink, and the rounding left after they
                // cancel grows with them, so the largest one scales the tolerance for their sum.
                dmax = std::max(dmax, std::fabs(s->m_pUDeriv[size_t(j + d * c.order)]));
            }
            EXPECT_NEAR(sum, 1.0f, 1e-4f) << "sample " << d;
            EXPECT_NEAR(dsum, 0.0f, 1e-4f * std::max(1.0f, dmax)) << "sample " << d;
            // The sample's interval is never one of zero length.
            const int32_t span = s->m_pUSpan[size_t(d)];
            // The domain covers intervals order - 1 to points - 1. For the quadratic case that is
            // 2 to 5, and interval 3, from 0.3 to 0.3, lies inside this range but must not be
            // chosen. The bounds are fatal because they guard the knot lookups that follow.
            ASSERT_GE(span, c.order - 1);
            ASSERT_LE(span, int32_t(c.knots.size()) - c.order - 1);
            EXPECT_LT(c.knots[size_t(span)], c.knots[size_t(span + 1)]) << "sample " << d;
        }
    }
}

// Clamped end knots make the surface pass through its four corner control points, which gives
// exact targets without evaluating a cubic by hand.
TEST_F(NurbsSurfaceTest, ABicubicPatchMeetsItsCornerPointsAndWeightsScaleOut) {
    const Net net = Bicubic();
    auto s = Prepared(net);
    ASSERT_NE(s, nullptr);
    const CV& p00 = net.cvs[0];
    // The index is i * 4 + j with i along u, so 12 is i = 3, j = 0 and 3 is i = 0, j = 3. Mixing
    // up the two directions would swap these corners, whose heights differ (0.25 and 1).
    const CV& p30 = net.cvs[12];
    const CV& p03 = net.cvs[3];
    const CV& p33 = net.cvs[15];
    ExpectPoint(s->EvalPoint(0, 0), p00.x, p00.y, p00.z);
    ExpectPoint(s->EvalPoint(16, 0), p30.x, p30.y, p30.z);
    ExpectPoint(s->EvalPoint(0, 16), p03.x, p03.y, p03.z);
    ExpectPoint(s->EvalPoint(16, 16), p33.x, p33.y, p33.z);

    // Homogeneous points: the same net with every coordinate and weight doubled is the same surface.
    Net doubled = net;
    // Dividing by the weight cancels the factor, since 2x / 2 = x. An evaluator that skipped the
    // division would return points twice as far out.
    for (CV& c : doubled.cvs)
        c = {2 * c.x, 2 * c.y, 2 * c.z, 2};
    auto t = Prepared(doubled);
    ASSERT_NE(t, nullptr);
    // The unequal steps of 3 and 5 pair up different u and v samples, mostly inside the patch.
    for (int iu = 0; iu <= 16; iu += 3)
        for (int iv = 0; iv <= 16; iv += 5) {
            const CWSurfaceVertex a = s->EvalPoint(iu, iv), b = t->EvalPoint(iu, iv);
            ExpectPoint(b, a.x, a.y, a.z);
            EXPECT_NEAR(b.nz, a.nz, 1e-5f);
        }

    // Flat in z = 0: every normal is Pv x Pu, here -z for u along x and v along y.
    Net flat = net;
    for (CV& c : flat.cvs)
        c.z = 0;
    auto f = Prepared(flat);
    ASSERT_NE(f, nullptr);
    for (int iu = 0; iu <= 16; ++iu)
        for (int iv = 0; iv <= 16; ++iv) {
            const CWSurfaceVertex v = f->EvalPoint(iu, iv);
            ASSERT_NEAR(v.nx, 0.0f, 1e-5f);
            ASSERT_NEAR(v.ny, 0.0f, 1e-5f);
            ASSERT_NEAR(v.nz, -1.0f, 1e-5f);
        }
}

// A bilinear patch has a short exact formula for points and normals, and the unequal sample counts
// of 8 and 4 would expose a swap of u and v.
TEST_F(NurbsSurfaceTest, ABilinearPatchGivesItsExactPoints) {
    // Not flat: the corner (1, 1) is lifted.
    const CV p00{0, 0, 0}, p10{4, 0, 0}, p01{0, 2, 0}, p11{4, 2, 1};
    auto s = Prepared(Bilinear(p00, p10, p01, p11), 8, 4);
    ASSERT_NE(s, nullptr);
    for (int iu = 0; iu <= 8; ++iu)
        for (int iv = 0; iv <= 4; ++iv) {
            const double u = iu / 8.0, v = iv / 4.0;
            // Blends the four corners in the order p00, p10, p01, p11. At iu = 4, iv = 2 each
            // weight is 0.25, so z = 0.25 * 1 = 0.25.
            auto mix = [&](float a, float b, float c, float d) {
                return float((1 - u) * (1 - v) * a + u * (1 - v) * b + (1 - u) * v * c + u * v * d);
            };
            const CWSurfaceVertex p = s->EvalPoint(iu, iv);
            SCOPED_TRACE(testing::Message() << "sample " << iu << ", " << iv);
            ExpectPoint(p, mix(p00.x, p10.x, p01.x, p11.x), mix(p00.y, p10.y, p01.y, p11.y),
                        mix(p00.z, p10.z, p01.z, p11.z));
            // Pu = (4, 0, v), Pv = (0, 2, u): Pv x Pu = (2v, 4u, -8), normalised.
            const double n[3] = {2 * v, 4 * u, -8};
            // The z part of -8 keeps the length at 8 or more, so the division is sound at each
            // sample. In the middle the vector is (1, 2, -8), of length sqrt(69).
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            EXPECT_NEAR(p.nx, n[0] / len, 1e-5);
            EXPECT_NEAR(p.ny, n[1] / len, 1e-5);
            EXPECT_NEAR(p.nz, n[2] / len, 1e-5);
        }
}

// Tests the division by a varying weight: the points lie on a true circle only if numerator and
// weight are both interpolated before dividing.
TEST_F(NurbsSurfaceTest, AQuarterCylinderFromRationalWeightsIsRound) {
    // u: the quarter circle of radius 1 from (1, 0) to (0, 1), the middle point weighted cos 45
    // (stored premultiplied: the reader takes homogeneous points); v: straight up z from 0 to 2.
    const float w = std::sqrt(0.5f);
    Net net;
    net.uOrder = 3;
    net.nu = 3;
    net.uKnots = {0, 0, 0, 1, 1, 1};
    net.vKnots = {0, 0, 1, 1};
    // The middle entry (w, w, 0, w) stands for the point (1, 1), where the end tangents meet. The
    // height is premultiplied as well: at z = 2 the middle point stores about 1.414, which divides
    // back to 2.
    for (const CV& c : {CV{1, 0, 0, 1}, CV{w, w, 0, w}, CV{0, 1, 0, 1}})
        for (float z : {0.0f, 2.0f})
            net.cvs.push_back({c.x, c.y, z * c.w, c.w});
    auto s = Prepared(net, 32, 8);
    ASSERT_NE(s, nullptr);
    for (int iu = 0; iu <= 32; ++iu)
        for (int iv = 0; iv <= 8; ++iv) {
            const CWSurfaceVertex p = s->EvalPoint(iu, iv);
            SCOPED_TRACE(testing::Message() << "sample " << iu << ", " << iv);
            // With all weights equal the curve would be a parabola, reaching (0.75, 0.75) at the
            // middle, about 1.061 from the axis, far outside this tolerance.
            EXPECT_NEAR(std::hypot(p.x, p.y), 1.0f, 1e-5f);
            // Together with the radius this keeps the points on the first quadrant's arc. The
            // small negative allowance covers rounding at the ends, where one coordinate is 0.
            EXPECT_GE(p.x, -1e-6f);
            EXPECT_GE(p.y, -1e-6f);
            EXPECT_NEAR(p.z, 2.0f * float(iv) / 8.0f, 1e-5f);
            // Pv x Pu with Pv up and Pu along the turn from x to y: the inward radius.
            EXPECT_NEAR(p.nx, -p.x, 1e-4f);
            EXPECT_NEAR(p.ny, -p.y, 1e-4f);
            EXPECT_NEAR(p.nz, 0.0f, 1e-5f);
        }
    // At u = 0.5 the numerator is 0.25 + 0.5w = 0.60355 and the weight is 0.5 + 0.5w = 0.85355,
    // which gives 0.70711 = w.
    ExpectPoint(s->EvalPoint(16, 0), w, w, 0);
}

// Without texture records the coordinates are index over sample count. 256 is a power of two, so
// these fractions are exact in float and can be compared with EXPECT_EQ.
TEST_F(NurbsSurfaceTest, PlainMappingStepsByTheSampleCount) {
    auto s = Prepared(Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1}), 256, 256);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i <= 256; i += 17) {
        // -1 lies outside the expected range, so an output left unwritten fails the check.
        float u = -1, v = -1;
        s->MapTexture(i, 256 - i, u, v);
        EXPECT_EQ(u, float(i) / 256.0f);
        EXPECT_EQ(v, float(256 - i) / 256.0f);
    }
    // The steps of 17 end at 255, so this covers the far edge in u, and shows that EvalPoint fills
    // s and t with the same mapping.
    const CWSurfaceVertex last = s->EvalPoint(256, 256);
    EXPECT_EQ(last.s, 1.0f);
    EXPECT_EQ(last.t, 1.0f);
}

TEST_F(NurbsSurfaceTest, GridsThatRepeatThePlainMappingApplyNoTileOffsetOrAngle) {
    // Grid points hold (x, y) = (v, u) of their column and row: the mapping swaps them back.
    const std::string extra = "uTile=\"3\" vTile=\"5\" uOffset=\"0.25\" vOffset=\"0.5\" Angle=\"30\"";
    struct Case {
        const char* name;
        int side;
    } const cases[] = {{"2 x 2", 2}, {"3 x 3", 3}, {"5 x 5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CV> grid;
        // Rows run along v and columns along u. In the 3 x 3 grid, row 2 and column 1 hold (1,
        // 0.5), which must come back as u = 0.5, v = 1.
        for (int r = 0; r < c.side; ++r)
            for (int col = 0; col < c.side; ++col)
                grid.push_back({float(r) / float(c.side - 1), float(col) / float(c.side - 1)});
        Net net = Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1});
        net.children = TextureChannel(c.side, c.side, grid, extra);
        auto s = Prepared(net, 16, 16);
        ASSERT_NE(s, nullptr);
        // Must hold before the mapping is checked: with no record the plain mapping would give the
        // same numbers, and the test would pass without using a grid.
        ASSERT_EQ(s->m_nTexSurfCount, 1);
        for (int iu = 0; iu <= 16; ++iu)
            for (int iv = 0; iv <= 16; ++iv) {
                float u = -1, v = -1;
                // 16 samples over 1, 2 or 4 cells per side fall both on grid points and between
                // them.
                s->MapTexture(iu, iv, u, v);
                ASSERT_NEAR(u, float(iu) / 16, 1e-6f) << iu << ", " << iv;
                ASSERT_NEAR(v, float(iv) / 16, 1e-6f) << iu << ", " << iv;
            }
        float u = -1, v = -1;
        s->MapTexture(8, 8, u, v);
        EXPECT_NEAR(u, 0.5f, 1e-6f);
        EXPECT_NEAR(v, 0.5f, 1e-6f);
    }
}

// Compares the mapping with an independent affine formula. Tile, offset and angle are expected at
// samples off the grid points, while the four corners return the bare grid values.
TEST_F(NurbsSurfaceTest, ASlantedGridMeetsItsIsoLinesThenTilesOffsetsAndTurns) {
    // An affine grid O + c U + r W: the iso-lines of a cell meet at O + lu U + lv W.
    const double O[2] = {0.1, 0.2}, U[2] = {1, 0.5}, W[2] = {0.5, 1};
    std::vector<CV> grid;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            grid.push_back({float(O[0] + c * U[0] + r * W[0]), float(O[1] + c * U[1] + r * W[1])});
    Net net = Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1});
    net.children =
        TextureChannel(2, 2, grid, "uTile=\"2\" vTile=\"3\" uOffset=\"0.5\" vOffset=\"-1\" Angle=\"90\"");
    auto s = Prepared(net, 4, 4);
    ASSERT_NE(s, nullptr);
    for (int iu = 0; iu <= 4; ++iu)
        for (int iv = 0; iv <= 4; ++iv) {
            const double lu = iu / 4.0, lv = iv / 4.0;
            const double x = O[0] + lu * U[0] + lv * W[0], y = O[1] + lu * U[1] + lv * W[1];
            // The mapping swaps the stored pair: s comes from y and t from x. At the corner (4, 4)
            // x = 1.6 and y = 1.7, so the result is (1.7, 1.6).
            double s0 = y, t0 = x;
            const bool corner = (iu == 0 || iu == 4) && (iv == 0 || iv == 4);
            if (!corner) {
                // Tiled and offset, then turned by 90 degrees: (s, t) becomes (t, -s).
                const double st = y * 2 + 0.5, tt = x * 3 - 1;
                s0 = tt;
                t0 = -st;
            }
            float u = 0, v = 0;
            s->MapTexture(iu, iv, u, v);
            EXPECT_NEAR(u, s0, 1e-4) << iu << ", " << iv;
            EXPECT_NEAR(v, t0, 1e-4) << iu << ", " << iv;
        }
}

// Grids whose iso-lines have no single crossing would lead a plain intersection to divide by zero.
// Each still has one sensible answer, which the loop expects.
TEST_F(NurbsSurfaceTest, DegenerateGridsMapToFiniteCoordinates) {
    // Every grid point alike: both iso-lines are points, so they cross nowhere.
    Net net = Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1});
    net.children = TextureChannel(2, 2, {{0.5f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.25f}});
    auto s = Prepared(net, 4, 4);
    ASSERT_NE(s, nullptr);
    // Columns on one x, rows on another: both lines run parallel to t.
    Net columns = net;
    // x is 0 throughout and y equals the column, so after the swap u follows the column and v
    // stays 0.
    columns.children = TextureChannel(2, 2, {{0, 0}, {0, 1}, {0, 0}, {0, 1}});
    auto c = Prepared(columns, 4, 4);
    ASSERT_NE(c, nullptr);
    for (int iu = 0; iu <= 4; ++iu)
        for (int iv = 0; iv <= 4; ++iv) {
            float u = 0, v = 0;
            s->MapTexture(iu, iv, u, v);
            // All four points are (0.5, 0.25), so each sample returns that point, swapped.
            EXPECT_FLOAT_EQ(u, 0.25f);
            EXPECT_FLOAT_EQ(v, 0.5f);
            c->MapTexture(iu, iv, u, v);
            EXPECT_TRUE(std::isfinite(u) && std::isfinite(v)) << iu << ", " << iv;
            EXPECT_NEAR(u, float(iu) / 4, 1e-6f);
            EXPECT_EQ(v, 0.0f);
        }
}

TEST_F(NurbsSurfaceTest, KnotTextsAreNumbersBetweenSemicolons) {
    struct Case {
        const char* name;
        const char* text;
        // Fixes the length of the result whatever the text holds: surplus numbers are dropped,
        // absent or unreadable ones become 0, and a count of 0 or less gives an empty vector. A
        // field is read up to its first unusable character, so 2e1abc is 20.
        int n;
        std::vector<float> knots;
    } const cases[] = {
        {"plain", "0;0;0;0;1;1;1;1", 8, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"trailing semicolon", "0;0;0;0;1;1;1;1;", 8, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"too few numbers", "0;0.5", 4, {0, 0.5f, 0, 0}},
        {"too many numbers", "1;2;3;4", 2, {1, 2}},
        {"blanks and junk", " 1.5 ;x;2e1abc;-3", 4, {1.5f, 0, 20, -3}},
        {"empty fields", ";;4", 3, {0, 0, 4}},
        {"empty text", "", 2, {0, 0}},
        {"no count", "1;2", 0, {}},
        {"negative count", "1;2", -3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWNurbsSurface::ParseKnots(c.text, c.n), c.knots) << c.name;
    // A null text behaves like an empty one.
    EXPECT_EQ(CWNurbsSurface::ParseKnots(nullptr, 2), (std::vector<float>{0, 0}));
}

TEST_F(NurbsSurfaceTest, TheReaderLogsItsTextsAndGivesMissingWeightsOne) {
    LogCapture log;
    CWNurbsSurface s;
    ASSERT_TRUE(s.ReadXML(m_docs.Element(
        "<NURBSCVSurface ID=\"12\" name=\"sail\" UOrder=\"2\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"3\" "
        "NumUKnots=\"4\" NumVKnots=\"5\" UKnots=\"0;0;1;1\" VKnots=\"0;0;0.5;1;1\">"
        "<CVs><CV x=\"1\" y=\"2\" z=\"3\"/><CV/><CV x=\"4\" w=\"0.5\"/><junk/><CV z=\"9\" w=\"2\"/></CVs>"
        "</NURBSCVSurface>")));
    // The whole list is compared, so order, spacing and the absence of further lines count too.
    // The labels must match the reader's output letter for letter.
    const std::vector<std::string> expected = {
        "    Reading surface attributes...",
        "    Surface: ID='12'; Name='sail'; UOrder='2'; VOrder='2'; UCUNum='2'; VCVNum='3'; UKnotNum='4'; "
        "VKnotNum='5';",
        "       UKnot vector 0;0;1;1",
        "       VKnot vector 0;0;0.5;1;1",
        "    Reading control points...",
    };
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(s.ID, 12u);
    ASSERT_EQ(s.m_pCP.size(), 6u);
    // An element with another name takes up no slot, so the CV after junk lands at index 3. The 2
    // x 3 net needs six points, and the two not given become (0, 0, 0, 1). Coordinates are stored
    // as read: x = 4 with w = 0.5 stays 4.
    const CWNurbsCV want[6] = {{1, 2, 3, 1}, {0, 0, 0, 1}, {4, 0, 0, 0.5f},
                               {0, 0, 9, 2}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.m_pCP[i].x, want[i].x) << i;
        EXPECT_EQ(s.m_pCP[i].y, want[i].y) << i;
        EXPECT_EQ(s.m_pCP[i].z, want[i].z) << i;
        EXPECT_EQ(s.m_pCP[i].w, want[i].w) << i;
    }
    EXPECT_EQ(s.VKnots, (std::vector<float>{0, 0, 0.5f, 1, 1}));

    // Points beyond the net are ignored.
    CWNurbsSurface t;
    // The net has room for four points. The fifth, x = 5, must neither enlarge the array nor
    // overwrite the fourth.
    ASSERT_TRUE(t.ReadXML(m_docs.Element(SurfaceXml([] {
        Net n = Bilinear({1}, {2}, {3}, {4});
        n.cvs.push_back({5});
        return n;
    }()))));
    ASSERT_EQ(t.m_pCP.size(), 4u);
    EXPECT_EQ(t.m_pCP[3].x, 4.0f);
}

TEST_F(NurbsSurfaceTest, SurfacesTheEvaluationCannotTakeAreRefused) {
    // Complete except for VKnots, which the cases on knot values append.
    const std::string good = "UOrder=\"2\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"2\" NumUKnots=\"4\" "
                             "NumVKnots=\"4\" UKnots=\"0;0;1;1\"";
    // Each case keeps the other rules satisfied so that the intended check is the one that
    // answers. Order 17 comes with 17 points and 34 knots, and -2 points of order 2 match a knot
    // count of 0.
    struct Case {
        const char* name;
        std::string attributes;
        // The knots cut short fail as decreasing because the absent fourth value reads as 0 after
        // 1. At order 2 the domain runs from knots[1] to knots[2], so 0;1;1;1 leaves it from 1 to
        // 1. 1e999 is beyond float range, so that domain has no finite end.
        const char* logged;
    } const cases[] = {
        {"u knot count off by one",
         "UOrder=\"2\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"2\" NumUKnots=\"5\" "
         "NumVKnots=\"4\" UKnots=\"0;0;1;1;1\" VKnots=\"0;0;1;1\"",
         "ERROR: Surface knot counts do not match its control points and orders. Surface skipped."},
        {"v knot count absent",
         "UOrder=\"2\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"2\" NumUKnots=\"4\" "
         "UKnots=\"0;0;1;1\" VKnots=\"0;0;1;1\"",
         "ERROR: Surface knot counts do not match its control points and orders. Surface skipped."},
        {"order 0", "UOrder=\"0\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"2\" NumUKnots=\"2\" NumVKnots=\"4\"",
         "ERROR: Surface order is out of range. Surface skipped."},
        {"order 17",
         "UOrder=\"2\" VOrder=\"17\" NumUCVs=\"2\" NumVCVs=\"17\" NumUKnots=\"4\" NumVKnots=\"34\"",
         "ERROR: Surface order is out of range. Surface skipped."},
        {"fewer points than the order",
         "UOrder=\"3\" VOrder=\"2\" NumUCVs=\"2\" NumVCVs=\"2\" NumUKnots=\"5\" "
         "NumVKnots=\"4\" UKnots=\"0;0;0;1;1\" VKnots=\"0;0;1;1\"",
         "ERROR: Surface has fewer control points than its order. Surface skipped."},
        {"negative counts",
         "UOrder=\"2\" VOrder=\"2\" NumUCVs=\"-2\" NumVCVs=\"2\" NumUKnots=\"0\" NumVKnots=\"4\"",
         "ERROR: Surface has fewer control points than its order. Surface skipped."},
        {"a net too large to hold",
         "UOrder=\"2\" VOrder=\"2\" NumUCVs=\"2000\" NumVCVs=\"2000\" "
         "NumUKnots=\"2002\" NumVKnots=\"2002\"",
         "ERROR: m_pCP == NULL!"},
        {"decreasing knots", good + " VKnots=\"0;1;0;1\"", "ERROR: Surface knots decrease. Surface skipped."},
        {"knots cut short", good + " VKnots=\"0.5;0.5;1\"",
         "ERROR: Surface knots decrease. Surface skipped."},
        {"an empty domain", good + " VKnots=\"0;1;1;1\"",
         "ERROR: Surface parameter domain is empty. Surface skipped."},
        {"an endless domain", good + " VKnots=\"0;0;1e999;1e999\"",
         "ERROR: Surface parameter domain is empty. Surface skipped."},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message from an earlier one from satisfying the
        // check.
        LogCapture log;
        CWNurbsSurface s;
        EXPECT_FALSE(s.ReadXML(m_docs.Element("<NURBSCVSurface " + c.attributes + "/>"))) << c.name;
        EXPECT_TRUE(log.Has(c.logged)) << c.name;
        // A refused surface must hold no control points, even when the refusal comes from its
        // knots.
        EXPECT_TRUE(s.m_pCP.empty()) << c.name;
    }
}

TEST_F(NurbsSurfaceTest, TextureChannelsKeepOnlyCompleteRecords) {
    // x is the row and y the column, so this grid repeats the plain mapping.
    const std::string grid =
        "<TP x=\"0\" y=\"0\"/><TP x=\"0\" y=\"1\"/><TP x=\"1\" y=\"0\"/><TP x=\"1\" y=\"1\"/>";
    const std::string ok = "<TextureSurf uMax=\"2.9\" vMax=\"2\">" + grid + "</TextureSurf>";
    struct Case {
        const char* name;
        std::string channels;
        // The number of records kept: at most the count attribute, and no more than the complete
        // ones present. A huge count therefore does no harm, and a bad second record leaves the
        // first in place.
        int32_t records;
        const char* logged;
    } const cases[] = {
        {"count 0", "<TextureChannels count=\"0\">" + ok + "</TextureChannels>", 0, nullptr},
        {"negative count", "<TextureChannels count=\"-1\">" + ok + "</TextureChannels>", 0,
         "WARRING: NURBS Surface has no texture channels."},
        {"one record", "<TextureChannels count=\"1\">" + ok + ok + "</TextureChannels>", 1, nullptr},
        {"count above the records", "<TextureChannels count=\"1000000000\">" + ok + "</TextureChannels>", 1,
         nullptr},
        {"uMax 0",
         "<TextureChannels count=\"1\"><TextureSurf vMax=\"2\">" + grid + "</TextureSurf></TextureChannels>",
         0, "ERROR: Texture map is too small."},
        {"vMax 1: no cell",
         "<TextureChannels count=\"1\"><TextureSurf uMax=\"2\" vMax=\"1\"/></TextureChannels>", 0,
         "ERROR: Texture map is too small."},
        {"second record too small",
         "<TextureChannels count=\"2\">" + ok + "<TextureSurf uMax=\"-4\" vMax=\"2\"/></TextureChannels>", 1,
         "ERROR: Texture map is too small."},
        {"a grid too large to hold",
         "<TextureChannels count=\"1\"><TextureSurf uMax=\"1e9\" vMax=\"1e9\"/></TextureChannels>", 0,
         "ERROR: Cound't create texture point array!"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Net net = Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1});
        net.children = c.channels;
        auto s = Prepared(net, 4, 4);
        // A faulty texture channel costs the surface its record, not its existence.
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->m_nTexSurfCount, c.records) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << c.name;
        }
        EXPECT_TRUE(log.Has("    Reading texture channels ...")) << c.name;
        if (c.records > 0) {
            // The text says 2.9: the size is cut to a whole number, not rounded.
            EXPECT_EQ(s->m_pTexSurfs[0].uMax, 2) << c.name;
            ASSERT_EQ(s->m_pTexSurfs[0].m_pPoints.size(), 4u) << c.name;
            EXPECT_EQ(s->m_pTexSurfs[0].m_pPoints[1].y, 1.0f) << c.name;
        }
        // Without a record the mapping is the plain one.
        float u = 0, v = 0;
        // One expectation serves all the cases, because the kept grid gives the same values as the
        // plain mapping: 1 / 4 and 3 / 4.
        s->MapTexture(1, 3, u, v);
        EXPECT_FLOAT_EQ(u, 0.25f) << c.name;
        EXPECT_FLOAT_EQ(v, 0.75f) << c.name;
    }

    // Grid points beyond uMax x vMax are ignored; missing ones stay (0, 0).
    Net net = Bilinear({0, 0}, {1, 0}, {0, 1}, {1, 1});
    net.children = TextureChannel(2, 2, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}});
    auto s = Prepared(net, 4, 4);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_pTexSurfs[0].m_pPoints.size(), 4u);
    // Four points fill the 2 x 2 grid, so index 3 keeps (7, 8) and the fifth, (9, 9), is dropped.
    EXPECT_EQ(s->m_pTexSurfs[0].m_pPoints[3].x, 7.0f);
}

// A sample count of zero in one direction is enough to switch evaluation off, even with v still at
// 4. Callers get zeros in all eight fields, not a division by zero.
TEST_F(NurbsSurfaceTest, WithoutSamplesEveryEvaluationIsZero) {
    auto s = Prepared(Bilinear({1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}), 4, 4);
    ASSERT_NE(s, nullptr);
    for (int us : {0, -3}) {
        s->SetSampleCounts(us, 4);
        // A negative count is stored as 0.
        EXPECT_EQ(s->m_nUSamples, 0);
        const CWSurfaceVertex v = s->EvalPoint(0, 0);
        for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.s, v.t})
            EXPECT_EQ(f, 0.0f) << us;
    }
    // Back to samples: the tables are made anew.
    s->SetSampleCounts(4, 4);
    // Sample (4, 4) is the far corner again, so it meets the last control point, (2, 2, 1).
    ExpectPoint(s->EvalPoint(4, 4), 2, 2, 1);
}
