// The demo's caption strip (a scene-file text window and two made by its script) and its video,
// read back from the pictures of replayed runs.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace headlessrun;

namespace {

class DemoTextAndVideoTest : public HeadlessRunTest {
  protected:
    // The picture after the given number of frames, and the run's log.
    void Run(int frames, CWPicture& picture, std::string& log) {
        const std::string shot = m_strDir + "/shot.png", logFile = m_strDir + "/log.txt";
        ASSERT_EQ(RunHeadless({"--data", std::string(WENDLOCH_SOURCE_DIR) + "/demo", "--frames",
                               std::to_string(frames), "--screenshot", shot, "--log"},
                              logFile),
                  0);
        log = ReadAll(logFile);
        ASSERT_TRUE(picture.Read(ReadAll(shot)));
        ASSERT_EQ(picture.width, 1024u);
    }
};

const uint8_t* Pixel(const CWPicture& p, unsigned x, unsigned y) {
    return &p.rgb[(size_t(y) * p.width + x) * 3];
}

// Pixels of the box [x0, x1) x [y0, y1) (rows from the top) that pass the test.
template <class Test>
unsigned Count(const CWPicture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1, Test t) {
    unsigned n = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            n += t(Pixel(p, x, y)) ? 1 : 0;
    return n;
}

bool White(const uint8_t* c) {
    return c[0] > 225 && c[1] > 225 && c[2] > 225;
}
bool Blue(const uint8_t* c) {
    return c[2] > 200 && c[0] < 60 && c[1] < 60;
}

// The middle column of the video's white bar along one row, -1 when there is none.
int BarMiddle(const CWPicture& p, unsigned y) {
    int first = -1, last = -1;
    for (unsigned x = 260; x < 460; ++x)
        if (White(Pixel(p, x, y))) {
            if (first < 0) first = int(x);
            last = int(x);
        }
    return first < 0 ? -1 : (first + last) / 2;
}

} // namespace

TEST_F(DemoTextAndVideoTest, TheCaptionShowsItsThreeLinesAndTheVideoPlays) {
    CWPicture early, late;
    std::string log;
    Run(10, early, log);
    EXPECT_EQ(CountOf(log, "FAILED TO COMPILE"), 0u) << log;
    EXPECT_EQ(CountOf(log, "Failed To Open"), 0u) << log;
    Run(60, late, log);

    // The caption strip at (262, 672), 500 x 90: white letters on the wood in each line's band,
    // wood between the lines and at the strip's ends.
    struct Band {
        const char* line;
        unsigned x0, y0, x1, y1, least;
    } const bands[] = {
        {"the scene file's line (bone 1, 30 high, centred)", 380, 690, 645, 720, 400},
        {"the builder's line (54 down, 22 high, centred)", 350, 726, 675, 748, 300},
        {"TextWindowCreate's narrow line (16 high, right-aligned)", 640, 672, 760, 688, 100},
    };
    for (const Band& b : bands) {
        const unsigned n = Count(late, b.x0, b.y0, b.x1, b.y1, White);
        EXPECT_GE(n, b.least) << b.line;
        EXPECT_LT(n, (b.x1 - b.x0) * (b.y1 - b.y0) / 2) << b.line; // letters, not a white box
    }
    for (unsigned y : {674u, 722u, 755u})
        EXPECT_EQ(Count(late, 270, y, 340, y + 2, White), 0u) << "left end of the strip, row " << y;

    // The video at the top, between the sign and the pillar: a blue picture with a white bar that
    // moves right.
    EXPECT_GT(Count(late, 270, 40, 450, 160, Blue), 180u * 120u / 2);
    const int before = BarMiddle(early, 100), after = BarMiddle(late, 100);
    EXPECT_GT(before, 260);
    EXPECT_GT(after, before + 20);
}
