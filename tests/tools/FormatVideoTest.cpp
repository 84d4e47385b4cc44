/*
 * Runs the video maker as a separate program in a temporary folder and checks what it leaves
 * there. Accepted command lines are verified by opening the AVI with CWVideoFile and comparing
 * size, frame count and frame time. Refused ones must exit with 2, print one line and leave
 * neither the video nor its .part file.
 */
#include "FormatToolRun.h"
#include "VideoFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace formattools;

class FormatVideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/wl-videomaker-XXXXXX";
        // mkdtemp fills in the X characters in place, which is why the pattern is a writable array
        // and not a literal pointer.
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(FormatVideoTest, WritesTheFramesItIsAskedFor) {
    struct Case {
        std::vector<std::string> args;
        // frameTime is in milliseconds: 20 frames a second give 1000 / 20 = 50. The second case
        // passes neither --frames nor --fps and so pins the defaults, 10 frames of 40 ms.
        int width, height, frames, frameTime;
    } const cases[] = {
        {{"--size", "7x5", "--frames", "3", "--fps", "20", "a.avi"}, 7, 5, 3, 50},
        {{"--codec", "msvideo1", "--size", "16x8", "--pattern", "sweep", "b.avi"}, 16, 8, 10, 40},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTool(VIDEOMAKER_PROGRAM, c.args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        CWVideoFile video;
        ASSERT_TRUE(video.OpenFile((dir / c.args.back()).c_str()));
        EXPECT_EQ(video.GetWidth(), c.width);
        EXPECT_EQ(video.GetHeight(), c.height);
        EXPECT_EQ(video.GetFrameCount(), uint32_t(c.frames));
        EXPECT_EQ(video.GetFrameTime(), c.frameTime);
        // A leftover .part would mean the output was not finished under its final name.
        EXPECT_FALSE(std::filesystem::exists(dir / (c.args.back() + ".part")));
    }
}

TEST_F(FormatVideoTest, BadArgumentsAreRefusedOnOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--codec", "cinepak", "x.avi"},
        {"--size", "0x4", "x.avi"},
        {"--size", "12", "x.avi"},
        {"--frames", "0", "x.avi"},
        {"--pattern", "noise", "x.avi"},
        {"--codec", "msvideo1", "--size", "10x8", "x.avi"}, // Video 1 works in 4 x 4 blocks
        {"x.avi", "y.avi"},
        {"--loud", "x.avi"},
    };
    for (const auto& args : cases) {
        const Outcome r = RunTool(VIDEOMAKER_PROGRAM, args, dir);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(r.OneLine()) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.avi"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.avi.part"));
}
