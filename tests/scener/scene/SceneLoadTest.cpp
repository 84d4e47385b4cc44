/*
 * Exercises the calls that build windows, text, video planes and effects at run time, and the one
 * that switches to another scene file. New objects are examined through the scene's lists, their
 * bone 0 and their component chain, and the follow-up work through the message queue. Scene
 * switches are asynchronous: SceneLoad only posts messages, and DispatchMessages later delivers
 * them and runs the load. The fixture replaces the real loader with one that records file names,
 * so the tests can tell exactly in which pass a load happens.
 */
#include "AviPlane.h"
#include "CameraObjects.h"
#include "FontCache.h"
#include "CameraPlace.h"
#include "InterfacePlane.h"
#include "ParticleEmitter.h"
#include "LogCapture.h"
#include "MessageBox.h"
#include "SceneFixture.h"
#include "SceneLoad.h"
#include "TextWindow.h"
#include "TextureHost.h"

#include "../render/RenderFixtures.h"

#include <string>
#include <vector>

using namespace scenetest;

class SceneLoadTest : public SceneFixture {
  protected:
    // The base class has to run first, because it creates the scene around m_Pass. The hook
    // captures the fixture and only notes the name, so no scene file is read.
    void SetUp() override {
        SceneFixture::SetUp();
        m_Pass.loadSceneFile = [this](const CWString& name) { loads.emplace_back(name.c_str()); };
    }
    // The objects are deleted by the base class before the textures are cleared, since their
    // planes refer to textures by id.
    void TearDown() override {
        SceneFixture::TearDown();
        g_TextureHost.Clear();
    }

    // Returns the first interface plane in the chain, or null if the object has none. The cast
    // relies on the class id checked just before it.
    static IFPlane* PlaneOf(GAME_OBJECT* obj) {
        for (LINK* k = obj->lptr; k; k = k->lptr)
            if (k->GetObjectClass() == OBJCLASS_INTERFACE_PLANE) return static_cast<IFPlane*>(k);
        return nullptr;
    }
    // The queued messages as "id>name" (engine loads as "load"), in order.
    std::string Queue() {
        // Only the three lists are searched, so an object hung on a parent shows as "?". A target
        // of 0 matches no object, which keeps the name of a load from being overwritten.
        std::string s;
        for (int32_t i = 0; i < Scene().GetQueuedCount(); ++i) {
            const CWQueuedMessage& q = Scene().GetQueued(i);
            std::string name = "?";
            if (q.bLoadScene) name = std::string("load ") + q.strFileName.c_str();
            for (auto* list :
                 {&Scene().m_StaticObjects, &Scene().m_DynamicObjects, &Scene().m_InterfaceObjects})
                for (int32_t k = 0; k < list->GetCount(); ++k)
                    if ((*list)[k]->GetProxy() == q.msg.p_target && q.msg.p_target)
                        name = (*list)[k]->GetName();
            s += (s.empty() ? "" : " ") + std::to_string(q.msg.message_id) + ">" + name;
        }
        return s;
    }
    // Joins the recorded deliveries with spaces, so one string comparison checks both their number
    // and their order.
    static std::string Events() {
        std::string s;
        for (const std::string& e : g_events)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }

    std::vector<std::string> loads;
};

