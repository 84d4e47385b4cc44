/*
 * Writes small version 31 mesh files into a scratch folder, loads them through g_ShadowMeshCache
 * and compares the mesh in the returned slot with what was written. A load groups the triangles
 * into runs by material and returns a slot, or -1 on failure. Triangle order can therefore differ
 * from the file, and tests map it back before comparing. The mesh cache and the material host are
 * global, so TearDown must empty both between tests.
 */
#include "ByteReader.h"
#include "LogCapture.h"
#include "MaterialHost.h"
#include "RenderFixtures.h"
#include "ShadowMesh.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Materials without textures, so no GL context is needed.
class ShadowMeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"body", "cloth", "unused"})
            m_dir.Write(std::string("chars\\") + name + ".mat", MakeMat(MatSpec()));
    }
    void TearDown() override {
        // Meshes hold references on materials, so they are released first, while the material host
        // still has its entries.
        g_ShadowMeshCache.Clear();
        g_MaterialHost.Clear();
    }
    static ShadowSpec Quad() {
        ShadowSpec s;
        s.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        s.triangles = {{0, 1, 2}, {0, 2, 3}};
        s.materials = {"body"};
        // Bit 0 stands for one UV set, hence 12 floats: 6 for each of the 2 triangles. Bones stay
        // 0, so no weights or matrices are written, and the writer fills the missing normals with
        // (0, 0, 1).
        s.flags = 1;
        s.numbers = {0, 0};
        s.uvSets = {std::vector<float>(12, 0.25f)};
        return s;
    }
    static CWShadowMesh& Mesh(int32_t slot) { return *g_ShadowMeshCache.GetAt(slot); }

    TempDir m_dir;
};

TEST_F(ShadowMeshTest, NoBonesGivesDefaultWeightsAndOneIdentity) {
    ShadowSpec s = Quad();
    Bytes file = MakeShadowMeat(s);
    // Four header integers, one 32-byte name, the vertex count, 4 vertices of 24 bytes with their
    // normals, the triangle count, 6 indices, the flag byte, 2 material numbers and 12 UV floats:
    // 233 bytes.
    EXPECT_EQ(file.size(), 4 * 4 + 32 + 4 + 96 + 4 + 24 + 1 + 8 + 48u); // no weight or matrix block
    m_dir.Write("chars\\hero.meat", file);
    int32_t slot = g_ShadowMeshCache.Load("Chars\\HERO.MEAT", -1);
    ASSERT_EQ(slot, 0);
    const CWShadowMesh& mesh = Mesh(slot);
    EXPECT_STREQ(mesh.m_szName, "hero");
    EXPECT_EQ(mesh.m_nRefCount, 1);
    // A bone count of 0 in the file becomes one bone with an identity matrix, and each vertex is
    // tied to it with weight 1.
    EXPECT_EQ(mesh.m_nBones, 1);
    ASSERT_EQ(mesh.m_pBindMatrices.size(), 1u);
    EXPECT_EQ(mesh.m_pBindMatrices[0].m[0], 1.0f);
    EXPECT_EQ(mesh.m_pBindMatrices[0].m[5], 1.0f);
    EXPECT_EQ(mesh.m_pBindMatrices[0].m[12], 0.0f);
    ASSERT_EQ(mesh.m_pWeights.size(), 16u);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(mesh.m_pWeights[size_t(v) * 4].nBone, 0);
        EXPECT_EQ(mesh.m_pWeights[size_t(v) * 4].fWeight, 1.0f);
        EXPECT_EQ(mesh.m_pWeights[size_t(v) * 4 + 3].fWeight, 0.0f);
    }
    EXPECT_EQ(mesh.m_nVertices, 4);
    EXPECT_EQ(mesh.m_nTriangles, 2);
    EXPECT_FLOAT_EQ(mesh.m_pNormals[2].z, 1.0f);
    ASSERT_EQ(mesh.m_nMaterials, 1);
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nMaterial, g_MaterialHost.Find("body"));
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nCount, 2);
}

TEST_F(ShadowMeshTest, BonesWeightsAndMatrices) {
    ShadowSpec s = Quad();
    s.bones = 2;
    for (int v = 0; v < 4; ++v)
        s.weights.insert(s.weights.end(), {{1, 0.75f}, {0, 0.25f}, {0, 0}, {0, 0}});
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i)
            s.matrices.push_back(float(b * 100 + i));
    m_dir.Write("skin.meat", MakeShadowMeat(s));
    const CWShadowMesh& mesh = Mesh(g_ShadowMeshCache.Load("skin.meat", -1));
    EXPECT_EQ(mesh.m_nBones, 2);
    // Index 4 is the first weight of vertex 1. Matrix values are bone * 100 + element, so 103
    // below is element 3 of bone 1.
    EXPECT_EQ(mesh.m_pWeights[4].nBone, 1);
    EXPECT_EQ(mesh.m_pWeights[4].fWeight, 0.75f);
    ASSERT_EQ(mesh.m_pBindMatrices.size(), 2u);
    EXPECT_EQ(mesh.m_pBindMatrices[1].m[3], 103.0f);
}

