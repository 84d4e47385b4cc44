/*
 * Drives the scene through the fixture and checks what a frame leaves behind. A test puts objects
 * into the static, dynamic or interface list, runs a frame or an interface pass, and reads the
 * result from per-object counters and from g_events, the shared list that keeps the order of
 * calls. Time is simulated: a test moves g_now itself. Static objects need a BuildOctree(true)
 * after they are added and before the frame that should draw them. The last two tests call the
 * camera functions directly and run no frame.
 */
#include "CameraObjects.h"
#include "LogCapture.h"
#include "SceneFixture.h"

using namespace scenetest;

namespace {

class SceneTest : public SceneFixture {
  protected:
    void Record(std::initializer_list<TestObject*> objects) {
        for (TestObject* o : objects)
            o->bRecord = true;
    }
};

TEST_F(SceneTest, TheScenePassRunsItsStepsInOrder) {
    TestObject* s = AddStatic("s", vec3_t(0, 0, -50));
    AddStatic("hidden", vec3_t(0, 0, 50));
    TestObject* d1 = AddDynamic("d1", vec3_t(0, 0, -40));
    TestObject* d2 = AddDynamic("d2", vec3_t(0, 0, -30));
    AddDynamic("behind", vec3_t(0, 0, 30));
    TestObject* i = AddInterface("i", vec3_t(100, 100, 0), vec3_t(10, 10, 0));
    Record({s, d1, d2, i});
    Scene().BuildOctree(true);
    camera().m_bFogEnabled = true;
    m_Pass.pollInput = [] { g_events.push_back("poll"); };
    // Writes down the step as it stands at the call. In the second pass that is still 0, left from
    // the first, which shows that the streams are updated before the clock moves on.
    m_Pass.updateStreams = [] { g_events.push_back("streams " + std::to_string(g_nFrameStep)); };
    m_Pass.enableShadows = [] {
        g_events.push_back("shadows");
        return true;
    };
    g_onMessage = [](GAME_OBJECT*, const message&) {
        g_events.push_back("step " + std::to_string(g_nFrameStep));
    };
    Scene().RunFrame();
    // The first frame gave the clock its starting point, so 25 more makes the second frame's step
    // exactly 25. Clearing the events last leaves only the second pass to compare.
    g_now += 25;
    message m = Msg(EM_NOTIFY, d1);
    Scene().PostMessage(m);
    g_events.clear();
    Scene().RunFrame();
    // Both dynamic objects are updated before the first of them is rendered, and the shadow hook
    // runs between the dynamic and the interface objects. Only the dynamic renders carry the lit
    // and fog marks.
    const std::vector<std::string> expected = {
        "poll",      "streams 0", // before the clock of this pass
        "d1:12",     "step 25",   // delivery after it
        "update s",  "render s",  // static objects unlit
        "update d1", "update d2", "render d1 lit fog", "render d2 lit fog", "shadows", "update i", "render i",
    };
    EXPECT_EQ(g_events, expected);
    EXPECT_FALSE(camera().m_bFogOn);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    camera().m_bFogEnabled = false;
}

TEST_F(SceneTest, SkippedFramesUpdateButDrawNothing) {
    TestObject* s = AddStatic("s", vec3_t(0, 0, -50));
    TestObject* d = AddDynamic("d", vec3_t(0, 0, -40));
    TestObject* i = AddInterface("i", vec3_t(100, 100, 0));
    Scene().BuildOctree(true);
    // Starts the count afresh after the rebuild, so the 2 expected below can only come from the
    // two skipped frames.
    s->nUpdates = 0;
    Scene().m_nSkipFrames = 2;
    Scene().RunFrame();
    EXPECT_EQ(Scene().m_nSkipFrames, 1);
    Scene().RunFrame();
    EXPECT_EQ(Scene().m_nSkipFrames, 0);
    EXPECT_EQ(s->nRenders + d->nRenders + i->nRenders, 0);
    EXPECT_EQ(s->nUpdates, 2);
    EXPECT_EQ(d->nUpdates, 2);
    EXPECT_EQ(i->nUpdates, 0); // interface objects are updated in the interface pass only
    Scene().RunFrame();
    EXPECT_EQ(s->nRenders, 1);
    EXPECT_EQ(d->nRenders, 1);
    EXPECT_EQ(i->nRenders, 1);
}

TEST_F(SceneTest, InterfaceObjectsKeepDepthOrderAndOnlyThoseOnScreenRun) {
    TestObject* a = AddInterface("a", vec3_t(10, 10, 5));
    TestObject* b = AddInterface("b", vec3_t(10, 10, -5));
    TestObject* c = AddInterface("c", vec3_t(10, 10, 5));
    auto* flat = new TestObject("flat", vec3_t(), vec3_t(), false);
    Scene().Add(flat, 2);
    // Sorted by rising z: b at -5, flat at 0, then a and c at 5. Objects of equal depth stay in
    // the order in which they were added.
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "b flat a c");
    // Drawn from the last entry to the first: of equal depth the earlier one ends on top.
    Record({a, b, c});
    Scene().RenderInterface();
    EXPECT_EQ(g_events, (std::vector<std::string>{"update c", "render c", "update a", "render a", "update b",
                                                  "render b"}));
    EXPECT_EQ(flat->nUpdates, 0);

