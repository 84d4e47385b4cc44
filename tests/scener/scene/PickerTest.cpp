#include "Camera.h"
#include "DirectInput.h"
#include "LogCapture.h"
#include "Occluder.h"
#include "Picker.h"
#include "SceneFixture.h"

#include <bit>
#include <cmath>
#include <optional>

using namespace scenetest;

namespace {

CWMatrix Translation(vec3_t p) {
    CWMatrix m;
    m.m[12] = p.x;
    m.m[13] = p.y;
    m.m[14] = p.z;
    return m;
}

// An occluder that answers with a set distance and remembers the ray it was asked about.
class FakeOccluder : public CWOccluder {
  public:
    FakeOccluder(bool bHit, float fDistance) : m_bHit(bHit), m_fDistance(fDistance) {}
    bool HitRay(const vec3_t& origin, const vec3_t& dir, float& distance) const override {
        seenOrigin = origin;
        seenDir = dir;
        if (m_bHit) distance = m_fDistance;
        return m_bHit;
    }
    mutable vec3_t seenOrigin, seenDir;

  private:
    bool m_bHit;
    float m_fDistance;
};

} // namespace

class PickerTest : public SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        m_nTypepr = 0;
        m_Picker.emplace(Scene(), &m_nTypepr);
        m_Picker->SetClientRect(CWClientRect{0, 0, 1024, 768});
        m_Picker->SetMouse(512, 384);
        camera().m_DrawCamera = CWSceneCamera{};
        SetButtons(0, 0);
        g_dwFrameWallTime = 100000;
    }
    void TearDown() override {
        m_Picker.reset();
        SetButtons(0, 0);
        camera().m_DrawCamera = CWSceneCamera{};
        SceneFixture::TearDown();
    }

    static void SetButtons(int32_t l, int32_t r) {
        *GetInputCells().pLButton = l;
        *GetInputCells().pRButton = r;
    }

    // A selectable 3D object whose bone-0 box (half sizes h) sits at p in world space.
    TestObject* Add3D(int list, const char* name, vec3_t p, vec3_t h = vec3_t(1, 1, 1)) {
        TestObject* o = list == 0 ? AddStatic(name, p, h) : AddDynamic(name, p, h);
        o->m_pBones[0].m_mWorld = Translation(p);
        o->m_bSelectable = true;
        return o;
    }
    // A selectable interface object covering x .. x + w, y .. y + h at the given depth, as the
    // window builders lay it out.
    TestObject* AddWindow(const char* name, float x, float y, float w, float h, float depth) {
        auto* o = new TestObject(name, vec3_t(x, y, depth), vec3_t(w / 2, h / 2, 0));
        o->m_pBones[0].center = vec3_t(w / 2, h / 2, 0);
        o->m_pBones[0].m_mWorld = Translation(vec3_t(x, y, depth));
        o->m_bSelectable = true;
        Scene().Add(o, 2);
        return o;
    }

    // The queued messages as "id>name" (the target found by its proxy), in order.
    std::string Queue() const {
        std::string s;
        SCENE& sc = const_cast<PickerTest*>(this)->Scene();
        for (int32_t i = 0; i < sc.GetQueuedCount(); ++i) {
            const message& m = sc.GetQueued(i).msg;
            std::string name = "?";
            for (auto* list : {&sc.m_StaticObjects, &sc.m_DynamicObjects, &sc.m_InterfaceObjects})
                for (int32_t k = 0; k < list->GetCount(); ++k)
                    if ((*list)[k]->GetProxy() == m.p_target) name = (*list)[k]->GetName();
            s += (s.empty() ? "" : " ") + std::to_string(m.message_id) + ">" + name;
        }
        return s;
    }
    void ClearQueue() { Scene().DispatchMessages(); }

    std::optional<CWPicker> m_Picker;
    int32_t m_nTypepr = 0;
};

