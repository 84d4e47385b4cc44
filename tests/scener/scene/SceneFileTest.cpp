/*
 * Writes small XML scenes into a scratch folder, loads them with LoadSceneFile and compares the
 * resulting scene, renderer state and log with what the text asked for. A test hands its text to
 * Load, then reads the scene's three object lists, the queued messages and the log lines a
 * LogCapture collected. Part of the outcome lies outside the SCENE, in the renderer behind
 * camera(), in OpenGL state, in g_ResourceLocations and in g_MeshCache. For that reason the
 * fixture empties the mesh cache and the locations after every test, and a LogCapture has to exist
 * before the load it is meant to observe.
 */
#include "../render/RenderPassFixture.h"
#include "GameObject.h"
#include "Lod.h"
#include "LogCapture.h"
#include "MeshCache.h"
#include "MeshFixtures.h"
#include "ObjectFactory.h"
#include "ResourceLocation.h"
#include "Scene.h"
#include "SceneFile.h"
#include "SrbLod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// One bone with the position (x, y, z); name and extra children of the object element as given.
std::string Object(const std::string& attributes, const std::string& children = "", float z = 0) {
    // Only z can be set, because depth is what the tests need to vary: interface objects are
    // sorted by it. A z of 5 is written as "5.000000". Quotes in the attributes must come from the
    // caller, since the text goes in unescaped.
    return "<object " + attributes +
           "><position bonecount=\"1\"><bones><bone bone_id=\"0\"><position x=\"0\" y=\"0\" z=\"" +
           std::to_string(z) + "\"/></bone></bones></position>" + children + "</object>";
}

// Copies the names into strings so that a whole list, order and length included, can be compared
// in a single EXPECT_EQ.
std::vector<std::string> Names(const CWArray<GAME_OBJECT*>& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        names.emplace_back(list.m_pItems[i]->GetName());
    return names;
}

// The classes of the components in an object's chain, in chain order.
std::vector<int32_t> Components(const GAME_OBJECT* obj) {
    // The object's own lptr is the first component, and each component's lptr leads to the next
    // until null. An object without components gives an empty vector.
    std::vector<int32_t> classes;
    for (const LINK* l = obj->lptr; l; l = l->lptr)
        classes.push_back(l->GetObjectClass());
    return classes;
}

} // namespace

// Gives every test an empty scene, a material file and one mesh on disk. The scene starts without
// a background stream that could record anything; the music test installs its own.
class SceneFileTest : public RenderPassTest {
  protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        m_scene = std::make_unique<SCENE>();
        WriteMaterials(m_dir);
        // A rectangle from -0.5 to 0.5 on both axes, so its half width is 0.5. The component test
        // relies on that number when it checks the box of bone 0.
        WriteRectMesh(m_dir, "tree.meat", -0.5f, -0.5f, 0.5f, 0.5f);
    }
    // The objects go first, while the scene still exists: deleting one takes it out of its list,
    // which is also what lets the loop below end. The caches are emptied after the scene, and the
    // base class comes last because it was set up first.
    void TearDown() override {
        // The scene only drops its objects on destruction; these tests own them.
        for (CWArray<GAME_OBJECT*>* list :
             {&m_scene->m_StaticObjects, &m_scene->m_DynamicObjects, &m_scene->m_InterfaceObjects})
            while (list->GetCount() > 0)
                delete list->m_pItems[0];
        m_scene.reset();
        g_MeshCache.Clear();
        ClearResourceLocations();
        RenderPassTest::TearDown();
    }
    // The file is written under the scratch folder but loaded by its bare name, so finding it
    // depends on that folder being a resource location. Loading twice under one name overwrites
    // the earlier file.
    bool Load(const std::string& text, const char* name = "test.xml") {
        m_dir.Write(name, Bytes(text.begin(), text.end()));
        return LoadSceneFile(*m_scene, name);
    }
    // The names of the EM_CREATE targets in queue order.
    std::vector<std::string> Created() const {
        // Messages carry a proxy rather than a pointer, so each target is found by comparing
        // proxies across the three lists. A target that is in no list adds no name, which would
        // show up as a shorter result.
        std::vector<std::string> names;
        for (int32_t i = 0; i < m_scene->GetQueuedCount(); ++i) {
            const message& m = m_scene->GetQueued(i).msg;
            if (m.message_id != EM_CREATE) continue;
            for (const CWArray<GAME_OBJECT*>* list :
                 {&m_scene->m_StaticObjects, &m_scene->m_DynamicObjects, &m_scene->m_InterfaceObjects})
                for (int32_t k = 0; k < list->GetCount(); ++k)
                    if (list->m_pItems[k]->GetProxy() == m.p_target)
                        names.emplace_back(list->m_pItems[k]->GetName());
        }
        return names;
    }

    TempDir m_dir;
    std::unique_ptr<SCENE> m_scene;
};

