#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace headlessrun;

TEST_F(HeadlessRunTest, TheDemoGivesTheSamePictureEveryRun) {
    // (Not Esc: it leaves the demo.)
    std::ofstream(m_strDir + "/input.txt") << "# pointer over the middle, a click and a key\n"
                                              "0 mousemove 512 384\n"
                                              "1 lbutton down\n"
                                              "2 lbutton up\n"
                                              "2 key DIK_SPACE down\n"
                                              "3 key DIK_SPACE up\n";
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    for (const char* name : {"/a.png", "/b.png"})
        ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "6", "--input", m_strDir + "/input.txt",
                               "--screenshot", m_strDir + name}),
                  0);
    std::string a = ReadAll(m_strDir + "/a.png"), b = ReadAll(m_strDir + "/b.png");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, a.data(), a.size()));
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 768u);
    png_image_free(&image);
}

// A replayed visit to the crate: hover, a click, a second press inside the 70 ms guard, then away to
// the empty floor. Picking sees each poll one frame later.
TEST_F(HeadlessRunTest, AReplayedClickOnTheCrateDeliversItsMessagesInOrder) {
    std::ofstream(m_strDir + "/click.txt") << "0 mousemove 320 360\n"
                                              "2 lbutton down\n"
                                              "7 lbutton up\n"
                                              "8 lbutton down\n"
                                              "9 mousemove 900 700\n";
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    std::string trace = m_strDir + "/trace.txt";
    ASSERT_EQ(
        RunHeadless({"--data", demo, "--frames", "13", "--input", m_strDir + "/click.txt", "--trace"}, trace),
        0);
    std::vector<std::string> crate;
    std::istringstream lines(ReadAll(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" to 'crate'") != std::string::npos && line.find("message 2 ") == std::string::npos)
            crate.push_back(line.substr(line.find("message")));
    // The release 100 ms after the press passes the guard; the press 20 ms after it does not.
    const std::vector<std::string> expected = {
        "message 3 to 'crate'",  // EM_CREATE
        "message 10 to 'crate'", // EM_SETFOCUS
        "message 8 to 'crate'",  // EM_LBUTTONDOWN
        "message 9 to 'crate'",  // EM_LBUTTONUP
        "message 11 to 'crate'", // EM_KILLFOCUS
    };
    std::vector<std::string> heads;
    for (const std::string& line : crate)
        heads.push_back(line.substr(0, line.find(" lparam")));
    EXPECT_EQ(heads, expected) << ReadAll(trace);
    // The focus messages carry the picked point (x and y as float bits): on the crate, which
    // stands at x -160 and is a metre high; then where nothing was hit, far beyond the floor.
    ASSERT_EQ(crate.size(), expected.size());
    float x = 0, y = 0;
    ASSERT_TRUE(TracedPoint(crate[1], x, y)) << crate[1];
    EXPECT_GT(x, -230.0f);
    EXPECT_LT(x, -90.0f);
    EXPECT_GT(y, 0.0f);
    EXPECT_LT(y, 110.0f);
    ASSERT_TRUE(TracedPoint(crate[4], x, y)) << crate[4];
    EXPECT_GT(std::fabs(x) + std::fabs(y), 100000.0f);
    for (size_t i : {0u, 2u, 3u})
        EXPECT_NE(crate[i].find("lparam 0 rparam 0"), std::string::npos) << crate[i];
    EXPECT_NE(ReadAll(trace).find("frame 1: message 2 to 'crate'"), std::string::npos)
        << "mouse-over each frame";
}

// A click shorter than a frame: pressed and released before the next poll, it still reaches the
// crate as a press (its release follows a frame later, inside the 70 ms guard).
TEST_F(HeadlessRunTest, AClickWithinOneFrameIsNotLost) {
    std::ofstream(m_strDir + "/input.txt") << "0 mousemove 320 360\n3 lbutton down\n3 lbutton up\n";
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo", trace = m_strDir + "/trace.txt";
    ASSERT_EQ(
        RunHeadless({"--data", demo, "--frames", "8", "--input", m_strDir + "/input.txt", "--trace"}, trace),
        0);
    EXPECT_EQ(CountOf(ReadAll(trace), "message 8 to 'crate'"), 1u) << ReadAll(trace);
}