TEST_F(PickerTest, TheBoxReportsTheFirstFaceCrossedInItsFixedOrder) {
    // Half sizes (1, 1, 1) around the origin unless the matrix says otherwise.
    const CWMatrix quarterTurnZ = [] {
        CWMatrix m; // local x -> world y, local y -> world -x
        m.m[0] = 0, m.m[1] = 1, m.m[4] = -1, m.m[5] = 0;
        return m;
    }();
    struct Case {
        const char* what;
        vec3_t origin, dir, half;
        CWMatrix m;
        bool hit;
        float distance;
    } cases[] = {
        {"from +z: the near +z face", {0, 0, 10}, {0, 0, -1}, {1, 1, 1}, {}, true, 9},
        {"from -z: +z comes first, the far side", {0, 0, -10}, {0, 0, 1}, {1, 1, 1}, {}, true, 11},
        {"from +x: -x comes first, the far side", {10, 0, 0}, {-1, 0, 0}, {1, 1, 1}, {}, true, 11},
        {"from -x: the near -x face", {-10, 0, 0}, {1, 0, 0}, {1, 1, 1}, {}, true, 9},
        {"from +y: the near +y face", {0, 10, 0}, {0, -1, 0}, {1, 1, 1}, {}, true, 9},
        {"from -y: +y comes first, the far side", {0, -10, 0}, {0, 1, 0}, {1, 1, 1}, {}, true, 11},
        {"inside: the one face ahead", {0, 0, 0}, {0, 0, -1}, {1, 1, 1}, {}, true, 1},
        {"box behind the origin", {0, 0, 10}, {0, 0, 1}, {1, 1, 1}, {}, false, 0},
        {"the sphere is missed", {0, 5, 10}, {0, 0, -1}, {1, 1, 1}, {}, false, 0},
        {"inside the sphere, beside the box", {1.2f, 1.2f, 10}, {0, 0, -1}, {1, 1, 1}, {}, false, 0},
        {"moved by its matrix", {0, 0, 10}, {0, 0, -1}, {1, 1, 2}, Translation({0, 0, -5}), true, 13},
        // Local +y is world -x: the far side at x = -1 is tested first.
        {"rotated: faces follow the bone's axes", {10, 0, 0}, {-1, 0, 0}, {2, 1, 1}, quarterTurnZ, true, 11},
    };
    for (const Case& c : cases) {
        m_Picker->m_vRayOrigin = c.origin;
        m_Picker->m_vRayPoint =
            vec3_t(c.origin.x + 2 * c.dir.x, c.origin.y + 2 * c.dir.y, c.origin.z + 2 * c.dir.z);
        float d = -5;
        EXPECT_EQ(m_Picker->RayHitsBoneBox(vec3_t(), c.half, c.m, d), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(d, c.distance) << c.what;
        }
    }
}

TEST_F(PickerTest, ThePickRayRunsFromTheCameraThroughTheCursor) {
    // The centre of the window looks straight down the view axis; the ray point lies at twice the
    // near distance.
    m_Picker->CalcPickRay(512, 384);
    EXPECT_FLOAT_EQ(m_Picker->m_vRayOrigin.z, 0);
    EXPECT_NEAR(m_Picker->m_vRayPoint.x, 0, 1e-6);
    EXPECT_NEAR(m_Picker->m_vRayPoint.y, 0, 1e-6);
    EXPECT_FLOAT_EQ(m_Picker->m_vRayPoint.z, -2);

    // The top-right corner runs along the frustum's edges: 20 degrees up, aspect 4/3 across.
    m_Picker->CalcPickRay(1024, 768);
    const double t = std::tan(20.0 * M_PI / 180.0);
    EXPECT_NEAR(m_Picker->m_vRayPoint.y / -m_Picker->m_vRayPoint.z, t, 1e-5);
    EXPECT_NEAR(m_Picker->m_vRayPoint.x / -m_Picker->m_vRayPoint.z, t * 4 / 3, 1e-5);

    // A camera at (0, 0, 10) (the view matrix moves the world by -10) with scale 2.
    camera().m_DrawCamera.m_Matrix.m[14] = -10;
    camera().m_DrawCamera.m_fScale = 2;
    m_Picker->CalcPickRay(512, 384);
    EXPECT_FLOAT_EQ(m_Picker->m_vRayOrigin.z, 10);
    EXPECT_FLOAT_EQ(m_Picker->m_vRayPoint.z, 9);
    EXPECT_FLOAT_EQ(m_Picker->RayDirection().z, -1);
}

