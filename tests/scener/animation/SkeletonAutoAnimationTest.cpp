/*
 * Drives a CWSkeletonAutoAnimation, the walker, through turns, walks, one-shot animations and
 * route building, and checks where the hero ends up and what gets posted. WalkerTest writes a set
 * of synthetic animations with round numbers, places a hero over a floor built from rectangles,
 * and hands the walker a listener as its receiver. A command such as Assign chooses the first
 * state at once, and Frame calls then move the hero by the root motion of the playing animation
 * until the walker goes idle or halts and posts EM_NOTIFY. Tests that count through Notes must
 * call Walker after MakeHero, since Notes compares the sender with the proxy stored there. The
 * game speed is global state that a hurried command raises, so TearDown puts it back.
 */
#include "AnimationFixtures.h"
#include "AnimationHost.h"
#include "LogCapture.h"
#include "Random.h"
#include "SkeletonAutoAnimation.h"
#include "StupidOccluder.h"
#include "XmlDocument.h"

#include <cmath>

using namespace animtest;

namespace {

using W = CWSkeletonAutoAnimation;

// The order is the slot order of m_States: 0 idle, 1 walk, 2 run, then the turns in pairs, left
// before right. Each name serves both as the XML attribute and as the file name without its
// extension.
const char* const kSlotFiles[] = {"idle",         "walk",        "run",         "rot45_left",
                                  "rot45_right",  "rot90_left",  "rot90_right", "rot135_left",
                                  "rot135_right", "rot180_left", "rot180_right"};
// Entry i belongs to kSlotFiles[3 + i], so the two tables must be changed together.
const float kTurnAngles[] = {45, -45, 90, -90, 135, -135, 180, -180};

// Two opposite corners in the plane and one height; MakeFloor cuts it into two triangles.
struct Rect {
    float x0, y0, x1, y1, z;
};

// A floor occluder that counts its ray tests.
class CountingOccluder : public CWStupidOccluder {
  public:
    CountingOccluder() : CWStupidOccluder(nullptr) {}
    bool HitRay(const vec3_t& o, const vec3_t& d, float& t) const override {
        ++calls;
        return CWStupidOccluder::HitRay(o, d, t);
    }
    // Mutable because HitRay is const yet has to count.
    mutable int calls = 0;
};

vec3_t V(float x, float y, float z) {
    return vec3_t(x, y, z);
}

// Leaves out z, since targets are given on the floor while the hero's root is 84 above it.
float HorizontalDistance(const vec3_t& a, const vec3_t& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The eleven animations: a still idle, a walk whose root goes +100 in x over a second, turns
// whose root turns about z by their nominal angle (left turns positive) over half a second.
class WalkerTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        // Fixes the random sequence so that a run can be repeated.
        RandomSeed(1);
        const std::vector<float> zero(6, 0.0f);
        dir.Write("idle.jxa", MakeJxaFile(SixChannels(1.0f, {zero, zero})));
        dir.Write("walk.jxa", MakeJxaFile(SixChannels(1.0f, {zero, {100, 0, 0, 0, 0, 0}})));
        dir.Write("run.jxa", MakeJxaFile(SixChannels(0.5f, {zero, {100, 0, 0, 0, 0, 0}})));
        for (int i = 0; i < 8; ++i)
            dir.Write(std::string(kSlotFiles[3 + i]) + ".jxa",
                      MakeJxaFile(SixChannels(0.5f, {zero, {0, 0, 0, 0, 0, kTurnAngles[i]}})));
        // Five equal keys at 0.5 s make a 2 s one-shot that does not move the root. pose.jxa has a
        // single key and so no length, and still.jxa serves as a walk that covers no ground.
        dir.Write("wave.jxa", MakeJxaFile(SixChannels(0.5f, {zero, zero, zero, zero, zero})));
        dir.Write("pose.jxa", MakeJxaFile(SixChannels(0.5f, {zero})));
        dir.Write("still.jxa", MakeJxaFile(SixChannels(1.0f, {zero, zero})));
        listener = Add(new BonyObject("listener"));
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the objects leave the scene while the host
        // that their walkers share still exists.
        for (GAME_OBJECT* o : added)
            scene().RemoveObject(o);
        GameSpeed(1.0f);
        AnimationTest::TearDown();
    }
    // Everything but the listener leaves the scene, for the next case of a table.
    void Clear() {
        for (GAME_OBJECT* o : added)
            if (o != listener) scene().RemoveObject(o);
        // The listener stays so that pointers to it remain valid, and dropping the queue keeps one
        // case's messages out of the next one's count.
        added = {listener};
        TakeMessages();
    }
    GAME_OBJECT* Add(GAME_OBJECT* o) {
        scene().Add(o, 1);
        added.push_back(o);
        return o;
    }
    // The element with every slot's file, some replaced by others (an empty name leaves the slot out).
    static std::string Blender(const std::vector<std::pair<std::string, std::string>>& files = {},
                               const std::string& inner = "") {
        std::string x = "<anim_blender";
        for (const char* s : kSlotFiles) {
            std::string file = std::string(s) + ".jxa";
            for (const auto& [slot, other] : files)
                if (slot == s) file = other;
            if (!file.empty()) x += std::string(" ") + s + "=\"" + file + "\"";
        }
        return x + ">" + inner + "</anim_blender>";
    }
    // The hero standing at p (its root 84 above the floor), facing heading h.
    W* MakeHero(vec3_t p = V(0, 0, 84), float h = 0, const std::string& xml = Blender()) {
        hero = static_cast<BonyObject*>(Add(new BonyObject("hero")));
        hero->m_pBones[0].position = p;
        hero->m_pBones[0].SetRotationEuler(0, 0, -h);
        auto* w = new W(hero, host, diagnostics);
        CWXmlDocument doc;
        EXPECT_TRUE(doc.Parse(xml.c_str()));
        w->ReadXML(doc.GetDocumentElement());
        hero->AttachAnimation(w);
        w->SetNotifyObj(listener);
        return w;
    }
    // A floor object at the origin holding one occluder made of these rectangles.
    GAME_OBJECT* MakeFloor(const std::vector<Rect>& rects, CWStupidOccluder* occ = nullptr) {
        auto* floor = new BonyObject("floor");
        if (!occ) occ = new CWStupidOccluder(nullptr);
        occ->m_pTriangles = std::make_unique<CWCollisionTriangle[]>(rects.size() * 2);
        occ->m_nTriangles = int32_t(rects.size() * 2);
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            // Both triangles share the diagonal from (x0, y0) to (x1, y1), so a ray cannot fall
            // between them.
            occ->m_pTriangles[2 * i].SetPoints(V(r.x0, r.y0, r.z), V(r.x1, r.y0, r.z), V(r.x1, r.y1, r.z));
            occ->m_pTriangles[2 * i + 1].SetPoints(V(r.x0, r.y0, r.z), V(r.x1, r.y1, r.z),
                                                   V(r.x0, r.y1, r.z));
        }
        // The planes depend on the points, so they are computed once all points are set.
        for (int32_t i = 0; i < occ->m_nTriangles; ++i)
            occ->m_pTriangles[i].CalcPlane();
        floor->Attach(occ);
        floor->CalcWorldMatrices();
        return Add(floor);
    }
    GAME_OBJECT* FlatFloor() { return MakeFloor({{-2000, -2000, 2000, 2000, 0}}); }
    // An obstacle whose name marks it, its box of half size r around (x, y, 84).
    void Obstacle(float x, float y, float r) {
        auto* o = new BonyObject("rock@");
        o->m_pBones[0].position = V(x, y, 84);
        o->m_pBones[0].bbox = V(r, r, 0);
        o->CalcWorldMatrices();
        Add(o);
    }
    // 16 ms frames until the walker notifies or the limit passes; the number of notifications.
    int RunUntilNotified(int maxFrames = 3000) {
        int notes = 0;
        for (int f = 0; f < maxFrames && notes == 0; ++f) {
            time += 16;
            Frame(*hero, time, 16);
            notes += Notes();
        }
        // A few more frames: nothing further comes.
        for (int f = 0; f < 20; ++f) {
            time += 16;
            Frame(*hero, time, 16);
            notes += Notes();
        }
        return notes;
    }
    // EM_NOTIFY messages to the listener from the walker taken off the queue.
    int Notes() {
        int n = 0;
        for (const message& m : TakeMessages())
            if (m.message_id == EM_NOTIFY && m.p_target == listener->GetProxy()) {
                EXPECT_EQ(uint32_t(m.lparam), walkerProxy);
                EXPECT_EQ(m.rparam, 0);
                ++n;
            }
        return n;
    }
    W* Walker() {
        // Has to be called again after each MakeHero. With the proxy left at 0 or at an older
        // walker, the sender check in Notes would fail.
        W* w = W::FirstOf(hero);
        walkerProxy = w ? w->GetProxy() : 0;
        return w;
    }
    float Heading() const { return -hero->m_pBones[0].GetRotationEuler().z; }

    DataDir dir;
    CWAnimationHost host;
    CWBlendDiagnostics diagnostics;
    std::vector<GAME_OBJECT*> added;
    GAME_OBJECT* listener = nullptr;
    BonyObject* hero = nullptr;
    uint32_t walkerProxy = 0;
    int32_t time = 1000;
};