// The first frames after the load, before any scene pass has placed the objects: the pointer rests
// on the floor between the crate and the pillar, where neither stands, so neither is picked.
TEST_F(HeadlessRunTest, TheFirstFrameAfterTheLoadPicksOnlyWhatIsUnderThePointer) {
    std::ofstream(m_strDir + "/input.txt") << "0 mousemove 512 420\n";
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo", trace = m_strDir + "/trace.txt";
    ASSERT_EQ(
        RunHeadless({"--data", demo, "--frames", "3", "--input", m_strDir + "/input.txt", "--trace"}, trace),
        0);
    const std::string text = ReadAll(trace);
    for (const char* object : {"crate", "pillar"})
        for (const char* id : {"2", "10", "11"})
            EXPECT_EQ(CountOf(text, std::string("message ") + id + " to '" + object + "'"), 0u)
                << object << " " << id << "\n"
                << text;
}

TEST_F(HeadlessRunTest, BadArgumentsAndInputAreRefused) {
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    EXPECT_EQ(RunHeadless({"--frames", "1"}), 2);
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "0"}), 2);
    EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "x"}), 2);
    EXPECT_EQ(RunHeadless({"--data", m_strDir + "/missing", "--frames", "1"}), 2);
    for (const char* line : {"0 key DIK_NOPE down", "0 mousemove 1", "x lbutton down", "0 rbutton sideways",
                             "-1 lbutton up", "0 jump"}) {
        std::ofstream(m_strDir + "/bad.txt") << line << "\n";
        EXPECT_EQ(RunHeadless({"--data", demo, "--frames", "1", "--input", m_strDir + "/bad.txt"}), 2)
            << line;
    }
}

// The cursor object is drawn at the pointer, its tip on the pointer's pixel: the white arrow, and
// below it a disc in the colour of the cursor type the scripts set (none for the plain arrow).
TEST_F(HeadlessRunTest, TheCursorFollowsThePointerAndShowsItsType) {
    struct Rgb {
        double r, g, b;
    };
    const Rgb kWhite = {255, 255, 255}, kUse = {40, 200, 60}, kTake = {240, 210, 40};
    struct {
        const char* what;
        const char* input;
        const char* frames;
        unsigned x, y; // where the pointer ends
        const Rgb* disc;
    } const cases[] = {
        {"over the crate: use", "0 mousemove 320 360\n", "4", 320, 360, &kUse},
        {"the crate searched: take", "0 mousemove 320 360\n2 lbutton down\n7 lbutton up\n", "10", 320, 360,
         &kTake},
        {"off the crate again: the plain arrow", "0 mousemove 320 360\n3 mousemove 600 600\n", "6", 600, 600,
         nullptr},
    };
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo", shot = m_strDir + "/cursor.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_strDir + "/input.txt") << c.input;
        ASSERT_EQ(RunHeadless({"--data", demo, "--frames", c.frames, "--input", m_strDir + "/input.txt",
                               "--screenshot", shot}),
                  0);
        CWPicture picture;
        ASSERT_TRUE(picture.Read(ReadAll(shot)));
        auto expectColour = [&](const char* where, unsigned x, unsigned y, const Rgb& want) {
            const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            EXPECT_NEAR(p[0], want.r, 12) << where;
            EXPECT_NEAR(p[1], want.g, 12) << where;
            EXPECT_NEAR(p[2], want.b, 12) << where;
        };
        expectColour("arrow", c.x + 2, c.y + 9, kWhite);
        expectColour("arrow's stem", c.x + 6, c.y + 17, kWhite);
        if (c.disc) {
            expectColour("disc", c.x + 22, c.y + 22, *c.disc);
        } else {
            double m[3];
            picture.Mean(c.x + 22, c.y + 22, m);
            EXPECT_NEAR(m[1] / m[0], kTiles.greenToRed, 0.06) << "no disc: the floor shows";
        }
        // Nothing of the cursor where the pointer was at the start.
        double corner[3];
        picture.Mean(8, 12, corner);
        EXPECT_NEAR(corner[1] / corner[0], kTiles.greenToRed, 0.06);
    }
}

// Esc notifies the main menu, whose script ends the game: the run stops after that frame.
TEST_F(HeadlessRunTest, EscapeLeavesTheGame) {
    std::ofstream(m_strDir + "/input.txt") << "0 mousemove 320 360\n2 key DIK_ESCAPE down\n";
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo", trace = m_strDir + "/trace.txt";
    ASSERT_EQ(
        RunHeadless({"--data", demo, "--frames", "50", "--input", m_strDir + "/input.txt", "--trace"}, trace),
        0);
    const std::string text = ReadAll(trace);
    EXPECT_EQ(CountOf(text, "message 12 to 'mainmenu' lparam 0"), 1u) << text;
    // The crate hears of the pointer every frame while the game runs.
    EXPECT_NE(text.find("frame 2: message 2 to 'crate'"), std::string::npos) << text;
    EXPECT_EQ(text.find("frame 4: "), std::string::npos) << text;
}

