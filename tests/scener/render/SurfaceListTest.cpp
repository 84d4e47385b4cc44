/*
 * Records textured batches into a list, replays it under a matrix and reads single pixels back to
 * see what landed where. The single test follows a list through its life in order: create,
 * compile, check that the screen is still black, call, delete. Pixels are chosen so that a missing
 * shift or a drawn back face would colour them.
 */
#include "RenderPassFixture.h"
#include "SurfaceList.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Two counter-clockwise triangles covering x0..x1 by -0.5..0.5, texture coordinates 0..1.
void AddSquare(CWSurfaceBatch& batch, float x0, float x1) {
    auto v = [](float x, float y, float s, float t) {
        CWSurfaceVertex p;
        p.x = x;
        p.y = y;
        p.s = s;
        p.t = t;
        p.nz = 1;
        return p;
    };
    const CWSurfaceVertex a = v(x0, -0.5f, 0, 0), b = v(x1, -0.5f, 1, 0), c = v(x1, 0.5f, 1, 1),
                          d = v(x0, 0.5f, 0, 1);
    batch.vertices.insert(batch.vertices.end(), {a, b, d, d, b, c});
}

} // namespace

class SurfaceListTest : public RenderPassTest {
  protected:
    // Maps view coordinates -1..1 onto 0..64 pixels, y upwards: (-0.5, 0.25) reads pixel (16, 40).
    uint32_t Pixel(float x, float y) const { return m_gl.PixelRGB(int((x + 1) * 32), int((y + 1) * 32)); }
};

TEST_F(SurfaceListTest, EachBatchDrawsWithItsTextureUnderTheGivenMatrix) {
    CWSurfaceBatch batches[3];
    batches[0].nTexture = SolidTexture("red", 255, 0, 0);
    AddSquare(batches[0], -0.9f, -0.1f);
    batches[1].nTexture = SolidTexture("green", 0, 255, 0); // no triangles
    batches[2].nTexture = SolidTexture("blue", 0, 0, 255);
    AddSquare(batches[2], 0.1f, 0.9f);
    // Wound clockwise: culled.
    CWSurfaceVertex back[3] = {batches[2].vertices[0], batches[2].vertices[2], batches[2].vertices[1]};
    for (CWSurfaceVertex& p : back)
        p.y -= 0.6f;
    // Shifted by -0.6 here and +0.25 by the matrix, this triangle reaches down to -0.85, below the
    // square's -0.25, so only it could colour the pixel at (0.2, -0.6).
    batches[2].vertices.insert(batches[2].vertices.end(), back, back + 3);

    const uint32_t list = CreateSurfaceList();
    ASSERT_NE(list, 0u);
    CompileSurfaceList(list, batches, 3);
    EXPECT_TRUE(SurfaceListExists(list));
    Clear(0, 0, 0);
    // Compiling alone draws nothing.
    glFinish();
    EXPECT_TRUE(RGBNear(Pixel(-0.5f, 0), 0, 0, 0));

    CWMatrixStack& stack = MatrixStack();
    // Copied by value, because a pointer kept from Top could show the matrix after the call.
    const CWMatrixStack::Matrix before = [&] {
        CWMatrixStack::Matrix m;
        std::memcpy(m.data(), stack.Top(), sizeof m);
        return m;
    }();
    const int depth = stack.Depth();
    // Stored column by column: m[13] lifts by 0.25 and m[14] moves to z -5, so the squares span y
    // -0.25..0.75.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.25f, -5, 1};
    CallSurfaceList(list, m);
    glFinish();
    EXPECT_EQ(std::memcmp(stack.Top(), before.data(), sizeof before), 0) << "the matrix is restored";
    EXPECT_EQ(stack.Depth(), depth);
    EXPECT_TRUE(RGBNear(Pixel(-0.5f, 0.25f), 255, 0, 0));
    EXPECT_TRUE(RGBNear(Pixel(0.5f, 0.25f), 0, 0, 255));
    EXPECT_TRUE(RGBNear(Pixel(0.5f, -0.5f), 0, 0, 0)) << "moved up by the matrix";
    EXPECT_TRUE(RGBNear(Pixel(0.2f, -0.6f), 0, 0, 0)) << "the back-facing triangle";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE) && glIsEnabled(GL_BLEND) && glIsEnabled(GL_TEXTURE_2D));

    DeleteSurfaceList(list);
    EXPECT_FALSE(SurfaceListExists(list));
    EXPECT_FALSE(SurfaceListExists(0));
    // List 0 only has to be tolerated: nothing is checked after these calls.
    DeleteSurfaceList(0);
    CompileSurfaceList(0, batches, 3);
    CallSurfaceList(0, m);
}