TEST_F(SceneLoadTest, AnInterfaceWindowIsAOneBoneObjectCarryingItsPlane) {
    // Four red pixels of four bytes each. The texture is registered under its name before the
    // window is built, so the plane can pick up the existing id, and no image file is needed.
    const uint8_t px[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const int tex = g_TextureHost.CreateTextureFromPixels("panel.tga", 0, 2, 2, 32, px);
    ASSERT_GT(tex, 0);
    AddInterface("front", vec3_t(0, 0, 5));
    AddInterface("back", vec3_t(0, 0, 50));

    LogCapture log;
    GAME_OBJECT* w =
        SceneCreateIFWindow(Scene(), nullptr, vec3_t(100, 200, 10), vec3_t(300, 80, 0),
                            vec3_t(0.25f, 0.5f, 0), vec3_t(0.5f, -0.25f, 0), "panel.tga", "menu.scv.scv");
    ASSERT_NE(w, nullptr);
    // The object is named after its script with both ".scv" endings gone, while the log keeps the
    // name as it was passed.
    EXPECT_STREQ(w->GetName(), "menu");
    EXPECT_TRUE(w->m_bSelectable);
    EXPECT_TRUE(log.Has("menu.scv.scv ...COMPILED"));
    // The new window has depth 10 and is placed between 5 and 50, not appended.
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "front menu back");
    ASSERT_EQ(w->m_nBoneCount, 1);
    const CWBone& b = w->m_pBones[0];
    EXPECT_FLOAT_EQ(b.position.x, 100);
    EXPECT_FLOAT_EQ(b.position.y, 200);
    EXPECT_FLOAT_EQ(b.position.z, 10);
    // The position is a corner of the window, not its middle. A size of 300 by 80 gives half sizes
    // of 150 and 40, and the centre is moved by the same amounts, so the box covers 0 to 300 and 0
    // to 80 from the bone.
    EXPECT_FLOAT_EQ(b.bbox.x, 150);
    EXPECT_FLOAT_EQ(b.bbox.y, 40);
    EXPECT_FLOAT_EQ(b.bbox.z, 0);
    EXPECT_FLOAT_EQ(b.center.x, 150);
    EXPECT_FLOAT_EQ(b.center.y, 40);
    EXPECT_FLOAT_EQ(b.radius, vec3_t(150, 40, 0).Len());

    IFPlane* plane = PlaneOf(w);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->uptr, w);
    EXPECT_EQ(plane->nptr, 0);
    const IFPlaneView& v = plane->View();
    EXPECT_EQ(v.texture_id, tex);
    EXPECT_FLOAT_EQ(v.size.x, 300);
    EXPECT_FLOAT_EQ(v.size.y, 80);
    EXPECT_FLOAT_EQ(v.origin.x, 0);
    EXPECT_FLOAT_EQ(v.uvorigin.y, 0.5f);
    EXPECT_FLOAT_EQ(v.uvsize.y, -0.25f);
    EXPECT_FLOAT_EQ(v.color.x, 1);
    EXPECT_FLOAT_EQ(v.transparency, 1);
    EXPECT_EQ(Queue(), "3>menu");

    // With a parent: on the parent's bone 0, in no list, still found by name.
    GAME_OBJECT* child = SceneCreateIFWindow(Scene(), w, vec3_t(1, 2, 3), vec3_t(10, 10, 0), vec3_t(),
                                             vec3_t(), "panel.tga", "button.scv");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->uptr, w);
    EXPECT_EQ(child->nptr, 0);
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "front menu back");
    EXPECT_EQ(Scene().FindObjectByName("button"), child);
    // The child gets its create message too; it prints as "?" because it is in no list, so the
    // next line compares its proxy directly.
    EXPECT_EQ(Queue(), "3>menu 3>?");
    EXPECT_EQ(Scene().GetQueued(1).msg.p_target, child->GetProxy());
}

