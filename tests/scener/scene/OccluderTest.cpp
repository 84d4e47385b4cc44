#include "Camera.h"
#include "BoxOccluder.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "LogCapture.h"
#include "MatrixStack.h"
#include "ShadowMesh.h"
#include "StupidOccluder.h"
#include "XmlDocument.h"

#include "../render/RenderFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kNoHit = 100000.0f;

struct Tri {
    vec3_t a, b, c;
};

// A stupid occluder holding the given triangles, made through a shadow-mesh record built in memory.
std::unique_ptr<CWStupidOccluder> MakeOccluder(const std::vector<Tri>& tris) {
    CWShadowMesh mesh;
    for (const Tri& t : tris) {
        for (const vec3_t& v : {t.a, t.b, t.c}) {
            mesh.m_pTriangles.push_back(int32_t(mesh.m_pVertices.size()));
            mesh.m_pVertices.push_back(v);
        }
    }
    mesh.m_nVertices = int32_t(mesh.m_pVertices.size());
    mesh.m_nTriangles = int32_t(tris.size());
    auto occ = std::make_unique<CWStupidOccluder>(nullptr);
    occ->CopyTriangles(mesh);
    return occ;
}

// A square floor at height z from -5 to 5 in x and y, facing +z, as two triangles.
std::vector<Tri> Floor(float z) {
    return {{{-5, -5, z}, {5, -5, z}, {5, 5, z}}, {{-5, -5, z}, {5, 5, z}, {-5, 5, z}}};
}

// A wall facing -x at x, reaching well around the x axis.
Tri WallFacingMinusX(float x) {
    return {{x, -5, -5}, {x, -5, 15}, {x, 15, -5}};
}

void Read(CWXmlDocument& doc, const char* text) {
    ASSERT_TRUE(doc.Parse(text)) << doc.GetErrorMessage();
}

void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

} // namespace

TEST(CWOccluder, BaseAnswersNeitherQuery) {
    CWOccluder occ;
    EXPECT_EQ(occ.GetObjectClass(), OBJCLASS_OCCLUDER);
    float distance = -7;
    EXPECT_FALSE(occ.HitRay(vec3_t(0, 0, 10), vec3_t(0, 0, -1), distance));
    EXPECT_EQ(distance, -7);
    vec3_t slide(9, 9, 9);
    float slideLength = -3;
    EXPECT_EQ(occ.SweepSphere(vec3_t(), vec3_t(1, 0, 0), 4.5f, 0.1f, slide, slideLength), 4.5f);
    ExpectVec(slide, 9, 9, 9, 0);
    EXPECT_EQ(slideLength, -3);
}