// The text lists its sections almost backwards, with fog first and resources last, while the log
// must show resources first, then the three object lists, then lightning and fog. The order of the
// elements in a file therefore doesn't decide the order of the work.
TEST_F(SceneFileTest, SectionsRunInTheirFixedOrder) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<scene>"
        "<fog start=\"10\" end=\"200\"><color r=\"1\" g=\"0.5\" b=\"0\" a=\"1\"/></fog>"
        "<lightning shadowoffset=\"120.5\"><ambient r=\"0.25\" g=\"0.5\" b=\"0.75\" a=\"1\"/></lightning>"
        "<string_table greeting=\"hello\"/>"
        "<camera fov=\"55\"><rotation x=\"0\" y=\"90\" z=\"0\"/><position x=\"1\" y=\"2\" z=\"3\"/></camera>"
        "<interface_objects>" +
        Object("name=\"far\"", "", 5) + Object("name=\"near\"", "", 1) +
        "</interface_objects>"
        "<dynamic_objects>" +
        Object("name=\"d1\"") + "<!-- note -->text" + Object("name=\"d2\"") +
        "</dynamic_objects>"
        "<static_objects>" +
        Object("name=\"s1\"") +
        "</static_objects>"
        "<resources><PATH path=\"sub\\data\\\"/></resources>"
        "</scene>";
    LogCapture log;
    ASSERT_TRUE(Load(text));

    EXPECT_EQ(Names(m_scene->m_StaticObjects), (std::vector<std::string>{"s1"}));
    EXPECT_EQ(Names(m_scene->m_DynamicObjects), (std::vector<std::string>{"d1", "d2"}));
    // The file has "far" (z 5) before "near" (z 1), and the list holds them by rising depth. The
    // create messages checked next keep the file's order instead, so the two results differ on
    // purpose.
    EXPECT_EQ(Names(m_scene->m_InterfaceObjects), (std::vector<std::string>{"near", "far"}));
    EXPECT_EQ(Created(), (std::vector<std::string>{"s1", "d1", "d2", "far", "near"}));

    // Entry 0 is the scratch folder, so the PATH from the file lands at index 1.
    ASSERT_EQ(g_ResourceLocations.GetCount(), 2);
    EXPECT_EQ(g_ResourceLocations.m_pItems[1].m_nKind, PATH);
    EXPECT_STREQ(g_ResourceLocations.m_pItems[1].m_strName, "sub\\data\\");

    // Rz x Ry x Rx of (0, 90, 0): x goes to -z, z to x; the translation column as given.
    const float* m = m_scene->m_Camera.m_Matrix.m;
    // Each group of four values is one column, as OpenGL stores matrices, which puts the position
    // (1, 2, 3) at indexes 12 to 14.
    const float expected[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    // The sine and cosine of 90 degrees in floating point leave tiny remainders where the exact
    // matrix has 0, hence a tolerance instead of equality.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
    EXPECT_FLOAT_EQ(m_scene->m_Camera.m_fFov, 55);
    EXPECT_TRUE(m_scene->m_bCameraSet);
    // The scene's camera also has to reach the renderer's draw camera during the load; checking
    // only the scene's copy would miss that.
    EXPECT_FLOAT_EQ(camera().m_DrawCamera.m_Matrix.m[12], 1);
    EXPECT_FLOAT_EQ(camera().m_DrawCamera.m_fFov, 55);

    ASSERT_EQ(m_scene->m_StringTable.GetCount(), 1);
    EXPECT_STREQ(m_scene->m_StringTable.GetText("greeting"), "hello");
    EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 120.5f);
    float ambient[4] = {};
    // Ambient light and fog colour are read back from OpenGL itself, so the test proves that the
    // values arrived there and were not merely stored.
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(ambient[2], 0.75f);
    EXPECT_TRUE(camera().m_bFogEnabled);
    EXPECT_FLOAT_EQ(camera().m_fFogStart, 10);
    EXPECT_FLOAT_EQ(camera().m_fFogEnd, 200);
    float fog[4] = {};
    glGetFloatv(GL_FOG_COLOR, fog);
    EXPECT_FLOAT_EQ(fog[1], 0.5f);

    // The load's texts, in order.
    const std::vector<std::string> steps = {"Start loading test.xml",
                                            "Begin parsing",
                                            "Parsing done",
                                            "Reading resource list",
                                            "Reading static objects",
                                            "Reading dynamic objects",
                                            "Reading interface objects",
                                            "Dyn obj count - 2",
                                            "Reading lightning",
                                            "Reading fog",
                                            "Building octree",
                                            "DONE",
                                            "Scene loaded"};
    // Looks for the steps as an ordered subsequence: other lines may stand between them, but a
    // step logged too early doesn't count. The index stops at the first step not found, and the
    // failure message names that one.
    size_t at = 0;
    for (const std::string& line : log.lines)
        if (at < steps.size() && line == steps[at]) ++at;
    EXPECT_EQ(at, steps.size()) << "missing from the log: " << (at < steps.size() ? steps[at] : "");
    EXPECT_TRUE(log.Has(text)); // the file's text
    EXPECT_TRUE(log.HasSubstring("&scene = "));
}