TEST_F(ShadowMeshTest, UvSetsInterleavedAndRunsByMaterial) {
    ShadowSpec s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.triangles = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}};
    s.materials = {"chars\\body", "chars\\cloth"};
    s.flags = 5; // sets 1 and 3
    s.numbers = {1, 0, 1, 0};
    std::vector<float> first, second;
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 6; ++k) {
            // The first set holds the file triangle's number and the second that number plus 10,
            // so a UV value tells where its triangle came from.
            first.push_back(float(t));
            second.push_back(float(10 + t));
        }
    s.uvSets = {first, second};
    m_dir.Write("cape.meat", MakeShadowMeat(s));
    const CWShadowMesh& mesh = Mesh(g_ShadowMeshCache.Load("cape.meat", -1));
    EXPECT_EQ(mesh.m_nUVSets, 2);
    ASSERT_EQ(mesh.m_pUV.size(), 4u * 12);
    ASSERT_EQ(mesh.m_nMaterials, 2);
    const int32_t body = g_MaterialHost.Find("body"), cloth = g_MaterialHost.Find("cloth");
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nMaterial, body);
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nCount, 2);
    EXPECT_EQ(mesh.m_pMaterialRuns[1].nMaterial, cloth);
    EXPECT_EQ(mesh.m_pMaterialRuns[1].nCount, 2);
    // Each triangle keeps its corners and both its sets, one after the other.
    for (int t = 0; t < 4; ++t) {
        // If file triangle 3 lands here, floats 0 to 5 are 3 and floats 6 to 11 are 13. Reading
        // the number back lets the check hold for any order within a material.
        const float original = mesh.m_pUV[size_t(t) * 12];
        const int from = int(original);
        EXPECT_EQ(mesh.m_pUV[size_t(t) * 12 + 6], float(10 + from));
        EXPECT_EQ(from % 2 == 1, t < 2) << t; // material 0 (file triangles 1 and 3) first
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(mesh.m_pTriangles[size_t(t) * 3 + size_t(k)], s.triangles[size_t(from)][size_t(k)]);
    }
}

TEST_F(ShadowMeshTest, Neighbours) {
    ShadowSpec s;
    for (int i = 0; i < 10; ++i)
        s.vertices.push_back({float(i), 0, 0});
    s.triangles = {{3, 7, 9}, {7, 3, 2}, {9, 7, 5}, {0, 1, 4}};
    s.flags = 0;
    s.materials = {};
    m_dir.Write("nb.meat", MakeShadowMeat(s));
    CWShadowMesh& mesh = Mesh(g_ShadowMeshCache.Load("nb.meat", -1));
    // Loading does not build the neighbour table; BuildNeighbours does so on request and returns
    // the same vector when called again.
    EXPECT_TRUE(mesh.m_pNeighbours.empty());
    const std::vector<int32_t>& nb = mesh.BuildNeighbours();
    // The load sorts by material (all equal here), so find where each triangle went.
    int32_t at[4] = {-1, -1, -1, -1};
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t o = 0; o < 4; ++o)
            if (mesh.m_pTriangles[size_t(t) * 3] == s.triangles[size_t(o)][0] &&
                mesh.m_pTriangles[size_t(t) * 3 + 1] == s.triangles[size_t(o)][1])
                at[o] = t;
    // Entry triangle * 3 + k is the neighbour across the edge from corner k to the next, or -1.
    // File triangle 3 shares no edge, so its three entries stay -1.
    std::vector<int32_t> want(12, -1);
    want[size_t(at[0]) * 3 + 0] = at[1]; // edge 3-7, given as 7-3 by the second triangle
    want[size_t(at[1]) * 3 + 0] = at[0];
    want[size_t(at[0]) * 3 + 1] = at[2]; // edge 7-9
    want[size_t(at[2]) * 3 + 0] = at[0];
    ASSERT_EQ(nb.size(), 12u);
    EXPECT_EQ(nb, want);
    EXPECT_EQ(&mesh.BuildNeighbours(), &nb);
    // Without material numbers every triangle is in run 0.
    ASSERT_EQ(mesh.m_nMaterials, 1);
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nMaterial, 0);
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nCount, 4);
    EXPECT_EQ(mesh.m_nUVSets, 0);
}