// The switch has two halves. The call itself hides the cursor, adds a cover named "suicide" and
// posts three messages; the next pass delivers them and performs the load.
TEST_F(SceneLoadTest, LoadCoversTheScreenAndLoadsInTheNextPass) {
    TestObject* cursor = AddInterface("cursor", vec3_t(10, 10, 1));
    Scene().m_pCursor = cursor;
    GAME_OBJECT* old = AddStatic("old");
    Scene().m_pPicked = old;

    EXPECT_TRUE(SceneLoad(Scene(), "cave.xml"));
    EXPECT_EQ(Scene().m_nCursorType, CUR_DISABLE);
    // The cursor object is moved far out of view at once, without waiting for its message.
    EXPECT_FLOAT_EQ(cursor->m_pBones[0].position.x, -1000000);
    // The load is queued last, so the cover receives its create message and the cursor its
    // notification before the file is loaded.
    EXPECT_EQ(Queue(), "3>suicide 12>cursor 2048>load cave.xml");
    EXPECT_TRUE(loads.empty());

    GAME_OBJECT* cover = Scene().FindObjectByName("suicide");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "suicide cursor");
    const CWBone& b = cover->m_pBones[0];
    EXPECT_FLOAT_EQ(b.position.z, -200);
    // Half of 1024 by 768. The radius is the half diagonal: 512 squared plus 384 squared is
    // 409600, whose root is 640.
    EXPECT_FLOAT_EQ(b.bbox.x, 512);
    EXPECT_FLOAT_EQ(b.bbox.y, 384);
    EXPECT_FLOAT_EQ(b.radius, 640);
    const IFPlaneView& v = PlaneOf(cover)->View();
    EXPECT_FLOAT_EQ(v.uvorigin.x, 0.259765625f);
    EXPECT_FLOAT_EQ(v.uvorigin.y, 0.9765625f);
    // A tiny patch of the texture is stretched over the whole screen, and the negative height
    // makes the texture run the other way vertically.
    EXPECT_FLOAT_EQ(v.uvsize.x, 0.0075f);
    EXPECT_FLOAT_EQ(v.uvsize.y, -0.005f);

    Scene().DispatchMessages();
    EXPECT_EQ(loads, std::vector<std::string>{"cave.xml"});
    // The load itself is handled by the engine and reaches no script, so three queued messages
    // leave two events.
    EXPECT_EQ(Events(), "suicide:3 cursor:12");
    EXPECT_EQ(Scene().m_pPicked, nullptr);
    EXPECT_EQ(Scene().m_nCursorType, CUR_ARROW);
    // The load deletes nothing: the old objects and the cover stay.
    EXPECT_EQ(Scene().FindObjectByName("old"), old);
    EXPECT_EQ(Scene().FindObjectByName("suicide"), cover);
    // Restoring the arrow posts a fresh notification to the cursor during the pass, and it waits
    // for the following one.
    EXPECT_EQ(Queue(), "12>cursor");
    EXPECT_EQ(Scene().GetQueued(0).msg.lparam, CUR_ARROW);
}

// Runs the same handler with two delete masks. In both cases the load waits for the second pass;
// what differs is whether the first pass continues and whether the old objects hear of their end.
TEST_F(SceneLoadTest, DeleteAndLoadInOneDelivery) {
    struct Case {
        int32_t mask;
        const char* firstPass;  // deliveries in the pass that runs the handler
        const char* secondPass; // and in the next one
    } cases[] = {
        // The pass goes on; in the next one the objects get their ON_DESTROY (static ones first),
        // then the cover its EM_CREATE, then the load runs.
        {7, "door:12 lamp:12", "lamp:4 door:4 suicide:3"},
        // Cleared without a script seeing it: the delivery stops, the rest of the pass is dropped,
        // and what Load posted waits for the next pass.
        {255, "door:12", "suicide:3"},
    };
    for (const Case& c : cases) {
        g_events.clear();
        loads.clear();
        TestObject* door = AddDynamic("door");
        TestObject* lamp = AddStatic("lamp");
        // The door comes first, so its handler runs while the lamp's message is still waiting.
        // Whether "lamp:12" appears then tells if the pass went on.
        message m = Msg(EM_NOTIFY, door);
        Scene().PostMessage(m);
        m = Msg(EM_NOTIFY, lamp);
        Scene().PostMessage(m);
        // Reacts only to the door's notification. Without that test the later destroy message
        // would start another delete and load.
        g_onMessage = [&](GAME_OBJECT* obj, const message& msg) {
            if (obj != door || msg.message_id != EM_NOTIFY) return;
            // Deleting comes before loading, so the cover that SceneLoad adds isn't among the
            // objects being deleted.
            Scene().Delete(c.mask);
            SceneLoad(Scene(), "next.xml");
        };
        Scene().DispatchMessages();
        EXPECT_EQ(Events(), c.firstPass) << c.mask;
        EXPECT_TRUE(loads.empty()) << c.mask;

        g_events.clear();
        Scene().DispatchMessages();
        EXPECT_EQ(Events(), c.secondPass) << c.mask;
        EXPECT_EQ(loads, std::vector<std::string>{"next.xml"}) << c.mask;
        // The handler refers to this round's local variables, so it is removed before they go out
        // of scope and before the last dispatch below.
        g_onMessage = nullptr;
        if (c.mask == 255) {
            // Dropped from the scene, not deleted.
            delete door;
            delete lamp;
        }
        // Takes the cover away and drains the queue, so the second case starts with empty lists
        // and its event strings hold only its own messages.
        while (Scene().m_InterfaceObjects.GetCount() > 0)
            Scene().RemoveObject(Scene().m_InterfaceObjects[0]);
        Scene().DispatchMessages();
    }
}

