// obj2meat's files read back through the engine's mesh and shadow-mesh loaders, and the three tools
// together drawn through a mesh's display lists.
#include "FormatToolRun.h"
#include "GLTestContext.h"
#include "MaterialHost.h"
#include "MeshCache.h"
#include "RenderFixtures.h"
#include "ResourceLocation.h"
#include "ShadowMesh.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace formattools;

namespace {

// The names must match the .MAT files that SetUp writes, stone and glass. There is no .MAT for
// unused.
const char* const kMtl = "# three materials, one of them unused\n"
                         "newmtl stone\nKd 0.8 0.8 0.8\nmap_Kd red.tga\n"
                         "newmtl glass\nd 0.5\n"
                         "newmtl unused\n";

// Two quads side by side sharing an edge: the left one of stone in group left, the right one of
// glass in group right. Vertices 5 and 6 follow "bone 1" when bones is set.
std::string TwoQuads(bool normals, bool bones) {
    // The normal is the third index of a corner: 1/1/1 with normals, plain 1/1 without.
    std::string n = normals ? "/1" : "";
    std::string obj = "mtllib two.mtl\n"
                      "v -1 -1 0\nv 0 -1 0\nv 0 1 0\nv -1 1 0\n";
    // A bone statement applies to the vertices after it. The first four keep bone 0, and the two
    // that get bone 1 are exactly those with x = 1, which the bone tests rely on.
    if (bones) obj += "bone 1\n";
    obj += "v 1 -1 0\nv 1 1 0\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // The length of 2 is deliberate: the loaded normal must come out as a unit vector.
    if (normals) obj += "vn 0 0 2\n";
    // The last corner of the right quad counts back from the newest vertex: with six vertices, -4
    // means 6 - 4 + 1 = 3, the upper end of the shared edge.
    obj += "g left\nusemtl stone\n"
           "f 1/1" +
           n + " 2/2" + n + " 3/3" + n + " 4/4" + n +
           "\n"
           "g right\nusemtl glass\ns off\n"
           "f 2/1" +
           n + " 5/2" + n + " 6/3" + n + " -4/4" + n + "\n";
    return obj;
}

// The triangles the OBJ describes, as Describe writes them.
const std::vector<std::string> kLeft = {"stone -1,-1,0 0,0 | 0,-1,0 1,0 | 0,1,0 1,1",
                                        "stone -1,-1,0 0,0 | 0,1,0 1,1 | -1,1,0 0,1"};
// A quad is cut as a fan from its first corner: 2 5 6 3 becomes 2 5 6 and 2 6 3.
const std::vector<std::string> kRight = {"glass 0,-1,0 0,0 | 1,-1,0 1,0 | 1,1,0 1,1",
                                         "glass 0,-1,0 0,0 | 1,1,0 1,1 | 0,1,0 0,1"};

std::string MaterialName(int32_t slot) {
    const CWMaterial* m = g_MaterialHost.GetMaterial(slot);
    // An unknown slot becomes a name that matches no expected text, so the comparison fails
    // instead of the program crashing.
    return m ? m->m_strName : "?";
}

// %g drops trailing zeros, so 1.0 prints as 1 and matches the expected strings. Five such numbers
// take at most 13 characters each, which fits the buffer.
std::string Corner(const vec3_t& p, const float* uv) {
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g,%g %g,%g", p.x, p.y, p.z, uv[0], uv[1]);
    return text;
}

// Every triangle of a record as "material corner | corner | corner", sorted.
std::vector<std::string> Describe(const CWMesh& mesh) {
    std::vector<std::string> out;
    // Positions are reached through the index list, but UVs are stored per triangle corner, six
    // floats to a triangle. Corner 2 of triangle 1 uses index entry 3 + 2 = 5 and the UV pair at 6
    // + 4 = 10.
    for (int32_t t = 0; t < mesh.m_nTriangles; ++t) {
        std::string s = MaterialName(mesh.TriangleMaterial(t));
        for (int k = 0; k < 3; ++k)
            s += (k ? " | " : " ") +
                 Corner(mesh.m_pVertices[size_t(mesh.m_pTriangles[3 * size_t(t) + size_t(k)])],
                        &mesh.m_pUV1[6 * size_t(t) + 2 * size_t(k)]);
        out.push_back(s);
    }
    // Sorting makes the result independent of the order in which a file keeps its triangles.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts the expected lists into the same order as Describe. Both parameters are needed because an
// unsplit mesh holds both groups, a split one just one.
std::vector<std::string> Sorted(std::vector<std::string> a, const std::vector<std::string>& b = {}) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// The context is shared by the suite, while every test writes its own materials and starts with
// empty caches.
class FormatMeshTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_context = std::make_unique<GLTestContext>(32, 32); }
    static void TearDownTestSuite() { s_context.reset(); }
    void SetUp() override {
        ASSERT_TRUE(s_context->Ok());
        // WriteText doesn't create folders, so m has to exist before two.mtl and the OBJ files are
        // written.
        std::filesystem::create_directories(m_dir.Path() / "m");
        m_dir.Write("m\\red.tga", fixtures::MakeSolidTga(2, 2, 255, 0, 0));
        fixtures::MatSpec stone;
        stone.flags = 1;
        stone.textures = {"red.tga"};
        m_dir.Write("m\\stone.MAT", fixtures::MakeMat(stone));
        // Glass is a copy of stone apart from its transparency, so a wrong split into solid and
        // transparent triangles can only come from that flag.
        fixtures::MatSpec glass = stone;
        glass.transparent = 1;
        m_dir.Write("m\\glass.MAT", fixtures::MakeMat(glass));
        WriteText(m_dir.Path() / "m/two.mtl", kMtl);
    }
    // Users go before what they use: meshes, then materials, then textures. All of it happens
    // while the GL context still exists.
    void TearDown() override {
        g_MeshCache.Clear();
        g_ShadowMeshCache.Clear();
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
    }
    // Options come first, then input and output. args is taken by value so that the paths can be
    // added without changing the caller's list. The input is always written as two.obj, which is
    // why error messages name that file whatever the output is called.
    Outcome Obj2meat(const std::string& obj, std::vector<std::string> args,
                     const std::string& out = "m/two.meat") {
        WriteText(m_dir.Path() / "m/two.obj", obj);
        args.push_back("m/two.obj");
        args.push_back(out);
        return RunTool(OBJ2MEAT_PROGRAM, args, m_dir.Path());
    }
    // There is no check here: the slot must come from a load that succeeded, and the cache must
    // not have been cleared since.
    static CWMesh& Mesh(int32_t slot) { return *g_MeshCache.GetAt(slot); }

