/*
 * Plays small generated clips through a blend animation attached to an object and compares the
 * resulting bones with values worked out by hand. SetUp writes the clips, AddState loads one with
 * a weight and a phase, and Animate or AnimateRoot then moves the bones. Between calls the tests
 * set state fields directly to reach a given phase or weight. The rest covers weight scaling,
 * reference counts in the clip host and reports of weights out of range.
 */
#include "AnimMath.h"
#include "AnimationFixtures.h"
#include "AnimationHost.h"
#include "LogCapture.h"
#include "Message.h"
#include "MessageBox.h"
#include "SkeletonBlendAnimation.h"
#include "Timer.h"

#include <string>
#include <vector>

using namespace animtest;

namespace {

// Global because the message box handler is a lambda without captures, so it can reach nothing
// local to the test.
std::vector<std::string> g_boxes;

class BlendTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        // Root moving +x by 10 per frame with no turn; a second track on bone 1.
        CWJxaDesc walk = SixChannels(1, {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}});
        dir.Write("walk.jxa", MakeJxaFile(walk));
        dir.Write("z90.jxa", MakeJxaFile(SixChannels(1, {{0, 0, 0, 0, 0, 90}, {0, 0, 0, 0, 0, 90}})));
        dir.Write("x90.jxa", MakeJxaFile(SixChannels(1, {{0, 0, 0, 90, 0, 0}, {0, 0, 0, 90, 0, 0}})));
        dir.Write("y60.jxa", MakeJxaFile(SixChannels(1, {{0, 0, 0, 0, 60, 0}, {0, 0, 0, 0, 60, 0}})));
        // Both clips keep the root still and add a track for bone 1, fed by channels 6 to 8. Clip
        // a holds 1, 2, 3 there and clip b holds 4, 5, 6, so the position of bone 1 tells which
        // clip it came from.
        for (const char* name : {"a", "b"}) {
            const float v = name[0] == 'a' ? 1 : 4;
            CWJxaDesc d = SixChannels(1, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
            CWJxaTrackDesc t = d.tracks[0];
            t.bone = 1;
            for (int i = 0; i < 3; ++i)
                t.channel[i] = 6 + i;
            d.tracks.push_back(t);
            d.channels = 9;
            for (auto& f : d.frames)
                f.insert(f.end(), {v, v + 1, v + 2});
            dir.Write(std::string(name) + ".jxa", MakeJxaFile(d));
        }
    }
    // The object takes over the animation and destroys it with itself, so tests use the returned
    // pointer but do not delete it.
    CWSkeletonBlendAnimation* Blend(BonyObject& obj) {
        auto* b = new CWSkeletonBlendAnimation(&obj, host, diagnostics);
        obj.AttachAnimation(b);
        return b;
    }

    DataDir dir;
    CWAnimationHost host;
    CWBlendDiagnostics diagnostics;
};

TEST_F(BlendTest, NormalizeWeights) {
    // Negative weights count as 0 before the sum is taken: -1, 2, 2 sums to 4 and gives 0, 0.5,
    // 0.5. A sum of 0 leaves zeros instead of dividing by it.
    struct {
        std::vector<float> in, out;
    } cases[] = {{{3, 1}, {0.75f, 0.25f}},
                 {{-2, 0}, {0, 0}},
                 {{0, 0}, {0, 0}},
                 {{0.3f}, {1}},
                 {{-1, 2, 2}, {0, 0.5f, 0.5f}}};
    BonyObject obj;
    CWSkeletonBlendAnimation b(&obj, host, diagnostics);
    for (const auto& c : cases) {
        b.m_States.assign(c.in.size(), CWAnimState());
        for (size_t i = 0; i < c.in.size(); ++i)
            b.m_States[i].m_fAnimWeight = c.in[i];
        b.NormalizeWeights();
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_NEAR(b.m_States[i].m_fAnimWeight, c.out[i], 1e-6);
    }
    // Only the first count take part.
    b.m_States.assign(2, CWAnimState());
    b.m_States[0].m_fAnimWeight = 2;
    b.m_States[1].m_fAnimWeight = 5;
    b.NormalizeWeights(1);
    EXPECT_FLOAT_EQ(b.m_States[0].m_fAnimWeight, 1);
    EXPECT_FLOAT_EQ(b.m_States[1].m_fAnimWeight, 5);
}

