/*
 * Steers an object through made-up input and checks where its bone 0 ends up. Frame sets the step
 * in milliseconds and updates the object; its controller reads keys, mouse and button through
 * pointers into the fixture, turns and moves the bone, lets it fall, and stops it at occluders
 * found among the scene's dynamic objects. The expected values follow from 125 degrees, 10 units
 * along the ground and 25 units of fall per second, with a lowest height of -7.
 */
#include "AnimationFixtures.h"
#include "ManualControl.h"
#include "StupidOccluder.h"

#include <cmath>
#include <cstring>

using namespace animtest;

namespace {

// Indexes into the fixture's table of 256 key bytes.
constexpr int kLeft = 0xCB, kRight = 0xCD, kUp = 0xC8, kDown = 0xD0;

struct Tri {
    vec3_t a, b, c;
};

class ManualControlTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        std::memset(keys, 0, sizeof keys);
        // The cells hold addresses, not values, so a test can change the input at any time, even
        // after the controller was made.
        cells.pKeys = keys;
        cells.pMouseX = &mouseX;
        cells.pRButton = &rbutton;
    }
    void TearDown() override {
        // Must run before the base TearDown, which destroys the scene these objects are in.
        for (GAME_OBJECT* o : added)
            scene().RemoveObject(o);
        AnimationTest::TearDown();
    }
    // A dynamic object of the scene with its bone 0 at the origin and one occluder of these triangles.
    void AddOccluder(const std::vector<Tri>& tris, vec3_t at = vec3_t(), vec3_t turn = vec3_t()) {
        auto* obj = new BonyObject("wall");
        obj->m_pBones[0].position = at;
        obj->m_pBones[0].SetRotationEuler(turn.x, turn.y, turn.z);
        auto* occ = new CWStupidOccluder(nullptr);
        occ->m_pTriangles = std::make_unique<CWCollisionTriangle[]>(tris.size());
        occ->m_nTriangles = int32_t(tris.size());
        for (size_t i = 0; i < tris.size(); ++i) {
            occ->m_pTriangles[i].SetPoints(tris[i].a, tris[i].b, tris[i].c);
            // The plane is worked out from the points, so they have to be set first.
            occ->m_pTriangles[i].CalcPlane();
        }
        obj->Attach(occ);
        obj->Update(0); // its bone's world matrix
        scene().Add(obj, 1);
        added.push_back(obj);
    }
    // The steered object, in the dynamic list too (its own occluder-less entry is skipped).
    BonyObject* AddPlayer(vec3_t p, float heading = 0) {
        auto* obj = new BonyObject("player");
        obj->m_pBones[0].position = p;
        obj->m_pBones[0].SetRotationEuler(0, 0, heading);
        obj->AttachAnimation(new CWManualControl(obj, cells));
        scene().Add(obj, 1);
        added.push_back(obj);
        return obj;
    }
    // Keys stay held over all later frames until a test clears the table.
    void Hold(std::initializer_list<int> dik) {
        for (int k : dik)
            keys[k] = 0x80;
    }

    uint8_t keys[256];
    int32_t mouseX = 0, rbutton = 0;
    CWInputCells cells;
    std::vector<GAME_OBJECT*> added;
};