    fixtures::TempDir m_dir;
    static std::unique_ptr<GLTestContext> s_context;
};
std::unique_ptr<GLTestContext> FormatMeshTest::s_context;

TEST_F(FormatMeshTest, EveryMeshVersionKeepsTrianglesMaterialsUVsAndNormals) {
    // Version 20 without normals is missing from this table because the bone test below loads it.
    struct Case {
        const char* version;
        bool objNormals;
    } cases[] = {{"1", true},  {"1", false}, {"10", true}, {"10", false},
                 {"20", true}, {"21", true}, {"21", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("version ") + c.version + (c.objNormals ? " with" : " without") +
                     " normals");
        Outcome r = Obj2meat(TwoQuads(c.objNormals, false), {"--version", c.version});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<int32_t> slots = LoadMeatFile("m\\two.meat");
        ASSERT_EQ(slots.size(), 1u);
        const CWMesh& mesh = Mesh(slots[0]);
        EXPECT_EQ(mesh.m_nVertices, 6); // shared corners stay shared
        // Without any bone statement the mesh still has one bone.
        EXPECT_EQ(mesh.m_nBones, 1);
        EXPECT_EQ(mesh.m_nSolidTriangles, 2);
        EXPECT_EQ(mesh.m_nTransparentTriangles, 2);
        // Of the three low bits only the first is set: the OBJ has a single set of UVs.
        EXPECT_EQ(mesh.m_nUVFlags & 7, 1);
        EXPECT_EQ(Describe(mesh), Sorted(kLeft, kRight));
        // Normals from the file (made unit) or computed by the engine or the tool: all face +z.
        for (const vec3_t& n : mesh.m_pNormals) {
            EXPECT_FLOAT_EQ(n.z, 1.0f);
            EXPECT_FLOAT_EQ(n.x, 0.0f);
        }
        // Each round writes the same file name again, so the caches are emptied to make the next
        // load read the new file.
        g_MeshCache.Clear();
        g_MaterialHost.Clear();
    }
}

