/*
 * Feeds small XML fragments to an object and checks which animation controllers end up on it. The
 * text is parsed and handed to the object's ReadXML; the controller elements reach the system
 * through the callback installed in SetUp, and the results hang in a chain that starts at gptr.
 * The tests also cover handlers registered by name and the separate caches for animations and
 * splines.
 */
#include "AnimationFixtures.h"
#include "AnimationSystem.h"
#include "ElementFactories.h"
#include "ManualControl.h"
#include "SkeletonAnimation.h"
#include "SplineAnimation.h"
#include "XmlDocument.h"

#include <typeinfo>

using namespace animtest;

namespace {

class AnimationSystemTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        // The callback must be set before Read is called, since it is what leads the reader to
        // this test's system. Members are destroyed in reverse order, so factories goes before the
        // system that the callback uses.
        factories.SetControllers(
            [this](const CWXmlNode* e, CWBoneObject* o) { return system.MakeController(e, o); });
        dir.Write("walk.jxa", MakeJxaFile(ThreeFrames()));
    }
    void TearDown() override { AnimationTest::TearDown(); }
    // A failed parse ends only this helper, not the test: the object then keeps an empty chain.
    void Read(BonyObject& obj, const std::string& animations) {
        const std::string xml =
            "<position bonecount=\"1\"><animations>" + animations + "</animations></position>";
        CWXmlDocument doc;
        ASSERT_TRUE(doc.Parse(xml.c_str()));
        obj.ReadXML(doc.GetDocumentElement());
    }
    // Lists the class names along the chain, parted by spaces, as their proxy records give them; a
    // controller without a record shows as "?". One string thus checks kind, number and order.
    static std::string Kinds(const BonyObject& obj) {
        std::string s;
        for (const ANILINK* a = obj.gptr; a; a = a->m_pNext) {
            const scProxyRecord* r = scproxyRecord(a->GetProxy());
            s += std::string(s.empty() ? "" : " ") + (r ? r->cls->name : "?");
        }
        return s;
    }

    DataDir dir;
    CWInputCells input;
    CWAnimationSystem system{input};
    // The scene reader's table, with the system's controllers, for each test.
    CWElementFactories factories;
};

TEST_F(AnimationSystemTest, TheSceneReaderMakesEachControllerInOrderAndSkipsOthers) {
    BonyObject obj;
    // Five elements make four controllers: the unknown one is passed over, while the player whose
    // file is missing is still made and has 0 frames.
    Read(obj,
         "<splineanimation speedfactor=\"0.5\"/><unknown/><manual_control/>"
         "<skeleton_animation animation_name=\"walk.jxa\"/><skeleton_animation animation_name=\"gone\"/>");
    EXPECT_EQ(Kinds(obj), "CWSplineAnimation CWManualControl SKEL_ANI SKEL_ANI");
    auto* spline = static_cast<CWSplineAnimation*>(obj.gptr);
    EXPECT_FLOAT_EQ(spline->m_fSpeedFactor, 0.5f);
    // The cast is unchecked and relies on the order compared above: spline, manual control, then
    // the first player.
    auto* player = static_cast<CWSkeletonAnimation*>(obj.gptr->m_pNext->m_pNext);
    EXPECT_EQ(player->GetFrames(), 3);
    EXPECT_EQ(player->m_nRepeat, -1);
    EXPECT_EQ(static_cast<CWSkeletonAnimation*>(player->m_pNext)->GetFrames(), 0);
}

TEST_F(AnimationSystemTest, FurtherControllersRegisterByName) {
    int made = 0;
    // The handler counts its calls and returns an ordinary controller, so both the count and the
    // chain show that it ran.
    system.m_Factory.Register("anim_blender", [&](const CWXmlNode*, CWBoneObject* owner) -> ANILINK* {
        ++made;
        return new CWManualControl(owner, input);
    });
    EXPECT_TRUE(system.m_Factory.Has("anim_blender"));
    BonyObject obj;
    Read(obj, "<anim_blender/><anim_blender/>");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(Kinds(obj), "CWManualControl CWManualControl");
    // A second registration of a name replaces the first.
    system.m_Factory.Register("anim_blender",
                              [](const CWXmlNode*, CWBoneObject*) -> ANILINK* { return nullptr; });
    BonyObject other;
    Read(other, "<anim_blender/>");
    // A handler that returns null adds nothing to the chain, and the unchanged count shows that
    // the replaced handler was not called.
    EXPECT_EQ(other.gptr, nullptr);
    EXPECT_EQ(made, 2);
}

TEST_F(AnimationSystemTest, EmptyingTheAnimationCacheKeepsSplines) {
    dir.Write("curve.spl", MakeSplineFile([] {
                  CWSplineDesc d;
                  d.points = {{0, 0, 0}, {1, 0, 0}};
                  d.segments.resize(1);
                  d.segments[0].p1 = 1;
                  return d;
              }()));
    ASSERT_EQ(system.m_AnimHost.LoadElement("walk.jxa", 0), 0);
    // Both loads give index 0 because the two hosts number their records separately.
    ASSERT_EQ(system.m_SplineHost.LoadElement("curve.spl", 0), 0);
    system.EmptyAnimationCache();
    EXPECT_EQ(system.m_AnimHost.GetCount(), 0);
    EXPECT_NE(system.m_SplineHost.GetAt(0), nullptr);
}

} // namespace