TEST(CWBoxOccluder, BoxAroundTheOwnersBoneCentre) {
    GAME_OBJECT owner;
    owner.SetBoneCount(1);
    owner.m_pBones[0].center = vec3_t(10, 0, 0);
    owner.m_pBones[0].position = vec3_t(50, 50, 50); // the box is in bone space: the position plays no part
    CWBoxOccluder box(&owner);
    EXPECT_EQ(box.GetObjectClass(), OBJCLASS_OCCLUDER);
    CWXmlDocument doc;
    Read(doc, "<box_occluder><bbox_size x=\"7\" y=\"7\" z=\"7\"/><other x=\"100\"/>"
              "<bbox_size x=\"1\" y=\"2\" z=\"3\"/></box_occluder>");
    box.ReadXML(doc.GetDocumentElement());
    ExpectVec(box.bbox_size, 1, 2, 3, 0);

    // The later bbox_size replaced the box: x 9..11, y -2..2, z -3..3, every corner on the box.
    const vec3_t centre(10, 0, 0);
    for (const CWCollisionTriangle& t : box.m_Triangles) {
        for (const vec3_t* v : {&t.m_vA, &t.m_vB, &t.m_vC}) {
            EXPECT_TRUE(v->x == 9 || v->x == 11) << v->x;
            EXPECT_TRUE(v->y == -2 || v->y == 2) << v->y;
            EXPECT_TRUE(v->z == -3 || v->z == 3) << v->z;
        }
        // Normals point out of the box, so its centre lies behind every face.
        EXPECT_EQ(t.ClassifyPoint(centre), COLLISION_BEHIND);
        EXPECT_NEAR(t.m_vNormal.Len(), 1.0f, 1e-6f);
    }
    // Table rows 1, 5 and 12 in full.
    ExpectVec(box.m_Triangles[0].m_vB, 9, 2, -3, 0);
    ExpectVec(box.m_Triangles[0].m_vC, 11, 2, -3, 0);
    ExpectVec(box.m_Triangles[4].m_vA, 11, -2, -3, 0);
    ExpectVec(box.m_Triangles[4].m_vC, 11, 2, 3, 0);
    ExpectVec(box.m_Triangles[11].m_vB, 11, -2, -3, 0);
    ExpectVec(box.m_Triangles[11].m_vC, 11, -2, 3, 0);

    // Moving the centre later does not move the box.
    owner.m_pBones[0].center = vec3_t(0, 0, 0);
    ExpectVec(box.m_Triangles[0].m_vA, 9, -2, -3, 0);

    // Drawn, but it answers no query, whatever the ray or the sweep.
    float distance = 123;
    EXPECT_FALSE(box.HitRay(vec3_t(10, 0, 10), vec3_t(0, 0, -1), distance));
    EXPECT_FALSE(box.HitRay(vec3_t(10, 0, 0), vec3_t(1, 0, 0), distance));
    EXPECT_EQ(distance, 123);
    vec3_t slide;
    float slideLength = 0;
    EXPECT_EQ(box.SweepSphere(vec3_t(0, 0, 0), vec3_t(1, 0, 0), 20, 0.1f, slide, slideLength), 20);
    EXPECT_EQ(box.GetXML(), CWString());
}

TEST(CWBoxOccluder, WithoutBonesOrSizeTheBoxIsDegenerateAtTheOrigin) {
    CWXmlDocument doc;
    Read(doc, "<box_occluder/>");
    GAME_OBJECT owner; // no bones
    CWBoxOccluder box(&owner);
    box.ReadXML(doc.GetDocumentElement());
    box.BuildBox(0, 0, 0);
    for (const CWCollisionTriangle& t : box.m_Triangles) {
        ExpectVec(t.m_vA, 0, 0, 0, 0);
        ExpectVec(t.m_vNormal, 0, 0, 0, 0);
    }
    // An owner without bones: built around the origin, and nothing to draw it with.
    box.BuildBox(1, 1, 1);
    ExpectVec(box.m_Triangles[0].m_vA, -1, -1, -1, 0);
}

// A 64 x 64 picture with one unit per pixel and the matrix stack mirrored to GL.
class OccluderDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Ok()) << SDL_GetError();
        MatrixStack().Reset();
        MatrixStack().SetMirror(true);
    }
    void TearDown() override {
        MatrixStack().SetMirror(false);
        MatrixStack().Reset();
    }
    GLTestContext gl{64, 64};
    CAMERA renderer; // the box draws its edges through it
};

// The wireframe under the owner's bone-0 model-view matrix, read back on Mesa.
TEST_F(OccluderDrawTest, BoxDrawsItsEdgesThenTheChain) {
    CWMatrixStack& stack = MatrixStack();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.Ortho(0, 64, 0, 64, -100, 100);
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);

    auto* owner = new GAME_OBJECT;
    owner->SetBoneCount(1);
    owner->m_pBones[0].position = vec3_t(32.5f, 32.5f, 0);
    owner->Update(0);
    auto* box = new CWBoxOccluder(nullptr);
    owner->Attach(box);
    box->BuildBox(20, 10, 5);
    struct Recorder : LINK {
        int renders = 0;
        void Render(int32_t) override { ++renders; }
    };
    auto* after = new Recorder;
    owner->Attach(after);
    const int depth = stack.Depth();
    box->Render(0);
    EXPECT_EQ(stack.Depth(), depth);
    EXPECT_EQ(after->renders, 1);
    // The edges x = 12.5 and y = 42.5 are lit, the inside of the box is not.
    EXPECT_EQ(gl.PixelRGB(12, 32), 0x00FF00u);
    EXPECT_EQ(gl.PixelRGB(32, 42), 0x00FF00u);
    EXPECT_EQ(gl.PixelRGB(25, 38), 0x000000u);
    EXPECT_EQ(gl.PixelRGB(5, 32), 0x000000u);
    delete owner;
}

