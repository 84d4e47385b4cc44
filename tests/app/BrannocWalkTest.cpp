// The demo's walking hero replayed: a click on the animation room's floor sends Brannoc round the
// rock to the clicked point; his arrival notifies the floor, whose script then turns him to face
// the viewer, which notifies once more.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace headlessrun;

namespace {

using BrannocWalkTest = HeadlessRunTest;

TEST_F(BrannocWalkTest, AClickOnTheFloorWalksHimThereAroundTheRockThenHeTurns) {
    std::ofstream(m_strDir + "/visit.txt") << "0 mousemove 924 70\n" // the tablet of the first room
                                              "2 lbutton down\n"
                                              "7 lbutton up\n"
                                              "30 mousemove 453 410\n" // the floor beyond the rock
                                              "40 lbutton down\n"
                                              "45 lbutton up\n";
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    const std::string trace = m_strDir + "/trace.txt", shot = m_strDir + "/end.png";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "330", "--input", m_strDir + "/visit.txt",
                           "--screenshot", shot, "--log", "--trace"},
                          trace),
              0);
    const std::string text = ReadAll(trace);
    EXPECT_EQ(CountOf(text, "floorwalk.scv ...COMPILED"), 1u);

    // What happens to the floor and what Brannoc's controller tells, in order, from the room's
    // loading on; the picked point is read from the mouse-over messages.
    std::vector<std::string> seen;
    std::string handle;
    float x = 0, y = 0;
    bool inRoom = false, pointed = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Start loading animroom.XML") != std::string::npos) inRoom = true;
        if (!inRoom) continue;
        if (line.rfind("  NOTIFY: From: 'brannoc'", 0) == 0) {
            seen.push_back(line.find("to 'floor'") != std::string::npos ? "tells the floor" : line);
            continue;
        }
        const size_t at = line.find("message ");
        if (at == std::string::npos || line.find("to 'floor'") == std::string::npos) continue;
        const std::string m = line.substr(at);
        if (m.rfind("message 2 ", 0) == 0) {
            // Every frame while the cursor stays: only the first is kept in the order.
            if (!pointed) seen.push_back("pointed at");
            pointed = true;
            EXPECT_TRUE(TracedPoint(m, x, y)) << m;
        } else if (m.rfind("message 12 ", 0) == 0) {
            const std::string from = m.substr(m.find("lparam ") + 7);
            if (handle.empty()) handle = from;
            EXPECT_EQ(from, handle);
            seen.push_back("notify");
        } else {
            seen.push_back(m.substr(0, m.find(" to")));
        }
    }
    const std::vector<std::string> expected = {
        "message 3",  // the floor's ON_CREATE
        "pointed at", // the mouse comes over the floor
        "message 10",
        "message 8", // the click
        "message 9",
        "tells the floor", // he arrives
        "notify",
        "tells the floor", // he has turned to the viewer
        "notify",
    };
    EXPECT_EQ(seen, expected) << text;
    EXPECT_NE(handle.substr(0, handle.find(' ')), "0");
    EXPECT_EQ(handle.substr(handle.find(" rparam")), " rparam 0");
    // The point under the cursor: beyond the rock from where he stood.
    EXPECT_NEAR(x, -50, 5);
    EXPECT_NEAR(y, 0, 5);

    CWPicture picture;
    ASSERT_TRUE(picture.Read(ReadAll(shot)));
    ExpectTints(picture, {
                             {"his body at the clicked point", 455, 380, kWood},
                             {"his head above it", 455, 250, kStone},
                             {"where he stood", 940, 540, kTiles},
                             {"the rock he went round", 660, 420, kWood},
                         });
}

} // namespace
