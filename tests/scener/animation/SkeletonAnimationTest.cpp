/*
 * Checks how a CWSkeletonAnimation poses the bones of its owner, counts repeats, reports its end
 * and reacts to bad files. The fixture writes walk.jxa for each test: three keys half a second
 * apart, so one pass lasts 1 s and bone 0 moves at 20 units a second after the middle key. A test
 * creates a player with a repeat count, advances time by hand through Frame in milliseconds, then
 * reads the bone, the player or the queued messages. A player with a finite count leaves the
 * owner's controller chain when it ends, so from then on the tests look at gptr and not at the
 * player pointer.
 */
#include "AnimMath.h"
#include "AnimationFixtures.h"
#include "LogCapture.h"
#include "Message.h"
#include "SkeletonAnimation.h"
#include "Timer.h"
#include "XmlDocument.h"

#include <cmath>
#include <limits>

using namespace animtest;

namespace {

// The folder is held by pointer so that it is made after the base SetUp and gone before the base
// TearDown, the reverse of the order of creation.
class SkeletonAnimationTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        dir = std::make_unique<DataDir>();
        dir->Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    }
    void TearDown() override {
        dir.reset();
        AnimationTest::TearDown();
    }
    std::unique_ptr<DataDir> dir;
};

TEST_F(SkeletonAnimationTest, ThePoseBetweenTwoKeysIsInterpolated) {
    BonyObject obj;
    CWSkeletonAnimation* p = CWSkeletonAnimation::Create(&obj, "walk.jxa", -1);
    ASSERT_NE(p, nullptr);
    // A start value that matches no key shows that the player overwrites the position instead of
    // adding to it.
    obj.m_pBones[0].position = vec3_t(1, 2, 3);
    // 750 ms at 0.5 s a key is frame 1.5, halfway between x = 10 at 500 ms and x = 20 at the last
    // key, hence 15.
    Frame(obj, 750, 750);
    EXPECT_FLOAT_EQ(obj.m_pBones[0].position.x, 15);
    // Channels 1 and 2 hold 0 in every frame.
    EXPECT_FLOAT_EQ(obj.m_pBones[0].position.y, 0);
    ExpectSameRotation(obj.m_pBones[0].rotation, QuatFromEulerDeg(0, 0, 135));
    EXPECT_FLOAT_EQ(p->GetCurFrame(), 1.5f);
}

TEST_F(SkeletonAnimationTest, TwoRepeatsNotifyTheOwnerAndHoldTheLastPose) {
    BonyObject obj;
    CWSkeletonAnimation* p = CWSkeletonAnimation::Create(&obj, "walk.jxa", 2);
    ASSERT_NE(p, nullptr);
    // Taken while the player is alive, because the pointer must not be used after the end; the
    // handle can still be looked up then.
    const uint32_t handle = p->GetProxy();
    int spyTicks = 0;
    CWTimer::Create(&obj, 0, -1); // behind the player: ticks every frame it is reached
    // With a length of 1 s, steps of 0.6 s give 0.6, then 1.2 which wraps to 0.2 and uses up one
    // repeat, then 0.8. The fourth step reaches 1.4, and with it the second and last repeat ends.
    const float times[] = {0.6f, 0.2f, 0.8f};
    for (int i = 0; i < 3; ++i) {
        Frame(obj, 600 * (i + 1), 600);
        EXPECT_NEAR(p->GetLastTime(), times[i], 1e-5) << i;
        const std::vector<message> m = TakeMessages();
        spyTicks += int(m.size());
        for (const message& msg : m)
            EXPECT_EQ(msg.message_id, EM_TIME);
    }
    EXPECT_EQ(spyTicks, 3);
    EXPECT_EQ(p->m_nRepeat, 1);
    Frame(obj, 2400, 600);
    const std::vector<message> last = TakeMessages();
    ASSERT_EQ(last.size(), 1u); // no tick: the call was not passed on
    EXPECT_EQ(last[0].message_id, EM_NOTIFY);
    EXPECT_EQ(last[0].p_target, obj.GetProxy());
    EXPECT_EQ(uint32_t(last[0].lparam), handle);
    EXPECT_EQ(last[0].rparam, 0);
    EXPECT_EQ(scproxyGet(handle, nullptr), nullptr);
    ASSERT_NE(obj.gptr, nullptr);
    EXPECT_EQ(obj.gptr->m_pNext, nullptr); // only the timer is left
    // The step that ends the player writes no new pose, so the bone keeps the one from 0.8 s: 0.8
    // x 20 = 16.
    EXPECT_NEAR(obj.m_pBones[0].position.x, 16, 1e-4);
}

