/*
 * Checks splines from their file bytes up to a bone that travels along them. Line() describes a
 * spline of one segment, MakeSplineFile turns it into bytes, and the load cases damage those bytes
 * before ParseSpline reads them. The host tests load such files by name and share the records. The
 * animation tests build an animation from XML text and step it with Frame, which moves bone zero.
 */
#include "AnimMath.h"
#include "AnimationFixtures.h"
#include "ByteReader.h"
#include "LogCapture.h"
#include "Spline.h"
#include "SplineAnimation.h"
#include "XmlDocument.h"

#include <cmath>

using namespace animtest;

namespace {

void ExpectPoint(const vec3_t& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

// Two points joined by one straight segment (open).
CWSplineDesc Line() {
    // Handles at one and two thirds of the way make x grow evenly, so parameter 0.5 gives x = 15.
    // next and prev keep their defaults, which leaves the spline open.
    CWSplineDesc d;
    d.points = {{0, 0, 0}, {30, 0, 0}};
    CWSplineSegmentDesc s;
    s.p0 = 0;
    s.p1 = 1;
    s.c0[0] = 10;
    s.c1[0] = 20;
    d.segments.push_back(s);
    return d;
}

TEST(Spline, TheDefaultSquare) {
    const CWSpline s;
    EXPECT_EQ(s.SegmentCount(), 4);
    // The whole part of the parameter picks the segment and the fraction the place in it: 3.5 is
    // halfway along the fourth. The square is closed, so 4 comes back to the point at 0.
    struct {
        float x;
        vec3_t p;
    } cases[] = {{0, vec3_t(40, 30, 0)},
                 {0.5f, vec3_t(55, 0, 0)},
                 {1, vec3_t(40, -30, 0)},
                 {3.5f, vec3_t(0, 37.5f, 0)},
                 {4, vec3_t(40, 30, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        ExpectPoint(s.PointAt(c.x), c.p.x, c.p.y, c.p.z);
    }
}

TEST(Spline, AnOpenSplineKeepsItsLastSegmentPastTheEnd) {
    const ToolBytes b = MakeSplineFile(Line());
    CWSpline s;
    ASSERT_TRUE(ParseSpline(b.data(), b.size(), s));
    ExpectPoint(s.PointAt(0.5f), 15, 0, 0);
    // Past the end the last segment is kept but the fraction still counts, so 7.5 gives the middle
    // at 15 and not the end at 30.
    ExpectPoint(s.PointAt(7.5f), 15, 0, 0);
}

struct LoadCase {
    const char* name;
    // Either edits the description and rebuilds the bytes, or patches the bytes in place.
    void (*change)(CWSplineDesc&, ToolBytes&);
    bool ok;
};

class SplineLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SplineLoad, FilesAreChecked) {
    CWSplineDesc d = Line();
    ToolBytes b = MakeSplineFile(d);
    GetParam().change(d, b);
    // A fresh spline has the four segments of the square while the file has one, so a count of 4
    // shows that a refused file did not replace them.
    CWSpline s;
    EXPECT_EQ(ParseSpline(b.data(), b.size(), s), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(s.SegmentCount(), 4); // untouched
    }
}

// Offsets in the file of Line(): P = 2, so the segment record starts at 20 + 48.
constexpr size_t kSegmentAt = 68;

// The index cases use the nearest bad value: two points make 2 the first bad point index, and one
// segment makes 1 the first bad next. prev is tried with -2, while a handle index already fails at
// -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplineLoad,
    ::testing::Values(
        LoadCase{"ValidOpen", [](CWSplineDesc&, ToolBytes&) {}, true},
        LoadCase{"ValidClosedOnItself",
                 [](CWSplineDesc& d, ToolBytes& b) {
                     // The bytes were made before this change, so they have to be made again.
                     d.segments[0].next = d.segments[0].prev = 0;
                     b = MakeSplineFile(d);
                 },
                 true},
        LoadCase{"Version2", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[4], 2); }, false},
        LoadCase{"NoPoints", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[8], 0); }, false},
        LoadCase{"TooManyPoints", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[8], 1001); }, false},
        LoadCase{"NoSegments", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[12], 0); }, false},
        LoadCase{"TooManySegments", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[12], 1001); }, false},
        LoadCase{"PointIndexOutside", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[kSegmentAt + 36], 2); },
                 false},
        LoadCase{"HandleIndexNegative",
                 [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[kSegmentAt + 48], uint32_t(-1)); }, false},
        LoadCase{"NextOutside", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[kSegmentAt + 40], 1); }, false},
        LoadCase{"PrevBelowMinusOne",
                 [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[kSegmentAt + 44], uint32_t(-2)); }, false},
        LoadCase{"CurrentOutside", [](CWSplineDesc&, ToolBytes& b) { PutU32LE(&b[64], 1); }, false},
        LoadCase{"Truncated", [](CWSplineDesc&, ToolBytes& b) { b.pop_back(); }, false},
        LoadCase{"Empty", [](CWSplineDesc&, ToolBytes& b) { b.clear(); }, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Spline, EveryShorterPrefixIsRefused) {
    const ToolBytes b = MakeSplineFile(Line());
    for (size_t n = 0; n < b.size(); ++n) {
        CWSpline s;
        EXPECT_FALSE(ParseSpline(b.data(), n, s)) << n;
    }
}