TEST_F(PickerTest, PickingRules) {
    struct Obj {
        int list; // 0 static, 1 dynamic, 2 interface
        const char* name;
        float z;     // 3D: the box centre's z; interface: the depth
        float x = 0; // interface: the left edge (the box is 100 x 100 from y 334)
        bool selectable = true;
    };
    struct Case {
        const char* what;
        std::vector<Obj> objects;
        const char* picked;
    } cases[] = {
        {"nothing there", {}, ""},
        {"a tie keeps the static object", {{1, "dyn", -10}, {0, "stat", -10}}, "stat"},
        {"a tie in one list keeps the earlier", {{0, "a", -10}, {0, "b", -10}}, "a"},
        {"the nearer dynamic object beats a static one", {{0, "far", -20}, {1, "near", -10}}, "near"},
        {"an object that is not selectable is passed over",
         {{0, "near", -10, 0, false}, {0, "far", -20}},
         "far"},
        {"an interface object at depth 9999 beats any 3D hit", {{0, "s", -10}, {2, "i", 9999, 462}}, "i"},
        {"depth 10000 is never picked", {{0, "s", -10}, {2, "i", 10000, 462}}, "s"},
        {"the smallest depth wins", {{2, "deep", 50, 462}, {2, "top", 20, 462}}, "top"},
        {"equal depths keep the earlier", {{2, "first", 20, 462}, {2, "second", 20, 462}}, "first"},
        {"the right edge on the cursor counts", {{2, "edge", 5, 412}}, "edge"},
        {"so does the left edge", {{2, "edge", 5, 512}}, "edge"},
        {"half a pixel beyond it does not", {{2, "edge", 5, 512.5f}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<TestObject*> made;
        for (const Obj& o : c.objects) {
            TestObject* p =
                o.list == 2 ? AddWindow(o.name, o.x, 334, 100, 100, o.z) : Add3D(o.list, o.name, {0, 0, o.z});
            p->m_bSelectable = o.selectable;
            made.push_back(p);
        }
        m_Picker->CalcPickRay(512, 384);
        m_Picker->PickObject(false);
        EXPECT_STREQ(Scene().m_pPicked ? Scene().m_pPicked->GetName() : "", c.picked) << c.what;
        EXPECT_EQ(Scene().GetQueuedCount(), 0) << c.what;
        for (TestObject* p : made)
            Scene().RemoveObject(p);
    }
}

TEST_F(PickerTest, MouseOverCarriesThePickedPoint) {
    GAME_OBJECT* box = Add3D(0, "box", {0, 0, -10});
    m_Picker->ProcessMouse();
    ASSERT_GE(Scene().GetQueuedCount(), 1);
    const message& over = Scene().GetQueued(0).msg;
    EXPECT_EQ(over.message_id, EM_MOUSEOVER);
    EXPECT_EQ(over.p_target, box->GetProxy());
    EXPECT_FLOAT_EQ(std::bit_cast<float>(over.lparam), 0);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(over.rparam), 0);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(over.i[0]), -9);
    ClearQueue();

    // An interface object gives the cursor's interface point and keeps the z of the 3D ray.
    m_Picker->SetMouse(256, 192); // from the bottom: interface y 576
    AddWindow("low", 200, 500, 100, 100, 5);
    m_Picker->ProcessMouse();
    const message& low = Scene().GetQueued(0).msg;
    EXPECT_EQ(low.message_id, EM_MOUSEOVER);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(low.lparam), 256);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(low.rparam), 576);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(low.i[0]),
                    m_Picker->m_vRayOrigin.z + m_Picker->RayDirection().z * CWPicker::kNoHitDistance);
}