// The text passed in is logged but has no influence on the result: it asks for an object named
// "ignored" and the object is still called "fire". What varies between the cases is the list it
// goes to, and target 7 means none.
TEST_F(SceneLoadTest, CreateObjectByStringBuildsTheFireTemplate) {
    struct Case {
        int32_t target;
        const CWArray<GAME_OBJECT*>* list;
    } cases[] = {
        {0, &Scene().m_StaticObjects},
        {1, &Scene().m_DynamicObjects},
        {2, &Scene().m_InterfaceObjects},
        {7, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        GAME_OBJECT* fire = SceneCreateObjectByString(Scene(), "<object name=\"ignored\"/>", c.target);
        ASSERT_NE(fire, nullptr) << c.target;
        EXPECT_TRUE(log.Has("<object name=\"ignored\"/>")) << c.target;
        EXPECT_TRUE(log.Has("Parsing done")) << c.target;
        EXPECT_TRUE(log.Has("move.scv ...COMPILED")) << c.target;
        EXPECT_STREQ(fire->GetName(), "fire");
        ASSERT_EQ(fire->m_nBoneCount, 1);
        EXPECT_FLOAT_EQ(fire->m_pBones[0].radius, 1000);
        EXPECT_FLOAT_EQ(fire->m_pBones[0].bbox.x, 1000);
        EXPECT_FLOAT_EQ(fire->m_pBones[0].bbox.z, 1000);
        EXPECT_FLOAT_EQ(fire->m_pBones[0].scale.y, 1);
        EXPECT_EQ(fire->m_pBones[0].parent_bone_id, -1);
        // Its two emitters: slow white smoke blended normally, quick additive sparks.
        const auto* smoke = dynamic_cast<const CWParticleEmitter*>(fire->lptr);
        ASSERT_NE(smoke, nullptr);
        const auto* sparks = dynamic_cast<const CWParticleEmitter*>(smoke->lptr);
        ASSERT_NE(sparks, nullptr);
        EXPECT_EQ(smoke->lifetime, 2000);
        EXPECT_EQ(smoke->emitter_type, 1);
        EXPECT_EQ(smoke->particle_count, 140);
        EXPECT_FLOAT_EQ(smoke->initial_state.da, -0.00049998f);
        EXPECT_FLOAT_EQ(smoke->variations.x, 0.3f);
        EXPECT_EQ(sparks->lifetime, 600);
        EXPECT_EQ(sparks->emitter_type, 0);
        EXPECT_FLOAT_EQ(sparks->initial_state.z, 5.3f);
        EXPECT_FLOAT_EQ(sparks->initial_state.dsize, -0.00633333f);
        EXPECT_FLOAT_EQ(sparks->variations.dz, 0.0005f);
        // The create message is posted even for target 7, where the object joins no list.
        EXPECT_EQ(Scene().GetQueuedCount(), 1) << c.target;
        EXPECT_EQ(Scene().GetQueued(0).msg.message_id, EM_CREATE);
        if (c.list) {
            EXPECT_EQ(c.list->GetCount(), 1) << c.target;
            // An object in a list is removed through the scene. With target 7 the scene doesn't
            // know it, so the caller has to delete it.
            Scene().RemoveObject(fire);
        } else {
            EXPECT_EQ(Scene().FindObjectByName("fire"), nullptr);
            delete fire;
        }
        // Empties the queue, since the next case expects to find exactly one message.
        Scene().DispatchMessages();
    }
}

// Uses the same cover as a scene load but posts only its create message: no load follows and the
// cursor gets no notification. The draw camera is saved at the start and put back at the end.
TEST_F(SceneLoadTest, PlaceCameraCoversTheScreenAndPlacesTheCamera) {
    const CWSceneCamera saved = camera().m_DrawCamera;
    CameraPlaceCamera(camera(), Scene(), 40, vec3_t(1, 2, 3), vec3_t(0, 0, 90));
    vec3_t pos, rot;
    EXPECT_DOUBLE_EQ(CameraGetCamera(camera(), pos, rot), 40);
    EXPECT_FLOAT_EQ(pos.x, 1);
    EXPECT_FLOAT_EQ(pos.y, 2);
    EXPECT_FLOAT_EQ(pos.z, 3);
    EXPECT_NEAR(rot.z, 90, 1e-3);
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "suicide");
    EXPECT_EQ(Queue(), "3>suicide");
    EXPECT_EQ(Scene().m_nCursorType, CUR_ARROW); // the cursor is left alone
    camera().m_DrawCamera = saved;
}