// A location folder whose first scene is missing or broken ends the run with one line on stderr.
TEST_F(HeadlessRunTest, AFolderWithoutAUsableFirstSceneEndsWithOneLine) {
    const std::string err = m_strDir + "/err.txt", data = m_strDir + "/location";
    ASSERT_EQ(system(("mkdir '" + data + "'").c_str()), 0);
    struct {
        const char* what;
        const char* scene; // null: no start.XML
        std::string says;
    } const cases[] = {
        {"none", nullptr, "ERROR: The first scene file \"start.XML\" was not found in " + data + "/.\n"},
        {"broken", "<scene><static_objects></scene>",
         "ERROR: The first scene file \"start.XML\" in " + data + "/ cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scene) std::ofstream(data + "/start.XML") << c.scene;
        EXPECT_EQ(RunHeadless({"--data", data, "--frames", "2"}, err), 1);
        const std::string text = ReadAll(err);
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_EQ(CountOf(text, "\n"), 1u) << text;
    }
}

// The demo location as the engine loads and draws it: a tiled room (floor and three walls, static),
// the wooden rug on the floor (a NURBS surface), the crate and the pillar (dynamic) and the
// wooden sign of the interface at (20, 20) to (180, 120).
TEST_F(HeadlessRunTest, TheDemoShowsItsRoomCratePillarAndSign) {
    std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    const std::string shot = m_strDir + "/demo.png", log = m_strDir + "/log.txt";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "3", "--screenshot", shot, "--log"}, log), 0);

    const std::string text = ReadAll(log);
    EXPECT_EQ(CountOf(text, "Scene loaded"), 1u);
    EXPECT_EQ(CountOf(text, "Dyn obj count - 4"), 1u); // the crate, the pillar, the figure and the lamp
    // Every mesh and material that began loading finished (the skinned ones of the pillar's shadow
    // and the figure too).
    EXPECT_EQ(CountOf(text, "Start with LOD"), 8u);
    EXPECT_EQ(CountOf(text, "LOD loaded"), 6u);
    EXPECT_EQ(CountOf(text, "LOD2 loaded"), 2u);
    EXPECT_EQ(CountOf(text, "Start reading material"), CountOf(text, "Read complete"));
    EXPECT_EQ(CountOf(text, "Reading DONE. 1 surfaces had been loaded."), 1u); // the rug
    for (const char* failure : {"Failed", "FAILED", "failed", "Cant find", "not open", "wrong size",
                                "Damaged", "not supported", "refused", "corrupt", "does not exist"})
        EXPECT_EQ(CountOf(text, failure), 0u) << failure;

    CWPicture picture;
    ASSERT_TRUE(picture.Read(ReadAll(shot)));
    ASSERT_EQ(picture.width, 1024u);
    ASSERT_EQ(picture.height, 768u);
    ExpectTints(picture, {
                             {"floor in front", 512, 650, kTiles},
                             {"floor between crate and pillar", 512, 420, kTiles},
                             {"back wall", 512, 150, kTiles},
                             {"crate front", 330, 380, kWood},
                             {"crate top", 320, 300, kWood},
                             {"floor below the crate", 330, 470, kTiles},
                             {"floor left of the crate", 200, 380, kTiles},
                             {"pillar high", 690, 200, kStone},
                             {"pillar low", 690, 340, kStone},
                             {"wall left of the pillar", 630, 200, kTiles},
                             {"wall right of the pillar", 750, 200, kTiles},
                             {"sign middle", 100, 70, kWood},
                             {"sign top left", 25, 25, kWood},
                             {"sign bottom right", 175, 115, kWood},
                             {"right of the sign", 190, 70, kTiles},
                             {"below the sign", 100, 130, kTiles},
                             {"rug middle", 810, 490, kWood},
                             {"rug right end", 900, 490, kWood},
                             {"floor in front of the rug", 850, 600, kTiles},
                         });
}