TEST_F(PickerTest, FocusFollowsThePickedObject) {
    GAME_OBJECT* a = Add3D(0, "a", {0, 0, -10});
    GAME_OBJECT* b = Add3D(0, "b", {0, 0, -20});
    b->m_bSelectable = false;
    struct Step {
        bool aSelectable, bSelectable;
        const char* queue;
    } steps[] = {
        {true, false, "2>a 10>a"},      // first over a: mouse-over, then focus
        {true, false, "2>a"},           // still over a: mouse-over only
        {false, true, "2>b 11>a 10>b"}, // a to b in one frame
        {false, false, "11>b"},         // off every object
        {false, false, ""},             // nothing at all
    };
    for (const Step& s : steps) {
        a->m_bSelectable = s.aSelectable;
        b->m_bSelectable = s.bSelectable;
        m_Picker->ProcessMouse();
        EXPECT_EQ(Queue(), s.queue);
        ClearQueue();
    }
}

TEST_F(PickerTest, ButtonEventsWithinSeventyMillisecondsAreOneClick) {
    Add3D(0, "a", {0, 0, -10});
    struct Case {
        uint32_t press, release;
        bool releasePosted;
    } cases[] = {
        {100000, 100069, false},
        {100000, 100070, false},
        {100000, 100071, true},
        // The wall clock wraps between them: still 32 ms apart.
        {0xFFFFFFF0u, 0x00000010u, false},
        {0xFFFFFFF0u, 0x00000037u, true},
    };
    for (const Case& c : cases) {
        CWPicker picker(Scene(), &m_nTypepr);
        picker.SetClientRect(CWClientRect{0, 0, 1024, 768});
        picker.SetMouse(512, 384);
        LogCapture log;
        g_dwFrameWallTime = c.press;
        SetButtons(1, 0);
        picker.ProcessMouse();
        g_dwFrameWallTime = c.release;
        SetButtons(0, 0);
        picker.ProcessMouse();
        const std::string q = Queue();
        EXPECT_NE(q.find("8>a"), std::string::npos) << c.release - c.press;
        EXPECT_EQ(q.find("9>a") != std::string::npos, c.releasePosted) << c.release - c.press;
        EXPECT_EQ(log.Has("Double click"), !c.releasePosted) << c.release - c.press;
        ClearQueue();
    }

    // The very first event passes even early in the clock; a press over empty space restarts the
    // guard although it posts nothing.
    CWPicker picker(Scene(), &m_nTypepr);
    Scene().m_pPicked = nullptr;
    g_dwFrameWallTime = 5;
    picker.SendButtonMessage(EM_LBUTTONDOWN);
    EXPECT_EQ(Scene().GetQueuedCount(), 0);
    Scene().m_pPicked = Scene().m_StaticObjects[0];
    g_dwFrameWallTime = 50;
    LogCapture log;
    picker.SendButtonMessage(EM_LBUTTONUP);
    EXPECT_TRUE(log.Has("Double click"));
    g_dwFrameWallTime = 76;
    picker.SendButtonMessage(EM_LBUTTONUP);
    EXPECT_EQ(Queue(), "9>a");
}

TEST_F(PickerTest, ADisabledCursorPicksNothingAndHoldsTheButtonHistory) {
    GAME_OBJECT* a = Add3D(0, "a", {0, 0, -10});
    GAME_OBJECT* b = Add3D(0, "b", {0, 0, -20});
    Scene().m_pPicked = b;
    Scene().m_nCursorType = CUR_DISABLE;
    SetButtons(1, 1);
    m_Picker->ProcessMouse();
    m_Picker->SendButtonMessage(EM_LBUTTONDOWN);
    EXPECT_EQ(Queue(), "");
    EXPECT_EQ(Scene().m_pPicked, b);
    EXPECT_EQ(m_nTypepr, 0);

    // Enabled again with the button still down: the press gives its edge now.
    Scene().m_nCursorType = CUR_ARROW;
    g_dwFrameWallTime += 1000;
    m_nTypepr = 3; // the right button drops the held item rather than clicking
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "2>a 11>b 10>a 8>a");
    EXPECT_EQ(m_nTypepr, 0);
    (void)a;
}

