/*
 * Draws known colours with scissored clears, has the camera read them back as an RGBA picture and
 * compares single pixels. ReadScreen scales the current viewport of the bound framebuffer to the
 * size asked for; ApplyShotAlpha then overwrites the alpha bytes from alphasave.raw. The camera
 * keeps that table after its first call, so a test that needs another table needs another camera.
 */
#include "LogCapture.h"
#include "RenderFixtures.h"
#include "RenderPassFixture.h"

#include <vector>

using namespace fixtures;

namespace {

constexpr int kShot = CAMERA::kShotSize;

// RGB of pixel (x, y) of a width-wide RGBA picture, rows bottom first.
uint32_t PictureRGB(const std::vector<uint8_t>& p, int width, int x, int y) {
    // Rows are packed without padding, so in a picture 4 wide pixel (3, 3) starts at byte (3 * 4 +
    // 3) * 4 = 60. The result is 0xRRGGBB, the layout RGBNear takes apart.
    const uint8_t* px = &p[(size_t(y) * width + x) * 4];
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

template <typename T> T Proc(const char* name) {
    return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

void FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // glClear ignores the viewport but obeys the scissor box, so a rectangle can be filled without
    // geometry or matrices.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

} // namespace

class ScreenCaptureTest : public RenderPassTest {
  protected:
    TempDir m_dir;
};

TEST_F(ScreenCaptureTest, RefusesAnEmptySizeWithoutReading) {
    LogCapture log;
    // The buffer is far smaller than the sizes asked for, so the refusal must come before any
    // pixel is written.
    std::vector<uint8_t> picture(16, 7);
    EXPECT_FALSE(m_camera->ReadScreen(0, 128, picture.data()));
    EXPECT_FALSE(m_camera->ReadScreen(128, -1, picture.data()));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(picture, std::vector<uint8_t>(16, 7));
}

TEST_F(ScreenCaptureTest, ScalesTheViewportBottomRowFirst) {
    // Quadrants: red lower left, green lower right, blue upper left, white upper right.
    FillRect(0, 0, 32, 32, 255, 0, 0);
    FillRect(32, 0, 32, 32, 0, 255, 0);
    FillRect(0, 32, 32, 32, 0, 0, 255);
    FillRect(32, 32, 32, 32, 255, 255, 255);
    LogCapture log;
    std::vector<uint8_t> shot(size_t(kShot) * kShot * 4);
    ASSERT_TRUE(m_camera->ReadScreen(kShot, kShot, shot.data()));
    EXPECT_TRUE(log.Has("Viewport: 0,0,64,64"));
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 20, 20), 255, 0, 0));
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 108, 20), 0, 255, 0));
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 20, 108), 0, 0, 255));
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 108, 108), 255, 255, 255));

    // Only the viewport is read: its lower left quarter is red, the rest green.
    glViewport(16, 16, 32, 32);
    // This viewport is centred where the four quadrants meet: each output pixel covers 8 x 8
    // screen pixels and each colour fills a 2 x 2 corner of the picture.
    std::vector<uint8_t> small(4 * 4 * 4);
    ASSERT_TRUE(m_camera->ReadScreen(4, 4, small.data()));
    EXPECT_TRUE(log.Has("Viewport: 16,16,32,32"));
    EXPECT_TRUE(RGBNear(PictureRGB(small, 4, 0, 0), 255, 0, 0));
    EXPECT_TRUE(RGBNear(PictureRGB(small, 4, 3, 0), 0, 255, 0));
    EXPECT_TRUE(RGBNear(PictureRGB(small, 4, 0, 3), 0, 0, 255));
    EXPECT_TRUE(RGBNear(PictureRGB(small, 4, 3, 3), 255, 255, 255));

    // An empty viewport leaves nothing to scale, so the read fails although the requested size is
    // valid.
    glViewport(0, 0, 0, 0);
    EXPECT_FALSE(m_camera->ReadScreen(4, 4, small.data()));
}

