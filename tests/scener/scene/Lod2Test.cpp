/*
 * Checks the low-detail meshes: skinning to the owner's bones, drawing within a depth range or
 * into depth only, and casting shadow volumes. Mesh files are generated into a temporary
 * directory, loaded by a lod that is attached to an owner object, and skinned by Update.
 * BuildShadowVolume then finds the silhouette edges seen from a light and adds their extruded
 * triangles to a camera, whose shadow pass darkens the picture. So a test needs Owner, Add and
 * Update in that order before it looks at vertices or edges. The mesh cache and the camera's
 * triangle count outlive single lods and are reset between tests.
 */
#include "../render/RenderPassFixture.h"
#include "GameObject.h"
#include "Lod2.h"
#include "LogCapture.h"
#include "MeshFixtures.h"
#include "Scene.h"
#include "ShadowMesh.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace fixtures;

namespace {

// A cube of half size h around the origin: 8 shared corners, 12 triangles wound counter-clockwise
// seen from outside, all on bone 0.
ShadowSpec Cube(float h) {
    ShadowSpec s;
    s.materials = {"red"};
    s.vertices = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                  {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    const int faces[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {0, 4, 7, 3},
                             {5, 1, 2, 6}, {7, 6, 2, 3}, {0, 1, 5, 4}};
    // Each face is split along its first-to-third corner diagonal; both halves keep the face's
    // winding, which decides whether they count as lit.
    for (const auto& f : faces) {
        s.triangles.push_back({f[0], f[1], f[2]});
        s.triangles.push_back({f[0], f[2], f[3]});
    }
    s.flags = 1;
    // Six floats per triangle, a u and v for each of its three corners: 12 triangles need 72.
    s.uvSets = {std::vector<float>(s.triangles.size() * 6, 0.5f)};
    return s;
}

// The rectangle (x0..x1, y0..y1) at z = 0 facing +z.
ShadowSpec Rect(float x0, float y0, float x1, float y1) {
    ShadowSpec s;
    s.materials = {"red"};
    s.vertices = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    // Both triangles contain the edge between corners 0 and 2, in opposite directions; the
    // silhouette tests rely on this shared diagonal.
    s.triangles = {{0, 1, 2}, {0, 2, 3}};
    s.flags = 1;
    s.uvSets = {std::vector<float>(12, 0.5f)};
    return s;
}

std::vector<float> Identities(int n) {
    std::vector<float> m;
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix. For n = 0 the result is empty.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            m.push_back(k % 5 == 0 ? 1.0f : 0.0f);
    return m;
}

} // namespace

class Lod2Test : public RenderPassTest {
  protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        // The meshes name the material "red", so the material files have to be in place before a
        // lod is loaded.
        WriteMaterials(m_dir);
        Clear(0, 0, 0);
    }
    void TearDown() override {
        // The lods go with their owner first, so none is left when the cache they loaded their
        // meshes through is emptied.
        m_owner.reset();
        g_ShadowMeshCache.Clear();
        camera().m_nShadowTriangleCount = 0;
        RenderPassTest::TearDown();
    }
    // An owner with its bones at p, updated under an identity camera.
    GAME_OBJECT* Owner(int bones = 1, vec3_t p = vec3_t(0, 0, -5)) {
        // Replaces an earlier owner and destroys its lods with it, so pointers from previous Owner
        // and Add calls are dead after this.
        m_owner = std::make_unique<GAME_OBJECT>();
        m_owner->SetBoneCount(bones);
        // Sets only the positions; the world matrices follow in Update, so a test can still move a
        // bone before that.
        for (int i = 0; i < bones; ++i)
            m_owner->m_pBones[i].position = p;
        return m_owner.get();
    }
    template <class T> T* Add(const std::string& attributes, bool expected = true) {
        T* lod = new T(nullptr);
        // The owner must exist already, and it frees the lod. A lod whose reading fails stays
        // attached too.
        m_owner->Attach(lod);
        CWXmlDocument doc;
        const std::string xml = "<lod2 " + attributes + "/>";
        EXPECT_TRUE(doc.Parse(xml.c_str())) << doc.GetErrorMessage();
        EXPECT_EQ(lod->ReadXML(doc.GetDocumentElement()), expected) << xml;
        return lod;
    }
    void Update() {
        // With an identity matrix the skinned vertices come out in world coordinates, which the
        // tests compare against.
        MatrixStack().LoadIdentity();
        m_owner->Update(1);
    }
    // Silhouette edges as (from, to) vertex pairs.
    static std::set<std::pair<int, int>> Edges(const CWShadowCastLod& lod) {
        // Edges are stored as consecutive index pairs. The set drops duplicates, so comparing its
        // size with a count also shows up repeated edges.
        std::set<std::pair<int, int>> edges;
        for (int i = 0; i < lod.m_nEdgeCount; ++i)
            edges.insert({lod.m_pEdges[2 * size_t(i)], lod.m_pEdges[2 * size_t(i) + 1]});
        return edges;
    }
    // Maps -1..1 to 64 pixels: 0 gives 32 and 0.8 gives 57. A value of 1 would give 64, one past
    // the last pixel.
    uint32_t Pixel(float x, float y) const { return m_gl.PixelRGB(int((x + 1) * 32), int((y + 1) * 32)); }