// The OBJ has the groups left and right, so two sub-meshes are expected, in the order of the file.
TEST_F(FormatMeshTest, SplitMakesOneSubMeshPerGroup) {
    for (const char* version : {"10", "21"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(Obj2meat(TwoQuads(true, false), {"--split", "--version", version}).exitCode, 0);
        const std::vector<int32_t> slots = LoadMeatFile("m\\two.meat");
        ASSERT_EQ(slots.size(), 2u);
        // The first sub-mesh has the bare stem as its name; numbers start with the second.
        EXPECT_STREQ(Mesh(slots[0]).m_szName, "two");
        EXPECT_STREQ(Mesh(slots[1]).m_szName, "two1");
        EXPECT_EQ(Describe(Mesh(slots[0])), Sorted(kLeft));
        EXPECT_EQ(Describe(Mesh(slots[1])), Sorted(kRight));
        EXPECT_EQ(Mesh(slots[0]).m_nVertices, 4); // each sub-mesh keeps only its own vertices
        g_MeshCache.Clear();
        g_MaterialHost.Clear();
    }
}

TEST_F(FormatMeshTest, BoneStatementsGiveLayoutBBonesPerVertex) {
    ASSERT_EQ(Obj2meat(TwoQuads(false, true), {"--version", "20"}).exitCode, 0);
    const std::vector<int32_t> slots = LoadMeatFile("m\\two.meat");
    ASSERT_EQ(slots.size(), 1u);
    const CWMesh& mesh = Mesh(slots[0]);
    EXPECT_EQ(mesh.m_nBones, 2);
    // Here there is one display list for each bone.
    EXPECT_EQ(mesh.m_pDisplayLists.size(), 2u);
    // The bone is worked out from the position, not the vertex number, so the check holds even if
    // the tool reorders vertices.
    for (int32_t v = 0; v < mesh.m_nVertices; ++v)
        EXPECT_EQ(mesh.m_pVertexBones[size_t(v)], mesh.m_pVertices[size_t(v)].x == 1.0f ? 1 : 0);
    EXPECT_EQ(Describe(mesh), Sorted(kLeft, kRight));

    // A version with no room for bones must refuse them, not drop them silently.
    Outcome r = Obj2meat(TwoQuads(false, true), {"--version", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("holds no bones"), std::string::npos) << r.err;
}

TEST_F(FormatMeshTest, ShadowMeshListsOnlyUsedMaterialsWithWeightsAndNormals) {
    ASSERT_EQ(Obj2meat(TwoQuads(false, true), {"--version", "31"}).exitCode, 0) << "";
    const int32_t slot = g_ShadowMeshCache.Load("m\\two.meat", 0);
    ASSERT_GE(slot, 0);
    const CWShadowMesh& mesh = *g_ShadowMeshCache.GetAt(slot);
    EXPECT_EQ(mesh.m_nVertices, 6);
    EXPECT_EQ(mesh.m_nTriangles, 4);
    EXPECT_EQ(mesh.m_nUVSets, 1);
    // The .mtl defines three materials, but the faces use two.
    ASSERT_EQ(mesh.m_nMaterials, 2);
    for (const CWMaterialRun& run : mesh.m_pMaterialRuns) {
        EXPECT_EQ(run.nCount, 2);
        // The order of the runs isn't fixed, so either name is accepted here and the code below
        // looks up which one came first.
        EXPECT_TRUE(MaterialName(run.nMaterial) == "stone" || MaterialName(run.nMaterial) == "glass");
    }
    // Triangles of run 0 come first and carry their UVs with them.
    const std::vector<std::string>& first =
        MaterialName(mesh.m_pMaterialRuns[0].nMaterial) == "stone" ? kLeft : kRight;
    // Each run was found to hold two triangles, so triangles 0 and 1 are run 0. Only these are
    // compared with that material's list; UVs left in file order while triangles moved would give
    // a text that isn't in it.
    for (int32_t t = 0; t < 2; ++t) {
        std::string s = MaterialName(mesh.m_pMaterialRuns[0].nMaterial);
        for (int k = 0; k < 3; ++k)
            s += (k ? " | " : " ") +
                 Corner(mesh.m_pVertices[size_t(mesh.m_pTriangles[3 * size_t(t) + size_t(k)])],
                        &mesh.m_pUV[6 * size_t(t) + 2 * size_t(k)]);
        EXPECT_NE(std::find(first.begin(), first.end(), s), first.end()) << s;
    }
    EXPECT_EQ(mesh.m_nBones, 2);
    ASSERT_EQ(mesh.m_pBindMatrices.size(), 2u);
    // The bind matrices must be identity: in a 16-element matrix the diagonal is at 0, 5, 10 and
    // 15, the multiples of 5.
    for (const CWMatrix& m : mesh.m_pBindMatrices)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    for (int32_t v = 0; v < mesh.m_nVertices; ++v) {
        // Every vertex has four weight entries, so those of vertex 2 start at 8. The first carries
        // the full weight and the other three must add nothing.
        const CWBoneWeight* w = &mesh.m_pWeights[4 * size_t(v)];
        EXPECT_EQ(w[0].nBone, mesh.m_pVertices[size_t(v)].x == 1.0f ? 1 : 0);
        EXPECT_EQ(w[0].fWeight, 1.0f);
        EXPECT_EQ(w[1].fWeight + w[2].fWeight + w[3].fWeight, 0.0f);
        EXPECT_FLOAT_EQ(mesh.m_pNormals[size_t(v)].z, 1.0f);
    }
}

// texconv, matc and obj2meat together: a full-window quad with (0, 0) at its lower left shows the
// picture upright through the mesh's display list.
TEST_F(FormatMeshTest, ToolsTogetherDrawTheTextureUpright) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}; // top row first
    ToolBytes px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Picks the quadrant: the lower half adds 2 and the right half adds 1. Pixel x 12, y 3
            // is in the upper right and gets colour 1, green.
            const uint8_t* c = colours[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
            px.insert(px.end(), c, c + 3);
        }
    ASSERT_TRUE(WritePng(m_dir.Path() / "m/pic.png", 16, 16, 3, px));
    ASSERT_EQ(RunTool(TEXCONV_PROGRAM, {"m/pic.png", "m/pic.jpa"}, m_dir.Path()).exitCode, 0);
    // The material gets its picture only from this text; the .mtl written below just supplies the
    // name that leads to pic.MAT.
    WriteText(m_dir.Path() / "m/pic.txt", "texture pic.jpa\n");
    ASSERT_EQ(RunTool(MATC_PROGRAM, {"m/pic.txt", "m/pic.MAT"}, m_dir.Path()).exitCode, 0);
    WriteText(m_dir.Path() / "m/pic.mtl", "newmtl pic\n");
    Outcome r = Obj2meat("mtllib pic.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl pic\nf 1/1 2/2 3/3 4/4\n",
                         {}, "m/pic.meat");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int32_t> slots = LoadMeatFile("m\\pic.meat");
    ASSERT_EQ(slots.size(), 1u);

    // With both matrices at identity, the quad from -1 to 1 covers the whole 32 by 32 window.
    glViewport(0, 0, 32, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Depth test and lighting are off and the colour is white, so nothing but the material's
    // texture should decide the pixels.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    for (uint32_t list : Mesh(slots[0]).m_pDisplayLists)
        glCallList(list);
    glFinish();
    // These are the centres of the four quadrants, in the order of colours: the upper left one
    // comes first, and its y is 24 because GL counts from the bottom. An upside-down picture would
    // show blue there instead of red.
    const int at[4][2] = {{8, 24}, {24, 24}, {8, 8}, {24, 8}}; // window y from the bottom
    for (int q = 0; q < 4; ++q) {
        const uint32_t rgb = s_context->PixelRGB(at[q][0], at[q][1]);
        // Each channel may be off by up to 16, so the test doesn't demand an exact round trip
        // through conversion and filtering.
        EXPECT_NEAR(int(rgb >> 16), colours[q][0], 16) << q;
        EXPECT_NEAR(int((rgb >> 8) & 255), colours[q][1], 16) << q;
        EXPECT_NEAR(int(rgb & 255), colours[q][2], 16) << q;
    }
}

TEST_F(FormatMeshTest, BadInputsFailWithOneLine) {
    const std::string head = "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n";
    struct Case {
        std::string obj;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {head + "f 1 2 3\n", {}, "two.obj:6: face before any usemtl"},
        {"v 0 0 0\nusemtl stone\n", {}, "two.obj:2: usemtl before any mtllib"},
        {head + "usemtl marble\n", {}, "two.obj:6: material \"marble\" is not defined"},
        {head + "usemtl stone\nf 1 2 4\n", {}, "two.obj:7: corner \"4\" names no vertex"},
        {head + "usemtl stone\nf 0 1 2\n", {}, "names no vertex"},
        {head + "usemtl stone\nf 1/1 2 3\n", {}, "names no texture coordinate"},
        {head + "usemtl stone\nf 1//1 2//1 3\n", {}, "either every corner has a normal or none"},
        {head + "usemtl stone\nf 1 2\n", {}, "at least three corners"},
        {head + "usemtl stone\nf 1/ 2 3\n", {}, "bad corner"},
        {head + "curv 0 1 1 2\n", {}, "two.obj:6: unsupported statement \"curv\""},
        {"v 0 0 x\n", {}, "two.obj:1: \"x\" is not a number"},
        {"bone -1\n", {}, "bone needs a number"},
        {head, {}, "no faces"},
        {"mtllib none.mtl\n", {}, "none.mtl"},
        {head + "usemtl stone\nf 1 2 3\n", {"--version", "2"}, "--version needs"},
        {head + "usemtl stone\nf 1 2 3\n", {"--split", "--version", "31"}, "--split"},
        {head + "usemtl stone\nf 1 2 3\n", {"--fast"}, "unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Outcome r = Obj2meat(c.obj, c.args, "m/bad.meat");
        // Bad arguments exit 2 and name the usage; bad input exits 1.
        const bool bArgument = !c.args.empty();
        EXPECT_EQ(r.exitCode, bArgument ? 2 : 1);
        EXPECT_EQ(r.err.find("usage: obj2meat") != std::string::npos, bArgument) << r.err;
        EXPECT_TRUE(r.OneLine()) << r.err;
        // rfind from position 0 can only match at the start, so the message must begin with the
        // tool's name.
        EXPECT_EQ(r.err.rfind("obj2meat: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The engine keys sub-meshes by at most 31 characters: the stem and the sub-mesh number.
    Outcome longName = Obj2meat(TwoQuads(true, false), {"--split"}, "m/a_mesh_name_of_thirty_one_chars.meat");
    EXPECT_EQ(longName.exitCode, 1);
    EXPECT_NE(longName.err.find("at most 30 characters"), std::string::npos) << longName.err;
    EXPECT_EQ(Obj2meat(TwoQuads(true, false), {}, "m/a_mesh_name_of_thirty_one_chars.meat").exitCode, 0);
    // This replaces the good two.mtl, so it has to come after every run that reads the materials
    // through head.
    WriteText(m_dir.Path() / "m/two.mtl", "Kd 1 1 1\nnewmtl stone\n");
    Outcome r = Obj2meat(head + "usemtl stone\nf 1 2 3\n", {}, "m/bad.meat");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("two.mtl:1: \"Kd\" before the first newmtl"), std::string::npos) << r.err;
    // Every failing case above that got as far as naming m/bad.meat is covered: none may leave an
    // output file behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "m/bad.meat"));
}

#ifdef DEMO_BUILD_DIR
// The demo location's meshes, as the build made them, load with every material and texture.
TEST_F(FormatMeshTest, DemoMeshesLoadWithTheirMaterialsAndTextures) {
    // The search now starts from the demo's build folder, so the names below are looked up there
    // and not in the fixture's folder.
    ClearResourceLocations();
    AddPathLocation(DEMO_BUILD_DIR);
    for (const char* name : {"data\\floor.meat", "data\\box.meat", "data\\pillar.meat"}) {
        SCOPED_TRACE(name);
        const std::vector<int32_t> slots = LoadMeatFile(name);
        ASSERT_EQ(slots.size(), 1u);
        const CWMesh& mesh = Mesh(slots[0]);
        // All triangles being solid means that the demo's materials loaded as not transparent.
        EXPECT_EQ(mesh.m_nSolidTriangles, mesh.m_nTriangles);
        ASSERT_EQ(mesh.m_nMaterials, 1);
        const CWMaterial* material = g_MaterialHost.GetMaterial(mesh.m_pMaterials[0]);
        ASSERT_NE(material, nullptr);
        EXPECT_GT(material->m_nTexture1, 0);
    }
    // The shadow mesh has a loader and cache of its own, so it isn't covered by the loop above.
    const int32_t shadow = g_ShadowMeshCache.Load("data\\pillar_shadow.meat", 0);
    ASSERT_GE(shadow, 0);
    EXPECT_EQ(g_ShadowMeshCache.GetAt(shadow)->m_nMaterials, 1);
    // The path is joined without a separator, so DEMO_BUILD_DIR must end in a slash.
    EXPECT_EQ(std::filesystem::file_size(std::string(DEMO_BUILD_DIR) + "data/alphasave.raw"), 16384u);
}
#endif

} // namespace