TEST(CWStupidOccluder, RayHits) {
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        vec3_t origin, dir;
        bool hit;
        float distance;
    };
    std::vector<Tri> overlap = {{{-5, -5, 5}, {5, -5, 5}, {0, 5, 5}}, {{-5, -5, 3}, {5, -5, 3}, {0, 5, 3}}};
    std::vector<Tri> overlapReversed = {overlap[1], overlap[0]};
    const Case cases[] = {
        {"from above onto the floor", Floor(0), {1, 2, 7.25f}, {0, 0, -1}, true, 7.25f},
        {"floor below the origin", Floor(-2), {-3, 4, 0.5f}, {0, 0, -1}, true, 2.5f},
        {"along the floor's plane", Floor(0), {-10, 0, 0}, {1, 0, 0}, false, kNoHit},
        {"pointing away", Floor(0), {0, 0, 3}, {0, 0, 1}, false, kNoHit},
        {"beside the floor", Floor(0), {6, 0, 3}, {0, 0, -1}, false, kNoHit},
        {"from below (two-sided)", Floor(0), {1, 2, -4}, {0, 0, 1}, true, 4},
        {"nearer of two, far first", overlap, {0, 0, 8}, {0, 0, -1}, true, 3},
        {"nearer of two, near first", overlapReversed, {0, 0, 8}, {0, 0, -1}, true, 3},
        {"empty", {}, {0, 0, 8}, {0, 0, -1}, false, kNoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto occ = MakeOccluder(c.tris);
        float distance = -1;
        EXPECT_EQ(occ->HitRay(c.origin, c.dir, distance), c.hit);
        EXPECT_EQ(distance, c.distance);
    }
}

TEST(CWStupidOccluder, SphereSweeps) {
    // A wall tilted 45 degrees towards the motion, with normal (-1, 0, 1) / sqrt 2: the sphere's
    // leading point reaches it after 1.2 along +x.
    const float k = 2.6142136f; // x - z on the tilted plane
    const Tri tilted = {{k - 5, -5, -5}, {k + 5, -5, 5}, {k - 5, 5, -5}};
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        float result;
        bool touched;
        vec3_t slide;
        float slideLength;
    };
    const float rest = 10 - (1.2f - 0.001f);
    const Case cases[] = {
        {"straight wall at 2.5", {WallFacingMinusX(3.5f)}, 2.5f - 0.001f, true, {0, 0, 0}, 0},
        {"nearer tilted wall wins",
         {WallFacingMinusX(3.5f), tilted},
         1.2f - 0.001f,
         true,
         {0.70710678f, 0, 0.70710678f},
         rest * 0.70710678f},
        {"order does not matter",
         {tilted, WallFacingMinusX(3.5f)},
         1.2f - 0.001f,
         true,
         {0.70710678f, 0, 0.70710678f},
         rest * 0.70710678f},
        {"wall beyond the length", {WallFacingMinusX(12)}, 10, false, {}, 0},
        {"into the back of a wall", {{{3.5f, -5, -5}, {3.5f, 15, -5}, {3.5f, -5, 15}}}, 10, false, {}, 0},
        {"empty", {}, 10, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto occ = MakeOccluder(c.tris);
        vec3_t slide(7, 7, 7);
        float slideLength = -1;
        const float s = occ->SweepSphere(vec3_t(0, 0, 0), vec3_t(1, 0, 0), 10, 0.1f, slide, slideLength);
        EXPECT_NEAR(s, c.result, 2e-6f);
        if (c.touched) {
            ExpectVec(slide, c.slide.x, c.slide.y, c.slide.z);
            EXPECT_NEAR(slideLength, c.slideLength, 1e-4f);
        } else {
            EXPECT_EQ(s, 10);
            ExpectVec(slide, 7, 7, 7, 0);
            EXPECT_EQ(slideLength, -1);
        }
    }
}