    TempDir m_dir;
    std::unique_ptr<GAME_OBJECT> m_owner;
};

TEST_F(Lod2Test, VerticesFollowTheirWeightedBones) {
    // Two owner bones 10 apart along x; mesh vertex i sits at (0, i, 0) with bind matrices identity.
    struct Case {
        const char* name;
        int32_t meshBones;
        int ownerBones;
        std::vector<std::pair<int32_t, float>> weights; // 4 per vertex
        // This is the sum of weight times bone x. Two halves: 0.5 * 0 + 0.5 * 10 = 5. In the first
        // case the 0.5 on bone 1 comes after a zero weight; counting it would give 5 instead of 0.
        float x;                                        // expected skinned x of vertex 0
    } cases[] = {
        {"a zero second weight ends the sum", 2, 2, {{0, 1}, {1, 0}, {1, 0.5f}, {0, 0}}, 0},
        {"two halves", 2, 2, {{0, 0.5f}, {1, 0.5f}, {0, 0}, {0, 0}}, 5},
        {"second bone only", 2, 2, {{1, 1}, {0, 0}, {0, 0}, {0, 0}}, 10},
        {"a bone the owner lacks follows bone 0", 2, 1, {{1, 1}, {0, 0}, {0, 0}, {0, 0}}, 0},
        {"bone count 0: all on bone 0", 0, 2, {}, 0},
    };
    for (const Case& c : cases) {
        // Vertex 0 is the origin, so its skinned x comes from the bones alone; vertex 2 is (1, 1,
        // 0) and keeps y = 1, since the bones move in x and z only.
        ShadowSpec s = Rect(0, 0, 1, 1);
        s.bones = c.meshBones;
        // Every vertex gets the same four weights. With bone count 0 the list is empty and no
        // weights are written.
        for (size_t v = 0; v < s.vertices.size(); ++v)
            for (const auto& w : c.weights)
                s.weights.push_back(w);
        s.matrices = Identities(c.meshBones);
        m_dir.Write("skin.meat", MakeShadowMeat(s));
        GAME_OBJECT* owner = Owner(c.ownerBones);
        if (c.ownerBones > 1) owner->m_pBones[1].position = vec3_t(10, 0, -5);
        CWLod2* lod = Add<CWLod2>("meatname=\"skin.meat\"");
        Update();
        ASSERT_EQ(lod->m_pVertices.size(), 4u) << c.name;
        EXPECT_FLOAT_EQ(lod->m_pVertices[0].x, c.x) << c.name;
        EXPECT_FLOAT_EQ(lod->m_pVertices[0].z, -5) << c.name;
        EXPECT_FLOAT_EQ(lod->m_pVertices[2].y, 1) << c.name;
        m_owner.reset();
        // The next case writes a different mesh under the same file name, so a cached copy would
        // hide it.
        g_ShadowMeshCache.Clear();
    }
}