// The properties given in the XML replace the defaults one by one, so k2 and mix_time2 keep
// theirs. The height target of 84 is the root height the hero was placed at.
TEST_F(WalkerTest, TheReaderLoadsTheElevenSlotsAndTheProperties) {
    W* w = MakeHero(V(10, 20, 84), 30,
                    Blender({}, "<properties half_body_height=\"90\"><walk k1=\"7\" exp2_coef=\"3\"/>"
                                "<rotation min_len=\"8\"/></properties>"));
    EXPECT_TRUE(w->m_bEnabled);
    ASSERT_EQ(w->m_States.size(), 11u);
    for (const CWAnimState& s : w->m_States) {
        EXPECT_EQ(s.m_fAnimWeight, 0);
        EXPECT_NEAR(s.m_vHeading.z, 30, 1e-3);
    }
    EXPECT_NEAR(w->m_vCharHeading.z, 30, 1e-3);
    EXPECT_EQ(w->properties.half_body_height, 90);
    EXPECT_EQ(w->properties.k1, 7);
    EXPECT_EQ(w->properties.exp2_coef, 3);
    EXPECT_EQ(w->properties.min_len, 8);
    EXPECT_EQ(w->properties.k2, 0.19634955f);
    EXPECT_EQ(w->properties.mix_time2, 0.6f);
    EXPECT_EQ(w->m_fHeightTarget, 84);
    // A character placed turned keeps its facing through its first frames.
    Frame(*hero, time, 16);
    EXPECT_NEAR(Heading(), 30, 1e-3);
    EXPECT_EQ(W::FirstOf(hero), w);
    EXPECT_EQ(W::FirstOf(listener), nullptr);
    EXPECT_EQ(W::FirstOf(nullptr), nullptr);
}