TEST_F(SceneLoadTest, TextWindowObjectsAreBuiltLikeInterfaceWindowsWithoutACreateMessage) {
    fixtures::TempDir dir;
    // Every byte of the width data is the same, so all characters advance equally and the number
    // of quads can be predicted. The second font gets an image only, as just its name is checked.
    dir.Write("font.tga", fixtures::MakeSolidTga(16, 16, 255, 255, 255));
    dir.Write("font.dat", fixtures::Bytes(256, 32));
    dir.Write("arialnarrow.tga", fixtures::MakeSolidTga(16, 16, 255, 255, 255));
    Scene().m_StringTable.Add({CWString("tip_1"), CWString("Open the door")});
    AddInterface("back", vec3_t(0, 0, 50));

    // The third argument is a key of the string table, not the text to show. Position and size are
    // plain numbers here, and no depth is passed: the window always gets -30, which sorts it
    // before "back" at 50.
    LINK* link = SceneCreateTextWindow(Scene(), nullptr, "tip_1", 15, 45, 300, 40, 20, 1, "label.scv");
    ASSERT_NE(link, nullptr);
    auto* obj = static_cast<GAME_OBJECT*>(link);
    EXPECT_STREQ(obj->GetName(), "label");
    EXPECT_TRUE(obj->m_bSelectable);
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "label back");
    EXPECT_EQ(Queue(), ""); // no EM_CREATE
    ASSERT_EQ(obj->m_nBoneCount, 1);
    const CWBone& b = obj->m_pBones[0];
    EXPECT_FLOAT_EQ(b.position.x, 15);
    EXPECT_FLOAT_EQ(b.position.y, 45);
    EXPECT_FLOAT_EQ(b.position.z, -30);
    EXPECT_FLOAT_EQ(b.bbox.x, 150);
    EXPECT_FLOAT_EQ(b.center.y, 20);
    EXPECT_FLOAT_EQ(b.radius, vec3_t(150, 20, 0).Len());

    ASSERT_NE(obj->lptr, nullptr);
    ASSERT_EQ(obj->lptr->GetObjectClass(), OBJCLASS_TEXT_WINDOW);
    auto* w = static_cast<CWTextWindow*>(obj->lptr);
    EXPECT_EQ(w->uptr, obj);
    EXPECT_FLOAT_EQ(w->length, 300);
    EXPECT_FLOAT_EQ(w->height, 40);
    EXPECT_FLOAT_EQ(w->charsize, 20);
    EXPECT_EQ(w->align, 1);
    // The looked-up text gains a space at its end.
    EXPECT_EQ(std::string(w->text.c_str()), "Open the door ");
    EXPECT_EQ(std::string(g_FontCache().GetAt(w->m_nFont)->m_szName), "font");
    EXPECT_EQ(g_FontCache().GetAt(w->m_nFont)->m_nPriority, 1);
    // With a character size of 20, 13 characters take 260 of the 300 units available. The added
    // space gets no quad.
    EXPECT_EQ(w->m_nQuads, 13); // every advance a whole cell: the text fits on one line

    // Hung on a parent, with another font and no script: not selectable, no name, in no list.
    GAME_OBJECT* tip =
        CreateTextWindowObject(Scene(), obj, "missing key", 0, 0, 10, 10, 5, 0, "", "ArialNarrow");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->uptr, obj);
    EXPECT_STREQ(tip->GetName(), "");
    EXPECT_FALSE(tip->m_bSelectable);
    EXPECT_EQ(Names(Scene().m_InterfaceObjects), "label back");
    auto* tw = static_cast<CWTextWindow*>(tip->lptr);
    EXPECT_EQ(std::string(tw->text.c_str()), "missing key ");
    EXPECT_EQ(std::string(g_FontCache().GetAt(tw->m_nFont)->m_szName), "arialnarrow");
    EXPECT_EQ(Queue(), "");

    // Numbered texts do not exist.
    EXPECT_EQ(SceneCreateTextWindowi(Scene(), 5, 0, 0, 100, 20, 16, 0, "t.scv"), nullptr);
    // The font cache is global, so its fonts are released here and not carried into another test.
    g_FontCache().ReleaseAll();
}