TEST_F(BlendTest, RootMotionIsTurnedByTheHeadingAndSkippedAtPhaseZero) {
    BonyObject obj("walker", 2);
    CWSkeletonBlendAnimation* b = Blend(obj);
    ASSERT_EQ(b->AddState("walk.jxa", 1, 0.25f), 0);
    b->m_States[0].m_vHeading = vec3_t(0, 0, 90);
    b->Animate(0); // root at 5: recorded, moved by 5 turned
    const vec3_t start = obj.m_pBones[0].position;
    b->m_States[0].m_fPhase = 0.75f; // root at 15
    b->Animate(0);
    // The root went from 5 to 15, a step of +10 in x, which a heading of 90 turns into -10 in y.
    EXPECT_NEAR(obj.m_pBones[0].position.x - start.x, 0, 1e-4);
    EXPECT_NEAR(obj.m_pBones[0].position.y - start.y, -10, 1e-4);

    const vec3_t before = obj.m_pBones[0].position;
    b->m_States[0].m_fPhase = 0; // a new cycle: no motion, the root is recorded
    b->Animate(0);
    // Taking the difference here would give 0 - 15 = -15 and throw the object back.
    EXPECT_NEAR(obj.m_pBones[0].position.y, before.y, 1e-6);
    EXPECT_NEAR(b->m_States[0].m_vRootPrev.x, 0, 1e-6);
}

TEST_F(BlendTest, TheSecondTrackComesUnweightedFromTheLastState) {
    BonyObject obj("walker", 2);
    CWSkeletonBlendAnimation* b = Blend(obj);
    b->AddState("a.jxa", 0.9f, 0.5f);
    b->AddState("b.jxa", 0.1f, 0.5f);
    b->Animate(0);
    // A weighted mean would give 0.9 * 1 + 0.1 * 4 = 1.3; the 4 is the plain value of the later
    // state.
    EXPECT_FLOAT_EQ(obj.m_pBones[1].position.x, 4);
    EXPECT_FLOAT_EQ(obj.m_pBones[1].position.z, 6);
}

TEST_F(BlendTest, RotationsBlendInListOrder) {
    BonyObject obj;
    CWSkeletonBlendAnimation* b = Blend(obj);
    const char* files[] = {"z90.jxa", "x90.jxa", "y60.jxa"};
    for (const char* f : files)
        b->AddState(f, 1.0f / 3, 0.5f);
    b->Animate(0);
    // The first rotation is taken whole, without its weight. Each later one is blended into the
    // result so far with its own weight and then normalized, so the expected value repeats these
    // steps in the same order.
    quat_t e = QuatFromEulerDeg(0, 0, 90);
    QuatBlend(e, 1.0f / 3, QuatFromEulerDeg(90, 0, 0));
    QuatNormalize(e);
    QuatBlend(e, 1.0f / 3, QuatFromEulerDeg(0, 60, 0));
    QuatNormalize(e);
    ExpectSameRotation(obj.m_pBones[0].rotation, e);

    // Another order gives another pose: the blend is not a symmetric mean.
    std::swap(b->m_States[1], b->m_States[2]);
    b->Animate(0);
    // q and -q are the same rotation, so equal poses have an absolute dot product of 1.
    EXPECT_GT(std::fabs(std::fabs(QuatDot(obj.m_pBones[0].rotation, e)) - 1), 1e-4);
}

TEST_F(BlendTest, AnInactiveFirstStateBlendsFromThePreviousRotation) {
    BonyObject obj;
    CWSkeletonBlendAnimation* b = Blend(obj);
    b->AddState("z90.jxa", 0.5f, 0.5f);
    b->AddState("x90.jxa", 0.5f, 0.5f);
    b->m_States[0].m_bActive = false;
    // With the first state off, the bone's present rotation takes the place of the first clip. The
    // second state keeps its weight of 0.5, although it is the one left active.
    const quat_t prev = QuatFromEulerDeg(0, 30, 0);
    obj.m_pBones[0].rotation = prev;
    b->Animate(0);
    quat_t e = prev;
    QuatBlend(e, 0.5f, QuatFromEulerDeg(90, 0, 0));
    QuatNormalize(e);
    ExpectSameRotation(obj.m_pBones[0].rotation, e);
}

TEST_F(BlendTest, HeightMovesBoneZeroEvenWithoutStates) {
    BonyObject obj;
    CWSkeletonBlendAnimation* b = Blend(obj);
    b->m_fHeightTarget = 12;
    b->m_fHeightBase = 2;
    b->Animate(0);
    b->AnimateRoot(0);
    EXPECT_FLOAT_EQ(obj.m_pBones[0].position.z, 20);
}