TEST_F(Lod2Test, TheDepthRangeSkinsStrictlyInsideAndDrawsFromItsLowerBound) {
    m_dir.Write("quad.meat", MakeShadowMeat(Rect(-0.5f, -0.5f, 0.5f, 0.5f)));
    // Owner depth is 5 at z = -5.
    struct Case {
        const char* name;
        const char* range;
        // With depth 5, the range 4 to 6 does both. For 5 to 6 the depth is not above the near
        // bound, so skinning is skipped, but drawing includes that bound. For 1 to 5 the far bound
        // is excluded from both.
        bool skinned, drawn;
    } cases[] = {
        {"inside", "neardistance=\"4\" fardistance=\"6\"", true, true},
        {"at the near bound", "neardistance=\"5\" fardistance=\"6\"", false, true},
        {"at the far bound", "neardistance=\"1\" fardistance=\"5\"", false, false},
    };
    for (const Case& c : cases) {
        Owner();
        // The leading space in the mesh name must be ignored, or the file would not be found.
        CWLod2* lod = Add<CWLod2>(std::string("meatname=\" quad.meat\" ") + c.range);
        // Positions of an earlier frame in range.
        const vec3_t earlier[4] = {
            {-0.5f, -0.5f, -5}, {0.75f, -0.5f, -5}, {0.5f, 0.5f, -5}, {-0.5f, 0.5f, -5}};
        // Corner 1 gets x = 0.75 where skinning would give 0.5, which tells whether Update has
        // rewritten the vertices. At the near bound these older positions are what gets drawn.
        std::copy(earlier, earlier + 4, lod->m_pVertices.begin());
        Update();
        EXPECT_EQ(lod->m_pVertices[1].x == 0.5f, c.skinned) << c.name;
        Clear(0, 0, 0);
        m_owner->Render(1);
        glFinish();
        EXPECT_EQ(Pixel(0, 0) != 0, c.drawn) << c.name;
    }
}

TEST_F(Lod2Test, DepthOnlyHidesWhatLiesBehindWithoutBeingSeen) {
    m_dir.Write("quad.meat", MakeShadowMeat(Rect(-0.5f, -0.5f, 0.5f, 0.5f)));
    Owner();
    // A value of 2 is read as true and written back as 1 in the XML below.
    CWLod2* lod = Add<CWLod2>("meatname=\"quad.meat\" draw_depth_only=\"2\"");
    EXPECT_TRUE(lod->draw_depth_only);
    Update();
    m_owner->Render(1);
    // A green quad behind it shows only outside it.
    glDisable(GL_TEXTURE_2D);
    // The quad must not depend on the texture and culling state that Render leaves behind.
    glDisable(GL_CULL_FACE);
    glColor4f(0, 1, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -8);
    glVertex3f(1, -1, -8);
    glVertex3f(1, 1, -8);
    glVertex3f(-1, 1, -8);
    glEnd();
    glFinish();
    // The mesh at z = -5 has filled the depth buffer, so the green at -8 fails the depth test
    // there and the cleared black remains.
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(Pixel(0.8f, 0.8f), 0x00FF00u);
    // The distances were not given, so the defaults 0 and 10000 are written.
    EXPECT_EQ(std::string(lod->GetXML().c_str()), "<lod2 meatname=\"quad.meat\" neardistance=\"0.0000\" "
                                                  "fardistance=\"10000.0000\" draw_depth_only=\"1\" "
                                                  "/>\n\r");
}

TEST_F(Lod2Test, MissingOrBadMeshesAreRefused) {
    LogCapture log;
    Owner();
    Add<CWLod2>("fardistance=\"5\"", false);
    EXPECT_TRUE(log.Has("Failed to find meatname section"));
    // The shadow caster loads its mesh by the same path, hence the same "Lod2" in the message.
    Add<CWShadowCastLod>("meatname=\"none.meat\"", false);
    EXPECT_TRUE(log.Has("ERROR: Failed to load Lod2 'none.meat'"));
}

