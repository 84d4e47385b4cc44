#include "LogCapture.h"
#include "RenderPassFixture.h"

#include <cmath>
#include <limits>

namespace {

// Texture centre at every corner: solid textures read their colour without edge filtering.
const float kMidUV[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

// A triangle that covers the whole orthographic view at depth z.
void QueueCovering(CAMERA& cam, float z, int texture) {
    cam.AddTransparentTriangle(vec3_t(-3, -3, z), vec3_t(3, -3, z), vec3_t(0, 3, z), kMidUV, texture);
}

} // namespace

TEST(TransparentQueue, SpriteCornersKeyModeAndFog) {
    auto cam = std::make_unique<CAMERA>();
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_TRUE(cam->AddSprite(vec3_t(0, 0, -5), colour, 7, 1.0f, true));
    cam->m_bFogOn = true; // set without GL: only the flag matters here
    ASSERT_TRUE(cam->AddSprite(vec3_t(1, 2, -3), colour, 8, 2.0f, false));

    const CWTransparentTriangle& a = cam->m_Transparent[0];
    EXPECT_FLOAT_EQ(a.c0.x, -1.077f);
    EXPECT_FLOAT_EQ(a.c0.y, -0.5f);
    EXPECT_FLOAT_EQ(a.c1.x, 0.0f);
    EXPECT_FLOAT_EQ(a.c1.y, 1.365f);
    EXPECT_FLOAT_EQ(a.c2.x, 1.077f);
    EXPECT_FLOAT_EQ(a.c2.y, -0.5f);
    for (const vec3_t& c : {a.c0, a.c1, a.c2})
        EXPECT_FLOAT_EQ(c.z, -5.0f);
    const float uv[6] = {-0.577f, 0.0f, 0.5f, 1.866f, 1.577f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(a.uv[i], uv[i]);
    EXPECT_FLOAT_EQ(a.colour[3], 0.4f);
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.texture, 7);
    EXPECT_FALSE(a.fog);
    EXPECT_FLOAT_EQ(cam->m_SortKeys[0].fKey, -15.0f);
    EXPECT_EQ(cam->m_SortKeys[0].nIndex, 0);

    const CWTransparentTriangle& b = cam->m_Transparent[1];
    EXPECT_FLOAT_EQ(b.c0.x, 1.0f - 2.154f);
    EXPECT_FLOAT_EQ(b.c1.y, 2.0f + 2.73f);
    EXPECT_EQ(b.mode, 1);
    EXPECT_TRUE(b.fog);
    EXPECT_FLOAT_EQ(cam->m_SortKeys[1].fKey, -9.0f);
    EXPECT_EQ(cam->m_nTransparentCount, 2);
}

TEST(TransparentQueue, SortsFarthestFirst) {
    auto cam = std::make_unique<CAMERA>();
    const float zs[] = {-10, -20, std::numeric_limits<float>::quiet_NaN(), -30, -5};
    for (int i = 0; i < 5; ++i)
        QueueCovering(*cam, zs[i] / 3.0f, 100 + i);
    cam->SortTransparent();
    // the broken key goes with the farthest; the rest by the sum of z
    const int order[] = {102, 103, 101, 100, 104};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cam->m_Sorted[i].texture, order[i]) << i;
}

TEST(TransparentQueue, FullQueueDropsTheSurplus) {
    auto cam = std::make_unique<CAMERA>();
    LogCapture log;
    for (int i = 0; i < CAMERA::kMaxTransparent; ++i)
        ASSERT_TRUE(cam->AddTransparentTriangle(vec3_t(), vec3_t(), vec3_t(0, 0, float(-i)), kMidUV, i));
    const float colour[4] = {1, 1, 1, 1};
    EXPECT_FALSE(cam->AddTransparentTriangle(vec3_t(), vec3_t(), vec3_t(), kMidUV, -7));
    EXPECT_FALSE(cam->AddSprite(vec3_t(), colour, -7, 1.0f, true));
    EXPECT_EQ(cam->m_nTransparentCount, CAMERA::kMaxTransparent);
    EXPECT_EQ(log.Count("Transparent queue full"), 1u);
    cam->SortTransparent();
    EXPECT_EQ(cam->m_Sorted[0].texture, CAMERA::kMaxTransparent - 1);
    EXPECT_EQ(cam->m_Sorted[CAMERA::kMaxTransparent - 1].texture, 0);

    cam->ClearTransparent();
    EXPECT_TRUE(cam->AddSprite(vec3_t(), colour, 3, 1.0f, true));
    EXPECT_EQ(cam->m_nTransparentCount, 1);
}