// Objects add up over scene elements and over loads, whereas lightning and fog start again from
// their defaults for each scene element. In the first file the offset of 7 is back at 500 because
// the second element sets none.
TEST_F(SceneFileTest, TwoSceneElementsAndLaterLoadsResetLightningAndFog) {
    ASSERT_TRUE(Load("<scene><static_objects>" + Object("name=\"a\"") +
                     "</static_objects><lightning shadowoffset=\"7\"/><fog/><camera fov=\"30\"/></scene>"
                     "<scene><static_objects>" +
                     Object("name=\"b\"") + "</static_objects></scene>"));
    EXPECT_EQ(Names(m_scene->m_StaticObjects), (std::vector<std::string>{"a", "b"}));
    // The second element has no lightning of its own.
    EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 500);
    EXPECT_FALSE(camera().m_bFogEnabled);

    // A fog element with only a start distance is enough to turn fog on, so the next load has
    // something to switch off.
    ASSERT_TRUE(Load("<scene><lightning shadowoffset=\"7\"/><fog start=\"1\"/></scene>", "fog.xml"));
    EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 7);
    EXPECT_TRUE(camera().m_bFogEnabled);
    LogCapture log;
    // Even an empty scene element resets the offset to 500, switches fog off and builds the octree
    // exactly once. The objects and the camera from earlier loads are left as they were.
    ASSERT_TRUE(Load("<scene/>", "plain.xml"));
    EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 500);
    EXPECT_FALSE(camera().m_bFogEnabled);
    EXPECT_FLOAT_EQ(m_scene->m_Camera.m_fFov, 30); // the camera stays
    EXPECT_EQ(Names(m_scene->m_StaticObjects), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.Count("Building octree"), 1u);
}

// Ten elements go in and eight objects come out: "nopos" has no position element and "thing" is
// not an object element, so neither is created.
TEST_F(SceneFileTest, ObjectAttributes) {
    const std::string longName(40, 'n');
    ASSERT_TRUE(
        Load("<scene><dynamic_objects>" + Object("name=\"one\" selectable=\"1\"") +
             Object("name=\"word\" selectable=\"yes\"") + Object("name=\"zero\" selectable=\"01\"") +
             Object("name=\"empty\" selectable=\"\"") + Object("name=\"cursor\"") + Object("") +
             Object("name=\"cursor\" scriptname=\"\"") + Object("name=\"" + longName + "\"") +
             "<object name=\"nopos\"><bones/></object><thing name=\"x\"/></dynamic_objects></scene>"));
    const CWArray<GAME_OBJECT*>& list = m_scene->m_DynamicObjects;
    ASSERT_EQ(list.GetCount(), 8);
    // Selectable is true for the exact text "1" and for nothing else tried here. "01" would be 1
    // as a number but still counts as false, so the value is compared as text.
    const bool selectable[8] = {true, false, false, false, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list.m_pItems[i]->m_bSelectable, selectable[i]) << list.m_pItems[i]->GetName();
    EXPECT_STREQ(list.m_pItems[5]->GetName(), "");
    EXPECT_EQ(m_scene->m_pCursor, list.m_pItems[6]); // the later cursor wins
    // A name of 40 characters keeps its first 31.
    EXPECT_EQ(std::string(list.m_pItems[7]->GetName()), longName.substr(0, 31));
    // One message for each created object, including those with no name or an empty script name.
    EXPECT_EQ(m_scene->GetQueuedCount(), 8);
}