TEST_F(PickerTest, TheRightButtonDropsTheHeldItemOrClicksTheTopRightCorner) {
    Add3D(0, "a", {0, 0, -10});
    Add3D(0, "cursor", {0, 0, -5000});
    // Around the interface point (1020, 9).
    AddWindow("menu", 1019, 8, 2, 2, 0);

    // An item on the cursor: dropped, the cursor told, no click; the picked object is forgotten.
    m_nTypepr = 5;
    m_Picker->ProcessMouse();
    ClearQueue();
    SetButtons(0, 1);
    g_dwFrameWallTime += 1000;
    m_Picker->OnKey(2);
    EXPECT_EQ(m_nTypepr, 0);
    EXPECT_EQ(Queue(), "12>cursor");
    EXPECT_EQ(Scene().GetQueued(0).msg.lparam, 100);
    EXPECT_EQ(Scene().m_pPicked, nullptr);
    ClearQueue();

    // Nothing held: the press goes to whatever lies at the corner, then the cursor's object is
    // picked again without focus messages.
    m_Picker->OnKey(2);
    EXPECT_EQ(Queue(), "8>menu");
    ASSERT_NE(Scene().m_pPicked, nullptr);
    EXPECT_STREQ(Scene().m_pPicked->GetName(), "a");
    EXPECT_EQ(m_Picker->m_nMouseX, 512);
    EXPECT_EQ(m_Picker->m_nMouseY, 384);
    ClearQueue();

    // Through the frame: a right press edge clicks once.
    g_dwFrameWallTime += 1000;
    SetButtons(0, 0);
    m_Picker->ProcessMouse();
    ClearQueue();
    SetButtons(0, 1);
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "2>a 8>menu");
    ClearQueue();
    g_dwFrameWallTime += 1000;
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "2>a");
}

TEST_F(PickerTest, EscapeNotifiesTheMainMenu) {
    m_Picker->OnKey(27);
    EXPECT_EQ(Scene().GetQueuedCount(), 0); // no object of that name
    Add3D(1, "mainmenu", {0, 0, -5000});
    m_Picker->OnKey(27);
    m_Picker->OnKey(65);
    EXPECT_EQ(Queue(), "12>mainmenu");
    EXPECT_EQ(Scene().GetQueued(0).msg.lparam, 0);
}

TEST_F(PickerTest, TheCursorObjectFollowsTheMouseInInterfaceSpace) {
    GAME_OBJECT* cursor = Add3D(1, "cursor", {0, 0, -5000});
    cursor->m_pBones[0].position.z = 7;
    Scene().m_pCursor = cursor;
    m_Picker->SetClientRect(CWClientRect{0, 0, 800, 600});
    m_Picker->SetMouse(200, 150); // from the bottom
    m_Picker->ProcessMouse();
    EXPECT_FLOAT_EQ(cursor->m_pBones[0].position.x, 256);
    EXPECT_FLOAT_EQ(cursor->m_pBones[0].position.y, 576);
    EXPECT_FLOAT_EQ(cursor->m_pBones[0].position.z, 7);
}

TEST_F(PickerTest, PickingSeesTheButtonsOfThePreviousPoll) {
    Add3D(0, "a", {0, 0, -10});
    InitDirectInput();
    m_Picker->ProcessMouse();
    ClearQueue();
    // Pressed during the frame, before the scene pass polls: the picker sees it a frame later.
    InputMouseButton(0, true);
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "2>a");
    ClearQueue();
    PollDirectInput();
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "2>a 8>a");
    InputReset();
    PollDirectInput();
    ReleaseDirectInput();
}

TEST_F(PickerTest, AnOccluderDecidesTheHitAndItsDistance) {
    TestObject* walled = Add3D(0, "walled", {0, 0, -10});
    auto* occ = new FakeOccluder(true, 30);
    walled->Attach(occ);
    Add3D(0, "behind", {0, 0, -25});
    m_Picker->CalcPickRay(512, 384);
    m_Picker->PickObject(false);
    // The occluder put the hit at 30, behind the other box (24).
    ASSERT_NE(Scene().m_pPicked, nullptr);
    EXPECT_STREQ(Scene().m_pPicked->GetName(), "behind");
    // Asked in the space of bone 0.
    EXPECT_FLOAT_EQ(occ->seenOrigin.z, 10);
    EXPECT_FLOAT_EQ(occ->seenDir.z, -1);

    auto* blind = new FakeOccluder(false, 0);
    TestObject* missed = Add3D(1, "missed", {0, 0, -3});
    missed->Attach(blind);
    m_Picker->PickObject(false);
    EXPECT_STREQ(Scene().m_pPicked->GetName(), "behind");
}

