#include "LogCapture.h"
#include "RenderPassFixture.h"

#include <vector>

namespace {

// A closed box as twelve triangles wound counter-clockwise seen from outside.
void QueueBox(CAMERA& cam, vec3_t lo, vec3_t hi) {
    const vec3_t c[8] = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
    };
    const int faces[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {0, 4, 7, 3},
                             {5, 1, 2, 6}, {7, 6, 2, 3}, {0, 1, 5, 4}};
    for (const auto& f : faces) {
        cam.AddShadowTriangle(c[f[0]], c[f[1]], c[f[2]]);
        cam.AddShadowTriangle(c[f[0]], c[f[2]], c[f[3]]);
    }
}

// Restores the probed stencil mode after a test forced the other one.
class TwoSidedScope {
  public:
    explicit TwoSidedScope(bool bTwoSided) : m_bSaved(g_bTwoSidedStencil) { g_bTwoSidedStencil = bTwoSided; }
    ~TwoSidedScope() { g_bTwoSidedStencil = m_bSaved; }

  private:
    bool m_bSaved;
};

} // namespace

class ShadowVolumeTest : public RenderPassTest {
  protected:
    // A white floor at z = -10 over the whole view; a volume through it over the left half and a
    // volume wholly in front of it over the lower right quarter.
    void DrawScene(bool bTwoSided) {
        TwoSidedScope mode(bTwoSided);
        Clear(0, 0, 0);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-2, -2, -10);
        glVertex3f(2, -2, -10);
        glVertex3f(2, 2, -10);
        glVertex3f(-2, 2, -10);
        glEnd();
        QueueBox(*m_camera, vec3_t(-2, -2, -15), vec3_t(0, 2, -5));
        QueueBox(*m_camera, vec3_t(0, -2, -8), vec3_t(2, 0, -6));
        ASSERT_EQ(m_camera->m_nShadowTriangleCount, 24);
        m_camera->DrawShadowPass();
    }
    void ExpectShadowOnLeftHalfOnly() {
        EXPECT_TRUE(RGBNear(m_gl.PixelRGB(10, 10), 204, 204, 204));
        EXPECT_TRUE(RGBNear(m_gl.PixelRGB(10, 54), 204, 204, 204));
        EXPECT_TRUE(RGBNear(m_gl.PixelRGB(54, 54), 255, 255, 255));
        EXPECT_TRUE(RGBNear(m_gl.PixelRGB(54, 10), 255, 255, 255)); // entered and left in front of the floor
        EXPECT_EQ(m_camera->m_nShadowTriangleCount, 0);
    }
};

TEST_F(ShadowVolumeTest, OneSidedPassesDarkenInsideTheVolume) {
    // The last material drawn may have left culling off; the two passes need it.
    glDisable(GL_CULL_FACE);
    DrawScene(false);
    ExpectShadowOnLeftHalfOnly();
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE); // the pass puts the state back
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
}

TEST_F(ShadowVolumeTest, TwoSidedPassDarkensTheSamePixels) {
    if (!g_bTwoSidedStencil) GTEST_SKIP() << "no two-sided stencil on this context";
    DrawScene(true);
    ExpectShadowOnLeftHalfOnly();
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
}

TEST_F(ShadowVolumeTest, FullArrayDropsTheSurplus) {
    LogCapture log;
    const vec3_t far(0, 0, -50);
    for (int i = 0; i < CAMERA::kMaxShadowTriangles; ++i)
        ASSERT_TRUE(m_camera->AddShadowTriangle(far, far, vec3_t(0, 0, float(i))));
    EXPECT_FALSE(m_camera->AddShadowTriangle(far, far, far));
    EXPECT_FALSE(m_camera->AddShadowTriangle(far, far, far));
    EXPECT_EQ(m_camera->m_nShadowTriangleCount, CAMERA::kMaxShadowTriangles);
    EXPECT_EQ(log.Count("Shadow volume array full"), 1u);
    EXPECT_EQ(m_camera->m_ShadowTriangles[CAMERA::kMaxShadowTriangles - 1].v[2].z,
              float(CAMERA::kMaxShadowTriangles - 1));

    // The pass draws the full array and empties it; the next frame fills from the start.
    Clear(0, 0, 0);
    m_camera->DrawShadowPass();
    EXPECT_EQ(m_camera->m_nShadowTriangleCount, 0);
    EXPECT_TRUE(m_camera->AddShadowTriangle(far, far, far));
    EXPECT_EQ(m_camera->m_nShadowTriangleCount, 1);
}