TEST_F(ShadowMeshTest, CachedByStemAndMaterialsGivenBack) {
    m_dir.Write("chars\\hero.meat", MakeShadowMeat(Quad()));
    int32_t slot = g_ShadowMeshCache.Load("chars\\hero.meat", -1);
    // With the file gone, the next load can succeed only from the cache, which ignores folder and
    // case.
    m_dir.Remove("chars\\hero.meat");
    LogCapture log;
    EXPECT_EQ(g_ShadowMeshCache.Load("other\\Hero.meat", -1), slot); // not read again
    EXPECT_TRUE(log.Has("Hit"));
    EXPECT_EQ(Mesh(slot).m_nRefCount, 2);
    const int32_t body = g_MaterialHost.Find("body");
    EXPECT_EQ(g_MaterialHost.GetMaterial(body)->m_nRefCount, 1);
    // Clear drops the mesh although its count is 2, and with it the mesh's single reference on the
    // material.
    g_ShadowMeshCache.Clear();
    EXPECT_EQ(g_MaterialHost.GetMaterial(body)->m_nIndex, 0); // freed with its last holder
    EXPECT_EQ(g_ShadowMeshCache.Load("chars\\hero.meat", -1), -1);
    EXPECT_EQ(g_ShadowMeshCache.Load(".meat", -1), -1);
}

TEST_F(ShadowMeshTest, UnusedListedMaterialKeepsTheOthersInPlace) {
    ShadowSpec s = Quad();
    s.materials = {"unused", "body"};
    s.numbers = {1, 1};
    m_dir.Write("chars\\part.meat", MakeShadowMeat(s));
    const CWShadowMesh& mesh = Mesh(g_ShadowMeshCache.Load("chars\\part.meat", -1));
    ASSERT_EQ(mesh.m_nMaterials, 2);
    // The empty run stays because the file's material numbers index this list; dropping it would
    // move body from 1 to 0.
    EXPECT_EQ(mesh.m_pMaterialRuns[0].nCount, 0);
    EXPECT_EQ(mesh.m_pMaterialRuns[1].nMaterial, g_MaterialHost.Find("body"));
    EXPECT_EQ(mesh.m_pMaterialRuns[1].nCount, 2);
}

TEST_F(ShadowMeshTest, DamagedFilesFailAndHoldNothing) {
    ShadowSpec s = Quad();
    s.bones = 2;
    for (int v = 0; v < 4; ++v)
        s.weights.insert(s.weights.end(), {{1, 1.0f}, {0, 0}, {0, 0}, {0, 0}});
    s.matrices.assign(32, 0.0f);
    const Bytes good = MakeShadowMeat(s);
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // The whole file is 489 bytes. The cuts fall in the version, the material count, the material
    // name, between positions and normals, in the matrices and before the last byte.
    for (size_t cut : {size_t(6), size_t(14), size_t(40), size_t(100), good.size() - 100, good.size() - 1})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(cut))});
    auto with = [](ShadowSpec spec) { return MakeShadowMeat(spec); };
    ShadowSpec v = s;
    v.version = 30;
    cases.push_back({"version 30", with(v)});
    v = s;
    v.numbers = {0, 1};
    cases.push_back({"material number past the list", with(v)});
    v = s;
    v.numbers = {-1, 0};
    cases.push_back({"negative material number", with(v)});
    v = s;
    v.triangles[1][2] = 4;
    cases.push_back({"index past the vertices", with(v)});
    v = s;
    // Entry 5 is the second weight of vertex 1. Its weight is 0, yet bone 2 is refused, since 2
    // bones allow only 0 and 1.
    v.weights[5].first = 2;
    cases.push_back({"weight bone past the count", with(v)});
    v = s;
    v.bones = -1;
    cases.push_back({"negative bone count", with(v)});
    Bytes counts = good;
    // Offset 12 is the material count. 0x10000000 names of 32 bytes make 2^33, which a 32-bit
    // product would wrap to 0.
    PutU32LE(counts.data() + 12, 0x10000000u);
    cases.push_back({"material count past the end", counts});
    Bytes vertices = good;
    // Offset 48 follows the 16-byte header and one name. This is the largest positive int32, so a
    // test for negative counts alone would not catch it.
    PutU32LE(vertices.data() + 48, 0x7FFFFFFFu);
    cases.push_back({"vertex count past the end", vertices});
    Bytes name = good;
    std::fill(name.begin() + 16, name.begin() + 48, uint8_t('x'));
    cases.push_back({"material name without end", name});

    for (const Case& c : cases) {
        // Each case reuses one file name, so a failed load must leave no cached mesh for the next
        // case to hit.
        m_dir.Write("chars\\bad.meat", c.file);
        EXPECT_EQ(g_ShadowMeshCache.Load("chars\\bad.meat", -1), -1) << c.what;
        EXPECT_EQ(g_MaterialHost.Find("body"), -1) << c.what;
    }
    m_dir.Write("chars\\bad.meat", good);
    EXPECT_GE(g_ShadowMeshCache.Load("chars\\bad.meat", -1), 0);
}

} // namespace
