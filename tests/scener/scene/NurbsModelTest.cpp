/*
 * Checks a NURBS model link from reading to drawing. A test attaches a model made from generated
 * XML to a one-bone owner placed at z = -5, runs frames, and reads log lines, surface fields and
 * pixels. Reading prepares the surfaces coarsely; the first frame samples them finely and compiles
 * a display list for the current distance, and later frames call that list until the distance
 * changes. The log is the witness for this, since each rebuild writes one "Polygons: " line. The
 * picture box.jpg must be written before a model is read, because surfaces without a texture of
 * their own take it.
 */
#include "../render/RenderFixtures.h"
#include "../render/RenderPassFixture.h"
#include "AniLink.h"
#include "GameObject.h"
#include "LogCapture.h"
#include "NurbsFixtures.h"
#include "NurbsModel.h"
#include "ObjectFactory.h"
#include "SurfaceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace nurbs;

namespace {

// Counts for a single controller: neither method calls on, so a second one added behind it would
// not be reached through it.
struct CountingController : ANILINK {
    int animated = 0, rendered = 0;
    void Animate(int32_t time) override { ++animated; }
    void Render(int32_t time) override { ++rendered; }
};

// Ends the chain, as it does not pass calls on. Placed behind a model, its counters show whether
// the model passed Update and Render along.
struct CountingLink : LINK {
    int updated = 0, rendered = 0;
    void Update(int32_t) override { ++updated; }
    void Render(int32_t) override { ++rendered; }
};

// Four colours in the quarters of a 16 x 16 picture (top row first): blue and white above,
// red and green below.
fixtures::Bytes QuarterJpeg() {
    // Four different colours make a flipped or mirrored texture visible, which a plain picture
    // would hide. JPEG is lossy, so the tests that read these colours back allow a difference of 8
    // per channel.
    fixtures::Bytes px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool top = y < 8, left = x < 8;
            const uint8_t c[3] = {uint8_t(top ? (left ? 0 : 255) : (left ? 255 : 0)),
                                  uint8_t(top ? (left ? 0 : 255) : (left ? 0 : 255)), uint8_t(top ? 255 : 0)};
            px.insert(px.end(), {c[0], c[1], c[2]});
        }
    return fixtures::EncodeJpeg(16, 16, 3, px);
}

// A flat square of side 1 around the bone's origin, u along +x and v along +y (facing +z) or,
// mirrored, u along -x (facing away).
std::string SquareSurface(bool mirrored = false) {
    // Swapping l and r reverses the direction of u while v stays. The front side follows u x v: +x
    // with +y gives +z, towards the camera, and -x with +y gives -z.
    const float l = mirrored ? 0.5f : -0.5f, r = -l;
    return SurfaceXml(Bilinear({l, -0.5f}, {r, -0.5f}, {l, 0.5f}, {r, 0.5f}));
}

} // namespace

// The model is owned by m_owner once it is attached. TearDown frees the owner before the base
// fixture goes, so lists and textures are given back while the base is still up.
class NurbsModelTest : public RenderPassTest {
  protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        m_dir.Write("box.jpg", QuarterJpeg());
        m_owner = std::make_unique<GAME_OBJECT>();
        m_owner->SetBoneCount(1);
        m_owner->m_pBones[0].position = vec3_t(0, 0, -5);
        Clear(0, 0, 0);
    }
    void TearDown() override {
        m_owner.reset();
        RenderPassTest::TearDown();
    }

    CWNurbsModel* AddModel(const std::string& xml) {
        // The result of ReadXML is ignored on purpose of the callers that feed broken input; they
        // judge the outcome by surf_count and the log. The model stays attached even when nothing
        // could be read.
        auto* model = new CWNurbsModel(m_owner.get());
        m_owner->Attach(model);
        model->ReadXML(m_docs.Element(xml));
        return model;
    }
    // One frame under a camera turned by angle degrees about y.
    void Frame(float angle = 0) {
        // The rotation goes onto the stack before Update, so it acts as a camera turning on the
        // spot: the bone's direction changes but its distance does not. The picture is not cleared
        // here.
        CWMatrixStack& stack = MatrixStack();
        stack.LoadIdentity();
        if (angle != 0) stack.Rotate(angle, 0, 1, 0);
        m_owner->Update(0);
        m_owner->Render(0);
        glFinish();
    }
    // Maps -1 up to, but not including, 1 onto pixels 0 to 63, so -0.25 reads column 24 and 0.25
    // reads column 40, one on either side of the middle.
    uint32_t Pixel(float x, float y) const { return m_gl.PixelRGB(int((x + 1) * 32), int((y + 1) * 32)); }

    fixtures::TempDir m_dir;
    std::unique_ptr<GAME_OBJECT> m_owner;
    Documents m_docs;
};