TEST_F(PickerTest, AnObjectThatDiesIsNoLongerPicked) {
    GAME_OBJECT* a = Add3D(0, "a", {0, 0, -10});
    m_Picker->ProcessMouse();
    ClearQueue();
    ASSERT_EQ(Scene().m_pPicked, a);
    delete a; // not through the scene
    EXPECT_EQ(Scene().m_pPicked, nullptr);
    m_Picker->ProcessMouse();
    EXPECT_EQ(Queue(), "");
}

// Picking sees objects where they stand at the moment, whatever the scene pass last computed: an
// interface object moved while the interface pass skips it (off the screen), one that never was on
// the screen, and objects that entered the scene and were never updated (the first frame after a
// load).
TEST_F(PickerTest, PickingSeesWhereObjectsStandNow) {
    struct Case {
        const char* what;
        int list;               // 1 dynamic, 2 interface
        vec3_t at;              // bone 0's position when it enters the scene
        bool bUpdated;          // the scene pass updated it there
        vec3_t movedTo;         // then a script moves it here (no pass since)
        int32_t mouseX, mouseY; // client pixels, y from the bottom
        bool bPicked;
    } const cases[] = {
        {"a window under the cursor", 2, {462, 334, 5}, true, {462, 334, 5}, 512, 384, true},
        {"moved off the screen: not where it was drawn",
         2,
         {462, 334, 5},
         true,
         {-5000, 334, 5},
         512,
         384,
         false},
        {"moved under the cursor while off the screen",
         2,
         {-5000, 334, 5},
         false,
         {462, 334, 5},
         512,
         384,
         true},
        {"starting off the screen: not at the top-left corner",
         2,
         {3000, 3000, 5},
         false,
         {3000, 3000, 5},
         10,
         758,
         false},
        {"a box entered and not yet updated, under the cursor",
         1,
         {0, 0, -10},
         false,
         {0, 0, -10},
         512,
         384,
         true},
        {"a box entered and not yet updated, beside the cursor",
         1,
         {30, 0, -10},
         false,
         {30, 0, -10},
         512,
         384,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestObject* o = new TestObject("o", c.at, c.list == 2 ? vec3_t(50, 50, 0) : vec3_t(1, 1, 1));
        if (c.list == 2) o->m_pBones[0].center = vec3_t(50, 50, 0);
        o->m_bSelectable = true;
        Scene().Add(o, c.list);
        if (c.bUpdated) o->Update(0);
        o->m_pBones[0].position = c.movedTo;
        m_Picker->SetMouse(c.mouseX, c.mouseY);
        m_Picker->CalcPickRay(c.mouseX, c.mouseY);
        m_Picker->PickObject(false);
        EXPECT_EQ(Scene().m_pPicked == o, c.bPicked);
        Scene().RemoveObject(o);
    }
}

// Focus messages carry the picked point as the mouse-over does.
TEST_F(PickerTest, FocusMessagesCarryThePickedPoint) {
    GAME_OBJECT* a = Add3D(0, "a", {0, 0, -10});
    m_Picker->ProcessMouse();
    ASSERT_EQ(Queue(), "2>a 10>a");
    const message& focus = Scene().GetQueued(1).msg;
    EXPECT_FLOAT_EQ(std::bit_cast<float>(focus.lparam), 0);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(focus.rparam), 0);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(focus.i[0]), -9);
    ClearQueue();
    // Off the box: the point where nothing was hit goes with the loss of focus.
    a->m_bSelectable = false;
    m_Picker->ProcessMouse();
    ASSERT_EQ(Queue(), "11>a");
    const message& lost = Scene().GetQueued(0).msg;
    EXPECT_FLOAT_EQ(std::bit_cast<float>(lost.i[0]),
                    m_Picker->m_vRayOrigin.z + m_Picker->RayDirection().z * CWPicker::kNoHitDistance);
}