class SplineHostTest : public ::testing::Test {
  protected:
    DataDir dir;
    CWSplineHost host;
};

TEST_F(SplineHostTest, KeysMissingFilesAndTheEmptyKey) {
    dir.Write("paths/curve.spl", MakeSplineFile(Line()));
    // Folder and letter case are not part of the key, so both names reach one record, which then
    // counts 2 references.
    const int a = host.LoadElement("paths\\Curve.SPL", -1);
    ASSERT_GE(a, 0);
    EXPECT_EQ(host.LoadElement("curve.spl", -1), a);
    EXPECT_EQ(host.GetRecord(a)->m_nRefCount, 2);
    EXPECT_EQ(host.GetAt(a)->SegmentCount(), 1);
    LogCapture log;
    EXPECT_EQ(host.LoadElement("gone.spl", -1), -1);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(host.LoadElement("", -1), -1);
    ToolBytes bad = MakeSplineFile(Line());
    // Byte 4 starts the version field, so this file is found but refused when parsed.
    bad[4] = 9;
    dir.Write("bad.spl", bad);
    EXPECT_EQ(host.LoadElement("bad.spl", -1), -1);
}

class SplineAnimationTest : public AnimationTest {
  protected:
    CWSplineAnimation* Make(BonyObject& obj, const char* xml) {
        CWXmlDocument doc;
        // EXPECT and not ASSERT, because ASSERT returns without a value and Make has to return a
        // pointer.
        EXPECT_TRUE(doc.Parse(xml));
        auto* a = new CWSplineAnimation(&obj, host);
        a->ReadXML(doc.GetDocumentElement());
        obj.AttachAnimation(a);
        return a;
    }
    // A spline file of the default square: a fresh record before any file was loaded into it.
    void WriteSquare(const char* name) {
        const CWSpline s;
        CWSplineDesc d;
        for (const vec3_t& p : s.points)
            d.points.push_back({p.x, p.y, p.z});
        for (const CWSplineSegment& seg : s.segments) {
            CWSplineSegmentDesc sd;
            sd.p0 = seg.p0;
            sd.p1 = seg.p1;
            sd.next = seg.next;
            sd.prev = seg.prev;
            for (int i = 0; i < 3; ++i) {
                // Reads x, y and z as three floats in a row, so vec3_t must keep them in that
                // order without gaps.
                sd.c0[i] = (&seg.c0.x)[i];
                sd.c1[i] = (&seg.c1.x)[i];
            }
            d.segments.push_back(sd);
        }
        dir.Write(name, MakeSplineFile(d));
    }
    DataDir dir;
    CWSplineHost host;
};

