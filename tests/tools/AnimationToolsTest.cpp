// jxamaker's and splinemaker's files read back through the engine's readers.
#include "Fixtures.h"
#include "FormatToolRun.h"
#include "Jxa.h"
#include "Spline.h"

#include <gtest/gtest.h>

using namespace formattools;

namespace {

// Every test gets its own folder in m_dir, so a file left by one test can't be read by another.
class AnimationToolsTest : public ::testing::Test {
  protected:
    // The program runs inside m_dir, so both in.txt and the output name are relative to it. Each
    // call overwrites in.txt.
    Outcome Run(const char* program, const std::string& text, const std::string& out) {
        WriteText(m_dir.Path() / "in.txt", text);
        return RunTool(program, {"in.txt", out}, m_dir.Path());
    }
    // A file that was never written reads as no bytes, so the parser that gets the result has to
    // report the failure.
    ToolBytes Read(const std::string& name) {
        const std::string s = ReadText(m_dir.Path() / name);
        return ToolBytes(s.begin(), s.end());
    }
    TempDir m_dir;
};

// The text mixes line endings, a comment line and a trailing comment on purpose: all of them must
// be accepted.
TEST_F(AnimationToolsTest, JxamakerWritesTracksChannelsAndFrames) {
    const Outcome r = Run(JXAMAKER_PROGRAM,
                          "# a nod\n"
                          "channels 4\r\n"
                          "frametime 0.25\n"
                          "track 0 root 0 1 -1 -1 -1 2\n"
                          "track 3 head -1 -1 -1 3 -1 -1   # tilts\n"
                          "frame 0 0 0 0\n"
                          "frame 1 2 90 -45.5\n",
                          "nod.JXA");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ToolBytes b = Read("nod.JXA");
    CWJxaData d;
    ASSERT_EQ(ParseJxa(b.data(), b.size(), d), EJxaRead::Ok);
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[1].nBone, 3);
    // A track line gives the bone, its name and six channel numbers, where -1 means the track has
    // no such channel. Track 0 ends in 2, so entry 5 is 2.
    EXPECT_EQ(d.tracks[0].nChannel[5], 2);
    EXPECT_EQ(d.tracks[1].nChannel[3], 3);
    EXPECT_EQ(d.tracks[1].nChannel[0], -1);
    EXPECT_EQ(d.nChannels, 4);
    EXPECT_EQ(d.nFrames, 2);
    EXPECT_FLOAT_EQ(d.fFrameTime, 0.25f);
    // Frame first, then channel: the fourth number of the second frame line.
    EXPECT_FLOAT_EQ(d.Value(1, 3), -45.5f);
    // The bone name sits in its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 13 + 12), "root");
}

TEST_F(AnimationToolsTest, SplinemakerWritesAnOpenOrClosedChain) {
    // The segments run from point 0 to 1 and from 1 to 2; the six numbers after the two indices
    // are the inner points that shape the curve.
    const std::string points = "point 0 0 0\npoint 10 0 0\npoint 10 10 0\n"
                               "segment 0 1 3 0 0 7 0 0\nsegment 1 2 10 3 0 10 7 0\n";
    for (bool closed : {false, true}) {
        const Outcome r = Run(SPLINEMAKER_PROGRAM, points + (closed ? "closed\n" : ""), "path.SPL");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ToolBytes b = Read("path.SPL");
        CWSpline s;
        ASSERT_TRUE(ParseSpline(b.data(), b.size(), s));
        ASSERT_EQ(s.SegmentCount(), 2);
        EXPECT_EQ(s.segments[0].next, 1);
        // Closing joins the last segment to the first in both directions. An open chain has -1 at
        // both ends.
        EXPECT_EQ(s.segments[1].next, closed ? 0 : -1);
        EXPECT_EQ(s.segments[0].prev, closed ? 1 : -1);
        // 1.5 is half way along segment 1, which climbs from (10, 0, 0) to (10, 10, 0). Its inner
        // points at y 3 and 7 lie evenly about 5, so the middle is (10, 5).
        const vec3_t mid = s.PointAt(1.5f);
        EXPECT_NEAR(mid.x, 10, 1e-4);
        EXPECT_NEAR(mid.y, 5, 1e-4);
    }
}

TEST_F(AnimationToolsTest, BadTextsFailWithOneLine) {
    struct {
        const char* program;
        const char* text;
    } cases[] = {
        {JXAMAKER_PROGRAM, "frametime 0.1\nframe 1\n"},             // frame before channels
        {JXAMAKER_PROGRAM, "channels 2\nframetime 0\nframe 1 2\n"}, // zero frame time
        {JXAMAKER_PROGRAM, "channels 2\nframetime 0.1\nframe 1\n"}, // short frame
        {JXAMAKER_PROGRAM, "channels 2\nframetime 0.1\ntrack 0 r 2 -1 -1 -1 -1 -1\nframe 1 2\n"},
        {JXAMAKER_PROGRAM, "channels 2\nframetime 0.1\n"}, // no frames
        {JXAMAKER_PROGRAM, "channels 1\nframetime 0.1\nframe nan\n"},
        {JXAMAKER_PROGRAM, "wobble 3\n"},
        {SPLINEMAKER_PROGRAM, "point 0 0 0\nsegment 0 1 0 0 0 0 0 0\n"}, // point 1 missing
        {SPLINEMAKER_PROGRAM, "point 0 0\n"},
        {SPLINEMAKER_PROGRAM, "point 0 0 0\n"}, // no segment
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.program, c.text, "out.bin");
        // The text is printed on failure because the loop gives no other hint of which case broke.
        EXPECT_EQ(r.exitCode, 1) << c.text;
        EXPECT_TRUE(r.OneLine()) << c.text << r.err;
    }
    // Asking for help is a success and prints to standard output, while an input file that doesn't
    // exist fails like a bad text.
    for (const char* program : {JXAMAKER_PROGRAM, SPLINEMAKER_PROGRAM}) {
        const Outcome help = RunTool(program, {"--help"}, m_dir.Path());
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("usage:"), std::string::npos);
        const Outcome missing = RunTool(program, {"none.txt", "out.bin"}, m_dir.Path());
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_TRUE(missing.OneLine());
    }
}

} // namespace
