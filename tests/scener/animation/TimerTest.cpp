/*
 * Checks timers that sit in the animation chain of an object and post EM_TIME messages to it.
 * Create adds a timer and returns its handle, Frame advances the scene and runs the chain, and
 * TakeMessages drains what was posted. A link that counts its calls shows whether a timer passes
 * them on.
 */
#include "AnimationFixtures.h"
#include "Message.h"
#include "Timer.h"

#include <string>

using namespace animtest;

namespace {

struct Spy;
int g_spyCalls = 0;

} // namespace

// Declared ahead of Spy because its constructor already needs these traits; the body further down
// needs the complete type for the upcast.
template <> struct scProxyTraits<Spy> { static const scProxyClass* Class(); };

namespace {

// Counts the calls that reach the end of a chain.
struct Spy : ANILINK {
    // The base is told to make no proxy, so that the one made here carries the class Spy.
    Spy() : ANILINK(nullptr, NoProxy{}) { MakeProxy(this); }
    ~Spy() override { Retire(); }
    void Animate(int32_t time) override {
        ++g_spyCalls;
        ANILINK::Animate(time);
    }
};

} // namespace

const scProxyClass* scProxyTraits<Spy>::Class() {
    static const scProxyClass cls = {"Spy", scProxyTraits<ANILINK>::Class(), &scProxyUpcast<Spy, ANILINK>};
    return &cls;
}

namespace {

using TimerTest = AnimationTest;

struct TickCase {
    const char* name;
    int32_t repeat;
    std::vector<int32_t> frames;
    std::string ticks; // "1" for a frame with a tick, "0" without
    bool goneAtEnd;
};

class TimerTicks : public AnimationTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TimerTicks, TickAtMostOncePerFrameFromTheFiringFrame) {
    const TickCase& c = GetParam();
    BonyObject obj;
    // Set before Create, as the first tick is due 100 after this time, at 1100.
    g_nSceneTime = 1000;
    const int32_t handle = CWTimer::Create(&obj, 100, c.repeat);
    ASSERT_NE(handle, 0);
    std::string ticks;
    int32_t last = 1000;
    for (int32_t t : c.frames) {
        Frame(obj, t, t - last);
        last = t;
        const std::vector<message> m = TakeMessages();
        ticks += m.empty() ? "0" : "1";
        for (const message& msg : m) {
            EXPECT_EQ(msg.message_id, EM_TIME);
            EXPECT_EQ(msg.p_target, obj.GetProxy());
            EXPECT_EQ(msg.lparam, 0);
            EXPECT_EQ(msg.rparam, handle);
            EXPECT_EQ(msg.targetname[0], 0);
        }
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(obj.gptr == nullptr, c.goneAtEnd);
}

// The next tick is counted from the frame that fired, not from the time it was due. In the last
// case the frame at 1600 fires once for the whole gap and moves the next tick to 1700, so 1650
// stays quiet.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerTicks,
    ::testing::Values(TickCase{"ThreeRepeats", 3, {1000, 1050, 1100, 1230, 1330, 1430}, "001110", true},
                      TickCase{"RepeatZeroNeverTicks", 0, {1050, 1100}, "00", true},
                      TickCase{"EndlessNeverGoes", -1, {1100, 1200, 1300, 1400, 1500}, "11111", false},
                      TickCase{"ALongFrameGivesOneTick", -1, {1600, 1650, 1700}, "101", false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TimerTest, TwoTimersHaveDifferentHandlesThatNameTheTimers) {
    BonyObject obj;
    const int32_t a = CWTimer::Create(&obj, 100, 1), b = CWTimer::Create(&obj, 100, 1);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(scproxyGet(uint32_t(a), scProxyTraits<CWTimer>::Class()), obj.gptr);
    EXPECT_EQ(scproxyGet(uint32_t(b), scProxyTraits<CWTimer>::Class()), obj.gptr->m_pNext);
    EXPECT_EQ(CWTimer::Create(nullptr, 100, 1), 0);
}

TEST_F(TimerTest, AFinishingTimerStillPassesTheCallOnInItsLastFrame) {
    BonyObject obj;
    CWTimer::Create(&obj, 100, 0);
    auto* spy = new Spy;
    obj.AttachAnimation(spy);
    g_spyCalls = 0;
    Frame(obj, 50, 50);
    Frame(obj, 100, 50);
    // Had the timer dropped the call in the frame where it removes itself, the count would be 1.
    EXPECT_EQ(g_spyCalls, 2);
    EXPECT_EQ(obj.gptr, spy);
}

TEST_F(TimerTest, AFarDueTimeDoesNotOverflow) {
    BonyObject obj;
    // The sum of start and interval does not fit 32 bits, so the due time stops at INT32_MAX, also
    // when it is set again after the tick.
    g_nSceneTime = INT32_MAX - 10;
    CWTimer::Create(&obj, INT32_MAX, -1);
    auto* t = static_cast<CWTimer*>(obj.gptr);
    EXPECT_EQ(t->m_nDueTime, INT32_MAX);
    Frame(obj, INT32_MAX, 10);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(t->m_nDueTime, INT32_MAX);
}

TEST_F(TimerTest, ATickToADeadOwnerIsNotPosted) {
    auto* obj = new BonyObject;
    CWTimer::Create(obj, 10, -1);
    ANILINK* t = obj->gptr;
    // Taken off the chain so that the timer outlives its owner; from here on the test has to
    // delete it.
    t->Detach();
    delete obj;
    EXPECT_EQ(t->m_pOwner, nullptr);
    g_nFrameStep = 20;
    t->Animate(20);
    EXPECT_TRUE(TakeMessages().empty());
    delete t;
}

} // namespace