TEST_F(NurbsModelTest, TheReaderLogsTheLoadAndPreparesEverySurface) {
    LogCapture log;
    CWNurbsModel* model = AddModel(ModelXml({SquareSurface(), SquareSurface(true)}, 2));
    const std::vector<std::string> order = {"Loading: NURBS Model.",
                                            " Reading attributes...",
                                            " Reading surface #0",
                                            "    Reading surface attributes...",
                                            "    Reading control points...",
                                            " Reading surface #1",
                                            "Reading DONE. 2 surfaces had been loaded.",
                                            "OpenGL List has been generated.",
                                            "Preparing surfaces to render...",
                                            "All surfaces are ready to render."};
    // Each search starts at the previous match, so the texts have to appear in this order, though
    // other lines may stand between them.
    auto at = log.lines.begin();
    for (const std::string& text : order) {
        at = std::find(at, log.lines.end(), text);
        ASSERT_NE(at, log.lines.end()) << "missing or out of order: " << text;
    }
    EXPECT_EQ(model->surf_count, 2);
    ASSERT_EQ(model->m_pSurfaces.size(), 2u);
    EXPECT_NE(model->m_nList, 0u);
    // No frame has run yet: the list has a name but no detailed samples behind it, and the level
    // still has its starting value of 10.
    EXPECT_EQ(model->m_nMapSize, 0);
    EXPECT_FLOAT_EQ(model->m_fLevel, 10.0f);
    // Prepared with 16 x 16 samples, all with box.jpg repeated.
    const int32_t texture = model->m_pSurfaces[0]->m_nTexture;
    EXPECT_EQ(texture, g_TextureHost.FindTexture("box"));
    for (const auto& s : model->m_pSurfaces) {
        EXPECT_EQ(s->m_nUSamples, 16);
        EXPECT_EQ(s->m_nVSamples, 16);
        EXPECT_EQ(s->m_nTexture, texture);
    }
    // Both surfaces use the same texture, and each holds its own reference to it.
    EXPECT_EQ(g_TextureHost.GetTexture(texture)->m_nRefCount, 2);
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
}