TEST_F(ScreenCaptureTest, ReadsTheBoundFramebufferObject) {
    auto gen = Proc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bind = Proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto del = Proc<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
    auto attach = Proc<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
    auto status = Proc<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    auto genRb = Proc<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bindRb = Proc<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    auto storeRb = Proc<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    auto delRb = Proc<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
    ASSERT_TRUE(gen && bind && del && attach && status && genRb && bindRb && storeRb && delRb);

    // The window is cyan and the framebuffer object will be yellow, so a read from the wrong one
    // shows up as (0, 255, 255).
    FillRect(0, 0, 64, 64, 0, 255, 255);
    GLuint fbo = 0, colour = 0;
    gen(1, &fbo);
    genRb(1, &colour);
    bindRb(GL_RENDERBUFFER, colour);
    storeRb(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
    bind(GL_FRAMEBUFFER, fbo);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    FillRect(0, 0, 64, 64, 255, 255, 0);

    std::vector<uint8_t> shot(size_t(kShot) * kShot * 4);
    EXPECT_TRUE(m_camera->ReadScreen(kShot, kShot, shot.data()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 64, 64), 255, 255, 0));

    bind(GL_FRAMEBUFFER, 0);
    delRb(1, &colour);
    del(1, &fbo);
}

TEST_F(ScreenCaptureTest, ThumbnailTakesItsAlphaFromTheTableReadOnce) {
    Bytes alpha(kShot * kShot);
    // Values run from 0 to 250 and start over, so pixel 300 gets 300 - 251 = 49.
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = uint8_t(i % 251);
    m_dir.Write("alphasave.raw", alpha);
    FillRect(0, 0, 64, 64, 10, 20, 30);

    std::vector<uint8_t> shot(size_t(kShot) * kShot * 4);
    ASSERT_TRUE(m_camera->ReadScreen(kShot, kShot, shot.data()));
    ASSERT_TRUE(m_camera->ApplyShotAlpha(shot.data()));
    for (int i = 0; i < kShot * kShot; ++i)
        ASSERT_EQ(shot[4 * size_t(i) + 3], alpha[size_t(i)]) << i;
    EXPECT_TRUE(RGBNear(PictureRGB(shot, kShot, 5, 77), 10, 20, 30, 0));

    // Changing the file changes nothing: the table stays from the first call.
    m_dir.Write("alphasave.raw", Bytes(kShot * kShot, 255));
    // Starting from zero, pixel 300 can get its 49 only from the kept table; the new file would
    // give 255.
    std::vector<uint8_t> again(size_t(kShot) * kShot * 4, 0);
    ASSERT_TRUE(m_camera->ApplyShotAlpha(again.data()));
    EXPECT_EQ(again[3], alpha[0]);
    EXPECT_EQ(again[4 * 300 + 3], alpha[300]);

    EXPECT_FALSE(m_camera->ApplyShotAlpha(nullptr));
}

TEST_F(ScreenCaptureTest, MissingOrShortTableLeavesTheRestOpaque) {
    struct Case {
        const char* what;
        size_t bytes; // 0: no file
    } cases[] = {{"missing", 0}, {"short", 100}};
    for (const Case& c : cases) {
        // This camera never gets CreateContext: the alpha step needs only the file.
        auto cam = std::make_unique<CAMERA>();
        m_dir.Remove("alphasave.raw");
        if (c.bytes) m_dir.Write("alphasave.raw", Bytes(c.bytes, 9));
        std::vector<uint8_t> picture(size_t(kShot) * kShot * 4, 0);
        ASSERT_TRUE(cam->ApplyShotAlpha(picture.data())) << c.what;
        // In the short case pixels 0 to 99 get the file's 9 and the rest 255; with no file they
        // all get 255. The call reports success either way.
        for (size_t i = 0; i < size_t(kShot) * kShot; ++i)
            ASSERT_EQ(picture[4 * i + 3], i < c.bytes ? 9 : 255) << c.what << " pixel " << i;
        EXPECT_EQ(picture[0], 0) << c.what;
    }
}