TEST(CWStupidOccluder, CopyLeavesOutBadVertexIndices) {
    CWShadowMesh mesh;
    mesh.m_pVertices = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    mesh.m_nVertices = 4;
    mesh.m_pTriangles = {0, 1, 4, 0, 1, 2, -1, 2, 3, 0, 2, 3};
    mesh.m_nTriangles = 5; // one more than the index array holds
    CWStupidOccluder occ(nullptr);
    LogCapture log;
    occ.CopyTriangles(mesh);
    ASSERT_EQ(occ.m_nTriangles, 2);
    ExpectVec(occ.m_pTriangles[0].m_vC, 5, 5, 0, 0);
    ExpectVec(occ.m_pTriangles[1].m_vB, 5, 5, 0, 0);
    EXPECT_TRUE(log.HasSubstring("bad vertex indices"));
    float distance = 0;
    EXPECT_TRUE(occ.HitRay(vec3_t(-4, 4, 1), vec3_t(0, 0, -1), distance));
    EXPECT_EQ(distance, 1);

    // A copy again replaces the triangles.
    occ.CopyTriangles(CWShadowMesh());
    EXPECT_EQ(occ.m_nTriangles, 0);
    EXPECT_FALSE(occ.HitRay(vec3_t(-4, 4, 1), vec3_t(0, 0, -1), distance));
    EXPECT_EQ(distance, kNoHit);
}

TEST(CWStupidOccluder, ReadsTheMeshAndGivesTheReferenceBack) {
    fixtures::TempDir dir;
    fixtures::ShadowSpec spec;
    spec.vertices = {{-5, -5, 1}, {5, -5, 1}, {5, 5, 1}, {-5, 5, 1}};
    spec.triangles = {{0, 1, 2}, {0, 2, 3}};
    dir.Write("floor.meat", fixtures::MakeShadowMeat(spec));

    CWXmlDocument doc;
    Read(doc,
         "<objects><stupid_occluder source_meat=\"floor.meat\"/><stupid_occluder source_meat=\"none.meat\"/>"
         "<stupid_occluder/></objects>");
    const CWXmlNode* first = doc.GetDocumentElement()->GetFirstChild();
    CWStupidOccluder occ(nullptr);
    EXPECT_TRUE(occ.ReadXML(first));
    ASSERT_EQ(occ.m_nTriangles, 2);
    const int slot = g_ShadowMeshCache.Find("floor");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_ShadowMeshCache.GetAt(slot)->m_nRefCount, 0);
    EXPECT_EQ(g_ShadowMeshCache.GetAt(slot)->m_nPriority, -1);
    float distance = 0;
    EXPECT_TRUE(occ.HitRay(vec3_t(2, 3, 11), vec3_t(0, 0, -1), distance));
    EXPECT_EQ(distance, 10);

    // The clone keeps its own copy after the original is gone.
    std::unique_ptr<LINK> clone(occ.Clone());
    occ.CopyTriangles(CWShadowMesh());
    ASSERT_EQ(clone->GetObjectClass(), OBJCLASS_OCCLUDER);
    auto* copy = static_cast<CWStupidOccluder*>(clone.get());
    EXPECT_EQ(copy->uptr, nullptr);
    EXPECT_TRUE(copy->HitRay(vec3_t(2, 3, 11), vec3_t(0, 0, -1), distance));
    EXPECT_EQ(distance, 10);

    // A missing file and a missing attribute leave no triangles.
    for (const CWXmlNode* e : {first->GetNextSibling(), first->GetNextSibling()->GetNextSibling()}) {
        CWStupidOccluder empty(nullptr);
        EXPECT_FALSE(empty.ReadXML(e));
        EXPECT_EQ(empty.m_nTriangles, 0);
        EXPECT_FALSE(empty.HitRay(vec3_t(2, 3, 11), vec3_t(0, 0, -1), distance));
        EXPECT_EQ(distance, kNoHit);
        vec3_t slide;
        float slideLength = 0;
        EXPECT_EQ(empty.SweepSphere(vec3_t(0, 0, 5), vec3_t(0, 0, -1), 8, 0.1f, slide, slideLength), 8);
    }
    g_ShadowMeshCache.Clear();
}
