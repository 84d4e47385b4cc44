/*
 * Checks how lod links read their settings from XML, share meshes through the cache and draw under
 * an owner's bones. A test makes an owner, attaches links parsed from text, and then looks at link
 * fields, log lines, call counters or pixels. The owner has to exist before a link is added,
 * because the link is constructed with it and hangs in its chain. A frame runs Update before
 * Render, since Update refreshes the depth and the bone matrices that drawing relies on. The mesh
 * cache and the camera's transparent queue outlive a single link, so the teardown empties both.
 */
#include "../render/RenderPassFixture.h"
#include "AniLink.h"
#include "GameObject.h"
#include "Lod.h"
#include "LogCapture.h"
#include "MeshCache.h"
#include "MeshFixtures.h"
#include "SrbLod.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace fixtures;

namespace {

// Counts the calls a lod passes to its controllers. Animate hands the call on through m_pNext
// itself, so a controller behind this one would still be animated; Render ends here.
struct CountingController : ANILINK {
    int animated = 0, rendered = 0;
    void Animate(int32_t time) override {
        ++animated;
        if (m_pNext) m_pNext->Animate(time);
    }
    void Render(int32_t time) override { ++rendered; }
};

// A link that counts the chain calls that reach it.
struct CountingLink : LINK {
    // Neither method calls on to a further link, so this one belongs at the end of the chain: a
    // link behind it would not be reached through it.
    int updated = 0, rendered = 0;
    void Update(int32_t) override { ++updated; }
    void Render(int32_t) override { ++rendered; }
};

} // namespace

// Links are handed to the owner as raw pointers and die with it. A test may look at them, but must
// not touch one after its Delete or after a second call of Owner.
class LodTest : public RenderPassTest {
  protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        WriteMaterials(m_dir);
        WriteRectMesh(m_dir, "tree.meat", -0.5f, -0.5f, 0.5f, 0.5f);
        Clear(0, 0, 0);
    }
    void TearDown() override {
        // The owner goes first, because its links still hold counted references to cached meshes
        // and give them back when they die. Then the cache can be emptied, and the base is taken
        // down last.
        m_owner.reset();
        g_MeshCache.Clear();
        // Triangles queued by a frame that was not followed by a transparent pass would otherwise
        // still be waiting in the camera.
        camera().ClearTransparent();
        RenderPassTest::TearDown();
    }

    // An element parsed from text; the document lives as long as the test.
    const CWXmlNode* Element(const std::string& xml) {
        // Each document sits behind its own pointer, so a growing vector moves the pointers and
        // not the documents, and elements returned earlier stay valid.
        m_docs.push_back(std::make_unique<CWXmlDocument>());
        EXPECT_TRUE(m_docs.back()->Parse(xml.c_str())) << m_docs.back()->GetErrorMessage();
        return m_docs.back()->GetDocumentElement();
    }
    // An owner with bones bones at (0, 0, -5), updated under an identity camera.
    GAME_OBJECT* Owner(int bones = 1) {
        // Assigning here destroys a former owner together with its links, so bone references and
        // link pointers taken from it are dead afterwards.
        m_owner = std::make_unique<GAME_OBJECT>();
        m_owner->SetBoneCount(bones);
        for (int i = 0; i < bones; ++i)
            m_owner->m_pBones[i].position = vec3_t(0, 0, -5);
        return m_owner.get();
    }
    template <class T> T* AddLod(const std::string& xml, bool expected = true) {
        T* lod = new T(m_owner.get());
        // The link is attached before it reads, so one that fails to read is in the chain too and
        // is freed with the owner or by the test's own Delete.
        m_owner->Attach(lod);
        EXPECT_EQ(lod->ReadXML(Element(xml)), expected) << xml;
        return lod;
    }
    void Frame() {
        // The identity matrix puts the camera at the origin, so a bone at z = -5 ends up at depth
        // 5. The frame does not clear the picture: a test that draws twice and expects black where
        // the first frame painted has to call Clear in between. glFinish makes sure the drawing is
        // done before pixels are read.
        MatrixStack().LoadIdentity();
        m_owner->Update(0);
        m_owner->Render(0);
        glFinish();
    }
    // Maps view coordinates from -1 up to, but not including, 1 onto pixels 0 to 63: x = 0 gives
    // column 32 and x = 0.75 gives column 56.
    uint32_t Pixel(float x, float y) const { return m_gl.PixelRGB(int((x + 1) * 32), int((y + 1) * 32)); }

    TempDir m_dir;
    std::unique_ptr<GAME_OBJECT> m_owner;
    std::vector<std::unique_ptr<CWXmlDocument>> m_docs;
};

