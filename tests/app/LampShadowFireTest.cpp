// The first room's lamp, the pillar's shadow and the fire, replayed beside the same room without
// them: the lamp brightens the pillar, the shadow darkens the floor behind it by the shadow pass's
// fifth, the fire glows where it stands, and the rest of the picture is the same. The skinned
// figure's arm swings.
#include "HeadlessRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

using namespace headlessrun;

namespace {

using LampShadowFireTest = HeadlessRunTest;

// The demo folder copied with its start.XML stripped of the lamp, the shadow caster and the hearth.
std::string BareRoom(const std::string& dir) {
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    const std::string bare = dir + "/bare";
    EXPECT_EQ(system(("cp -r '" + demo + "' '" + bare + "'").c_str()), 0);
    std::string xml = ReadAll(bare + "/start.XML");
    xml = std::regex_replace(xml, std::regex("<Shadow_Cast_Lod[^>]*/>"), "");
    xml = std::regex_replace(xml, std::regex("<object name=\"torch\">[^]*?</object>"), "");
    xml = std::regex_replace(xml, std::regex("<object name=\"hearth\"[^]*?</object>"), "");
    std::ofstream(bare + "/start.XML") << xml;
    return bare;
}

TEST_F(LampShadowFireTest, TheLampThePillarsShadowAndTheFireShow) {
    const std::string demo = std::string(WENDLOCH_SOURCE_DIR) + "/demo";
    const std::string trace = m_strDir + "/trace.txt", lit = m_strDir + "/lit.png",
                      bare = m_strDir + "/bare.png";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "40", "--screenshot", lit, "--log", "--trace"}, trace),
              0);
    ASSERT_EQ(RunHeadless({"--data", BareRoom(m_strDir), "--frames", "40", "--screenshot", bare}), 0);

    const std::string text = ReadAll(trace);
    EXPECT_EQ(CountOf(text, "hearth.scv ...COMPILED"), 1u);
    EXPECT_EQ(CountOf(text, "move.scv ...COMPILED"), 1u);
    EXPECT_EQ(CountOf(text, "message 3 to 'fire'"), 1u);
    EXPECT_EQ(CountOf(text, "figure.scv ...COMPILED"), 1u);
    EXPECT_EQ(CountOf(text, "LOD2 loaded"), 2u); // the pillar's shadow and the figure

    CWPicture a, b;
    ASSERT_TRUE(a.Read(ReadAll(lit)));
    ASSERT_TRUE(b.Read(ReadAll(bare)));
    struct Point {
        const char* where;
        unsigned x, y;
        double low, high; // the lit picture's brightness (the sum of its channels) over the bare one's
    } points[] = {
        {"pillar high", 690, 200, 1.05, 2.0},
        {"crate front", 330, 380, 1.05, 2.0},
        {"floor in the pillar's shadow", 780, 330, 0.75, 0.85},
        {"floor in front", 512, 650, 1.0, 1.0},
        {"back wall", 512, 150, 1.0, 1.0},
        {"the fire", 930, 380, 1.2, 10.0},
    };
    for (const Point& p : points) {
        double ca[3], cb[3];
        a.Mean(p.x, p.y, ca);
        b.Mean(p.x, p.y, cb);
        SCOPED_TRACE(testing::Message() << p.where << ": " << ca[0] << " " << ca[1] << " " << ca[2]
                                        << " against " << cb[0] << " " << cb[1] << " " << cb[2]);
        const double sa = ca[0] + ca[1] + ca[2], sb = cb[0] + cb[1] + cb[2];
        const double ratio = sa / (sb > 0 ? sb : 1);
        EXPECT_GE(ratio, p.low - 1e-9);
        EXPECT_LE(ratio, p.high + 1e-9);
    }
    // The shadow keeps the floor's tint: it only darkens.
    ExpectTints(a, {{"floor in the pillar's shadow", 780, 330, kTiles}});

    // The skinned figure stands in the back left corner; a quarter second after the room starts its
    // stone arm is raised out to its side, later it hangs down again and the wall shows there.
    ExpectTints(a, {{"the figure's body", 212, 290, kWood}});
    const std::string raised = m_strDir + "/raised.png";
    ASSERT_EQ(RunHeadless({"--data", demo, "--frames", "14", "--screenshot", raised}), 0);
    CWPicture r;
    ASSERT_TRUE(r.Read(ReadAll(raised)));
    double up[3], down[3];
    r.Mean(272, 236, up);
    a.Mean(272, 236, down);
    EXPECT_GT(up[2] / up[0], 0.95) << "stone: " << up[0] << " " << up[1] << " " << up[2];
    EXPECT_LT(down[2] / down[0], 0.85) << "tiles: " << down[0] << " " << down[1] << " " << down[2];
}

} // namespace
