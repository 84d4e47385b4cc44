// The demo's notes tablet, replayed: its tooltip at the cursor, the settings menu that stores and
// reads back the settings, and the comment window it answers with, closed by a click.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace headlessrun;

namespace {

class DemoHostFunctionsTest : public HeadlessRunTest {
  protected:
    // Runs the demo with the input, the trace and log into trace, the settings into m_strDir, the
    // mix into audio when given.
    void Run(const std::string& input, int frames, CWPicture& picture, std::string& trace,
             const std::string& audio = "") {
        std::ofstream(m_strDir + "/input.txt") << input;
        const std::string shot = m_strDir + "/shot.png", traceFile = m_strDir + "/trace.txt";
        std::vector<std::string> args = {"--data",       std::string(WENDLOCH_SOURCE_DIR) + "/demo",
                                         "--frames",     std::to_string(frames),
                                         "--input",      m_strDir + "/input.txt",
                                         "--screenshot", shot,
                                         "--settings",   m_strDir + "/settings",
                                         "--log",        "--trace"};
        if (!audio.empty()) args.insert(args.end(), {"--audio-out", audio});
        ASSERT_EQ(RunHeadless(args, traceFile), 0);
        trace = ReadAll(traceFile);
        ASSERT_TRUE(picture.Read(ReadAll(shot)));
        ASSERT_EQ(picture.width, 1024u);
    }
    // Light pixels (all channels above 200) in the box [x0, x1) x [y0, y1).
    static unsigned Light(const CWPicture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        unsigned n = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x) {
                const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
                n += c[0] > 200 && c[1] > 200 && c[2] > 200 ? 1 : 0;
            }
        return n;
    }
};

} // namespace

TEST_F(DemoHostFunctionsTest, TheTooltipShowsWhileThePointerRestsOnTheTablet) {
    CWPicture away, over;
    std::string trace;
    Run("0 mousemove 600 600\n3 mousemove 100 190\n", 10, over, trace);
    EXPECT_EQ(CountOf(trace, "message 10 to 'notes'"), 1u) << trace;
    EXPECT_EQ(CountOf(trace, "FAILED TO COMPILE"), 0u) << trace;
    Run("0 mousemove 600 600\n3 mousemove 100 300\n", 10, away, trace);
    // The tip's text, 15 right of and 45 below the pointer.
    const unsigned lit = Light(over, 115, 236, 300, 262), unlit = Light(away, 115, 236, 300, 262);
    EXPECT_GT(lit, unlit + 40) << lit << " against " << unlit;
}

TEST_F(DemoHostFunctionsTest, TheSettingsMenuStoresReadsBackAndAnswersInAComment) {
    CWPicture open, closed;
    std::string trace;
    const std::string click = "0 mousemove 100 190\n2 lbutton down\n7 lbutton up\n";
    Run(click, 20, open, trace);
    EXPECT_EQ(CountOf(trace, "FAILED TO COMPILE"), 0u) << trace;
    for (const char* line : {"message 3 to 'settingsmenu'", "message 4 to 'settingsmenu'",
                             "message 11 to 'notes'", "message 3 to 'close_comment'"})
        EXPECT_EQ(CountOf(trace, line), 1u) << line << "\n" << trace;
    const std::string settings = ReadAll(m_strDir + "/settings");
    EXPECT_NE(settings.find("musicvolume=dword:40\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("enableshadows=hex:01\n"), std::string::npos) << settings;
    // The comment's stone frame over the floor at the bottom left; the answer's letters in the
    // middle of the strip.
    ExpectTints(open, {{"comment frame", 60, 650, kStone}});
    EXPECT_GT(Light(open, 262, 680, 762, 712), 200u);

    // The menu speaks its line: the mix differs from a run without the click only after it.
    EXPECT_EQ(CountOf(trace, "ERROR: Can't create stream"), 0u) << trace;
    CWPicture still;
    std::string quiet;
    Run(click, 20, open, trace, m_strDir + "/spoken.wav");
    Run("0 mousemove 100 190\n", 20, still, quiet, m_strDir + "/quiet.wav");
    const std::string spoken = ReadAll(m_strDir + "/spoken.wav"), silent = ReadAll(m_strDir + "/quiet.wav");
    ASSERT_EQ(spoken.size(), silent.size());
    ASSERT_GT(spoken.size(), 44u + 4 * 5000u);
    // 20 ms frames of 44.1 kHz stereo 16-bit: 3528 bytes each; the click's delivery is in frame 7.
    const size_t afterClick = 44 + 3528 * 8;
    EXPECT_EQ(spoken.compare(0, 44 + 3528 * 6, silent, 0, 44 + 3528 * 6), 0);
    EXPECT_NE(spoken.compare(afterClick, std::string::npos, silent, afterClick, std::string::npos), 0);

    // A click anywhere closes the comment.
    Run(click + "25 mousemove 512 500\n27 lbutton down\n32 lbutton up\n", 40, closed, trace);
    EXPECT_EQ(CountOf(trace, "message 4 to 'close_comment'"), 1u) << trace;
    ExpectTints(closed, {{"floor again", 60, 650, kTiles}});
}
