/*
 * Builds small mesh files in memory, loads them through LoadMeatFile and checks the cached
 * records, their display lists and the pixels those lists draw. A mesh load also loads materials,
 * which load textures, so three global caches are involved and are cleared in that order after
 * each test. Triangles bound to one bone with an opaque material are expected in the display
 * lists; transparent or multi-bone ones are sorted behind them and stay out of the lists. The rest
 * covers format versions, naming, reuse of records and damaged input.
 */
#include "ByteReader.h"
#include "Camera.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "MaterialHost.h"
#include "MeshCache.h"
#include "MeshFile.h"
#include "RenderFixtures.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>

using namespace fixtures;

namespace {

// Two triangles filling the square (x0..x1, y0..y1) counter-clockwise, at vertices base..base+3.
void AddSquare(MeatSub& s, float x0, float y0, float x1, float y1) {
    // Counting from the vertices already present lets several squares share one sub-mesh.
    const int32_t base = int32_t(s.vertices.size());
    s.vertices.insert(s.vertices.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
    s.triangles.push_back({base, base + 1, base + 2});
    s.triangles.push_back({base, base + 2, base + 3});
}

// UVs of every triangle so far, all at the texture's centre.
void FillUV(MeatSub& s, int set) {
    // Six floats per triangle, a u and a v for each corner. The whole set is replaced, so call
    // this after the last triangle has been added.
    s.uv[set].assign(s.triangles.size() * 6, 0.5f);
}

// Every test starts with three materials in folder m: opaque "stone" and transparent "glass", both
// with a red texture, and untextured "plain".
class MeshTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_context = std::make_unique<GLTestContext>(64, 64); }
    static void TearDownTestSuite() { s_context.reset(); }
    void SetUp() override {
        ASSERT_TRUE(s_context->Ok());
        m_dir.Write("m\\red.tga", MakeSolidTga(2, 2, 255, 0, 0));
        MatSpec opaque;
        opaque.flags = 1;
        opaque.textures = {"red.tga"};
        m_dir.Write("m\\stone.mat", MakeMat(opaque));
        MatSpec glass = opaque;
        glass.transparent = 1;
        m_dir.Write("m\\glass.mat", MakeMat(glass));
        MatSpec plain;
        m_dir.Write("m\\plain.mat", MakeMat(plain));
    }
    // Meshes hold material references and materials hold texture references, so the caches are
    // emptied from the users down.
    void TearDown() override {
        g_MeshCache.Clear();
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
    }

    // The slot must be one that a load returned, since the result is dereferenced directly.
    static CWMesh& Mesh(int32_t slot) { return *g_MeshCache.GetAt(slot); }

    // Draws every display list of the record under an identity transform.
    static void DrawLists(const CWMesh& mesh, bool depth = false) {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (depth)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        // Later texture passes draw the same geometry at equal depth; GL_LESS would reject them
        // all when the depth test is on.
        glDepthFunc(GL_LEQUAL);
        // With lighting off and a white colour, a pixel shows the plain texture colour.
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        for (uint32_t list : mesh.m_pDisplayLists)
            glCallList(list);
        // Finishes the drawing before the caller reads pixels back.
        glFinish();
    }

    static std::unique_ptr<GLTestContext> s_context;
    TempDir m_dir;
};
std::unique_ptr<GLTestContext> MeshTest::s_context;

