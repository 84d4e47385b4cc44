#include "GLTestContext.h"

#include <gtest/gtest.h>

// The drawing tests rely on this: a real GL context without a display, pixels read back exactly.
TEST(GLTestContext, ClearsAndReadsBackOffscreen) {
    GLTestContext gl(32, 16);
    ASSERT_TRUE(gl.Ok()) << SDL_GetError();
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(gl.PixelRGB(1, 1), 0x0000FFu);
    EXPECT_EQ(gl.PixelRGB(31, 15), 0xFF0000u);
}
