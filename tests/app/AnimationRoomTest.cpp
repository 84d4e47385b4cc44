// The demo's room of moving things, reached through the first room's stone tablet and replayed:
// a timer's ticks, a keyframe player's end notice, an arrow-key walker and a flyer on its spline.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace headlessrun;

namespace {

using AnimationRoomTest = HeadlessRunTest;

// Plays a fixed input script for 160 frames, then judges the run twice: by the order of messages
// in the trace and by the tints at chosen points of the final picture. The walking key is released
// at frame 150, ten frames before the end.
TEST_F(AnimationRoomTest, TicksNotificationWalkerAndFlyerInTheReplay) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // game reads it.
    std::ofstream(m_strDir + "/visit.txt") << "0 mousemove 924 70\n" // the tablet
                                              "2 lbutton down\n"
                                              "7 lbutton up\n"
                                              "20 key DIK_LEFT down\n" // the walker turns
                                              "30 key DIK_LEFT up\n"
                                              "30 key DIK_UP down\n" // and walks ahead
                                              "150 key DIK_UP up\n";
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    const std::string trace = m_strDir + "/trace.txt", shot = m_strDir + "/end.png";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "160", "--input", m_strDir + "/visit.txt",
                           "--screenshot", shot, "--log", "--trace"},
                          trace),
              0);
    const std::string text = ReadAll(trace);
    // A count of exactly one also catches a script compiled twice.
    for (const char* script : {"gate", "lamp", "prop"})
        EXPECT_EQ(CountOf(text, std::string(script) + ".scv ...COMPILED"), 1u) << script;
    EXPECT_EQ(CountOf(text, "message 4 to 'gate'"), 1u);

    // The room's messages to its moving objects in order, without the frame numbers; the handles
    // are told apart by what they stand for.
    std::vector<std::string> seen;
    std::string timer, player;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("message ");
        if (at == std::string::npos) continue;
        std::string m = line.substr(at);
        // The quotes are part of the search, so a longer name containing one of these does not
        // match. Walker and flyer are let through although just their message 3 is expected:
        // anything further sent to them would break the comparison below.
        if (m.find("'lamp'") == std::string::npos && m.find("'prop'") == std::string::npos &&
            m.find("'walker'") == std::string::npos && m.find("'flyer'") == std::string::npos)
            continue;
        // rfind from position 0 tests the start of the string, and the blank after the number
        // keeps 5 from matching 50.
        if (m.rfind("message 5 ", 0) == 0) {
            // The 7 is the length of "rparam ". The first tick sets the handle that later ticks
            // must repeat.
            const std::string handle = m.substr(m.find("rparam ") + 7);
            if (timer.empty()) timer = handle;
            EXPECT_EQ(handle, timer);
            m = "tick";
        } else if (m.rfind("message 12 ", 0) == 0) {
            player = m.substr(m.find("lparam ") + 7);
            // Keeps the receiver and drops the handle: "message 12 to 'prop' lparam 77 rparam 0"
            // becomes "notify to 'prop'", while player holds "77 rparam 0".
            m = "notify " + m.substr(m.find("to "), m.find(" lparam") - m.find("to "));
        }
        seen.push_back(m);
    }
    const std::vector<std::string> expected = {
        "message 3 to 'lamp' lparam 0 rparam 0",
        "message 3 to 'prop' lparam 0 rparam 0",
        "message 3 to 'walker' lparam 0 rparam 0",
        "message 3 to 'flyer' lparam 0 rparam 0",
        "tick",
        "tick",
        "tick",
        "notify to 'prop'",
    };
    EXPECT_EQ(seen, expected) << text;
    EXPECT_NE(timer, "0");
    EXPECT_EQ(player.substr(player.find(" rparam")), " rparam 0");
    // Cuts player at its first blank, leaving the handle alone to compare with the timer's.
    EXPECT_NE(player.substr(0, player.find(' ')), timer);

    CWPicture picture;
    ASSERT_TRUE(picture.Read(ReadAll(shot)));
    // Several objects are checked at both their new and their old place, so one that stayed put or
    // was drawn twice fails.
    ExpectTints(picture, {
                             {"pillar after three ticks", 320, 200, kStone},
                             {"where the pillar began", 145, 200, kTiles},
                             {"crate moved by its notification", 170, 400, kWood},
                             {"where the crate turned", 815, 360, kTiles},
                             {"walker turned and walked", 370, 560, kWood},
                             {"flyer along its loop", 420, 120, kWood},
                             {"where the flyer began", 680, 150, kTiles},
                             {"floor in front", 512, 720, kTiles},
                         });
}

} // namespace