// Of seven component candidates three survive. The second lod has no meatname and the first
// srb_lod names a mesh that isn't there, so both are dropped; "unknown_part" and the capitalised
// "Lod" match no known name. A dropped component leaves no gap in the chain.
TEST_F(SceneFileTest, ComponentsAttachInDocumentOrderAndFailedLodsAreDropped) {
    LogCapture log;
    ASSERT_TRUE(Load("<scene><static_objects>"
                     "<object name=\"tree\"><lod meatname=\"tree.meat\" fardistance=\"50\"/>"
                     "<lod fardistance=\"10\"/>"
                     "<position bonecount=\"1\"/>"
                     "<particle_emitter/><srb_lod meatname=\"missing.meat\"/><unknown_part/>"
                     "<srb_lod meatname=\"tree.meat\"/><Lod meatname=\"tree.meat\"/></object>"
                     "</static_objects><stream_sound stream_name=\"music.ogg\"/></scene>"));
    ASSERT_EQ(m_scene->m_StaticObjects.GetCount(), 1);
    const GAME_OBJECT* obj = m_scene->m_StaticObjects.m_pItems[0];
    EXPECT_EQ(Components(obj),
              (std::vector<int32_t>{OBJCLASS_LOD, OBJCLASS_PARTICLE_EMITTER, OBJCLASS_SRB_LOD}));
    EXPECT_FLOAT_EQ(static_cast<const CWLod*>(obj->lptr)->fardistance, 50);
    // The link back up from the component to its object must be set as well, not just the chain
    // downwards.
    EXPECT_EQ(obj->lptr->uptr, obj);
    EXPECT_TRUE(log.Has("Failed to find meatname section"));
    EXPECT_TRUE(log.Has("Failed to create LOD"));
    // Every component of the file is one the factory builds.
    EXPECT_FALSE(log.HasSubstring("is not supported yet"));
    // Unknown elements are skipped without a word: only the file's own text names it.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("unknown_part") != std::string::npos; }),
              1);
    // Without a sound module the music element opens nothing and says nothing.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("music.ogg") != std::string::npos; }),
              1);
    // The lod's mesh filled the empty box of bone 0.
    EXPECT_FLOAT_EQ(obj->m_pBones[0].bbox.x, 0.5f);
}

namespace {

// Records what the scene file asks of its music.
class RecordingStream : public CWSceneStream {
  public:
    // Keeps a reference to the test's local vector. The scene, and this stream with it, is
    // destroyed in TearDown after that vector has gone, so nothing on the destruction path may
    // record a call.
    explicit RecordingStream(std::vector<std::string>& calls) : m_Calls(calls) {}
    bool OpenFile(const char* name) override {
        m_Calls.push_back(std::string("open ") + name);
        // One name plays the part of a file that can't be opened; every other name, the empty one
        // included, succeeds. A failure also clears the flag left by an earlier success, as the
        // last step of the music test needs.
        m_bOpened = std::strcmp(name, "broken.ogg") != 0;
        return m_bOpened;
    }
    bool IsOpened() const override { return m_bOpened; }
    void PlayLooping() override { m_Calls.push_back("play"); }

  private:
    std::vector<std::string>& m_Calls;
    bool m_bOpened = false;
};

} // namespace