// The attribute is an upper limit, and surf_count ends up as the number of surfaces actually
// loaded. A count of 1000000000 with one element gives 1, so memory must not be reserved from the
// attribute alone. Zero, negative and absent counts read nothing, even with a good surface
// present.
TEST_F(NurbsModelTest, TheSurfaceCountDecidesWhatIsRead) {
    const std::string good = SquareSurface(), bad = "<NURBSCVSurface UOrder=\"2\" VOrder=\"2\"/>";
    struct Case {
        const char* name;
        std::string xml;
        int32_t surfaces;
        const char* logged;
    } const cases[] = {
        {"no surf_count", "<nurbs_model>" + good + "</nurbs_model>", 0,
         "ERROR: XML Surface file has no surfaces!"},
        {"surf_count 0", ModelXml({good}, 0), 0, "ERROR: XML Surface file has no surfaces!"},
        {"surf_count -3", ModelXml({good}, -3), 0, "ERROR: XML Surface file has no surfaces!"},
        {"one of two read", ModelXml({good, good}, 1), 1,
         " WARRNING: Surface amount is too big! Some of them not loaded..."},
        {"fewer than the count", ModelXml({good}, 1000000000), 1,
         "Reading DONE. 1 surfaces had been loaded."},
        {"a broken surface skipped", ModelXml({bad, good}, 2), 1,
         "Reading DONE. 1 surfaces had been loaded."},
        {"only broken surfaces", ModelXml({bad}, 1), 0, "Reading DONE. 0 surfaces had been loaded."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CWNurbsModel* model = AddModel(c.xml);
        EXPECT_EQ(model->surf_count, c.surfaces) << c.name;
        EXPECT_EQ(model->m_pSurfaces.size(), size_t(c.surfaces)) << c.name;
        EXPECT_TRUE(log.Has(c.logged)) << c.name;
        // Empty or not, a model renders without harm and passes the call on.
        auto* after = new CountingLink;
        m_owner->Attach(after);
        Frame();
        EXPECT_EQ(after->rendered, 1) << c.name;
        model->Delete();
        after->Delete();
    }
}

// GetXML returns a fixed text and not an element, and Clone gives a plain LINK, so neither one
// carries the surfaces over to a copy.
TEST_F(NurbsModelTest, AComponentOfClassNineWithoutAWriterThatPassesCallsOn) {
    CWNurbsModel* model = AddModel(ModelXml({SquareSurface()}, 1));
    EXPECT_EQ(model->GetObjectClass(), OBJCLASS_NURBS_MODEL);
    EXPECT_EQ(model->GetObjectClass(), 9);
    EXPECT_STREQ(model->GetXML().c_str(), "NURBS Model!");
    std::unique_ptr<LINK> clone(model->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetObjectClass(), OBJCLASS_LINK);

    auto* controller = new CountingController;
    ASSERT_TRUE(model->AddController(controller));
    auto* after = new CountingLink;
    m_owner->Attach(after);
    Frame();
    EXPECT_EQ(controller->rendered, 1);
    EXPECT_EQ(controller->animated, 1);
    EXPECT_EQ(after->rendered, 1);
    // Update goes on down the chain, so what hangs behind the model keeps moving.
    EXPECT_EQ(after->updated, 1);
}

// The factory picks the class from the element and also attaches the result: the owner's first
// link is the model, and its uptr leads back to the owner. The class is asserted first because the
// cast below relies on it.
TEST_F(NurbsModelTest, TheFactoryMakesTheModelFromItsElement) {
    ReadObjectComponents(m_docs.Element("<object>" + ModelXml({SquareSurface()}, 1) + "</object>"),
                         m_owner.get());
    ASSERT_NE(m_owner->lptr, nullptr);
    ASSERT_EQ(m_owner->lptr->GetObjectClass(), OBJCLASS_NURBS_MODEL);
    EXPECT_EQ(m_owner->lptr->uptr, m_owner.get());
    EXPECT_EQ(static_cast<CWNurbsModel*>(m_owner->lptr)->surf_count, 1);
}

// Refining is expensive, so a frame has to reuse the list as long as the distance stands.
TEST_F(NurbsModelTest, TheListIsRebuiltOnlyWhenTheDistanceChanges) {
    CWNurbsModel* model = AddModel(ModelXml({SquareSurface(), SquareSurface()}, 2));
    // The capture starts after the model was read, so the lines logged while loading are not part
    // of it.
    LogCapture log;
    auto rebuilds = [&log] {
        // rfind with position 0 tests for a prefix: it can match at the start of the line and
        // nowhere else.
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [](const std::string& l) { return l.rfind("Polygons: ", 0) == 0; });
    };
    Frame();
    EXPECT_EQ(rebuilds(), 1);
    // The first frame raises the sampling from 16 to 256 in both directions and picks the level
    // for distance 5. Every surface gets the model's level, and the logged count is the sum over
    // both.
    EXPECT_EQ(model->m_nMapSize, 256);
    EXPECT_EQ(model->m_fLevel, CWNurbsModel::LevelForDistance(5));
    for (const auto& s : model->m_pSurfaces) {
        EXPECT_EQ(s->m_nUSamples, 256);
        EXPECT_EQ(s->m_nVSamples, 256);
        EXPECT_EQ(s->m_fLevel, model->m_fLevel);
    }
    const int32_t total = model->m_pSurfaces[0]->m_nTriangles + model->m_pSurfaces[1]->m_nTriangles;
    EXPECT_GT(total, 2);
    EXPECT_TRUE(log.Has("Polygons: " + std::to_string(total)));
    const uint32_t list = model->m_nList;

    // Standing still, and the camera turning on the spot, only call the list.
    Frame();
    // At 90 degrees the bone lies beside the camera and at 180 degrees behind it, so its depth
    // changes while its distance stays 5. A rebuild keyed to depth would show up here.
    Frame(90);
    Frame(180);
    EXPECT_EQ(rebuilds(), 1);

    // Further away: coarser, in a list of the same name.
    m_owner->m_pBones[0].position = vec3_t(0, 0, -400);
    Frame();
    EXPECT_EQ(rebuilds(), 2);
    EXPECT_EQ(model->m_fLevel, CWNurbsModel::LevelForDistance(400));
    // Both surfaces are alike, so twice the triangles of one stands for the new total, which has
    // to be below the old one. The list is compiled again under its old name and no second one is
    // made.
    EXPECT_LT(model->m_pSurfaces[0]->m_nTriangles * 2, total);
    EXPECT_EQ(model->m_nList, list);
    Frame();
    EXPECT_EQ(rebuilds(), 2);
}

