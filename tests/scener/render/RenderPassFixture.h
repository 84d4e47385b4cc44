#pragma once
// A renderer of its own on a real context, looking down -z through an orthographic box
// (x and y from -1 to 1, depth 0.5 to 100), lighting off as in the scene's late passes.
#include "Camera.h"
#include "GLTestContext.h"
#include "MaterialHost.h"
#include "MatrixStack.h"
#include "TextureHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class RenderPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.Ok()) << SDL_GetError();
        ASSERT_TRUE(m_camera->CreateContext(this, m_gl.Width(), m_gl.Height()));
        glDisable(GL_LIGHTING);
        CWMatrixStack& stack = MatrixStack();
        stack.MatrixMode(CWMatrixStack::PROJECTION);
        stack.LoadIdentity();
        stack.Ortho(-1, 1, -1, 1, 0.5, 100);
        stack.MatrixMode(CWMatrixStack::MODELVIEW);
        stack.LoadIdentity();
    }
    void TearDown() override {
        g_MaterialHost.Clear();
        g_TextureHost.Clear();
        m_camera->DeleteContext();
    }

    void Clear(uint8_t r, uint8_t g, uint8_t b) {
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // A 2 x 2 texture of one RGBA colour, through the texture host.
    int SolidTexture(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        const uint8_t px[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
        return g_TextureHost.CreateTextureFromPixels(name, 0, 2, 2, 32, px);
    }

    // Pixel (x, y) from the bottom-left against an expected colour, a step or two of rounding allowed.
    static ::testing::AssertionResult RGBNear(uint32_t actual, int r, int g, int b, int tolerance = 2) {
        const int ar = int(actual >> 16 & 255), ag = int(actual >> 8 & 255), ab = int(actual & 255);
        if (std::abs(ar - r) <= tolerance && std::abs(ag - g) <= tolerance && std::abs(ab - b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got (" << ar << ", " << ag << ", " << ab << "), expected ("
                                             << r << ", " << g << ", " << b << ")";
    }

    GLTestContext m_gl{64, 64};
    std::unique_ptr<CAMERA> m_camera = std::make_unique<CAMERA>();
};