class TransparentPassTest : public RenderPassTest {};

TEST_F(TransparentPassTest, DrawsBackToFront) {
    // Half-transparent red, green and blue planes queued out of order over black.
    const int red = SolidTexture("red", 255, 0, 0, 128);
    const int green = SolidTexture("green", 0, 255, 0, 128);
    const int blue = SolidTexture("blue", 0, 0, 255, 128);
    Clear(0, 0, 0);
    QueueCovering(*m_camera, -10, green);
    QueueCovering(*m_camera, -5, blue);
    QueueCovering(*m_camera, -20, red);
    glColor4f(0.2f, 0.2f, 0.2f, 1.0f); // mesh triangles take white from their run, not this
    m_camera->DrawTransparent();

    // Each later plane halves what lies behind it: red an eighth, green a quarter, blue a half.
    const float a = 128.0f / 255.0f;
    const int r = int(std::lround(255 * a * (1 - a) * (1 - a)));
    const int g = int(std::lround(255 * a * (1 - a)));
    const int b = int(std::lround(255 * a));
    EXPECT_TRUE(RGBNear(m_gl.PixelRGB(32, 32), r, g, b, 3));

    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

TEST_F(TransparentPassTest, RunKeepsTheBlendOfItsFirstRecord) {
    const int white = SolidTexture("white", 255, 255, 255);
    const float halfRed[4] = {0.5f, 0, 0, 1};
    const float halfGreen[4] = {0, 0.5f, 0, 1};
    Clear(64, 64, 64);
    // Same texture and fog: one run, so the alpha-blended sprite in front is added like the first.
    m_camera->AddSprite(vec3_t(0, 0, -5), halfGreen, white, 3.0f, true);
    m_camera->AddSprite(vec3_t(0, 0, -20), halfRed, white, 3.0f, false);
    m_camera->DrawTransparent();
    EXPECT_TRUE(RGBNear(m_gl.PixelRGB(32, 32), 64 + 128, 64 + 128, 64));

    // A texture change starts a new run, which picks its own blend.
    const int white2 = SolidTexture("white2", 255, 255, 255);
    Clear(64, 64, 64);
    m_camera->ClearTransparent();
    m_camera->AddSprite(vec3_t(0, 0, -5), halfGreen, white2, 3.0f, true);
    m_camera->AddSprite(vec3_t(0, 0, -20), halfRed, white, 3.0f, false);
    m_camera->DrawTransparent();
    EXPECT_TRUE(RGBNear(m_gl.PixelRGB(32, 32), 0, 128, 0));
}

TEST_F(TransparentPassTest, FogFollowsTheQueuedFlag) {
    const int white = SolidTexture("white", 255, 255, 255);
    const float magenta[4] = {1, 0, 1, 1};
    m_camera->SetFogColor(magenta);
    m_camera->m_fFogStart = 0.0f;
    m_camera->m_fFogEnd = 1.0f; // everything past one unit is all fog
    Clear(0, 0, 0);

    // Left half queued with fog on, right half after fog went off.
    m_camera->FogOn();
    m_camera->AddTransparentTriangle(vec3_t(-1, -1, -5), vec3_t(0, -1, -5), vec3_t(0, 1, -5), kMidUV, white);
    m_camera->AddTransparentTriangle(vec3_t(-1, -1, -5), vec3_t(0, 1, -5), vec3_t(-1, 1, -5), kMidUV, white);
    m_camera->FogOff();
    m_camera->AddTransparentTriangle(vec3_t(0, -1, -5), vec3_t(1, -1, -5), vec3_t(1, 1, -5), kMidUV, white);
    m_camera->AddTransparentTriangle(vec3_t(0, -1, -5), vec3_t(1, 1, -5), vec3_t(0, 1, -5), kMidUV, white);
    m_camera->DrawTransparent();

    EXPECT_TRUE(RGBNear(m_gl.PixelRGB(10, 32), 255, 0, 255));
    EXPECT_TRUE(RGBNear(m_gl.PixelRGB(54, 32), 255, 255, 255));
    EXPECT_FALSE(m_camera->m_bFogOn);
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
}