// The blank in "tree .meat" is dropped for the lookup while the log shows the attribute as
// written. A missing distance takes its default (0 and 10000), which differs from one that is
// present but unreadable.
TEST_F(LodTest, ReaderStripsBlanksTakesDefaultsAndSharesTheMesh) {
    Owner();
    LogCapture log;
    CWLod* a = AddLod<CWLod>("<lod meatname=\"tree .meat\"/>");
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Start with LOD");
    EXPECT_EQ(log.lines[1], "tree .meat");
    EXPECT_TRUE(log.Has("LOD loaded"));
    EXPECT_FLOAT_EQ(a->neardistance, 0.0f);
    EXPECT_FLOAT_EQ(a->fardistance, 10000.0f);
    ASSERT_NE(a->GetMesh(), nullptr);
    EXPECT_STREQ(a->GetMesh()->m_szName, "tree");
    EXPECT_EQ(a->GetMesh()->m_nRefCount, 1);

    log.Clear();
    // Upper case finds the same cache entry, so both links hold one slot and its count rises to 2.
    // Numbers are read as far as they go: " 2.5x" gives 2.5 and "abc" gives 0, not the default of
    // 10000.
    CWSrbLod* b =
        AddLod<CWSrbLod>("<srb_lod meatname=\"TREE.meat\" neardistance=\" 2.5x\" fardistance=\"abc\"/>");
    EXPECT_TRUE(log.Has("Hit"));
    EXPECT_EQ(b->m_nMesh, a->m_nMesh);
    EXPECT_EQ(a->GetMesh()->m_nRefCount, 2);
    EXPECT_FLOAT_EQ(b->neardistance, 2.5f);
    EXPECT_FLOAT_EQ(b->fardistance, 0.0f);

    // The slot is kept in a local because the link is gone after Delete. Dropping the last
    // reference leaves the mesh in the cache with a count of 0, ready for the next hit; it does
    // not free the entry.
    const int32_t slot = a->m_nMesh;
    a->Delete();
    b->Delete();
    ASSERT_NE(g_MeshCache.GetAt(slot), nullptr);
    EXPECT_STREQ(g_MeshCache.GetAt(slot)->m_szName, "tree");
    EXPECT_EQ(g_MeshCache.GetAt(slot)->m_nRefCount, 0);
}