// The four loads share one stream, so each step starts from the opened state the previous one left
// behind. Their order matters.
TEST_F(SceneFileTest, StreamSoundOpensTheMusicAndPlaysItAfterTheWalk) {
    std::vector<std::string> calls;
    m_scene->m_BackgroundStream = std::make_unique<RecordingStream>(calls);
    // No music yet and none named: nothing plays.
    ASSERT_TRUE(Load("<scene/>"));
    EXPECT_TRUE(calls.empty());
    // Each element opens its file; the last one plays once the walk is over.
    ASSERT_TRUE(Load("<scene><stream_sound stream_name=\"a.ogg\"/><stream_sound/>"
                     "<stream_sound stream_name=\"b.ogg\"/></scene>"));
    // Three elements cause three opens but a single play. The element without a stream_name is
    // still passed on, as an empty name.
    EXPECT_EQ(calls, (std::vector<std::string>{"open a.ogg", "open ", "open b.ogg", "play"}));
    // A later file without music plays the earlier music again.
    calls.clear();
    ASSERT_TRUE(Load("<scene></scene>"));
    // No file is opened here, so playing depends only on the stream still reporting itself open
    // from the load before.
    EXPECT_EQ(calls, (std::vector<std::string>{"play"}));
    // A file that cannot be played leaves no music to play.
    calls.clear();
    ASSERT_TRUE(Load("<scene><stream_sound stream_name=\"broken.ogg\"/></scene>"));
    // The failed open turned IsOpened false, so the loader doesn't fall back to the music that was
    // playing earlier.
    EXPECT_EQ(calls, (std::vector<std::string>{"open broken.ogg"}));
}

TEST_F(SceneFileTest, EveryComponentNameIsKnownToTheFactory) {
    const char* names[] = {"particle_emitter", "lod",          "srb_lod",     "light_source",
                           "stupid_occluder",  "box_occluder", "text_window", "interface_plane",
                           "avi_plane",        "nurbs_model",  "lod2",        "Shadow_Cast_Lod"};
    // Runs parallel to the names by index. The four lod kinds are discarded when they fail to
    // load; the other eight stay attached.
    const bool drop[] = {false, true, true, false, false, false, false, false, false, false, true, true};
    for (size_t i = 0; i < std::size(names); ++i) {
        const CWComponentEntry* entry = FindComponentEntry(names[i]);
        ASSERT_NE(entry, nullptr) << names[i];
        EXPECT_EQ(entry->m_bDropOnFailure, drop[i]) << names[i];
    }
    // Lookup is case sensitive: "lod" is known and "LOD" is not, while "Shadow_Cast_Lod" needs its
    // capitals. A position element is handled apart from the components, so the table doesn't have
    // it.
    EXPECT_EQ(FindComponentEntry("LOD"), nullptr);
    EXPECT_EQ(FindComponentEntry("position"), nullptr);
}