TEST_F(SplineAnimationTest, TheParameterRunsDownAndWraps) {
    WriteSquare("square.spl");
    BonyObject obj;
    CWSplineAnimation* a = Make(obj, "<splineanimation splinename=\"square.spl\"/>");
    ASSERT_GE(a->m_nSpline, 0);
    Frame(obj, 1000, 0); // the first frame only starts the clock
    EXPECT_FLOAT_EQ(a->m_fPosition, 0);
    ExpectPoint(obj.m_pBones[0].position, 40, 30, 0);
    Frame(obj, 1100, 100);
    // The parameter drops by 0.06 in 100 ms: 0 - 0.06 lies below 0 and wraps to 4 - 0.06 = 3.94.
    EXPECT_NEAR(a->m_fPosition, 3.94f, 1e-5);
    // At that rate 20000 ms takes off 12, three rounds of the square, so adding 4 once would not
    // bring the parameter back into range.
    for (int32_t gap : {20000, 1000000000}) {
        Frame(obj, 1100 + gap, gap);
        EXPECT_GE(a->m_fPosition, 0);
        EXPECT_LT(a->m_fPosition, 4);
    }
    // Time 0 does nothing.
    const float pos = a->m_fPosition;
    Frame(obj, 0, 0);
    EXPECT_EQ(a->m_fPosition, pos);
}

TEST_F(SplineAnimationTest, FacesAlongThePath) {
    WriteSquare("square.spl");
    BonyObject obj;
    CWSplineAnimation* a = Make(obj, "<splineanimation position=\"0.56\" splinename=\"square.spl\"/>");
    Frame(obj, 1000, 0);
    Frame(obj, 1100, 100);
    EXPECT_NEAR(a->m_fPosition, 0.5f, 1e-5);
    // Around x = 55 the path runs toward -y.
    const vec3_t e = obj.m_pBones[0].GetRotationEuler();
    // Straight toward -y would be -90. The extra 4.6 degrees fit the line between the points at
    // 0.5 and 0.56, where the path already bends back toward x = 40.
    EXPECT_NEAR(e.z, -94.6, 1);
    EXPECT_NEAR(e.y, 0, 1e-3);
    EXPECT_EQ(obj.m_bChanged, 1);
}

TEST_F(SplineAnimationTest, ADegeneratePathKeepsTheAnglesFinite) {
    CWSplineDesc d;
    // Point and handles coincide, so the path has no length and no direction. Dividing a zero step
    // by its own length would put NaN into the bone's rotation.
    d.points = {{5, 5, 5}};
    d.segments.resize(1);
    d.segments[0].next = 0;
    for (int i = 0; i < 3; ++i)
        d.segments[0].c0[i] = d.segments[0].c1[i] = 5;
    dir.Write("dot.spl", MakeSplineFile(d));
    BonyObject obj;
    Make(obj, "<splineanimation splinename=\"dot.spl\"/>");
    for (int32_t t = 100; t <= 300; t += 100)
        Frame(obj, t, 100);
    const quat_t q = obj.m_pBones[0].rotation;
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    ExpectPoint(obj.m_pBones[0].position, 5, 5, 5);
}

TEST_F(SplineAnimationTest, NoSplineOnlyPassesTheCallOn) {
    BonyObject obj;
    for (const char* xml : {"<splineanimation/>", "<splineanimation splinename=\"\"/>",
                            "<splineanimation splinename=\"gone.spl\"/>"}) {
        CWSplineAnimation* a = Make(obj, xml);
        EXPECT_EQ(a->m_nSpline, -1) << xml;
        obj.m_pBones[0].position = vec3_t(1, 2, 3);
        Frame(obj, 100, 100);
        ExpectPoint(obj.m_pBones[0].position, 1, 2, 3);
        // Deleted so that the animations do not pile up on the one object.
        a->Delete();
    }
}

TEST_F(SplineAnimationTest, GetXMLWritesTheNameTheReaderSaw) {
    WriteSquare("square.spl");
    BonyObject obj;
    CWSplineAnimation* a = Make(
        obj,
        "<splineanimation speedfactor=\"0.125\" position=\"1.5\" splinename=\"paths\\..\\Square.SPL\"/>");
    // The name comes back as it was read, folder and capitals included, and not as the lookup key.
    // Numbers get four decimals, and the comparison also fixes the double space and the line end.
    EXPECT_STREQ(a->GetXML().c_str(), "<splineanimation  speedfactor=\"0.1250\" position=\"1.5000\" "
                                      "splinename=\"paths\\..\\Square.SPL\" />\n\r");
    CWSplineAnimation* b = Make(obj, "<splineanimation/>");
    EXPECT_STREQ(b->GetXML().c_str(),
                 "<splineanimation  speedfactor=\"0.0600\" position=\"0.0000\" splinename=\"\" />\n\r");
}

} // namespace