// Steps of 0.7 s pass the 1 s mark on frame 2 (1.4 s) and the 3 s mark on frame 5 (3.5 s). A count
// of 0 plays once, just like 1, and -1 is still running after 12 frames.
TEST_F(SkeletonAnimationTest, RepeatCountsZeroOneAndEndless) {
    struct {
        int32_t repeat;
        int framesUntilGone; // 0: never
    } cases[] = {{0, 2}, {1, 2}, {3, 5}, {-1, 0}};
    for (const auto& c : cases) {
        BonyObject obj;
        ASSERT_NE(CWSkeletonAnimation::Create(&obj, "walk.jxa", c.repeat), nullptr);
        int gone = 0;
        for (int f = 1; f <= 12 && !gone; ++f) {
            Frame(obj, 700 * f, 700);
            if (!obj.gptr) gone = f;
        }
        EXPECT_EQ(gone, c.framesUntilGone) << c.repeat;
        TakeMessages();
    }
}

TEST_F(SkeletonAnimationTest, TheNotifyObjectGetsTheEndAndADeadOneGetsNothing) {
    BonyObject obj;
    auto* other = new BonyObject("other");
    CWSkeletonAnimation* p = CWSkeletonAnimation::Create(&obj, "walk.jxa", 1);
    p->SetNotifyObj(other);
    // A step of exactly the animation's length already counts as the end.
    Frame(obj, 1000, 1000);
    std::vector<message> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].p_target, other->GetProxy());

    p = CWSkeletonAnimation::Create(&obj, "walk.jxa", 1);
    p->SetNotifyObj(other);
    p->SetNotifyObj(nullptr); // the owner again
    Frame(obj, 2000, 1000);
    m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].p_target, obj.GetProxy());

    p = CWSkeletonAnimation::Create(&obj, "walk.jxa", 1);
    p->SetNotifyObj(other);
    // The receiver dies after it was set. The player must still finish and leave the chain,
    // without posting to anyone.
    delete other;
    Frame(obj, 3000, 1000);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(obj.gptr, nullptr);
}

TEST_F(SkeletonAnimationTest, TracksOfBonesTheOwnerLacksAreSkipped) {
    CWJxaDesc desc = ThreeFrames();
    // One index below the range, one just past the single bone and one far past it; each copy
    // would write outside the bone array if it were applied.
    for (int32_t bone : {-1, 1, 1000}) {
        CWJxaTrackDesc t = desc.tracks[0];
        t.bone = bone;
        desc.tracks.push_back(t);
    }
    dir->Write("many.jxa", MakeJxaFile(desc));
    BonyObject obj;
    ASSERT_NE(CWSkeletonAnimation::Create(&obj, "many.jxa", -1), nullptr);
    Frame(obj, 500, 500);
    EXPECT_FLOAT_EQ(obj.m_pBones[0].position.x, 10);
}

// One key gives a length of zero. A step of 0 ms still applies the pose without ending the player,
// the first real step ends the finite one, and the endless one must cope with wrapping by zero.
TEST_F(SkeletonAnimationTest, ASinglePoseFinishesWithTheFirstStepOrHoldsForEver) {
    dir->Write("pose.jxa", MakeJxaFile(SixChannels(0.5f, {{5, 0, 0, 0, 0, 0}})));
    BonyObject once, ever;
    ASSERT_NE(CWSkeletonAnimation::Create(&once, "pose.jxa", 1), nullptr);
    ASSERT_NE(CWSkeletonAnimation::Create(&ever, "pose.jxa", -1), nullptr);
    Frame(once, 0, 0);
    Frame(ever, 0, 0);
    EXPECT_NE(once.gptr, nullptr);
    EXPECT_FLOAT_EQ(once.m_pBones[0].position.x, 5);
    Frame(once, 16, 16);
    for (int i = 1; i < 100; ++i)
        Frame(ever, 16 * i, 16);
    EXPECT_EQ(once.gptr, nullptr);
    ASSERT_NE(ever.gptr, nullptr);
    EXPECT_FLOAT_EQ(ever.m_pBones[0].position.x, 5);
    EXPECT_EQ(TakeMessages().size(), 1u);
}

// 100 s over a length of 1e-30 s is about 1e32 passes, more than an int can count. Subtracting one
// length at a time would not change the float 100 at all, so such a loop would not finish.
TEST_F(SkeletonAnimationTest, AHugeStepOnATinyFrameTimeEndsAtOnce) {
    dir->Write("fast.jxa", MakeJxaFile(SixChannels(1e-30f, {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}})));
    BonyObject a, b;
    ASSERT_NE(CWSkeletonAnimation::Create(&a, "fast.jxa", 1000), nullptr);
    ASSERT_NE(CWSkeletonAnimation::Create(&b, "fast.jxa", -1), nullptr);
    Frame(a, 100000, 100000);
    Frame(b, 100000, 100000);
    EXPECT_EQ(a.gptr, nullptr);
    ASSERT_NE(b.gptr, nullptr);
    EXPECT_LT(static_cast<CWSkeletonAnimation*>(b.gptr)->GetLastTime(), 1e-29f);
}