TEST_F(BlendTest, TheRootOnlyBlendSkipsTinyWeightsAndOtherTracks) {
    BonyObject obj("walker", 2);
    CWSkeletonBlendAnimation* b = Blend(obj);
    b->AddState("a.jxa", 0.9995f, 0.5f);
    b->AddState("walk.jxa", 0.0005f, 0.5f);
    // At phase 0.5 the root of walk.jxa is at 10, but the root blend passes over a weight of
    // 0.0005, so the recorded root stays 0 until Animate runs.
    b->AnimateRoot(0);
    EXPECT_FLOAT_EQ(b->m_States[1].m_vRootPrev.x, 0);
    EXPECT_FLOAT_EQ(obj.m_pBones[1].position.x, 0);
    b->Animate(0);
    EXPECT_FLOAT_EQ(b->m_States[1].m_vRootPrev.x, 10);
    EXPECT_FLOAT_EQ(obj.m_pBones[1].position.x, 1);
}

TEST_F(BlendTest, PhasesAdvanceOnlyWhenNotDriven) {
    BonyObject obj;
    CWSkeletonBlendAnimation* b = Blend(obj);
    b->AddState("walk.jxa", 1, 0.5f);
    b->SetEnabled(true);
    g_nFrameStep = 500; // a quarter of the 2 s animation
    b->Animate(0);
    EXPECT_FLOAT_EQ(b->m_States[0].m_fPhase, 0.5f);
    b->m_bDriven = 0;
    b->Animate(0);
    EXPECT_FLOAT_EQ(b->m_States[0].m_fPhase, 0.75f);
    // 0.75 + 0.25 = 1 is still kept; the step after it goes past 1 and restarts at 0, dropping the
    // remainder of 0.25.
    b->Animate(0);
    b->Animate(0); // past 1: back to 0
    EXPECT_FLOAT_EQ(b->m_States[0].m_fPhase, 0);
}

TEST_F(BlendTest, StatesOfAnEmptiedCacheAreSkippedAndNotReleased) {
    LogCapture log;
    {
        BonyObject obj;
        CWSkeletonBlendAnimation* b = Blend(obj);
        ASSERT_EQ(b->AddState("walk.jxa", 1, 0.5f), 0);
        // The reload gets the same index, so the index alone cannot show that the state's clip was
        // dropped. The state has to leave the bone at 0 rather than 10, and must not give back a
        // reference that belongs to the new record.
        host.RemoveAll();
        const int again = host.LoadElement("walk.jxa", 0);
        ASSERT_EQ(again, b->m_States[0].m_nAnim);
        b->Animate(0);
        EXPECT_FLOAT_EQ(obj.m_pBones[0].position.x, 0);
    }
    EXPECT_EQ(host.GetAt(0)->m_nRefCount, 1);
    {
        BonyObject obj;
        Blend(obj)->AddState("walk.jxa", 1, 0.5f);
        EXPECT_EQ(host.GetAt(0)->m_nRefCount, 2);
    }
    EXPECT_EQ(host.GetAt(0)->m_nRefCount, 1);
    BonyObject obj;
    CWSkeletonBlendAnimation* b = Blend(obj);
    EXPECT_EQ(b->AddState("missing.jxa"), -1);
    EXPECT_TRUE(log.Has("ERROR: CWSkeletonBlendAnimation::anim_host.LoadElement(file) failed!"));
    EXPECT_TRUE(b->m_States.empty());
}

TEST_F(BlendTest, WithoutAnOwnerItOnlyPassesTheCallOn) {
    BonyObject other;
    CWSkeletonBlendAnimation b(nullptr, host, diagnostics);
    // An endless timer next in the chain acts as a witness: the two calls below leave one message,
    // so one of them does not reach it as a tick.
    auto* t = new CWTimer(&other, 0, 0, -1);
    b.Attach(t);
    b.Animate(5);
    b.AnimateRoot(5);
    const std::vector<message> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message_id, EM_TIME);
    t->Detach();
    delete t;
}

TEST_F(BlendTest, WeightTextsShowABoxOnceThenGoToTheLog) {
    SetMessageBoxHandler(
        [](const char* caption, const char* text) { g_boxes.push_back(std::string(caption) + ": " + text); });
    LogCapture log;
    CWBlendDiagnostics d;
    // The first 1.5 and the -0.5 each open a box, and the second 1.5 goes to the log. Values off
    // by 0.000001 are tolerated and report nothing, so the log has no text for weights below 0.
    for (float w : {1.5f, 1.5f, -0.5f, 1.000001f, -0.000001f, 0.5f})
        d.Report(w);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(g_boxes,
              (std::vector<std::string>{"ERROR: ani.m_fAnimWeight > 1", "ERROR: ani.m_fAnimWeight < 0"}));
    EXPECT_EQ(log.Count("ani.m_fAnimWeight > 1"), 1u);
    EXPECT_EQ(log.Count("ani.m_fAnimWeight < 0"), 0u);
}

} // namespace