TEST_F(SceneLoadTest, AVideoWindowIsAnUnnamedInterfaceObjectCarryingItsPlane) {
    // Opening the video will fail, and in this mode the error goes to the log and doesn't wait for
    // someone to close a box. It is switched off again before the first assertion, so a failing
    // test can't leave it on.
    SetHeadlessMode(true);
    LogCapture log;
    AddInterface("back", vec3_t(0, 0, 50));
    // Longer than a plane's name may be: of 70 characters 63 are kept.
    const std::string longName(70, 'v');
    LINK* link = SceneCreateAviWindow(Scene(), vec3_t(10, 20, 5), vec3_t(320, 240, 0), vec3_t(0, 1, 0),
                                      vec3_t(1, -1, 0), true, longName.c_str(), "intro.scv");
    SetHeadlessMode(false);
    ASSERT_NE(link, nullptr);
    auto* obj = static_cast<GAME_OBJECT*>(link);
    // Unlike an interface window, it takes no name from its script, though it is selectable and
    // gets a create message all the same.
    EXPECT_STREQ(obj->GetName(), "");
    EXPECT_TRUE(obj->m_bSelectable);
    ASSERT_EQ(Scene().m_InterfaceObjects.GetCount(), 2);
    EXPECT_EQ(Scene().m_InterfaceObjects[0], obj); // by depth, in front of "back"
    EXPECT_EQ(Scene().GetQueuedCount(), 1);
    EXPECT_EQ(Scene().GetQueued(0).msg.p_target, obj->GetProxy());
    EXPECT_EQ(Scene().GetQueued(0).msg.message_id, EM_CREATE);
    const CWBone& b = obj->m_pBones[0];
    EXPECT_FLOAT_EQ(b.position.z, 5);
    // Follows the rule of the other windows: 320 by 240 gives a half width of 160 and a centre 120
    // along y, so the position is again a corner.
    EXPECT_FLOAT_EQ(b.bbox.x, 160);
    EXPECT_FLOAT_EQ(b.center.y, 120);

    ASSERT_NE(obj->lptr, nullptr);
    ASSERT_EQ(obj->lptr->GetObjectClass(), OBJCLASS_AVI_PLANE);
    auto* plane = static_cast<CWAviPlane*>(obj->lptr);
    EXPECT_EQ(plane->uptr, obj);
    EXPECT_EQ(std::string(plane->GetName()), longName.substr(0, 63));
    EXPECT_EQ(plane->keying, 1);
    EXPECT_FLOAT_EQ(plane->size.x, 320);
    EXPECT_FLOAT_EQ(plane->position.x, 0);
    // No such file: the box went to the log and the plane stays closed.
    EXPECT_FALSE(plane->m_bOpen);
    EXPECT_TRUE(log.HasSubstring("Failed To Open The AVI Stream"));
}