TEST_F(Lod2Test, AClosedMeshLitFromOneSideGivesItsSilhouetteLoop) {
    m_dir.Write("cube.meat", MakeShadowMeat(Cube(1)));
    Owner(1, vec3_t(0, 0, -5));
    CWShadowCastLod* lod = Add<CWShadowCastLod>("meatname=\"cube.meat\"");
    Update();
    struct Case {
        const char* name;
        vec3_t light;
        // Seen from the cube's centre the lights are at (100, 0, 0) and (100, 100, 100). The first
        // lights one face, whose border has 4 edges. The second lights the three faces meeting at
        // one corner; their inner edges are shared and cancel, which leaves 6.
        size_t edges;
    } cases[] = {{"from +x: the +x face's square", vec3_t(100, 0, -5), 4},
                 {"from a corner: a hexagon", vec3_t(100, 100, 95), 6}};
    // Each case advances the time by 1000 ms, well over the 100 ms during which an old silhouette
    // is reused.
    uint32_t now = 0x80000000u;
    for (const Case& c : cases) {
        // A fresh camera per case, because the triangle count adds up over calls.
        CAMERA cam;
        lod->BuildShadowVolume(cam, c.light, now += 1000);
        const auto edges = Edges(*lod);
        ASSERT_EQ(edges.size(), c.edges) << c.name;
        // A closed loop: every corner starts one edge and ends one, no edge runs both ways.
        std::map<int, int> starts, ends;
        for (const auto& e : edges) {
            ++starts[e.first];
            ++ends[e.second];
            EXPECT_EQ(edges.count({e.second, e.first}), 0u) << c.name;
        }
        for (const auto& s : starts)
            EXPECT_EQ(ends[s.first], 1) << c.name;
        EXPECT_EQ(cam.m_nShadowTriangleCount, int32_t(2 * c.edges)) << c.name;
        // Two triangles per edge, pushed 1000 away from the light.
        const CWShadowTriangle& t = cam.m_ShadowTriangles[0];
        // v[0] is a silhouette corner and v[2] an extruded one, so their distance is the length of
        // the push.
        EXPECT_NEAR((t.v[2] - t.v[0]).Len(), 1000, 1e-2) << c.name;
    }
}