TEST_F(LodTest, ReaderFailures) {
    Owner();
    struct Case {
        const char* xml;
        const char* text;
    };
    const Case cases[] = {
        {"<lod neardistance=\"1\"/>", "Failed to find meatname section"},
        {"<lod meatname=\"missing.meat\"/>", "Failed to create LOD"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a text logged by the previous one cannot satisfy this
        // check.
        LogCapture log;
        CWLod* lod = AddLod<CWLod>(c.xml, false);
        EXPECT_TRUE(log.Has(c.text)) << c.xml;
        EXPECT_FALSE(log.Has("LOD loaded")) << c.xml;
        EXPECT_EQ(lod->GetMesh(), nullptr);
        lod->Delete();
    }
}

// The first mesh fills the box of the owner's bone 0. For x from 1 to 5 and y from 2 to 4 the
// centre is (3, 3), the half sizes are (2, 1, 0), and the radius is the length of those half
// sizes, sqrt(4 + 1).
TEST_F(LodTest, OwnerBoxComesFromTheFirstMeshOnlyWhenEmpty) {
    WriteRectMesh(m_dir, "wide.meat", 1, 2, 5, 4);
    GAME_OBJECT* owner = Owner();
    AddLod<CWLod>("<lod meatname=\"wide.meat\"/>");
    const CWBone& b = owner->m_pBones[0];
    EXPECT_FLOAT_EQ(b.center.x, 3);
    EXPECT_FLOAT_EQ(b.center.y, 3);
    EXPECT_FLOAT_EQ(b.bbox.x, 2);
    EXPECT_FLOAT_EQ(b.bbox.y, 1);
    EXPECT_FLOAT_EQ(b.bbox.z, 0);
    EXPECT_NEAR(b.radius, std::sqrt(5.0f), 1e-5);
    // A second mesh leaves the box alone.
    AddLod<CWLod>("<lod meatname=\"tree.meat\"/>");
    EXPECT_FLOAT_EQ(b.center.x, 3);
    EXPECT_FLOAT_EQ(b.bbox.x, 2);

    // An owner without bones has no box and must not be touched.
    Owner(0);
    EXPECT_NE(AddLod<CWLod>("<lod meatname=\"tree.meat\"/>")->GetMesh(), nullptr);
}

// Both limits are exclusive: with 4 and 6, a depth of 4.001 is in range while 4 and 6 themselves
// are out. InRange looks at the owner's stored depth, so the table can set it directly without
// running a frame.
TEST_F(LodTest, RangeIsStrictAndControllersAndChainRunOutsideIt) {
    GAME_OBJECT* owner = Owner();
    CWLod* lod = AddLod<CWLod>("<lod meatname=\"tree.meat\" neardistance=\"4\" fardistance=\"6\"/>");
    auto* controller = new CountingController;
    lod->AddController(controller);
    auto* next = new CountingLink;
    owner->Attach(next);
    struct Case {
        float depth;
        bool in;
    };
    const Case cases[] = {{4.0f, false},  {4.001f, true}, {5.0f, true},
                          {5.999f, true}, {6.0f, false},  {0, false}};
    for (const Case& c : cases) {
        owner->m_fDepth = c.depth;
        EXPECT_EQ(lod->InRange(), c.in) << c.depth;
    }
    // Outside the range nothing is drawn, but the controllers and the rest of the chain still run.
    owner->m_pBones[0].position = vec3_t(0, 0, -10);
    // The table left a depth of 0 behind, but Update overwrites it from the bone: 10 here, which
    // is out of range, and 5 in the second frame, which is inside.
    Frame();
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(controller->animated, 1);
    EXPECT_EQ(controller->rendered, 1);
    EXPECT_EQ(next->updated, 1);
    EXPECT_EQ(next->rendered, 1);
    owner->m_pBones[0].position = vec3_t(0, 0, -5);
    Frame();
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(0.75f, 0), 0u);
    EXPECT_EQ(controller->animated, 2);
    EXPECT_EQ(next->rendered, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Covers a mesh with no triangles in the solid hardware part: the lod keeps its own transformed
// copy of the vertices, draws the opaque triangle from it and hands the transparent one to the
// camera.
TEST_F(LodTest, SoftwareTrianglesFollowTheirBonesAndTransparentOnesAreQueued) {
    // Triangle 0 spans bones 0 and 1 (software, opaque), triangle 1 is glass on bone 0.
    MeatSub s;
    s.vertices = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    s.triangles = {{0, 1, 2}, {0, 2, 3}};
    // One bone per vertex: vertex 2, the top right corner, follows bone 1 and the others bone 0.
    // The numbers below pick a material per triangle, and each triangle needs six texture floats,
    // two for each of its three corners, hence 12.
    s.bones = {0, 0, 1, 0};
    s.numbers = {0, 1};
    s.flags = 1;
    s.uv[0].assign(12, 0.5f);
    m_dir.Write("soft.meat", MakeMeat(20, {s}, 2, {"red", "glass"}));
    GAME_OBJECT* owner = Owner(2);
    owner->m_pBones[1].position = vec3_t(0.25f, 0, -5); // bone 1 moves its vertex right
    CWLod* lod = AddLod<CWLod>("<lod meatname=\"soft.meat\"/>");
    const CWMesh* mesh = lod->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->m_nSolidTriangles, 0);
    ASSERT_EQ(mesh->m_nTransparentTriangles, 1);
    ASSERT_EQ(lod->m_pVertices.size(), 4u);

    camera().ClearTransparent();
    Frame();
    // Every software vertex sits where its bone's world matrix puts it.
    for (size_t i = 0; i < 4; ++i) {
        // Neither bone is turned or scaled and the camera is the identity, so the world matrix
        // only shifts. Vertex 2 goes from x = 0.5 to 0.75, and the normals keep pointing along +z.
        const CWBone& bone = owner->m_pBones[mesh->m_pVertexBones[i]];
        EXPECT_FLOAT_EQ(lod->m_pVertices[i].x, mesh->m_pVertices[i].x + bone.position.x) << i;
        EXPECT_FLOAT_EQ(lod->m_pVertices[i].z, -5.0f) << i;
        EXPECT_FLOAT_EQ(lod->m_pNormals[i].z, 1.0f) << i;
    }
    // The opaque triangle is drawn now, reaching x = 0.75 at its top right corner.
    EXPECT_EQ(Pixel(0.6f, 0.3f), 0xFF0000u);
    EXPECT_EQ(Pixel(-0.3f, 0.3f), 0u); // the glass one waits in the queue
    ASSERT_EQ(camera().m_nTransparentCount, 1);
    const CWTransparentTriangle& t = camera().m_Transparent[0];
    // The queued corners are already in camera space, each at z = -5, which sums to -15.
    EXPECT_FLOAT_EQ(t.c0.z + t.c1.z + t.c2.z, -15.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The mesh names three bones but the owner has two. The software path must leave out a vertex
// whose bone index is past the owner's count instead of reading beyond the bone array.
TEST_F(LodTest, VertexOfAnUnknownBoneStaysUnmoved) {
    MeatSub s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    s.triangles = {{0, 1, 2}};
    s.bones = {0, 1, 2};
    s.numbers = {0};
    m_dir.Write("three.meat", MakeMeat(20, {s}, 3, {"red"}));
    Owner(2); // no bone 2
    CWLod* lod = AddLod<CWLod>("<lod meatname=\"three.meat\"/>");
    ASSERT_EQ(lod->m_pVertices.size(), 3u);
    Frame();
    const CWMesh* mesh = lod->GetMesh();
    for (size_t i = 0; i < 3; ++i) {
        // The vertex is found by its bone and not by its index. Its expected x is 0 although the
        // file places it at x = 1, so the entry in m_pVertices is not filled from the mesh either.
        if (mesh->m_pVertexBones[i] == 2) {
            EXPECT_FLOAT_EQ(lod->m_pVertices[i].x, 0);
            EXPECT_FLOAT_EQ(lod->m_pVertices[i].z, 0);
        } else {
            EXPECT_FLOAT_EQ(lod->m_pVertices[i].z, -5);
        }
    }
}

// The matrix is stored by columns. The length of each of the first three columns becomes the
// diagonal: (0, 2, 0) gives 2, (-1, 0, 0) gives 1 and (0, 0, 1) gives 1. The fourth column, the
// translation, is taken over as it is.
TEST_F(LodTest, BillboardKeepsScaleAndTranslationWithoutRotation) {
    CWMatrix mv;
    // Rotation by 90 degrees about z after a scale of 2 on x, at (1, 2, -3).
    const float m[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1};
    std::copy_n(m, 16, mv.m);
    const CWMatrix b = MakeBillboardMatrix(mv);
    const float expected[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(b.m[i], expected[i]) << i;
}

// The post is 0.4 wide and 1.2 high. Scaled by 2 on x it reaches x = 0.4, so 0.3 is red and 0.5 is
// black. Turned by 90 degrees, a plain lod covers x up to 0.6 and y up to 0.2, which swaps the two
// probe points.
TEST_F(LodTest, SrbLodDrawsScaledButNeverRotated) {
    WriteRectMesh(m_dir, "post.meat", -0.2f, -0.6f, 0.2f, 0.6f);
    GAME_OBJECT* owner = Owner();
    CWBone& bone = owner->m_pBones[0];
    CWLod* srb = AddLod<CWSrbLod>("<srb_lod meatname=\"post.meat\"/>");
    bone.scale = vec3_t(2, 1, 1);
    Frame();
    EXPECT_EQ(Pixel(0.3f, 0), 0xFF0000u); // twice as wide
    EXPECT_EQ(Pixel(0.5f, 0), 0u);
    EXPECT_EQ(Pixel(0, 0.5f), 0xFF0000u);

    // Turned by 90 degrees about z: the srb_lod stays upright, a plain lod turns with the bone.
    bone.scale = vec3_t(1, 1, 1);
    bone.SetRotationEuler(0, 0, 90);
    Clear(0, 0, 0);
    Frame();
    EXPECT_EQ(Pixel(0, 0.5f), 0xFF0000u);
    EXPECT_EQ(Pixel(0.4f, 0), 0u);
    // The first link has to leave the chain, or its upright post would still paint the point at y
    // = 0.5 that must now be black.
    srb->Delete();
    AddLod<CWLod>("<lod meatname=\"post.meat\"/>");
    Clear(0, 0, 0);
    Frame();
    EXPECT_EQ(Pixel(0.4f, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 0.5f), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The two writers put their attributes in different orders, use four decimals and end with a line
// feed before the carriage return. Comparing whole strings pins all of that down.
TEST_F(LodTest, WritersAreByteExact) {
    WriteRectMesh(m_dir, "Trees\\Tree.meat", -0.5f, -0.5f, 0.5f, 0.5f);
    Owner();
    // The record's name is the file's stem: folder and letter case are not written back.
    CWLod* lod = AddLod<CWLod>("<lod meatname=\"Trees\\Tree.meat\" neardistance=\"1.5\"/>");
    EXPECT_STREQ(lod->GetXML().c_str(),
                 "<lod meatname=\"tree.meat\" neardistance=\"1.5000\" fardistance=\"10000.0000\" />\n\r");
    CWSrbLod* srb =
        AddLod<CWSrbLod>("<srb_lod meatname=\"tree.meat\" neardistance=\"-2\" fardistance=\"30.25\"/>");
    EXPECT_STREQ(srb->GetXML().c_str(),
                 "<srb_lod fardistance=\"30.2500\" neardistance=\"-2.0000\" meatname=\"tree.meat\" />\n\r");
    EXPECT_EQ(lod->GetObjectClass(), OBJCLASS_LOD);
    EXPECT_EQ(srb->GetObjectClass(), OBJCLASS_SRB_LOD);

    // A marker value shows that the clone copies the plain data. What ties a link to its
    // surroundings is not copied: the clone has no owner and no mesh slot, so it holds no
    // reference the cache would have to count.
    srb->m_mBillboard.m[12] = 7;
    std::unique_ptr<LINK> clone(srb->Clone());
    ASSERT_EQ(clone->GetObjectClass(), OBJCLASS_SRB_LOD);
    auto* copy = static_cast<CWSrbLod*>(clone.get());
    EXPECT_EQ(copy->uptr, nullptr);
    EXPECT_EQ(copy->m_nMesh, -1);
    EXPECT_FLOAT_EQ(copy->m_mBillboard.m[12], 7);
}
