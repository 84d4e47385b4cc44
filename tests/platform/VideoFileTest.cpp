/*
 * Checks the video reader on AVI files that a separate generator program writes into a temporary
 * folder for each test. The expected colours are worked out from the frame number by the
 * generator's own rules, so no reference pictures are needed. Besides pixels, the tests check how
 * many frames the reader decodes for a request, since a compressed frame depends on those back to
 * its keyframe. Frames come as bottom-up rows in blue, green, red order, with or without alpha.
 */
#include "VideoFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The video maker's colour of solid frame i: bit 0 red, bit 1 green, bit 2 blue.
void Solid(int i, int rgb[3]) {
    rgb[0] = (i % 8 & 1) ? 255 : 0;
    rgb[1] = (i % 8 & 2) ? 255 : 0;
    rgb[2] = (i % 8 & 4) ? 255 : 0;
}

class VideoFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/wl-video-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The options go to the shell unquoted so that it splits them into separate arguments, while
    // the path is quoted. A failed run is reported with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string Make(const std::string& name, const std::string& options) {
        const std::string path = (dir / name).string();
        const std::string command = std::string(VIDEOMAKER_PROGRAM) + " " + options + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Pixel (x, y) of a bottom-up frame, y from the bottom, as blue, green, red.
    static ::testing::AssertionResult PixelIs(const CWVideoFile& v, const uint8_t* frame, EVideoPixels f,
                                              int x, int y, const int rgb[3], int tolerance) {
        if (!frame) return ::testing::AssertionFailure() << "no frame";
        const size_t bpp = f == EVideoPixels::BGRA32 ? 4 : 3;
        // Rows are stepped by GetRowBytes and not by width times bpp, because they can be padded.
        // At width 33 in BGR24, pixel (32, 9) starts at 9 * 100 + 32 * 3 = 996.
        const uint8_t* p = frame + size_t(y) * v.GetRowBytes(f) + size_t(x) * bpp;
        // Turned round from the stored blue, green, red to match the order of rgb.
        const int got[3] = {p[2], p[1], p[0]};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - rgb[c]) > tolerance)
                return ::testing::AssertionFailure()
                       << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ") at " << x << ", " << y;
        if (bpp == 4 && p[3] != 255) return ::testing::AssertionFailure() << "alpha " << int(p[3]);
        return ::testing::AssertionSuccess();
    }
    std::filesystem::path dir;
};

} // namespace

TEST_F(VideoFileTest, AnUncompressedVideoOfOddWidthGivesItsFramesBottomUp) {
    CWVideoFile video;
    ASSERT_TRUE(
        video.OpenFile(Make("odd.avi", "--size 33x20 --frames 10 --fps 25 --pattern halves").c_str()));
    EXPECT_EQ(video.GetWidth(), 33);
    EXPECT_EQ(video.GetHeight(), 20);
    EXPECT_EQ(video.GetFrameCount(), 10u);
    // Milliseconds: 1000 / 25.
    EXPECT_EQ(video.GetFrameTime(), 40);
    EXPECT_EQ(video.GetRowBytes(EVideoPixels::BGR24), 100u); // 99 bytes padded to 4
    EXPECT_EQ(video.GetRowBytes(EVideoPixels::BGRA32), 132u);
    // In order, then backwards: the bottom rows show the next frame's colour, the top rows this one's.
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 2}) {
        SCOPED_TRACE(n);
        int top[3], bottom[3];
        Solid(n, top);
        Solid(n + 1, bottom);
        for (EVideoPixels f : {EVideoPixels::BGR24, EVideoPixels::BGRA32}) {
            const uint8_t* frame = video.GetFrame(uint32_t(n), f);
            // The colour changes between rows 9 and 10 of 20, so the middle two checks sit on
            // either side of the edge. Column 32 is the last one, next to the row padding, where a
            // wrong row length would show. Nothing is compressed, hence tolerance 0.
            EXPECT_TRUE(PixelIs(video, frame, f, 0, 0, bottom, 0));
            EXPECT_TRUE(PixelIs(video, frame, f, 32, 9, bottom, 0));
            EXPECT_TRUE(PixelIs(video, frame, f, 32, 10, top, 0));
            EXPECT_TRUE(PixelIs(video, frame, f, 5, 19, top, 0));
        }
    }
    EXPECT_EQ(video.GetFrame(10, EVideoPixels::BGR24), nullptr);
}