struct TurnCase {
    const char* name;
    std::vector<int> keys;
    int32_t mouseX, rbutton;
    float heading;
    uint8_t level = 0x80; // the byte of a held key
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ManualControlTurns : public ManualControlTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(ManualControlTurns, HeadingAfterOneFrameOf100Ms) {
    const TurnCase& c = GetParam();
    for (int k : c.keys)
        keys[k] = c.level;
    mouseX = c.mouseX;
    rbutton = c.rbutton;
    // Starting at the lowest height, -7, keeps falling out of the result.
    BonyObject* p = AddPlayer(vec3_t(0, 0, -7));
    Frame(*p, 1000, 100);
    EXPECT_NEAR(p->m_pBones[0].GetRotationEuler().z, c.heading, 1e-3);
    // The flag is expected even in the cases where the heading stays 0.
    EXPECT_EQ(p->m_bChanged, 1);
}

// A turn key gives 125 degrees per second, so 12.5 in 100 ms, and two opposite keys cancel out.
// The mouse counts only while the button is down: 7 gives one degree against its sign, and 4 is
// too little for a whole degree. 0x7F sets every bit but the high one, so that key does not count
// as held.
INSTANTIATE_TEST_SUITE_P(Cases, ManualControlTurns,
                         ::testing::Values(TurnCase{"Left", {kLeft}, 0, 0, 12.5f},
                                           TurnCase{"Right", {kRight}, 0, 0, -12.5f},
                                           TurnCase{"LeftAndRight", {kLeft, kRight}, 0, 0, 0},
                                           TurnCase{"MousePlus7", {}, 7, 1, -1},
                                           TurnCase{"MouseMinus7", {}, -7, 1, 1},
                                           TurnCase{"MousePlus4Truncates", {}, 4, 1, 0},
                                           TurnCase{"MouseWithoutButton", {}, 7, 0, 0},
                                           TurnCase{"KeyWithoutHighBit", {kLeft}, 0, 0, 0, 0x7F}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(ManualControlTest, ArrowsMoveAlongTheBonesXAxis) {
    // 100 ms make 1 unit. Up goes against the bone's x axis and down along it; with both held,
    // down wins instead of cancelling. At heading 90 the x axis points along +y, so up leads to y
    // = -1.
    struct {
        std::vector<int> keys;
        float heading;
        vec3_t expected;
    } cases[] = {
        {{kUp}, 0, vec3_t(-1, 0, -7)},
        {{kUp, kDown}, 0, vec3_t(1, 0, -7)},
        {{kUp}, 90, vec3_t(0, -1, -7)},
        {{}, 0, vec3_t(0, 0, -7)},
    };
    for (const auto& c : cases) {
        std::memset(keys, 0, sizeof keys);
        for (int k : c.keys)
            keys[k] = 0x80;
        BonyObject* p = AddPlayer(vec3_t(0, 0, -7), c.heading);
        Frame(*p, 1000, 100);
        const vec3_t& v = p->m_pBones[0].position;
        EXPECT_NEAR(v.x, c.expected.x, 1e-4);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4);
        EXPECT_NEAR(v.z, c.expected.z, 1e-4);
        scene().RemoveObject(p);
        // Already removed from the scene, so TearDown must not remove it a second time.
        added.pop_back();
    }
}

TEST_F(ManualControlTest, FallsOntoAFloorAndStopsOnIt) {
    // Two triangles make a 200 by 200 square at z = 0.
    AddOccluder({{vec3_t(-100, -100, 0), vec3_t(100, -100, 0), vec3_t(100, 100, 0)},
                 {vec3_t(-100, -100, 0), vec3_t(100, 100, 0), vec3_t(-100, 100, 0)}});
    BonyObject* p = AddPlayer(vec3_t(0, 0, 3));
    Frame(*p, 1000, 40); // 1 unit down
    EXPECT_NEAR(p->m_pBones[0].position.z, 2, 1e-4);
    for (int32_t t = 1100; t <= 1500; t += 100)
        Frame(*p, t, 100);
    // The five further frames would fall 12.5 units in free air. The position is the centre of a
    // sphere of radius about 1, so it comes to rest about 1 above the floor.
    EXPECT_GT(p->m_pBones[0].position.z, 0.99f);
    EXPECT_LT(p->m_pBones[0].position.z, 1.2f);
}

TEST_F(ManualControlTest, WithoutAFloorItStopsAtMinus7) {
    BonyObject* p = AddPlayer(vec3_t(0, 0, 0));
    // Six frames would fall 15 units; the third would already reach -7.5 and is cut to exactly -7.
    for (int32_t t = 100; t <= 600; t += 100)
        Frame(*p, t, 100); // 2.5 units a frame
    EXPECT_FLOAT_EQ(p->m_pBones[0].position.z, -7);
}

// The wall x + y = 3 faces the origin; moving along +x the sphere slides off toward -y.
TEST_F(ManualControlTest, SlidesAlongAWallInsteadOfStopping) {
    // In all three corners x + y = 3, so the wall stands upright, about 2.12 from the origin.
    AddOccluder({{vec3_t(-48.5f, 51.5f, -100), vec3_t(51.5f, -48.5f, -100), vec3_t(1.5f, 1.5f, 200)}});
    BonyObject* p = AddPlayer(vec3_t(0, 0, -7));
    Hold({kDown});        // +x
    Frame(*p, 1000, 300); // 3 units
    const vec3_t& v = p->m_pBones[0].position;
    // Distance of the centre from the wall, positive on the origin's side.
    const float planeDistance = (3 - v.x - v.y) / std::sqrt(2.0f);
    EXPECT_GT(planeDistance, 0.99f);
    EXPECT_LT(v.y, -0.3f);
    // Straight ahead, at y = 0, the sphere touches the wall at x = 3 - sqrt(2) = 1.586. A larger x
    // can only be reached by sliding toward -y.
    EXPECT_GT(v.x, 1.59f);
}

// A floor in its own space, turned 90 degrees about x and moved to y = 3: a wall facing -y.
TEST_F(ManualControlTest, OccludersAreSweptInTheSpaceOfTheirObject) {
    AddOccluder({{vec3_t(-100, -100, 0), vec3_t(100, -100, 0), vec3_t(100, 100, 0)},
                 {vec3_t(-100, -100, 0), vec3_t(100, 100, 0), vec3_t(-100, 100, 0)}},
                vec3_t(0, 3, 0), vec3_t(90, 0, 0));
    BonyObject* p = AddPlayer(vec3_t(0, 0, -7), 90); // its x axis points along +y
    Hold({kDown});
    Frame(*p, 1000, 400); // 4 units toward the wall
    const vec3_t& v = p->m_pBones[0].position;
    // Unhindered, the object would reach y = 4. The wall at y = 3 stops its centre one radius
    // short, just under 2.
    EXPECT_GT(v.y, 1.85f);
    EXPECT_LT(v.y, 2.0f);
    EXPECT_NEAR(v.x, 0, 1e-3);
}

TEST_F(ManualControlTest, ACornerEndsTheFrameWithoutPassingAWall) {
    // The second wall is x - y = 3, so the two meet at x = 3, y = 0, straight ahead of the object.
    // Sliding off one wall leads into the other.
    AddOccluder({{vec3_t(-48.5f, 51.5f, -100), vec3_t(51.5f, -48.5f, -100), vec3_t(1.5f, 1.5f, 200)},
                 {vec3_t(51.5f, 48.5f, -100), vec3_t(-48.5f, -51.5f, -100), vec3_t(1.5f, -1.5f, 200)}});
    BonyObject* p = AddPlayer(vec3_t(0, 0, -7));
    Hold({kDown});
    // Four frames of 5 units each keep pushing into the corner, so a small slip in one frame would
    // add up.
    for (int32_t t = 1000; t < 3000; t += 500)
        Frame(*p, t, 500);
    const vec3_t& v = p->m_pBones[0].position;
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    // Keeping 0.99 from both walls means that x + y and x - y stay below 3 - 0.99 * sqrt(2), about
    // 1.6; x + |y| is the larger of the two.
    EXPECT_LT(v.x + std::fabs(v.y), 3 - 0.99f * std::sqrt(2.0f) + 1e-3f);
}

TEST_F(ManualControlTest, ABonelessDynamicObjectIsSkipped) {
    // It carries an occluder but has no bone whose matrix could place it, so the sweep must pass
    // it by.
    auto* boneless = new BonyObject("boneless", 0);
    boneless->Attach(new CWStupidOccluder(nullptr));
    scene().Add(boneless, 1);
    added.push_back(boneless);
    BonyObject* p = AddPlayer(vec3_t(0, 0, 0));
    Frame(*p, 100, 100);
    // 100 ms of free fall at 25 units per second: nothing held the object up.
    EXPECT_FLOAT_EQ(p->m_pBones[0].position.z, -2.5f);
}

} // namespace