    // An edge exactly on the screen's border is on the screen; half a unit beyond it is not.
    struct Case {
        vec3_t p;
        bool bRuns;
    };
    // With its centre moved by 1 and a half size of 1, an object covers p to p + 2 on the tested
    // axis. At -2 it ends at 0, on the border, and runs; at -2.5 it ends at -0.5 and does not. On
    // the far side its start counts: 1024 runs, 1024.5 does not.
    const Case cases[] = {{vec3_t(-2, 100, 0), true},   {vec3_t(-2.5f, 100, 0), false},
                          {vec3_t(1024, 100, 0), true}, {vec3_t(1024.5f, 100, 0), false},
                          {vec3_t(100, -2, 0), true},   {vec3_t(100, 768.5f, 0), false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.p.x + k.p.y);
        TestObject* o = AddInterface("edge", k.p, vec3_t(1, 1, 0));
        o->GetBone(0)->center = vec3_t(1, 0, 0);
        if (k.p.y != 100) o->GetBone(0)->center = vec3_t(0, 1, 0);
        Scene().RenderInterface();
        EXPECT_EQ(o->nUpdates, k.bRuns ? 1 : 0);
        EXPECT_EQ(o->nRenders, k.bRuns ? 1 : 0);
        Scene().RemoveObject(o);
    }
}

TEST_F(SceneTest, NamesAreFoundStaticFirstAndInTopLevelChains) {
    TestObject* i = AddInterface("x");
    TestObject* d = AddDynamic("x");
    TestObject* s = AddStatic("y");
    auto* attached = new TestObject("z");
    s->Attach(attached);
    // The interface object x was added first, yet the dynamic one is returned: the list decides,
    // not the order of adding. z is found through s, to which it is attached.
    EXPECT_EQ(Scene().FindObjectByName("x"), d);
    EXPECT_EQ(Scene().FindObjectByName("y"), s);
    EXPECT_EQ(Scene().FindObjectByName("z"), attached);
    EXPECT_EQ(Scene().FindObjectByName("X"), nullptr);
    EXPECT_EQ(Scene().FindObjectByName(nullptr), nullptr);
    Scene().RemoveObject(d);
    EXPECT_EQ(Scene().FindObjectByName("x"), i);
}