// The list is released for good, while the texture stays with the host at a count of 0. Both
// handles are copied beforehand, because the model is gone after Delete.
TEST_F(NurbsModelTest, DeletingTheModelGivesItsListAndTexturesBack) {
    CWNurbsModel* model = AddModel(ModelXml({SquareSurface()}, 1));
    Frame();
    const uint32_t list = model->m_nList;
    const int32_t texture = model->m_pSurfaces[0]->m_nTexture;
    ASSERT_TRUE(SurfaceListExists(list));
    ASSERT_EQ(g_TextureHost.GetTexture(texture)->m_nRefCount, 1);
    model->Delete();
    EXPECT_FALSE(SurfaceListExists(list));
    EXPECT_EQ(g_TextureHost.GetTexture(texture)->m_nRefCount, 0);
}

// The probes lie in the middle of the four quarters of a square reaching from -0.5 to 0.5, well
// away from the edges where neighbouring colours blend.
TEST_F(NurbsModelTest, TheSurfaceIsDrawnTexturedFromItsFrontOnly) {
    AddModel(ModelXml({SquareSurface()}, 1));
    Frame();
    // Texture rows start at the picture's bottom: t = v runs up the square, s = u along it.
    EXPECT_TRUE(RGBNear(Pixel(-0.25f, -0.25f), 255, 0, 0, 8)) << "bottom left: red";
    EXPECT_TRUE(RGBNear(Pixel(0.25f, -0.25f), 0, 255, 0, 8)) << "bottom right: green";
    EXPECT_TRUE(RGBNear(Pixel(-0.25f, 0.25f), 0, 0, 255, 8)) << "top left: blue";
    EXPECT_TRUE(RGBNear(Pixel(0.25f, 0.25f), 255, 255, 255, 8)) << "top right: white";
    EXPECT_TRUE(RGBNear(Pixel(0.75f, 0), 0, 0, 0)) << "outside the square";
    EXPECT_TRUE(RGBNear(Pixel(0, -0.75f), 0, 0, 0)) << "outside the square";
    // The list leaves culling, blending and texturing on.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // Moved away to twice the distance: rebuilt, still in place under the orthographic view.
    m_owner->m_pBones[0].position = vec3_t(0.25f, 0, -10);
    Clear(0, 0, 0);
    Frame();
    EXPECT_TRUE(RGBNear(Pixel(0, -0.25f), 255, 0, 0, 8));
    EXPECT_TRUE(RGBNear(Pixel(0.5f, 0.25f), 255, 255, 255, 8));
    EXPECT_TRUE(RGBNear(Pixel(-0.5f, 0), 0, 0, 0));
}

// The surface covers the same area as the front-facing one, so black in all four quarters comes
// from culling and not from its position.
TEST_F(NurbsModelTest, AMirroredSurfaceFacesAwayAndIsCulled) {
    AddModel(ModelXml({SquareSurface(true)}, 1));
    Frame();
    for (float x : {-0.25f, 0.25f})
        for (float y : {-0.25f, 0.25f})
            EXPECT_TRUE(RGBNear(Pixel(x, y), 0, 0, 0)) << x << ", " << y;
}

// Without a bone there is no position to take a distance from. The model then skips building its
// list, as the missing log line and the map size of 0 show, but still passes the call down the
// chain.
TEST_F(NurbsModelTest, AnOwnerWithoutBonesDrawsNothing) {
    m_owner->SetBoneCount(0);
    CWNurbsModel* model = AddModel(ModelXml({SquareSurface()}, 1));
    auto* after = new CountingLink;
    m_owner->Attach(after);
    LogCapture log;
    Frame();
    EXPECT_FALSE(log.HasSubstring("Polygons"));
    EXPECT_EQ(model->m_nMapSize, 0);
    EXPECT_EQ(after->rendered, 1);
    EXPECT_TRUE(RGBNear(Pixel(0, 0), 0, 0, 0));
}
