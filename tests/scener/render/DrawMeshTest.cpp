/*
 * Checks how an indexed mesh is split into material runs and drawn. The fixture writes textures
 * and material files to a temporary directory and loads them into g_MaterialHost, and the slots it
 * gets back go into the run lists. Draw passes these to DrawIndexedMesh. Opaque runs are judged by
 * the pixels they leave, while transparent ones must leave none and appear in the camera's queue.
 * The state left behind matters too: texturing off and unit 0 active.
 */
#include "LogCapture.h"
#include "RenderFixtures.h"
#include "RenderPassFixture.h"
#include "ShadowMesh.h"

#include <string>
#include <vector>

using namespace fixtures;

namespace {

// Two quads at z = -5: triangles 0 and 1 fill the left half of the view, 2 and 3 the right half.
const vec3_t kVertices[6] = {{-1, -1, -5}, {0, -1, -5}, {0, 1, -5}, {-1, 1, -5}, {1, -1, -5}, {1, 1, -5}};
const vec3_t kNormals[6] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
// The corners run counter-clockwise as the viewer sees them, which is GL's default front side.
// Vertices 1 and 2 belong to both halves.
const std::vector<int32_t> kTriangles = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};

// Per triangle, sets x 3 corners x (u, v); set s corner c holds (s + c / 10, t + s).
std::vector<float> MakeUV(int sets) {
    std::vector<float> uv;
    for (int t = 0; t < 4; ++t)
        for (int s = 0; s < sets; ++s)
            for (int c = 0; c < 3; ++c) {
                // A triangle takes sets x 6 floats, so with two sets triangle 1 starts at index
                // 12, its set 0 ahead of its set 1.
                uv.push_back(float(s) + float(c) / 10.0f);
                uv.push_back(float(t + s));
            }
    return uv;
}

// Replaces the number of texture units for one scope, to act as a weaker card. The destructor puts
// the old number back even when a failed ASSERT leaves the test early. A negative number changes
// nothing.
class UnitsScope {
  public:
    explicit UnitsScope(int units) : m_nSaved(g_nMaxTextureUnits) {
        if (units >= 0) g_nMaxTextureUnits = units;
    }
    ~UnitsScope() { g_nMaxTextureUnits = m_nSaved; }

  private:
    int m_nSaved;
};

} // namespace

class DrawMeshTest : public RenderPassTest {
  protected:
    void SetUp() override {
        // The base class comes first, as the loads and the Clear below need its context. The
        // textures are on disk before the materials that name them are loaded.
        RenderPassTest::SetUp();
        m_dir.Write("yellow.tga", MakeSolidTga(2, 2, 255, 255, 0));
        m_dir.Write("cyan.tga", MakeSolidTga(2, 2, 0, 255, 255));
        m_dir.Write("white.tga", MakeSolidTga(2, 2, 255, 255, 255));
        m_nOne = Material("one", false, {"yellow.tga"});
        m_nTwo = Material("two", false, {"yellow.tga", "cyan.tga"});
        m_nTwoWhite = Material("twowhite", false, {"yellow.tga", "white.tga"});
        m_nGlass = Material("glass", true, {"cyan.tga"});
        Clear(0, 0, 0);
    }
    int32_t Material(const std::string& name, bool bTransparent, const std::vector<std::string>& textures) {
        MatSpec spec;
        spec.transparent = bTransparent ? 1 : 0;
        spec.flags = textures.size() == 2 ? 3 : 1;
        spec.textures = textures;
        m_dir.Write(name + ".mat", MakeMat(spec));
        const int32_t slot = g_MaterialHost.LoadMaterial((name + ".mat").c_str());
        EXPECT_GT(slot, 0) << name;
        return slot;
    }
    // runs: material slot and triangle count, pair after pair
    void Draw(const std::vector<int32_t>& pairs, int sets, const std::vector<float>& uv) {
        std::vector<CWMaterialRun> runs;
        // The list is flat, so {99, 2, m_nOne, 2} becomes two runs of two triangles each.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            runs.push_back({pairs[i], pairs[i + 1]});
        // An empty list is passed as a null pointer, which stands for a mesh without texture
        // coordinates. The call has to return true even for cases that draw nothing.
        EXPECT_TRUE(m_camera->DrawIndexedMesh(kVertices, kNormals, runs.data(), int32_t(runs.size()),
                                              kTriangles.data(), 4, uv.empty() ? nullptr : uv.data(), sets));
    }

    TempDir m_dir;
    int32_t m_nOne = 0, m_nTwo = 0, m_nTwoWhite = 0, m_nGlass = 0;
};