TEST_F(SceneTest, AddRefusesObjectsAlreadyInTheSceneOrAttached) {
    LogCapture log;
    TestObject* s = AddStatic("s");
    Scene().Add(s, 1);
    auto* child = new TestObject("child");
    s->Attach(child);
    Scene().Add(child, 2);
    Scene().Add(nullptr, 0);
    EXPECT_EQ(Names(Scene().m_StaticObjects), "s");
    EXPECT_EQ(Scene().m_DynamicObjects.GetCount() + Scene().m_InterfaceObjects.GetCount(), 0);
    // The two refusals are s, added a second time, and child, which hangs on s. The null object
    // adds nothing to this count.
    EXPECT_EQ(log.Count("SCENE.Add: refused an object that is already in the scene or attached"), 2u);
    // Any class but 1 and 2 is static; the octree learns of it at the next rebuild.
    Scene().BuildOctree(false);
    TestObject* late = new TestObject("late", vec3_t(0, 0, -20));
    Scene().Add(late, 7);
    EXPECT_EQ(Scene().FindObjectByName("late"), late);
    Scene().RunFrame();
    EXPECT_EQ(late->nRenders, 0);
    Scene().BuildOctree(true);
    Scene().RunFrame();
    EXPECT_EQ(late->nRenders, 1);
}

TEST_F(SceneTest, TheCursorTypeReachesTheCursorObject) {
    LogCapture log;
    Scene().SetCursorType(CUR_LOOK);
    EXPECT_EQ(Scene().GetCursorType(), CUR_LOOK);
    EXPECT_EQ(Scene().GetQueuedCount(), 0); // no cursor object: nothing posted
    EXPECT_FALSE(log.Has("Cursor"));

    TestObject* cursor = AddInterface("cursor", vec3_t(5, 6, -1));
    Scene().m_pCursor = cursor;
    // Only x and y are taken over. The z of 9 is dropped and the cursor keeps its own -1, the
    // value interface objects are sorted by.
    Scene().SetCursorPosition(vec3_t(30, 40, 9));
    EXPECT_EQ(cursor->GetBone(0)->position.x, 30);
    EXPECT_EQ(cursor->GetBone(0)->position.z, -1);
    Scene().SetCursorType(CUR_DISABLE);
    EXPECT_EQ(cursor->GetBone(0)->position.x, -1000000);
    EXPECT_EQ(cursor->GetBone(0)->position.y, -1000000);
    // Once disabled, the cursor ignores new positions: the call that moved it to 30 before now
    // leaves it far off the screen.
    Scene().SetCursorPosition(vec3_t(30, 40, 9));
    EXPECT_EQ(cursor->GetBone(0)->position.x, -1000000);
    EXPECT_TRUE(log.Has("Cursor"));
    ASSERT_EQ(Scene().GetQueuedCount(), 1);
    EXPECT_EQ(Scene().GetQueued(0).msg.message_id, EM_NOTIFY);
    EXPECT_EQ(Scene().GetQueued(0).msg.lparam, CUR_DISABLE);
    EXPECT_EQ(Scene().GetQueued(0).msg.p_target, cursor->GetProxy());
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"cursor:12"}));
    // The scene forgets a cursor object that goes away.
    Scene().RemoveObject(cursor);
    EXPECT_EQ(Scene().m_pCursor, nullptr);
}

TEST_F(SceneTest, MoreVisibleDynamicObjectsThanTheArrayHoldsDrawTheFirstThousand) {
    std::vector<TestObject*> objects;
    for (int i = 0; i < SCENE::kMaxVisible + 5; ++i)
        objects.push_back(AddDynamic("d", vec3_t(0, 0, -50)));
    Scene().RunFrame();
    int drawn = 0;
    for (TestObject* o : objects)
        drawn += o->nRenders;
    EXPECT_EQ(drawn, SCENE::kMaxVisible);
    EXPECT_EQ(objects.back()->nUpdates, 1);
}

// Makes an address that stands for light i with no object behind it, so it must not be
// dereferenced. The callbacks below turn it back into the number: light 2 is 0x1020, and (0x1020 -
// 0x1000) / 16 is 2.
const CWLightSource* FakeLight(int i) {
    return reinterpret_cast<const CWLightSource*>(uintptr_t(0x1000 + 16 * i));
}