TEST_F(WalkerTest, AMissingFileStopsTheReaderAndAMissingSlotKeepsTheCharacterStill) {
    {
        LogCapture log;
        W* w = MakeHero(V(0, 0, 84), 0, Blender({{"rot90_left", "gone.jxa"}}));
        EXPECT_TRUE(log.Has("ERROR: CWSkeletonBlendAnimation::anim_host.LoadElement(file) failed!"));
        EXPECT_FALSE(w->m_bEnabled);
        // Loading stops at slot 5, so the five slots before it remain: idle, walk, run and the two
        // 45 degree turns.
        EXPECT_EQ(w->m_States.size(), 5u);
    }
    // Without the run attribute the turns move down a slot and slot 10 is empty: nothing moves.
    W* w = MakeHero(V(0, 0, 84), 0, Blender({{"run", ""}}));
    EXPECT_TRUE(w->m_bEnabled);
    EXPECT_EQ(w->m_States.size(), 10u);
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(300, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot);
    for (int f = 0; f < 100; ++f)
        Frame(*hero, time += 16, 16);
    EXPECT_EQ(hero->m_pBones[0].position.x, 0);
}

// The difference is wrapped to half a turn before a slot is chosen: 350 to 20 is +30 and so a
// right turn, and -200 to 100 is 300, which becomes -60 and so a left turn of the 45 degree slot.
TEST_F(WalkerTest, TurnStates) {
    // An increasing heading turns right.
    const struct {
        float from, to;
        int32_t state;
    } cases[] = {{0, 10, W::IDLE},          {0, 20, W::IDLE},          {0, 30, W::ROT45_RIGHT},
                 {0, -30, W::ROT45_LEFT},   {0, 90, W::ROT90_RIGHT},   {0, -90, W::ROT90_LEFT},
                 {0, 150, W::ROT135_RIGHT}, {0, -150, W::ROT135_LEFT}, {0, 179, W::ROT180_RIGHT},
                 {0, -179, W::ROT180_LEFT}, {350, 20, W::ROT45_RIGHT}, {-200, 100, W::ROT45_LEFT}};
    for (const auto& c : cases)
        EXPECT_EQ(W::GetTurnState(c.from, c.to), c.state) << c.from << " to " << c.to;
    // Straight behind is half a turn, not straight ahead, whatever the rounding.
    EXPECT_FLOAT_EQ(AngleBetween2D(V(1, 0, 0), V(-1, 1e-8f, 0)), 3.14159265f);
    // A vector without length in the plane has no direction, and the answer is then 0.
    EXPECT_EQ(AngleBetween2D(V(0, 0, 1), V(1, 0, 0)), 0);
}