// Debian's encoders of Video 1 make delta frames of a moving picture (a bar crossing the frame),
// so a frame between keyframes needs the ones before it.
TEST_F(VideoFileTest, ACompressedFrameIsDecodedForwardFromItsKeyframe) {
    // These must agree with the options passed to the generator below, since the bar position is
    // computed from them.
    constexpr int kFrames = 20, kWidth = 32, kHeight = 16;
    CWVideoFile video;
    ASSERT_TRUE(video.OpenFile(
        Make("mv1.avi", "--codec msvideo1 --size 32x16 --frames 20 --fps 10 --keyint 5 --pattern sweep")
            .c_str()));
    EXPECT_EQ(video.GetFrameCount(), uint32_t(kFrames));
    EXPECT_EQ(video.GetFrameTime(), 100);
    EXPECT_EQ(video.GetKeyFrame(0), 0u);
    uint32_t deltas = 0;
    for (uint32_t n = 0; n < kFrames; ++n)
        deltas += video.GetKeyFrame(n) != n;
    // With a keyframe every 5 frames, 16 of the 20 would be delta frames. Without enough of them
    // the decode counts below would prove little.
    ASSERT_GT(deltas, 10u) << "the encoder made no delta frames";

    // Random order: each request decodes from the keyframe, or on from the frame before it.
    uint32_t last = UINT32_MAX;
    for (uint32_t n : {13u, 14u, 14u, 3u, 19u, 0u, 7u, 8u, 1u}) {
        SCOPED_TRACE(n);
        const uint32_t key = video.GetKeyFrame(n);
        // Starting afresh decodes the keyframe and everything up to n: for frame 13 with keyframe
        // 10 that is 13 - 10 + 1 = 4.
        uint32_t expected = n - key + 1;
        // If the frame decoded last lies between the keyframe and n, decoding goes on from there.
        // Frame 14 after 13 costs one decode, and 14 asked for again costs none.
        if (last != UINT32_MAX && last >= key && last <= n) expected = n - last;
        const uint32_t before = video.GetDecodeCount();
        const uint8_t* frame = video.GetFrame(n, EVideoPixels::BGR24);
        EXPECT_EQ(video.GetDecodeCount() - before, expected);
        last = n;
        // The bar (white) where the generator put it, the blue background away from it.
        const int bar = int(n) * (kWidth - kWidth / 8) / (kFrames - 1);
        const int white[3] = {255, 255, 255}, blue[3] = {0, 0, 255};
        EXPECT_TRUE(PixelIs(video, frame, EVideoPixels::BGR24, std::clamp(bar + 2, 2, kWidth - 3),
                            kHeight / 2, white, 48));
        // The blue check takes the side away from the bar: a bar at 13 ends at x 16, well clear of
        // 26, and one at 14 is clear of 6. The tolerance of 48 allows for the loss in compression.
        EXPECT_TRUE(PixelIs(video, frame, EVideoPixels::BGR24, bar < 14 ? 26 : 6, kHeight / 2, blue, 48));
    }
}

TEST_F(VideoFileTest, FilesWithoutAVideoStreamDoNotOpen) {
    const std::vector<uint8_t> good = Bytes(Make("good.avi", "--frames 3"));
    // Makes sure that the first 64 bytes taken below really are a cut-off file and not the whole
    // one.
    ASSERT_GT(good.size(), 200u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(1000, 'x')},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWVideoFile video;
        EXPECT_FALSE(video.OpenMemory(c.bytes));
        EXPECT_FALSE(video.IsOpen());
        EXPECT_EQ(video.GetFrame(0, EVideoPixels::BGR24), nullptr);
        EXPECT_EQ(video.GetFrameCount(), 0u);
    }
    CWVideoFile video;
    EXPECT_FALSE(video.OpenFile((dir / "missing.avi").c_str()));
    EXPECT_FALSE(video.OpenFile(nullptr));
    // The same object has just failed to open twice and must still accept a good file.
    EXPECT_TRUE(video.OpenMemory(good));
    EXPECT_EQ(video.GetFrameCount(), 3u);
}