TEST_F(SceneTest, LightsReachAnObjectWithinTheirRangePlusItsRadius) {
    static std::vector<std::pair<int, int32_t>> s_setups;
    CWLightAccess access;
    access.worldPosition = [](const CWLightSource* l) {
        return vec3_t(float((uintptr_t(l) - 0x1000) / 16 * 10), 0, 0);
    };
    access.range = [](const CWLightSource*) { return 8.0f; };
    access.setup = [](const CWLightSource* l, int32_t glLight) {
        s_setups.emplace_back(int((uintptr_t(l) - 0x1000) / 16), glLight);
        // Really switches the light on, so that the checks after far can tell a light turned off
        // from one never lit.
        glEnable(static_cast<GLenum>(glLight));
    };
    m_Factories.SetLightAccess(access);
    CAMERA& cam = camera();
    cam.ClearLights();
    for (int i = 0; i < 4; ++i)
        cam.AddLight(const_cast<CWLightSource*>(FakeLight(i)));
    // Radius 2 at x = 0: light 0 (distance 0) and light 1 (distance 10 = 8 + 2: not reached).
    TestObject near("near", vec3_t(0, 0, 0), vec3_t(2, 0, 0));
    near.Update(0);
    CameraEnableLights(cam, &near);
    EXPECT_EQ(s_setups, (std::vector<std::pair<int, int32_t>>{{0, GL_LIGHT0}}));
    TestObject between("between", vec3_t(15, 0, 0), vec3_t(2, 0, 0));
    // Lights 1 and 2 are both 5 away, within 8 + 2.5; lights 0 and 3 are 15 away and stay out. The
    // lights that reach the object are numbered without gaps from GL_LIGHT0.
    between.GetBone(0)->radius = 2.5f;
    between.Update(0);
    s_setups.clear();
    CameraEnableLights(cam, &between);
    EXPECT_EQ(s_setups, (std::vector<std::pair<int, int32_t>>{{1, GL_LIGHT0}, {2, GL_LIGHT0 + 1}}));
    EXPECT_EQ(cam.m_vLastLightPos.x, 20);
    // The next object turns the earlier lights off and numbers from GL_LIGHT0 again.
    TestObject far("far", vec3_t(1000, 0, 0));
    far.Update(0);
    CameraEnableLights(cam, &far);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(cam.m_nNextLight, GL_LIGHT0);
    EXPECT_EQ(cam.m_vLastLightPos.z, CAMERA::kNoLightZ);
    cam.ClearLights();
}

TEST_F(SceneTest, TheCameraLooksAlongAnObjectsNegativeXFromAboveIt) {
    CAMERA& cam = camera();
    const CWSceneCamera saved = cam.m_DrawCamera;
    TestObject o("o", vec3_t(1, 2, 3));
    o.GetBone(0)->SetRotationEuler(0, 0, 90); // local -X is world -Y
    CameraSetCamera(cam, &o);
    const CWMatrix& v = cam.m_DrawCamera.m_Matrix;
    // The eye sits 10 above the object's z of 3, so this point lands on the origin of view space.
    // One unit further along world -Y gives z = -1, as the view looks down its negative z.
    const vec3_t eye = TransformPoint(vec3_t(1, 2, 13), v);
    const vec3_t ahead = TransformPoint(vec3_t(1, 1, 13), v);
    const vec3_t above = TransformPoint(vec3_t(1, 2, 14), v);
    EXPECT_NEAR(eye.Len(), 0, 1e-5);
    EXPECT_NEAR(ahead.z, -1, 1e-5); // straight ahead
    EXPECT_NEAR(above.y, 1, 1e-5);  // local Z is up
    vec3_t pos, rot;
    cam.m_DrawCamera.Place(1, 2, 3, 0, 0, 90, 40);
    EXPECT_EQ(CameraGetCamera(cam, pos, rot), 40.0);
    EXPECT_EQ(pos.x, 1);
    EXPECT_EQ(pos.z, 3);
    EXPECT_NEAR(rot.z, 90, 1e-3);
    cam.m_DrawCamera = saved;
}

} // namespace