// No frame is run, so a note counted here was posted by Assign itself: targets 3 and 40 units
// ahead are finished at once without a step. UNDEFINE_Z in rot means that no final facing is asked
// for. A target exactly behind turns left.
TEST_F(WalkerTest, AssignChoosesTheFirstStepByDistanceAndAngle) {
    const struct {
        const char* name;
        vec3_t pos;
        int32_t state;
        int notes;
    } cases[] = {
        {"3 units ahead", V(3, 0, 0), W::IDLE, 1},
        {"40 units ahead", V(40, 0, 0), W::IDLE, 1},
        {"far ahead", V(300, 0, 0), W::WALK, 0},
        {"straight behind", V(-300, 0, 0), W::ROT180_LEFT, 0},
        {"left", V(0, 300, 0), W::ROT90_LEFT, 0},
        {"back right", V(-200, -200, 0), W::ROT135_RIGHT, 0},
        {"at 67.5 degrees", V(300 * std::cos(67.5f * 0.017453292f), 300 * std::sin(67.5f * 0.017453292f), 0),
         -1, 0},
        {"at 112.5 degrees",
         V(300 * std::cos(112.5f * 0.017453292f), -300 * std::sin(112.5f * 0.017453292f), 0), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        W* w = MakeHero();
        Walker();
        vec3_t pos = c.pos, rot = V(0, 0, UNDEFINE_Z);
        w->Assign(FlatFloor(), pos, rot);
        if (c.state >= 0) {
            EXPECT_EQ(w->m_nState, c.state);
        } else {
            // On a boundary the command still starts a turn.
            EXPECT_TRUE(w->m_nState >= W::ROT45_LEFT && w->m_nState <= W::ROT90_RIGHT) << w->m_nState;
        }
        EXPECT_EQ(Notes(), c.notes);
        EXPECT_EQ(g_fGameSpeed, 1.0f);
        Clear();
    }
}

TEST_F(WalkerTest, ASecondAssignToTheSameFarTargetHurriesUntilTheNotification) {
    W* w = MakeHero();
    Walker();
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(400, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot);
    for (int f = 0; f < 10; ++f)
        Frame(*hero, time += 16, 16);
    EXPECT_EQ(g_fGameSpeed, 1.0f);
    // Repeating the command while it is under way raises the global speed tenfold, and the end of
    // the command has to restore it.
    w->Assign(floor, pos, rot);
    EXPECT_EQ(g_fGameSpeed, 10.0f);
    EXPECT_EQ(RunUntilNotified(), 1);
    EXPECT_EQ(g_fGameSpeed, 1.0f);
}

TEST_F(WalkerTest, LookAtTurnsOnlyBeyondTheDeadZone) {
    W* w = MakeHero();
    Walker();
    // 0.1745 rad is 10 degrees, and a negative y lies to the right of a hero who faces +x.
    vec3_t near = V(100 * std::cos(0.1745f), -100 * std::sin(0.1745f), 0); // 10 degrees right
    w->LookAt(near);
    EXPECT_EQ(w->m_nState, W::IDLE);
    EXPECT_EQ(Notes(), 1);

    vec3_t left = V(100 * std::cos(1.745f), 100 * std::sin(1.745f), 0); // 100 degrees left
    w->LookAt(left);
    EXPECT_EQ(w->m_nState, W::ROT90_LEFT);
    // A receiver set during the turn is ignored.
    GAME_OBJECT* other = Add(new BonyObject("other"));
    // RunUntilNotified counts notes to the listener only, so a result of 1 shows that the first
    // receiver was kept.
    w->SetNotifyObj(other);
    EXPECT_EQ(RunUntilNotified(200), 1);
    EXPECT_EQ(w->m_nState, W::IDLE);
    // The heading is what the turn's root motion left on bone 0.
    EXPECT_NEAR(w->m_vCharHeading.z, Heading(), 1e-3);
    // The target lies at -100 and the chosen animation turns by -90; the tolerance accepts either.
    EXPECT_NEAR(Heading(), -90, 12);
    EXPECT_NEAR(hero->m_pBones[0].position.x, 0, 1e-3);

    LogCapture log;
    w->SetNotifyObj(nullptr);
    EXPECT_TRUE(log.Has("WARRING: Function SetNotifyObj assign NULL-pointer in target!"));
    // The hero already faces about -90, so the target at -100 is only some 10 degrees away and the
    // command ends inside the call. With no receiver it logs a line instead of posting.
    w->LookAt(left);
    EXPECT_TRUE(log.HasSubstring("to NULL"));
    EXPECT_EQ(TakeMessages().size(), 0u);
}

TEST_F(WalkerTest, ADeadReceiverGetsNothingButTheSpeedGoesBack) {
    W* w = MakeHero();
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(400, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot);
    Frame(*hero, time += 16, 16);
    w->Assign(floor, pos, rot);
    EXPECT_EQ(g_fGameSpeed, 10.0f);
    // Taken off the list first, otherwise TearDown would remove the same object a second time.
    added.erase(std::find(added.begin(), added.end(), listener));
    scene().RemoveObject(listener);
    // A new object with the same name must not inherit the note, as receivers are identified by
    // proxy and not by name.
    listener = Add(new BonyObject("listener"));
    int posted = 0;
    for (int f = 0; f < 3000 && g_fGameSpeed != 1.0f; ++f) {
        Frame(*hero, time += 16, 16);
        // Counts EM_NOTIFY to any receiver, unlike Notes, so a note sent to the wrong object would
        // show up too.
        for (const message& m : TakeMessages())
            posted += m.message_id == EM_NOTIFY;
    }
    EXPECT_EQ(g_fGameSpeed, 1.0f);
    EXPECT_EQ(posted, 0);
}

TEST_F(WalkerTest, PlayAnimLifecycleWithFadesAndTheCursor) {
    W* w = MakeHero();
    Walker();
    scene().SetCursorType(3);
    vec3_t pos = V(0, 0, UNDEFINE_Z), rot = V(0, 0, UNDEFINE_Z);
    {
        LogCapture log;
        // A failed load must leave everything as it was: no twelfth state, the cursor still shown
        // and no one-shot running.
        w->PlayAnim(pos, rot, "gone.jxa", true, true);
        EXPECT_TRUE(
            log.Has("ERROR: CWSKELETONAUTOANIMATION::PLAYANIM FAILED IN LOADING ANIMATION ' gone.jxa '"));
        EXPECT_EQ(w->m_States.size(), 11u);
        EXPECT_EQ(scene().GetCursorType(), 3);
        EXPECT_FALSE(w->m_bOneShot);
    }
    // 2 s: five keys half a second apart.
    w->PlayAnim(pos, rot, "wave.jxa", true, true);
    ASSERT_EQ(w->m_States.size(), 12u);
    EXPECT_EQ(scene().GetCursorType(), -1);
    // The one-shot is appended behind the eleven slots. Its index in the host is kept because the
    // state is gone after the end, while the reference count is still to be checked.
    const int anim = w->m_States[11].m_nAnim;
    EXPECT_EQ(host.GetAt(anim)->m_nRefCount, 1);
    // A second request during a one-shot is ignored, so there are still 12 states and not 13.
    w->PlayAnim(pos, rot, "pose.jxa", true, true);
    EXPECT_EQ(w->m_States.size(), 12u);

    // 5 steps to p = 0.025, then 175 more to p = 0.9.
    Frame(*hero, time += 60, 60);
    EXPECT_NEAR(w->m_States[11].m_fAnimWeight, 0.5f, 0.03f);
    EXPECT_NEAR(w->m_States[0].m_fAnimWeight, 0.5f, 0.03f);
    Frame(*hero, time += 1750, 1750);
    EXPECT_NEAR(w->m_States[0].m_fAnimWeight, 0.5f, 0.03f);
    EXPECT_EQ(Notes(), 0);
    // This brings the total to 2110 ms, past the 2 s length, so the end falls into this call and
    // cleans up the state, the reference and the cursor together.
    Frame(*hero, time += 300, 300);
    EXPECT_EQ(Notes(), 1);
    EXPECT_FALSE(w->m_bOneShot);
    EXPECT_EQ(w->m_States.size(), 11u);
    EXPECT_EQ(host.GetAt(anim)->m_nRefCount, 0);
    EXPECT_EQ(scene().GetCursorType(), 3);
    EXPECT_EQ(w->m_nState, W::IDLE);

    // Interrupted by ResetTo: no state left behind, the cursor comes back, nothing is posted.
    for (int i = 0; i < 20; ++i) {
        w->PlayAnim(pos, rot, "wave.jxa", false, false);
        Frame(*hero, time += 100, 100);
        w->ResetTo(pos, rot);
    }
    EXPECT_EQ(w->m_States.size(), 11u);
    EXPECT_EQ(host.GetAt(anim)->m_nRefCount, 0);
    EXPECT_EQ(scene().GetCursorType(), 3);
    EXPECT_EQ(Notes(), 0);
}

TEST_F(WalkerTest, ResetToWithoutValuesKeepsThePlaceAndEndsTheCommand) {
    W* w = MakeHero(V(5, 6, 84), 20);
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(0, 300, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot);
    ASSERT_NE(w->m_nState, W::IDLE);
    // UNDEFINE_Z in z marks the whole vector as not given, so x = 0 and y = 0 do not move the hero
    // to the origin.
    vec3_t none = V(0, 0, UNDEFINE_Z);
    w->ResetTo(none, none);
    EXPECT_EQ(w->m_nState, W::IDLE);
    EXPECT_EQ(w->m_States[0].m_fAnimWeight, 1);
    EXPECT_EQ(hero->m_pBones[0].position.x, 5);
    EXPECT_NEAR(Heading(), 20, 1e-3);
    EXPECT_EQ(TakeMessages().size(), 0u);
    vec3_t place = V(50, 0, 84), turn = V(0, 0, 45);
    w->ResetTo(place, turn);
    EXPECT_EQ(hero->m_pBones[0].position.x, 50);
    EXPECT_NEAR(Heading(), 45, 1e-3);
}

// --- Waypoints -----------------------------------------------------------------------------------

class WaypointTest : public WalkerTest {
  protected:
    // Sets start and target directly and calls BuildWaypoints without Assign, so no state is
    // chosen and no frame runs. The points stay in w for checks on their height.
    std::vector<float> Xs(GAME_OBJECT* floor, vec3_t target = V(400, 0, 84)) {
        w = MakeHero();
        w->m_vCurrent = V(0, 0, 84);
        w->m_vTarget = target;
        w->BuildWaypoints(floor);
        std::vector<float> xs;
        for (const vec3_t& p : w->m_aWaypoints)
            xs.push_back(p.x);
        return xs;
    }
    W* w = nullptr;
};

// After the first point at 125 the spacing is 75, and the target closes the list although it is
// only 50 past 350. Each point lies 84 above the floor.
TEST_F(WaypointTest, AFlatFloorGivesAPointEverySeventyFiveUnits) {
    EXPECT_EQ(Xs(FlatFloor()), (std::vector<float>{0, 125, 200, 275, 350, 400}));
    for (const vec3_t& p : w->m_aWaypoints)
        EXPECT_FLOAT_EQ(p.z, 84);
}

// The edge at x = 160 puts a point at 175, and the spacing of 75 starts again from there: 250,
// 325, 400. Its height is 20 + 84 = 104.
TEST_F(WaypointTest, AStepInTheFloorAddsAPoint) {
    const std::vector<float> xs = Xs(MakeFloor({{-1000, -1000, 160, 1000, 0}, {160, -1000, 1000, 1000, 20}}));
    EXPECT_EQ(xs, (std::vector<float>{0, 125, 175, 250, 325, 400}));
    EXPECT_FLOAT_EQ(w->m_aWaypoints[2].z, 104);
}

TEST_F(WaypointTest, ANearTargetNeedsNoProbesAndNoObjectOnlyTheStraightPath) {
    // Passed to MakeFloor in place of the default occluder, so that the test can prove that a
    // target 40 units away casts no ray.
    auto* spy = new CountingOccluder;
    EXPECT_EQ(Xs(MakeFloor({{-1000, -1000, 1000, 1000, 0}}, spy), V(40, 0, 84)), (std::vector<float>{0, 40}));
    EXPECT_EQ(spy->calls, 0);
    LogCapture log;
    EXPECT_EQ(Xs(nullptr), (std::vector<float>{0, 400}));
    EXPECT_TRUE(log.Has("pALand lod not assigned!"));
}

TEST_F(WaypointTest, AMarkedObstacleIsSteppedAround) {
    // A marked object without bones is passed over.
    auto* boneless = new BonyObject("ghost@", 0);
    Add(boneless);
    Obstacle(200, 0, 40);
    RandomSeed(7);
    Xs(FlatFloor());
    // For a box of half size 40 this is 0.707 x 56.57, about 40 units from the centre, which no
    // point of the route may undercut.
    const float limit = 0.707f * std::hypot(40.0f, 40.0f);
    bool stepped = false;
    for (const vec3_t& p : w->m_aWaypoints) {
        EXPECT_GE(std::hypot(p.x - 200, p.y), limit) << p.x << " " << p.y;
        // The first step aside is from the straight line: a multiple of 3 across it.
        if (p.y != 0 && !stepped) {
            stepped = true;
            EXPECT_FLOAT_EQ(std::fmod(std::fabs(p.y), 3.0f), 0) << p.y;
        }
    }
    EXPECT_TRUE(stepped);
    EXPECT_EQ(w->m_aWaypoints.back().x, 400);
}

TEST_F(WaypointTest, NoFloorNearbyEndsTheRouteAndATargetInsideAnObstacleEnds) {
    // The floor stops at x = 200 and has no way round within 250.
    EXPECT_EQ(Xs(MakeFloor({{-1000, -1000, 200, 1000, 0}})), (std::vector<float>{0, 125, 200, 400}));
    // A target deep inside a marked region: the march would circle it for ever.
    Obstacle(1000, 0, 300);
    Xs(FlatFloor(), V(1000, 0, 84));
    // The count is bounded, and the target is still the last point even when the search gives up.
    EXPECT_LE(w->m_aWaypoints.size(), W::kMaxWaypoints + 2);
    EXPECT_EQ(w->m_aWaypoints.back().x, 1000);
}

// --- Frame steps ---------------------------------------------------------------------------------

TEST_F(WalkerTest, FramesRunInTenMillisecondSteps) {
    W* w = MakeHero();
    // Walking, where every step advances the walk (standing ends a frame's steps after one).
    vec3_t pos = V(900, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(FlatFloor(), pos, rot);
    ASSERT_EQ(w->m_nState, W::WALK);
    const struct {
        int32_t step;
        int steps;
    } frames[] = {{25, 2}, {25, 3}, {0, 0}, {9, 0}, {1, 1}, {10, 1}};
    for (const auto& f : frames) {
        const float before = w->m_States[1].m_fPhase;
        Frame(*hero, time += f.step, f.step);
        EXPECT_NEAR(w->m_States[1].m_fPhase - before, 0.01f * float(f.steps), 1e-5) << f.step;
    }
}

// An idle of one key has zero length and this walk covers no distance. Dividing by either would
// put NaN or infinity into the heading or the bone, which the finite checks would catch.
TEST_F(WalkerTest, AStillPoseAndAWalkWithoutStrideNeitherHangNorBreak) {
    const std::vector<float> zero(6, 0.0f);
    dir.Write("single.jxa", MakeJxaFile(SixChannels(0.5f, {zero})));
    W* w = MakeHero(V(0, 0, 84), 0, Blender({{"idle", "single.jxa"}, {"walk", "still.jxa"}}));
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(300, 100, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot);
    for (int f = 0; f < 300; ++f)
        Frame(*hero, time += 16, 16);
    const vec3_t p = hero->m_pBones[0].position;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_TRUE(std::isfinite(w->m_vCharHeading.z));
    EXPECT_TRUE(std::isfinite(hero->m_pBones[0].rotation.w));
}

// Places the hero 10 units short of the middle waypoint and sets the walk state by hand, so a
// single step makes it pass on to the next segment and decide between steering and turning.
TEST_F(WalkerTest, BendsAtAWaypoint) {
    const struct {
        float bend;
        bool turns;
    } cases[] = {{100, false}, {120, true}, {-120, true}, {170, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bend);
        W* w = MakeHero(V(90, 0, 84));
        const float b = c.bend * 0.017453292f;
        const vec3_t end = V(100 + 200 * std::cos(b), 200 * std::sin(b), 84);
        w->m_aWaypoints = {V(0, 0, 84), V(100, 0, 84), end};
        // The new segment starts where the character is.
        const float seen = std::atan2(end.y, end.x - 90) * 57.29578f;
        w->m_vTarget = w->m_aWaypoints[2];
        w->m_vStart = V(0, 0, 84);
        w->m_fTotalDist = 300;
        w->m_nState = W::WALK;
        Frame(*hero, time += 10, 10);
        EXPECT_EQ(w->m_nWaypoint, 1);
        if (!c.turns) {
            EXPECT_EQ(w->m_nState, W::WALK);
        } else {
            const int32_t base = std::fabs(seen) > 157.5f ? W::ROT180_LEFT : W::ROT135_LEFT;
            // Left and right slots are neighbours, so adding 1 selects the right turn. A positive
            // bend goes to the left.
            EXPECT_EQ(w->m_nState, base + (c.bend > 0 ? 0 : 1));
            // The turn ends facing the new segment.
            EXPECT_NEAR(w->m_fTurnHeading, -seen, 0.01);
        }
        Clear();
    }
}

TEST_F(WalkerTest, AWalkFadesInAndOutAndArrives) {
    W* w = MakeHero();
    Walker();
    GAME_OBJECT* floor = FlatFloor();
    // Smooth start off and a path with intermediate points: the walk must still start.
    vec3_t pos = V(500, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(floor, pos, rot, 0, 1);
    ASSERT_EQ(w->m_nState, W::WALK);
    ASSERT_GT(w->m_aWaypoints.size(), 2u);
    bool sawHalfIn = false, sawFull = false, sawOut = false;
    int notes = 0, frames = 0;
    for (; frames < 3000 && notes == 0; ++frames) {
        Frame(*hero, time += 16, 16);
        notes += Notes();
        const float walked = hero->m_pBones[0].position.x, weight = w->m_States[1].m_fAnimWeight;
        const float ds = 500 - walked - 1;
        // The weight grows with the distance walked and not with time: at 5 units it should be
        // near 5 / 11.11 = 0.45.
        if (walked > 4 && walked < 7) {
            sawHalfIn = true;
            EXPECT_NEAR(weight, walked / 11.11f, 0.1f) << walked;
        }
        if (walked > 12 && ds > 70) {
            sawFull = true;
            EXPECT_EQ(weight, 1) << walked;
        }
        // The state is checked as well, because the walk may already have ended within this range.
        if (ds > 10 && ds < 60 && w->m_nState == W::WALK) {
            sawOut = true;
            EXPECT_LT(weight, 1) << walked;
            EXPECT_GT(weight, 0.1f) << walked;
        }
    }
    EXPECT_TRUE(sawHalfIn && sawFull && sawOut);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(w->m_nState, W::IDLE);
    EXPECT_LT(HorizontalDistance(hero->m_pBones[0].position, V(500, 0, 0)), 5.0f);
    EXPECT_NEAR(hero->m_pBones[0].position.z, 84, 1e-3);
    EXPECT_EQ(g_fGameSpeed, 1.0f);
    // At 100 units a second the 500 units take about 313 frames of 16 ms; the rest leaves room for
    // the slower fades.
    EXPECT_LT(frames, 1000);
}

TEST_F(WalkerTest, AShortCommandUsesTheShortWalkFadeAndSteering) {
    // Below linear_len x 10 (70 here): the fade-in runs over linear_end_mix x stride, the stride
    // being the command's 60 units, so 8.57 units.
    W* w = MakeHero(V(0, 0, 84), 0, Blender({}, "<properties><walk linear_len=\"7\"/></properties>"));
    Walker();
    vec3_t pos = V(60, 0, 0), rot = V(0, 0, UNDEFINE_Z);
    w->Assign(FlatFloor(), pos, rot, 0, 1);
    ASSERT_EQ(w->m_nState, W::WALK);
    bool sawFade = false;
    int notes = 0;
    for (int f = 0; f < 1000 && notes == 0; ++f) {
        Frame(*hero, time += 16, 16);
        notes += Notes();
        const float walked = hero->m_pBones[0].position.x;
        if (walked > 3 && walked < 6) {
            sawFade = true;
            // At 4 units the weight should be near 4 / 8.57 = 0.47.
            EXPECT_NEAR(w->m_States[1].m_fAnimWeight, walked / (0.142857f * 60), 0.12f) << walked;
        }
    }
    EXPECT_TRUE(sawFade);
    EXPECT_EQ(notes, 1);
    EXPECT_LT(HorizontalDistance(hero->m_pBones[0].position, V(60, 0, 0)), 5.0f);
}

TEST_F(WalkerTest, EndToEndWalksAroundAnObstacleAndEndsFacingTheFinalRotation) {
    W* w = MakeHero(V(0, -200, 84), 0);
    Walker();
    // The straight line from (0, -200) to (400, 150) passes about 14 units from this centre, well
    // inside the box, so the route has to bend. The obstacle must be in the scene before Assign,
    // which builds the route.
    Obstacle(250, 0, 40);
    GAME_OBJECT* floor = FlatFloor();
    vec3_t pos = V(400, 150, 0), rot = V(0, 0, -90);
    w->Assign(floor, pos, rot);
    EXPECT_EQ(RunUntilNotified(), 1);
    EXPECT_EQ(w->m_nState, W::IDLE);
    EXPECT_LT(HorizontalDistance(hero->m_pBones[0].position, V(400, 150, 0)), 6.0f);
    // The remainder treats headings a full turn apart as equal, so 270 is as good as -90.
    EXPECT_NEAR(std::remainder(Heading() + 90, 360.0f), 0, 1.0);
    EXPECT_EQ(g_fGameSpeed, 1.0f);
}

// Without a smooth stop the walker stays in the WALK state after it has arrived. The extra frames
// in RunUntilNotified therefore check that it does not post again on each later step.
TEST_F(WalkerTest, WithoutASmoothStopItHaltsNearTheTargetAndNotifiesOnce) {
    for (int smoothStart : {0, 1}) {
        SCOPED_TRACE(smoothStart);
        W* w = MakeHero();
        Walker();
        vec3_t pos = V(300, 0, 0), rot = V(0, 0, UNDEFINE_Z);
        w->Assign(FlatFloor(), pos, rot, smoothStart, 0);
        EXPECT_EQ(RunUntilNotified(), 1);
        EXPECT_EQ(w->m_nState, W::WALK);
        const float dt = std::fabs(300 - hero->m_pBones[0].position.x);
        EXPECT_LT(dt, smoothStart ? 5.0f : 10.0f);
        Clear();
    }
}

} // namespace