// A scripted session on a copy of the demo (the save lands in the copy): the crate is searched,
// the pillar saves, the sign leads to the second room, whose pillar loads the save again. The
// cursor object hears every cursor type the scripts set.
TEST_F(HeadlessRunTest, AScriptedSessionSavesChangesRoomAndLoads) {
    const std::string demo = m_strDir + "/demo";
    ASSERT_EQ(system(("cp -r '" + std::string(WENDLOCH_SOURCE_DIR) + "/demo' '" + demo + "'").c_str()), 0);
    std::ofstream(m_strDir + "/session.txt") << "0 mousemove 320 360\n" // the crate
                                                "2 lbutton down\n"
                                                "7 lbutton up\n"
                                                "10 mousemove 690 270\n" // the pillar
                                                "12 lbutton down\n"
                                                "17 lbutton up\n"
                                                "20 mousemove 100 70\n" // the sign
                                                "22 lbutton down\n"
                                                "27 lbutton up\n"
                                                "35 mousemove 512 270\n" // the second room's pillar
                                                "37 lbutton down\n"
                                                "42 lbutton up\n";
    const std::string trace = m_strDir + "/trace.txt", shot = m_strDir + "/end.png";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "50", "--input", m_strDir + "/session.txt",
                           "--screenshot", shot, "--log", "--trace"},
                          trace),
              0);
    const std::string text = ReadAll(trace);
    for (const char* script : {"crate", "pillar", "sign", "suicide", "stone"})
        EXPECT_EQ(CountOf(text, std::string(script) + ".scv ...COMPILED"), 1u) << script << "\n" << text;
    EXPECT_EQ(CountOf(text, "FAILED TO COMPILE"), 0u);

    // Cursor types in the order the scripts set them: use (on the crate), take (crate searched),
    // arrow (off the crate), look (saved), arrow (the new room), new location (the load found
    // the first room's state).
    std::vector<std::string> cursor;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("message 12 to 'cursor'") != std::string::npos)
            cursor.push_back(line.substr(line.find("lparam")));
    const std::vector<std::string> expected = {"lparam 1 rparam 0", "lparam 3 rparam 0", "lparam 0 rparam 0",
                                               "lparam 2 rparam 0", "lparam 0 rparam 0", "lparam 5 rparam 0"};
    EXPECT_EQ(cursor, expected) << text;

    // The first room went with its objects' EM_DESTROY, the cover with its own, and the second
    // room came before the load's click.
    for (const char* gone : {"crate", "pillar", "sign", "cursor", "suicide"})
        EXPECT_EQ(CountOf(text, std::string("message 4 to '") + gone + "'"), 1u) << gone;
    const size_t created = text.find("message 3 to 'stone'");
    ASSERT_NE(created, std::string::npos) << text;
    EXPECT_GT(text.find("message 9 to 'stone'"), created);
    EXPECT_GT(created, text.find("message 9 to 'sign'"));

    // The save: the whole record, the paddle found, the first room as the location, the time
    // and the thumbnail.
    const std::string save = ReadAll(demo + "/save1.sav");
    ASSERT_EQ(save.size(), 66064u);
    auto field = [&save](size_t offset) {
        int32_t v = 0;
        std::memcpy(&v, save.data() + offset, sizeof v);
        return v;
    };
    EXPECT_EQ(field(65620), 1);  // item_paddle: QUEST_GET
    EXPECT_EQ(field(65580), 1);  // activelocation
    EXPECT_EQ(field(65584), 0);  // lastlocation: only the sign sets it, after the save
    EXPECT_EQ(field(65612), 10); // item_mobile as a new game sets it
    EXPECT_EQ(std::string(save.c_str() + 65536), "15-06-2004 12:00:00"); // the runner's fixed clock
    // The thumbnail: the shot-alpha mask in every pixel's alpha, the room's colours in the rest.
    const std::string alpha = ReadAll(demo + "/alphasave.raw");
    ASSERT_EQ(alpha.size(), 16384u);
    size_t alphaMatches = 0;
    std::vector<bool> reds(256);
    for (size_t i = 0; i < 16384; ++i) {
        alphaMatches += save[i * 4 + 3] == alpha[i];
        reds[uint8_t(save[i * 4])] = true;
    }
    EXPECT_EQ(alphaMatches, 16384u);
    EXPECT_GT(std::count(reds.begin(), reds.end(), true), 20);
    EXPECT_FALSE(std::ifstream(std::string(WENDLOCH_SOURCE_DIR) + "/demo/save1.sav").good());

    // The second room: the pillar stands in the middle, tiles where the crate, the first pillar
    // and the sign were.
    CWPicture picture;
    ASSERT_TRUE(picture.Read(ReadAll(shot)));
    ExpectTints(picture,
                {
                    {"pillar in the middle", 512, 200, kStone},
                    {"where the crate was", 330, 380, kTiles},
                    {"where the first pillar was", 690, 200, kTiles},
                    {"where the sign was", 150, 70, kTiles},
                    {"floor in front", 512, 650, kTiles},
                    // The pointer rests on the pillar: the cursor's disc shows the new-location type.
                    {"the cursor's new-location disc", 534, 292, kNewLocation},
                });
}
