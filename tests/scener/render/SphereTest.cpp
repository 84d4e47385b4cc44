#include "Sphere.h"

#include "GLTestContext.h"
#include "MatrixStack.h"

#include <gtest/gtest.h>

namespace {

class SphereGL : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.Ok()) << SDL_GetError();
        ForgetDisplayLists(); // lists of an earlier test's context are gone
        m_stack.SetMirror(true);
        m_stack.MatrixMode(CWMatrixStack::PROJECTION);
        m_stack.Ortho(-1, 1, -1, 1, -10, 10);
        m_stack.MatrixMode(CWMatrixStack::MODELVIEW);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
    }
    void TearDown() override { ForgetDisplayLists(); }

    void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    GLTestContext m_gl{32, 32};
    CWMatrixStack m_stack;
};

} // namespace

TEST_F(SphereGL, OneListPerExactRadius) {
    for (int i = 0; i < 1000; ++i)
        DrawSphere(0.2);
    EXPECT_EQ(DisplayListCount(kDisplayListSphere), 1);
    DrawSphere(0.3);
    EXPECT_EQ(DisplayListCount(kDisplayListSphere), 2);
    DrawSphere(0.2 + 1e-12); // radii compare exactly
    EXPECT_EQ(DisplayListCount(kDisplayListSphere), 3);

    const double r2[1] = {0.2}, r3[1] = {0.3}, r4[1] = {0.4};
    const unsigned list2 = FindDisplayList(kDisplayListSphere, r2, 1);
    const unsigned list3 = FindDisplayList(kDisplayListSphere, r3, 1);
    EXPECT_NE(list2, 0u);
    EXPECT_NE(list3, 0u);
    EXPECT_NE(list2, list3);
    EXPECT_TRUE(glIsList(list2));
    EXPECT_EQ(FindDisplayList(kDisplayListSphere, r4, 1), 0u);
    EXPECT_EQ(FindDisplayList(kDisplayListSphere, r2, 0), 0u); // parameter count is part of the key
    EXPECT_EQ(FindDisplayList(kDisplayListSphere + 1, r2, 1), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The first draw records and draws at once; replays from the list give the same picture.
TEST_F(SphereGL, RecordedAndReplayedDrawsMatch) {
    glColor3f(1, 0, 0);
    Clear();
    DrawSphere(0.5);
    glFinish();
    const auto first = m_gl.ReadRGB();
    EXPECT_EQ(m_gl.PixelRGB(16, 16), 0xFF0000u);
    EXPECT_EQ(m_gl.PixelRGB(1, 1), 0x000000u);
    EXPECT_EQ(m_gl.PixelRGB(16, 26), 0x000000u); // 0.5 radius: the top of the target stays clear

    Clear();
    DrawSphere(0.5);
    glFinish();
    EXPECT_EQ(m_gl.ReadRGB(), first);
    EXPECT_EQ(DisplayListCount(kDisplayListSphere), 1);

    // drawn at the current model-view position
    Clear();
    m_stack.Translate(0.5f, 0.5f, 0);
    DrawSphere(0.5);
    glFinish();
    EXPECT_EQ(m_gl.PixelRGB(24, 24), 0xFF0000u);
    EXPECT_EQ(m_gl.PixelRGB(8, 8), 0x000000u);
}