TEST_F(MeshTest, VersionOneOpaqueIsAllSolidInOneList) {
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    s.flags = 1;
    FillUV(s, 0);
    s.materials = {"stone"};
    m_dir.Write("m\\rock.meat", MakeMeat(1, {s}));
    LogCapture log;
    // The path differs in case from the written file, and the record name still comes out in lower
    // case without folder or extension.
    std::vector<int32_t> slots = LoadMeatFile("M\\Rock.MEAT");
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0], 0); // the first record of an empty cache
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_STREQ(mesh.m_szName, "rock");
    EXPECT_EQ(mesh.m_nRefCount, 1);
    EXPECT_EQ(mesh.m_nPriority, -1);
    EXPECT_EQ(mesh.m_nBones, 1);
    EXPECT_EQ(mesh.m_nTriangles, 2);
    EXPECT_EQ(mesh.m_nSolidTriangles, 2);
    EXPECT_EQ(mesh.m_nTransparentTriangles, 0);
    EXPECT_EQ(mesh.m_nSoftwareVertices, 0);
    EXPECT_EQ(mesh.m_nUVFlags, 1);
    EXPECT_TRUE(log.Has("2 solid, 0 transparent of 2 polygons found."));
    EXPECT_TRUE(log.Has("0 software vertices of 4 vertices"));
    EXPECT_TRUE(log.Has("stone")); // the material's key: loaded as folder + name + ".MAT"
    const int32_t stone = g_MaterialHost.Find("stone");
    ASSERT_GT(stone, 0);
    EXPECT_EQ(mesh.m_pMaterials, (std::vector<int32_t>{stone}));
    EXPECT_EQ(mesh.m_pTriangleMaterials, (std::vector<int32_t>{stone, stone}));
    ASSERT_EQ(mesh.m_pDisplayLists.size(), 1u);
    EXPECT_TRUE(glIsList(mesh.m_pDisplayLists[0]));
    EXPECT_EQ(mesh.m_bNormals, 1);
    // The square lies in the z = 0 plane and winds counter-clockwise, so its computed normal
    // points along +z.
    EXPECT_FLOAT_EQ(mesh.m_pNormals[0].z, 1.0f);

    DrawLists(mesh);
    EXPECT_EQ(s_context->PixelRGB(32, 32), 0xFF0000u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Each further texture multiplies the red base by 128 / 255: one gray layer gives 128, two give
// about 64. Drawing in separate passes and in one multitexture pass must agree.
TEST_F(MeshTest, TexturePassesMultiply) {
    m_dir.Write("m\\gray.tga", MakeSolidTga(2, 2, 128, 128, 128));
    struct Case {
        const char* what;
        uint8_t flags; // material texture flags; the mesh has the matching UV sets
        bool multitexture;
        int red;
    };
    const Case cases[] = {
        {"base", 1, false, 255},
        {"second set", 3, false, 128},
        {"second set, one pass", 3, true, 128},
        {"third set", 5, false, 128},
        {"all three, one pass", 7, true, 64},
        {"reflection", 9, false, 128},
        {"reflection, one pass", 9, true, 128},
    };
    // The switch is global, so it is put back after the loop for the tests that follow.
    const bool saved = g_bMultitexture;
    int n = 0;
    for (const Case& c : cases) {
        if (c.multitexture) {
            ASSERT_TRUE(InitGLExtensions());
        }
        // Set before the load, because the display lists are built during loading and DrawLists
        // merely replays them.
        g_bMultitexture = c.multitexture;
        MatSpec spec;
        spec.flags = c.flags;
        spec.textures = {"red.tga"};
        // Adds one gray texture for each of bits 2, 4 and 8 that is set, in the order in which the
        // material assigns its names.
        for (int bit = 2; bit <= 8; bit <<= 1)
            if (c.flags & bit) spec.textures.push_back("gray.tga");
        const std::string name = "pass" + std::to_string(n++);
        m_dir.Write("m\\" + name + ".mat", MakeMat(spec));
        MeatSub s;
        AddSquare(s, -1, -1, 1, 1);
        // Bit 8 means reflection in a material but normals in a mesh, so it is masked off here.
        s.flags = c.flags & 7;
        for (int set = 0; set < 3; ++set)
            if (s.flags & (1 << set)) FillUV(s, set);
        s.materials = {name};
        m_dir.Write("m\\" + name + ".meat", MakeMeat(1, {s}));
        std::vector<int32_t> slots = LoadMeatFile(("m\\" + name + ".meat").c_str());
        ASSERT_EQ(slots.size(), 1u) << c.what;
        DrawLists(Mesh(slots[0]), true);
        const uint32_t rgb = s_context->PixelRGB(32, 32);
        // The margin of 2 absorbs rounding in texture filtering and blending.
        EXPECT_NEAR(int(rgb >> 16), c.red, 2) << c.what;
        EXPECT_EQ(rgb & 0xFFFF, 0u) << c.what;
    }
    g_bMultitexture = saved;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A triangle whose corners follow different bones cannot be drawn under one bone's matrix, so it
// stays out of the lists and its vertices move to the front of the arrays.
TEST_F(MeshTest, MultiBoneTriangleIsSoftwareWithItsVerticesFirst) {
    MeatSub s;
    AddSquare(s, -1, -1, 0, 1); // solid on bone 1, vertices 0..3
    s.vertices.insert(s.vertices.end(), {{0.2f, -1, 0}, {1, -1, 0}, {1, 1, 0}});
    s.triangles.push_back({4, 5, 6}); // bones 0, 0, 1
    s.flags = 1;
    FillUV(s, 0);
    s.numbers = {0, 0, 0};
    s.bones = {1, 1, 1, 1, 0, 0, 1};
    m_dir.Write("two.meat", MakeMeat(20, {s}, 2, {"m\\stone"}));
    LogCapture log;
    std::vector<int32_t> slots = LoadMeatFile("two.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_EQ(mesh.m_nBones, 2);
    EXPECT_EQ(mesh.m_nSolidTriangles, 2);
    EXPECT_EQ(mesh.m_nSoftwareVertices, 3);
    EXPECT_TRUE(log.Has("3 software vertices of 7 vertices"));
    // Software vertices 4, 5, 6 become 0, 1, 2; the others 0..3 go to 6, 5, 4, 3.
    EXPECT_FLOAT_EQ(mesh.m_pVertices[0].x, 0.2f);
    EXPECT_EQ(mesh.m_pVertexBones, (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(mesh.m_pVertices[6].x, -1.0f);
    EXPECT_FLOAT_EQ(mesh.m_pVertices[6].y, -1.0f);
    // The software triangle comes third, so its indices start at element 6; they now name the
    // moved vertices 0, 1, 2.
    EXPECT_EQ(std::vector<int32_t>(mesh.m_pTriangles.begin() + 6, mesh.m_pTriangles.end()),
              (std::vector<int32_t>{0, 1, 2}));
    // The solid square must have been renumbered as well, to vertices behind the three software
    // ones.
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(mesh.m_pTriangles[size_t(i)], 3);
    // One list per bone, with consecutive GL names.
    ASSERT_EQ(mesh.m_pDisplayLists.size(), 2u);
    EXPECT_EQ(mesh.m_pDisplayLists[1], mesh.m_pDisplayLists[0] + 1);

    // The solid square is drawn from the lists; the software triangle from neither.
    DrawLists(mesh);
    EXPECT_EQ(s_context->PixelRGB(16, 32), 0xFF0000u);
    // This pixel lies inside the software triangle, so black proves that no list drew it.
    EXPECT_EQ(s_context->PixelRGB(56, 16), 0x000000u);
}

// The glass square comes first in the file but must end up behind the stone one, with its four
// vertices counted as software.
TEST_F(MeshTest, TransparentMaterialMakesSoftwareTriangles) {
    MeatSub s;
    AddSquare(s, -1, -1, 0, 1);
    AddSquare(s, 0, -1, 1, 1);
    s.flags = 1;
    FillUV(s, 0);
    s.numbers = {1, 1, 0, 0};
    s.materials = {"stone", "glass"};
    m_dir.Write("m\\win.meat", MakeMeat(10, {s}));
    LogCapture log;
    std::vector<int32_t> slots = LoadMeatFile("m\\win.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_EQ(mesh.m_nSolidTriangles, 2);
    EXPECT_EQ(mesh.m_nTransparentTriangles, 2);
    EXPECT_EQ(mesh.m_nSoftwareVertices, 4);
    EXPECT_TRUE(log.Has("2 solid, 2 transparent of 4 polygons found."));
    const int32_t stone = g_MaterialHost.Find("stone"), glass = g_MaterialHost.Find("glass");
    EXPECT_EQ(mesh.m_pTriangleMaterials, (std::vector<int32_t>{stone, stone, glass, glass}));
    DrawLists(mesh);
    // The glass covers the left half, which stays at the clear colour; the stone on the right is
    // drawn.
    EXPECT_EQ(s_context->PixelRGB(16, 32), 0x000000u);
    EXPECT_EQ(s_context->PixelRGB(48, 32), 0xFF0000u);
}

TEST_F(MeshTest, SolidTrianglesSortByBoneThenMaterial) {
    // A solid triangle on a bone above the triangle count still sorts among the solid ones.
    MeatSub s;
    // Four triangles: the first on bone 7 with plain, the second across bones 0 and 1 with stone,
    // the last two on bone 0 with stone and plain.
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0},
                  {2, 1, 0}, {4, 0, 0}, {5, 0, 0}, {4, 1, 0}};
    s.triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {6, 8, 7}};
    s.flags = 1;
    s.numbers = {1, 0, 0, 1};
    // Every UV value is the triangle's number in the file, so after sorting the UVs tell where
    // each triangle came from.
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 6; ++k)
            s.uv[0].push_back(float(t));
    s.bones = {7, 7, 7, 0, 0, 1, 0, 0, 0};
    m_dir.Write("m\\sort.meat", MakeMeat(20, {s}, 8, {"stone", "plain"}));
    std::vector<int32_t> slots = LoadMeatFile("m\\sort.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    ASSERT_EQ(mesh.m_nSolidTriangles, 3);
    const int32_t stone = g_MaterialHost.Find("stone"), plain = g_MaterialHost.Find("plain");
    // The order expected below relies on stone having the lower slot.
    ASSERT_LT(stone, plain);
    // Bone 0 (stone, then plain), then bone 7; the two-bone triangle last. UVs move along.
    EXPECT_EQ(mesh.m_pTriangleMaterials, (std::vector<int32_t>{stone, plain, plain, stone}));
    // At six floats per triangle, elements 0, 6, 12 and 18 start the four triangles; the values 2,
    // 3, 0, 1 give their original positions.
    EXPECT_FLOAT_EQ(mesh.m_pUV1[0], 2.0f);
    EXPECT_FLOAT_EQ(mesh.m_pUV1[6], 3.0f);
    EXPECT_FLOAT_EQ(mesh.m_pUV1[12], 0.0f);
    EXPECT_FLOAT_EQ(mesh.m_pUV1[18], 1.0f);
    // Looks the bone up through the index, since vertices may have been renumbered; element 6 is
    // the first corner of the third triangle.
    EXPECT_EQ(mesh.m_pVertexBones[size_t(mesh.m_pTriangles[6])], 7);
}

// Without flag 1 the triangles carry no material numbers, although the file lists a material. They
// still count as solid and a list is still made, but it leaves no pixels.
TEST_F(MeshTest, NoMaterialNumbersDrawNothing) {
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    s.flags = 0;
    s.materials = {"stone"};
    m_dir.Write("m\\bare.meat", MakeMeat(10, {s}));
    std::vector<int32_t> slots = LoadMeatFile("m\\bare.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_TRUE(mesh.m_pTriangleMaterials.empty());
    EXPECT_TRUE(mesh.m_pUV1.empty());
    EXPECT_EQ(mesh.m_nUVFlags, 0);
    EXPECT_EQ(mesh.m_bNormals, 1);
    EXPECT_EQ(mesh.m_nSolidTriangles, 2);
    ASSERT_EQ(mesh.m_pDisplayLists.size(), 1u);
    DrawLists(mesh);
    EXPECT_EQ(s_context->PixelRGB(32, 32), 0x000000u);
}

TEST_F(MeshTest, NormalsFromTheFileOrComputed) {
    MeatSub s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.triangles = {{0, 1, 2}};
    // These normals point along +x while the triangle faces +z, so the result shows whether they
    // were read or computed.
    s.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    m_dir.Write("n20.meat", MakeMeat(20, {s}));
    m_dir.Write("n21.meat", MakeMeat(21, {s}));
    MeatSub a = s;
    // In version 2, flag 8 announces normals; it must not show up among the UV flags.
    a.flags = 8;
    m_dir.Write("n2.meat", MakeMeat(2, {a}, 1));
    const CWMesh& computed = Mesh(LoadMeatFile("n20.meat").at(0));
    EXPECT_FLOAT_EQ(computed.m_pNormals[1].z, 1.0f);
    EXPECT_FLOAT_EQ(computed.m_pNormals[1].x, 0.0f);
    const CWMesh& given = Mesh(LoadMeatFile("n21.meat").at(0));
    EXPECT_FLOAT_EQ(given.m_pNormals[1].x, 1.0f);
    const CWMesh& layoutA = Mesh(LoadMeatFile("n2.meat").at(0));
    EXPECT_FLOAT_EQ(layoutA.m_pNormals[1].x, 1.0f);
    EXPECT_EQ(layoutA.m_nUVFlags, 0);
}

// Several sub-meshes share one material list here, and a file with no bones is treated as having
// one, with every vertex on bone 0.
TEST_F(MeshTest, LayoutBWithoutBonesAndSharedMaterials) {
    MeatSub a, b;
    AddSquare(a, -1, -1, 1, 1);
    a.flags = 1;
    FillUV(a, 0);
    b = a;
    // Both triangles of the second sub-mesh use material 1, so its triangle materials resolve to
    // plain.
    b.numbers = {1, 1};
    Bytes file = MakeMeat(20, {a, b}, 0, {"m\\stone", "m\\plain"});
    m_dir.Write("tree.meat", file);
    std::vector<int32_t> slots = LoadMeatFile("tree.meat");
    ASSERT_EQ(slots.size(), 2u);
    const CWMesh& first = Mesh(slots[0]);
    const CWMesh& last = Mesh(slots[1]);
    EXPECT_STREQ(first.m_szName, "tree");
    EXPECT_STREQ(last.m_szName, "tree1");
    EXPECT_EQ(first.m_nBones, 1);
    EXPECT_EQ(first.m_pVertexBones, (std::vector<int32_t>{0, 0, 0, 0}));
    // The file's list is held once, by the last sub-mesh.
    const int32_t stone = g_MaterialHost.Find("stone"), plain = g_MaterialHost.Find("plain");
    EXPECT_TRUE(first.m_pMaterials.empty());
    EXPECT_EQ(last.m_pMaterials, (std::vector<int32_t>{stone, plain}));
    EXPECT_EQ(last.m_nMaterials, 2);
    EXPECT_EQ(g_MaterialHost.GetMaterial(stone)->m_nRefCount, 1);
    EXPECT_EQ(last.m_pTriangleMaterials, (std::vector<int32_t>{plain, plain}));

    // Freeing the records gives the references back.
    g_MeshCache.Clear();
    EXPECT_EQ(g_MaterialHost.GetMaterial(stone)->m_nIndex, 0);
    EXPECT_EQ(g_MaterialHost.GetMaterial(plain)->m_nIndex, 0);
}

// The second sub-mesh of tree.meat is named "tree1", which an earlier file has already taken, so
// it must load into that record.
TEST_F(MeshTest, SubMeshNamesAndReloadIntoExistingRecord) {
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    MeatSub big = s;
    AddSquare(big, 2, 2, 3, 3);
    m_dir.Write("tree1.meat", MakeMeat(10, {s}));
    m_dir.Write("tree.meat", MakeMeat(10, {s, big, s}));
    const int32_t existing = LoadMeatFile("tree1.meat").at(0);
    // An unusual count, so that a reload which reset it to 1 would be noticed.
    Mesh(existing).m_nRefCount = 3;
    std::vector<int32_t> slots = LoadMeatFile("tree.meat");
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_STREQ(Mesh(slots[0]).m_szName, "tree");
    EXPECT_STREQ(Mesh(slots[2]).m_szName, "tree2");
    EXPECT_EQ(slots[1], existing);
    EXPECT_EQ(Mesh(existing).m_nRefCount, 3);
    // The old record had two triangles; four show that its contents were replaced while slot and
    // count stayed.
    EXPECT_EQ(Mesh(existing).m_nTriangles, 4);

    LogCapture log;
    // A hit ignores folder and case, reads no file and raises the count from 1 to 2.
    EXPECT_EQ(g_MeshCache.Acquire("Data\\TREE.meat", -1), slots[0]);
    EXPECT_TRUE(log.Has("Hit"));
    EXPECT_EQ(Mesh(slots[0]).m_nRefCount, 2);
    // A missing file and an empty key both give -1.
    EXPECT_EQ(g_MeshCache.Acquire("bush.meat", -1), -1);
    EXPECT_EQ(g_MeshCache.Acquire(".meat", -1), -1);
    // Adding a name that is already cached is refused, again regardless of case.
    EXPECT_EQ(g_MeshCache.Add("TREE2", -1), -1);
}

TEST_F(MeshTest, OtherVersionsLoadNothing) {
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    // These fall between and beyond the versions that load elsewhere in these tests: 1, 2, 10, 20
    // and 21.
    for (int32_t version : {0, 3, 11, 22, 31}) {
        m_dir.Write("odd.meat", MakeMeat(version, {s}));
        LogCapture log;
        EXPECT_TRUE(LoadMeatFile("odd.meat").empty()) << version;
        // An unknown version is skipped quietly; the damage message is reserved for files of a
        // known version.
        EXPECT_FALSE(log.HasSubstring("Damaged")) << version;
    }
    EXPECT_TRUE(LoadMeatFile("absent.meat").empty());
    EXPECT_EQ(g_MeshCache.m_nCount, 0);
}

TEST_F(MeshTest, DamagedFilesLoadNothingAndHoldNothing) {
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    s.flags = 1;
    FillUV(s, 0);
    s.materials = {"stone"};
    const Bytes good = MakeMeat(1, {s});
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // The cuts fall early in the file, in its middle and near its end, down to a single missing
    // byte.
    for (size_t cut : {size_t(4), size_t(10), size_t(20), size_t(60), good.size() - 40, good.size() - 1})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(cut))});
    // Works on a copy of the good file, so each case has exactly one wrong field.
    auto patched = [&](size_t at, int32_t value) {
        Bytes b = good;
        PutU32LE(b.data() + at, uint32_t(value));
        return b;
    };
    // Byte offsets in the good file: four vertices of 12 bytes follow the count at 12, putting the
    // triangle count at 64 and the first index at 68.
    const size_t vertexCount = 12, triangleCount = 16 + 48, firstIndex = triangleCount + 4;
    // Two triangles take 24 index bytes, so the material numbers start at 92. The file ends with a
    // 4-byte material count and one 32-byte name, hence the 36. A change to the good mesh shifts
    // these offsets.
    const size_t firstNumber = firstIndex + 24, materialCount = good.size() - 36;
    cases.push_back({"vertex count huge", patched(vertexCount, 0x7FFFFFFF)});
    cases.push_back({"vertex count negative", patched(vertexCount, -1)});
    cases.push_back({"triangle count past the end", patched(triangleCount, 1000)});
    // Four vertices allow indices 0 to 3, so 4 is the first invalid one.
    cases.push_back({"index past the vertices", patched(firstIndex, 4)});
    cases.push_back({"negative index", patched(firstIndex + 4, -1)});
    cases.push_back({"material number past the list", patched(firstNumber, 1)});
    cases.push_back({"sub-mesh count past the end", patched(8, 5)});
    cases.push_back({"material count past the end", patched(materialCount, 2)});
    Bytes unterminated = good;
    std::fill(unterminated.end() - 32, unterminated.end(), uint8_t('a'));
    cases.push_back({"material name without end", unterminated});

    MeatSub boned;
    AddSquare(boned, -1, -1, 1, 1);
    // With two bones only 0 and 1 are valid, so the 2 must be rejected.
    boned.bones = {0, 1, 2, 0};
    cases.push_back({"bone past the count", MakeMeat(20, {boned}, 2)});
    boned.bones = {0, 1, -1, 0};
    cases.push_back({"negative bone", MakeMeat(20, {boned}, 2)});
    cases.push_back({"bone count negative", MakeMeat(2, {s}, -3)});
    MeatSub numbered = boned;
    // Restores valid bones, leaving the material number 2, one past a shared list of two, as the
    // only error.
    numbered.bones = {0, 0, 0, 0};
    numbered.flags = 1;
    FillUV(numbered, 0);
    numbered.numbers = {0, 2};
    cases.push_back(
        {"shared material number past the list", MakeMeat(20, {numbered}, 2, {"m\\stone", "m\\plain"})});

    for (const Case& c : cases) {
        m_dir.Write("m\\bad.meat", c.file);
        LogCapture log;
        EXPECT_TRUE(LoadMeatFile("m\\bad.meat").empty()) << c.what;
        EXPECT_TRUE(log.Has("Damaged mesh file m\\bad.meat")) << c.what;
        // Whether the load failed before or after reaching the material, no reference to it may
        // remain.
        EXPECT_EQ(g_MaterialHost.Find("stone"), -1) << c.what;
    }
    EXPECT_EQ(g_MeshCache.Find("bad"), -1);
    // The same name must load normally afterwards, so a failed attempt leaves nothing behind that
    // blocks it.
    m_dir.Write("m\\bad.meat", good);
    EXPECT_EQ(LoadMeatFile("m\\bad.meat").size(), 1u);
}

// This version carries no material names; its numbers are slots of the material host, so the
// material has to be loaded beforehand.
TEST_F(MeshTest, VersionTwoUsesNumbersAsSlots) {
    const int32_t stone = g_MaterialHost.LoadMaterial("m\\stone.mat");
    MeatSub s;
    AddSquare(s, -1, -1, 1, 1);
    s.flags = 1;
    FillUV(s, 0);
    s.numbers = {stone, 99}; // 99 names no material: drawn as opaque without a texture
    m_dir.Write("v2.meat", MakeMeat(2, {s}, 1));
    std::vector<int32_t> slots = LoadMeatFile("v2.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_EQ(mesh.m_nSolidTriangles, 2);
    EXPECT_TRUE(mesh.m_pMaterials.empty());
    // The mesh takes no reference of its own: the count is still the 1 from the direct load above.
    EXPECT_EQ(g_MaterialHost.GetMaterial(stone)->m_nRefCount, 1);
    DrawLists(mesh);
    EXPECT_EQ(s_context->PixelRGB(48, 16), 0xFF0000u); // the stone triangle (0, 1, 2)
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