TEST_F(SceneFileTest, DamagedFilesChangeNothing) {
    // A null "logged" marks the missing file, for which the log must hold the starting line alone.
    // The others name the line number that the parse error has to mention.
    struct Case {
        const char* what;
        bool exists;
        std::string file;
        const char* logged;
    };
    const Case cases[] = {
        {"missing file", false, "", nullptr},
        {"unclosed element", true, "<scene><static_objects>", "line 1"},
        {"mismatched tags", true, "<scene>\n<camera></scene>", "line 2"},
        {"empty file", true, "", "line 1"},
        {"text after a NUL", true, std::string("<scene>\0<static_objects/></scene>", 33), "line 1"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A value no load would leave behind: any scene element resets the offset to 500 or to its
        // own number. Finding 3 afterwards shows that the load stopped before touching the
        // renderer.
        camera().m_fShadowOffset = 3;
        bool loaded;
        if (c.exists) {
            m_dir.Write("bad.xml", Bytes(c.file.begin(), c.file.end()));
            loaded = LoadSceneFile(*m_scene, "bad.xml");
        } else {
            loaded = LoadSceneFile(*m_scene, "nowhere.xml");
        }
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_FLOAT_EQ(camera().m_fShadowOffset, 3) << c.what;
        EXPECT_EQ(m_scene->GetQueuedCount(), 0) << c.what;
        EXPECT_FALSE(log.Has("Parsing done")) << c.what;
        if (!c.logged) {
            EXPECT_EQ(log.lines, (std::vector<std::string>{"Start loading nowhere.xml"})) << c.what;
        } else {
            EXPECT_TRUE(log.HasSubstring(c.logged)) << c.what;
            EXPECT_FALSE(log.Has("Scene loaded")) << c.what;
        }
    }
}

// Three paths are accepted and five refused, and the PATH without an attribute and the OTHER
// element add nothing. In "a/../../b" the first ".." only cancels "a", and the second climbs above
// the starting folder, so a path can be refused without beginning with "..".
TEST_F(SceneFileTest, ResourcePathsStayInsideTheDataFolder) {
    LogCapture log;
    ASSERT_TRUE(
        Load("<scene><resources>"
             "<PATH path=\".\\levels\\\"/><PACKFILE path=\"data\\one.jxd\"/><DISKFILE path=\"one.xml\"/>"
             "<PATH/><OTHER path=\"x\"/>"
             "<PATH path=\"..\\outside\\\"/><PACKFILE path=\"/etc/passwd\"/><DISKFILE path=\"c:\\boot.ini\"/>"
             "<PATH path=\"a/../../b\"/><PATH path=\"\"/>"
             "</resources></scene>"));
    ASSERT_EQ(g_ResourceLocations.GetCount(), 4); // the scratch folder and the three good ones
    EXPECT_EQ(g_ResourceLocations.m_pItems[1].m_nKind, PATH);
    EXPECT_EQ(g_ResourceLocations.m_pItems[2].m_nKind, PACKFILE);
    EXPECT_EQ(g_ResourceLocations.m_pItems[3].m_nKind, DISKFILE);
    // The log repeats each refused path exactly as the file spelled it, the empty one included.
    for (const char* refused : {"..\\outside\\", "/etc/passwd", "c:\\boot.ini", "a/../../b", ""})
        EXPECT_TRUE(log.Has(std::string("Resource path refused: ") + refused)) << refused;
}

// The input is deliberately untidy: bone 1 comes before bone 0, one mesh name has a leading space
// and the other is in capitals. The output has the bones by id and both names as "tree.meat", so
// what is written back is the normalised state, not the source text.
TEST_F(SceneFileTest, ReadAndWrittenBackByteForByte) {
    ASSERT_TRUE(Load("<scene><dynamic_objects>"
                     "<object name=\"lamp\">"
                     "<position owner_bone_id=\"0\" bonecount=\"2\"><bones>"
                     "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"2.5\">"
                     "<position x=\"1\" y=\"-2\" z=\"0.125\"/><rotation x=\"0\" y=\"0\" z=\"90\"/></bone>"
                     "<bone bone_id=\"0\"><bbox x=\"1\" y=\"1\" z=\"1\"/></bone>"
                     "</bones></position>"
                     "<lod meatname=\" tree.meat\" neardistance=\"2\" fardistance=\"300.5\"/>"
                     "<srb_lod meatname=\"TREE.MEAT\"/>"
                     "</object></dynamic_objects></scene>"));
    ASSERT_EQ(m_scene->m_DynamicObjects.GetCount(), 1);
    GAME_OBJECT* obj = m_scene->m_DynamicObjects.m_pItems[0];
    CWString text = obj->GetXML();
    // The object's own text covers its position and bones; the components add theirs in chain
    // order.
    for (LINK* l = obj->lptr; l; l = l->lptr)
        text += l->GetXML();
    // Values missing from the input appear as their defaults, such as parent -1, scale 1 and a far
    // distance of 10000 for the srb_lod. Numbers have four decimals, lines end in "\n\r", and the
    // two lod kinds order their attributes differently. Bone 0 keeps its given box of 1 although
    // the mesh is only 0.5 wide from its centre, so a mesh fills an empty box but doesn't replace
    // a given one.
    const char* expected =
        "<position owner_bone_id=\"0\" bonecount=\"2\" >\n\r"
        "<bones>\n\r"
        "<bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"0.0000\" >\n\r"
        "<position x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
        "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
        "<bbox x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
        // y is -asin(0), which prints as a negative zero
        "<rotation x=\"0.0000\" y=\"-0.0000\" z=\"0.0000\" />\n\r"
        "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
        "</bone>\n\r"
        "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"2.5000\" >\n\r"
        "<position x=\"1.0000\" y=\"-2.0000\" z=\"0.1250\" />\n\r"
        "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
        "<bbox x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
        "<rotation x=\"0.0000\" y=\"-0.0000\" z=\"90.0000\" />\n\r"
        "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
        "</bone>\n\r"
        "</bones>\n\r"
        "</position>\n\r"
        "<lod meatname=\"tree.meat\" neardistance=\"2.0000\" fardistance=\"300.5000\" />\n\r"
        "<srb_lod fardistance=\"10000.0000\" neardistance=\"0.0000\" meatname=\"tree.meat\" />\n\r";
    EXPECT_STREQ(text.c_str(), expected);
}