TEST_F(Lod2Test, OpenEdgesOfLitTrianglesCount) {
    m_dir.Write("quad.meat", MakeShadowMeat(Rect(-0.5f, -0.5f, 0.5f, 0.5f)));
    Owner();
    CWShadowCastLod* lod = Add<CWShadowCastLod>("meatname=\"quad.meat\"");
    Update();
    CAMERA cam;
    // Lit from the front: the four outer edges, not the shared diagonal.
    lod->BuildShadowVolume(cam, vec3_t(0, 0, 10), 5000);
    // The directions follow the winding of the lit triangles. The diagonal runs from 2 to 0 in one
    // and from 0 to 2 in the other, so it cancels out.
    EXPECT_EQ(Edges(*lod), (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
    // From behind nothing is lit.
    lod->BuildShadowVolume(cam, vec3_t(0, 0, -100), 6000);
    EXPECT_EQ(lod->m_nEdgeCount, 0);
}

TEST_F(Lod2Test, TheSilhouetteIsFoundAtMostEveryHundredMilliseconds) {
    m_dir.Write("quad.meat", MakeShadowMeat(Rect(-0.5f, -0.5f, 0.5f, 0.5f)));
    Owner();
    CWShadowCastLod* lod = Add<CWShadowCastLod>("meatname=\"quad.meat\"");
    Update();
    CAMERA cam;
    // The quad faces +z at z = -5, so front gives 4 edges and back gives 0; the edge count shows
    // which light the last search used.
    const vec3_t front(0, 0, 10), back(0, 0, -100);
    // The wall clock is far from 0 at start: the first call searches at once.
    const uint32_t t0 = 0xFFFFFFC0u; // and the 100 ms span across its wrap
    struct Step {
        uint32_t time;
        vec3_t light;
        // Exactly 100 ms is not enough, so the search at t0 holds until t0 + 101. That one sees
        // the back light and gives 0. At t0 + 150 only 49 ms have passed; at t0 + 202 it is 101
        // and the front light is found. The clock wraps at t0 + 64, so the elapsed time has to
        // come from unsigned subtraction.
        int edges; // from the search in force
    } steps[] = {{t0, front, 4},      {t0 + 50, back, 4},   {t0 + 100, back, 4},
                 {t0 + 101, back, 0}, {t0 + 150, front, 0}, {t0 + 202, front, 4}};
    for (const Step& s : steps) {
        // Reset for each step, since the camera would otherwise add up the triangles of all steps.
        cam.m_nShadowTriangleCount = 0;
        lod->BuildShadowVolume(cam, s.light, s.time);
        EXPECT_EQ(lod->m_nEdgeCount, s.edges) << s.time - t0;
        // The stored edges are extruded every time.
        EXPECT_EQ(cam.m_nShadowTriangleCount, 2 * s.edges) << s.time - t0;
    }
}

TEST_F(Lod2Test, ShadowsNeedTheSettingAndALight) {
    m_dir.Write("cube.meat", MakeShadowMeat(Cube(0.2f)));
    Owner();
    Add<CWShadowCastLod>("meatname=\"cube.meat\"");
    Update();
    // A scene of its own whose pass services answer the setting.
    struct Pass : IScenePass {
        bool setting = false;
        bool EnableShadows() override { return setting; }
    } pass;
    // Declared after pass, so the scene is destroyed first and never outlives the services it
    // points to.
    SCENE scene(&pass);
    bool& setting = pass.setting;
    CAMERA& cam = camera();
    struct Case {
        const char* name;
        bool setting;
        float lightZ;
        bool shadow;
    } cases[] = {{"shadows off", false, 10, false},
                 {"no light", true, CAMERA::kNoLightZ, false},
                 {"both", true, 10, true}};
    for (const Case& c : cases) {
        setting = c.setting;
        // kNoLightZ in z means that no light reached the object, so there is nothing to cast a
        // shadow from.
        cam.m_vLastLightPos = vec3_t(0, 0, c.lightZ);
        cam.m_nShadowTriangleCount = 0;
        m_owner->Render(1);
        EXPECT_EQ(cam.m_nShadowTriangleCount > 0, c.shadow) << c.name;
    }
    // The camera belongs to the fixture, so the light position set here is put back.
    cam.m_vLastLightPos = vec3_t();
}

TEST_F(Lod2Test, ManyCastersStopAtTheShadowArraysBound) {
    // 2,000 separate lit triangles: 6,000 open edges would need 12,000 volume triangles.
    ShadowSpec s;
    s.materials = {"red"};
    for (int i = 0; i < 2000; ++i) {
        const float x = float(i % 50), y = float(i / 50);
        // Taken before the insert, so it is the index of this triangle's first corner.
        const int32_t b = int32_t(s.vertices.size());
        // Legs of 0.5 on a grid of spacing 1 keep the triangles apart. With three vertices of its
        // own, each has three open edges: 2,000 * 3 = 6,000.
        s.vertices.insert(s.vertices.end(), {{x, y, 0}, {x + 0.5f, y, 0}, {x, y + 0.5f, 0}});
        s.triangles.push_back({b, b + 1, b + 2});
    }
    m_dir.Write("many.meat", MakeShadowMeat(s));
    Owner();
    CWShadowCastLod* lod = Add<CWShadowCastLod>("meatname=\"many.meat\"");
    Update();
    CAMERA cam;
    LogCapture log;
    lod->BuildShadowVolume(cam, vec3_t(25, 20, 100), 1000);
    EXPECT_EQ(lod->m_nEdgeCount, 6000);
    EXPECT_EQ(cam.m_nShadowTriangleCount, CAMERA::kMaxShadowTriangles);
    // Many edges no longer fit, yet the message may appear only once per call.
    EXPECT_EQ(log.Count("Shadow volume array full"), 1u);
}

TEST_F(Lod2Test, AShadowDarkensTheFloor) {
    // A white floor at z = -50; a small cube at z = -20 lit from above and a little to the left,
    // so its shadow falls on the floor right of it.
    m_dir.Write("cube.meat", MakeShadowMeat(Cube(0.2f)));
    Owner(1, vec3_t(0, 0, -20));
    CWShadowCastLod* lod = Add<CWShadowCastLod>("meatname=\"cube.meat\"");
    Update();
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // The floor has to be drawn before the shadow pass, which darkens pixels that are already
    // there.
    glVertex3f(-2, -2, -50);
    glVertex3f(2, -2, -50);
    glVertex3f(2, 2, -50);
    glVertex3f(-2, 2, -50);
    glEnd();
    // One direction for the whole caster: from (-1, 0, 10) to the cube's centre.
    lod->BuildShadowVolume(*m_camera, vec3_t(-1, 0, 10), 1000);
    ASSERT_GT(m_camera->m_nShadowTriangleCount, 0);
    m_camera->DrawShadowPass();
    glFinish();
    // The direction is (1, 0, -30), so over the 30 units from cube to floor the shadow moves 1 to
    // the right and covers about 0.8 to 1.2 in x. There the white drops to 0.8 * 255 = 204.
    EXPECT_TRUE(RGBNear(Pixel(0.9f, 0), 204, 204, 204)); // on the floor inside the shadow
    // Halfway down, the volume passes over x = 0.5 in front of the floor, so this checks that
    // covered pixels outside the shadow keep their colour.
    EXPECT_TRUE(RGBNear(Pixel(0.5f, 0), 255, 255, 255)); // under the volume but not shadowed
    EXPECT_TRUE(RGBNear(Pixel(-0.8f, 0.8f), 255, 255, 255));
}