TEST_F(DrawMeshTest, DrawsRunsWithOneOrTwoTextures) {
    const uint32_t yellow = 0xffff00, green = 0x00ff00, black = 0;
    // Yellow times cyan is (1, 1, 0) x (0, 1, 1) = (0, 1, 0), hence green. Two sets on one unit,
    // or three sets, draw nothing. A run without a material still uses up its triangles, so the
    // next one starts at triangle 2 on the right half. A run of 100 is cut to the 4 there are and
    // leaves none for its successor.
    struct Case {
        const char* what;
        std::vector<int32_t> runs;
        int sets;
        int units; // -1: as probed
        uint32_t left, right;
    } cases[] = {
        {"one set", {m_nOne, 4}, 1, -1, yellow, yellow},
        // the second unit multiplies in its texture
        {"two sets on two units", {m_nTwo, 4}, 2, -1, green, green},
        // a white second texture leaves the first one's pixels
        {"two sets, white second", {m_nTwoWhite, 4}, 2, -1, yellow, yellow},
        {"two sets on one unit", {m_nTwo, 4}, 2, 1, black, black},
        {"three sets", {m_nOne, 4}, 3, -1, black, black},
        {"a run without material still advances", {99, 2, m_nOne, 2}, 1, -1, black, yellow},
        {"a negative slot is skipped", {-1, 2, m_nTwo, 2}, 2, -1, black, green},
        {"a run past the end stops there", {m_nOne, 100, m_nTwo, 5}, 1, -1, yellow, yellow},
        {"runs of two materials", {m_nTwoWhite, 2, m_nTwo, 2}, 2, -1, yellow, green},
    };
    ASSERT_GE(g_nMaxTextureUnits, 2) << "the context offers one texture unit";
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the next case starts from the probed number again.
        UnitsScope units(c.units);
        Clear(0, 0, 0);
        Draw(c.runs, c.sets, MakeUV(c.sets));
        EXPECT_EQ(m_gl.PixelRGB(16, 32), c.left) << c.what;
        EXPECT_EQ(m_gl.PixelRGB(48, 32), c.right) << c.what;
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE) << c.what;
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE0) << c.what;
        EXPECT_EQ(m_camera->m_nTransparentCount, 0) << c.what;
    }
    // unit 1 is left off as well
    g_glActiveTextureARB(GL_TEXTURE1);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
    g_glActiveTextureARB(GL_TEXTURE0);
}

TEST_F(DrawMeshTest, TransparentRunIsQueuedInEyeSpace) {
    // Queued corners are stored with the modelview matrix applied, and this shift makes that
    // visible: x grows by 0.25 and z goes from -5 to -6.
    MatrixStack().Translate(0.25f, 0.0f, -1.0f);
    const std::vector<float> uv = MakeUV(2);
    Draw({m_nGlass, 2, m_nTwo, 2}, 2, uv);

    // Only the opaque run is drawn now, with its own triangles (moved right by a quarter).
    EXPECT_EQ(m_gl.PixelRGB(8, 32), 0u);
    EXPECT_EQ(m_gl.PixelRGB(56, 32), 0x00ff00u);
    ASSERT_EQ(m_camera->m_nTransparentCount, 2);
    // Entry 1 is the mesh's triangle 1 with corners 0, 2 and 3. Vertex 2 at (0, 1, -5), for
    // example, has to arrive as (0.25, 1, -6).
    const CWTransparentTriangle& t = m_camera->m_Transparent[1];
    const int32_t texture = g_MaterialHost.GetMaterial(m_nGlass)->m_nTexture1;
    EXPECT_EQ(t.texture, texture);
    EXPECT_EQ(t.mode, 0);
    const vec3_t expected[3] = {{-0.75f, -1, -6}, {0.25f, 1, -6}, {-0.75f, 1, -6}};
    const vec3_t got[3] = {t.c0, t.c1, t.c2};
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(got[c].x, expected[c].x) << c;
        EXPECT_FLOAT_EQ(got[c].y, expected[c].y) << c;
        EXPECT_FLOAT_EQ(got[c].z, expected[c].z) << c;
    }
    for (int i = 0; i < 6; ++i) // set 0 of triangle 1
        EXPECT_FLOAT_EQ(t.uv[i], uv[12 + i]) << i;
    // The three corners lie at z = -6, and the key is their sum, -18.
    EXPECT_FLOAT_EQ(m_camera->m_SortKeys[1].fKey, -18.0f);

    // Without coordinates the queued triangles get zeros.
    m_camera->ClearTransparent();
    Draw({m_nGlass, 4}, 0, {});
    ASSERT_EQ(m_camera->m_nTransparentCount, 4);
    for (float f : m_camera->m_Transparent[3].uv)
        EXPECT_EQ(f, 0.0f);
}