TEST_F(SkeletonAnimationTest, MethodsReadAndChangeThePlayState) {
    dir->Write("five.jxa", MakeJxaFile(SixChannels(0.04f, {{0}, {1}, {2}, {3}, {4}})));
    BonyObject obj;
    CWSkeletonAnimation* p = CWSkeletonAnimation::Create(&obj, "five.jxa", -1);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetFrames(), 5);
    EXPECT_FLOAT_EQ(p->GetFrameRate(), 25);
    EXPECT_FLOAT_EQ(p->GetFrameTime(), 0.04f);
    p->m_fTime = 0.079f; // frame 1.975
    EXPECT_TRUE(p->GetHalf());
    p->m_fTime = 0.1f; // frame 2.5
    EXPECT_FALSE(p->GetHalf());
    // Changing the rate keeps the frame and not the time: 0.1 s at 0.04 s a frame is frame 2.5,
    // which at 0.1 s a frame lies at 0.25 s.
    p->SetFrameRate(10);
    EXPECT_FLOAT_EQ(p->GetFrameTime(), 0.1f);
    EXPECT_FLOAT_EQ(p->GetLastTime(), 0.25f);
    EXPECT_FLOAT_EQ(p->GetCurFrame(), 2.5f);
    EXPECT_FLOAT_EQ(p->GetDuration(), 0.4f);

    LogCapture log;
    // Each rejected rate logs one line and leaves the frame time as it was. NaN needs its own case
    // because it fails every ordered comparison.
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        p->SetFrameRate(bad);
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_FLOAT_EQ(p->GetFrameTime(), 0.1f);

    // Nothing has been loaded here, so the getters have to answer without any key data.
    CWSkeletonAnimation empty(&obj);
    EXPECT_EQ(empty.GetFrameRate(), 0);
    EXPECT_EQ(empty.GetCurFrame(), 0);
    EXPECT_FALSE(empty.GetHalf());
}

TEST_F(SkeletonAnimationTest, LoadFailuresKeepTheEarlierAnimation) {
    ToolBytes bad = MakeJxaFile(ThreeFrames());
    bad[5] = '2';
    dir->Write("other.jxa", bad);
    ToolBytes cut = MakeJxaFile(ThreeFrames());
    cut.resize(cut.size() - 1);
    dir->Write("cut.jxa", cut);
    BonyObject obj;
    // Constructing a player does not put it on the owner's chain, which is why it can live on the
    // stack and why gptr is still null at the end.
    CWSkeletonAnimation p(&obj);
    ASSERT_TRUE(p.Load("walk.jxa"));
    LogCapture log;
    EXPECT_FALSE(p.Load("missing.jxa"));
    EXPECT_TRUE(log.Has("failed to open animation"));
    log.Clear();
    // A changed header byte is refused silently, while the file that is one byte short logs a
    // line. Neither replaces the three frames already loaded.
    EXPECT_FALSE(p.Load("other.jxa"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(p.Load("cut.jxa"));
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(p.GetFrames(), 3);
    EXPECT_EQ(CWSkeletonAnimation::Create(&obj, "missing.jxa", 1), nullptr);
    EXPECT_EQ(CWSkeletonAnimation::Create(nullptr, "walk.jxa", 1), nullptr);
    EXPECT_EQ(obj.gptr, nullptr);
}

TEST_F(SkeletonAnimationTest, TheSceneReaderPlaysForEverAndAFailedPlayerHoldsTheChainBack) {
    CWXmlDocument doc;
    ASSERT_TRUE(doc.Parse("<a><skeleton_animation animation_name=\"walk.jxa\"/><skeleton_animation/></a>"));
    const CWXmlNode* first = doc.GetDocumentElement()->GetFirstChild();
    BonyObject obj;
    auto* good = new CWSkeletonAnimation(&obj);
    good->ReadXML(first);
    EXPECT_EQ(good->m_nRepeat, -1);
    EXPECT_STREQ(good->m_strName.c_str(), "walk.jxa");
    auto* failed = new CWSkeletonAnimation(&obj);
    failed->ReadXML(first->GetNextSibling());
    EXPECT_EQ(failed->m_nRepeat, -1);
    // Only the failed player joins the chain, with a timer behind it. The missing EM_TIME messages
    // show that it does not pass the frame call on.
    obj.AddController(failed);
    CWTimer::Create(&obj, 0, -1);
    for (int i = 1; i <= 3; ++i)
        Frame(obj, 100 * i, 100);
    EXPECT_TRUE(TakeMessages().empty());
    // It was never added to the chain, so the test has to free it.
    delete good;
}

} // namespace
