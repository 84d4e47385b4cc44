/*
 * Tests how the scene turns wall-clock time into scene time. A test sets g_now and the game speed,
 * lets the scene advance its clock, and reads the resulting step and total from the globals.
 */
#include "SceneFixture.h"

using namespace scenetest;

namespace {

class ClockTest : public SceneFixture {};

TEST_F(ClockTest, StepsFollowTheWallClockAtTheGameSpeed) {
    struct Step {
        const char* what;
        uint32_t now;
        float speed;
        bool bRestart;
        int32_t step;
    };
    // Starts at 0x12345678 with the clock absent (construction).
    const Step steps[] = {
        {"first pass after start", 0x12345678, 1.0f, false, 0},
        {"33 ms at speed 1", 0x12345678 + 33, 1.0f, false, 33},
        {"33 ms at speed 0.5", 0x12345678 + 66, 0.5f, false, 16},
        {"speed 0 stands still", 0x12345678 + 1066, 0.0f, false, 0},
        {"back to 1: no jump", 0x12345678 + 1076, 1.0f, false, 10},
        {"regained focus", 0x12345678 + 9000, 1.0f, true, 0},
        {"speed 10", 0x12345678 + 9020, 10.0f, false, 200},
        {"before the wrap", 0xFFFFFFF0u, 1.0f, true, 0},
        {"across the wrap", 0x10, 1.0f, false, 32},
    };
    int32_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        g_now = s.now;
        GameSpeed(s.speed);
        if (s.bRestart) Scene().RestartClock();
        Scene().AdvanceClock();
        expected += s.step;
        EXPECT_EQ(g_nFrameStep, s.step);
        EXPECT_EQ(g_nSceneTime, expected);
        EXPECT_EQ(Scene().GetTime(), expected);
        EXPECT_EQ(g_dwFrameWallTime, s.now);
    }
}

// The stall is 4026531840 ms before the factor 10. From INT32_MAX, 2 ms more wrap to INT32_MIN +
// 1.
TEST_F(ClockTest, ExtremeStepsNeitherOverflowNorWrapSigned) {
    // A long stall at speed 10 gives more than int32 can hold: the step is bounded.
    g_now = 1000;
    Scene().AdvanceClock();
    g_now = 1000 + 0xF0000000u;
    GameSpeed(10.0f);
    Scene().AdvanceClock();
    EXPECT_EQ(g_nFrameStep, INT32_MAX);
    // The scene time then wraps as unsigned arithmetic does.
    g_now += 2;
    GameSpeed(1.0f);
    Scene().AdvanceClock();
    EXPECT_EQ(g_nSceneTime, INT32_MIN + 1);
}

TEST_F(ClockTest, TheScenePassHandsTheAdvancedTimeToUpdateAndRender) {
    TestObject* o = AddDynamic("o", vec3_t(0, 0, -10));
    struct Probe : TestObject {
        using TestObject::TestObject;
        void Update(int32_t t) override {
            seen.push_back(t);
            TestObject::Update(t);
        }
        std::vector<int32_t> seen;
    };
    auto* p = new Probe("p", vec3_t(0, 0, -10));
    Scene().Add(p, 1);
    // RunFrame advances the clock before updating, so the second pass already sees 40.
    Scene().RunFrame();
    g_now += 40;
    Scene().RunFrame();
    EXPECT_EQ(p->seen, (std::vector<int32_t>{0, 40}));
    EXPECT_EQ(o->nUpdates, 2);
}

} // namespace
