/*
 * Compares the CPU matrix stack with OpenGL's fixed-function matrices. Each sequence pairs the
 * same operations for both sides; one test runs them separately and compares the results within a
 * tolerance, another turns on mirroring and expects GL to hold the very same floats. The last test
 * needs no GL context and checks that calls with no valid result leave the top matrix alone.
 * Matrices are 16 floats in GL's column-major order, so translation sits in elements 12 to 14.
 */
#include "MatrixStack.h"

#include "GLTestContext.h"
#include "LogCapture.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The tolerance is absolute up to magnitude 1 and relative above it: with 1e-5, an expected 1000
// may be off by 0.01.
void ExpectNear(const float* actual, const float* expected, float tolerance, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i])))
            << what << " element " << i;
}

struct GLMatrices {
    float modelview[16], projection[16];
};

// Reads both matrices whatever the current matrix mode is, and does not change that mode.
GLMatrices ReadGL() {
    GLMatrices m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, m.projection);
    return m;
}

// One sequence of matrix operations, run once on the CPU stack and once through GL's own calls.
struct Sequence {
    const char* name;
    std::function<void(CWMatrixStack&)> cpu;
    std::function<void()> gl;
};

// Deliberately asymmetric, so a transposed load or a multiplication in the wrong order changes the
// result.
const float kShear[16] = {1, 0.5f, 0, 0, 0, 1, 0.25f, 0, 0, 0, 1, 0, 2, -3, 4, 1};

// The two halves of an entry must stay in step call for call; an edit to one alone makes the
// comparison fail. Entries that switch to projection switch back to model-view before they end.
std::vector<Sequence> Sequences() {
    return {
        {"translate rotate scale",
         [](CWMatrixStack& s) {
             s.Translate(1, 2, -3);
             s.Rotate(30, 1, 2, 3); // not a unit axis: both normalise it
             s.Scale(2, 0.5f, 3);
         },
         [] {
             glTranslatef(1, 2, -3);
             glRotatef(30, 1, 2, 3);
             glScalef(2, 0.5f, 3);
         }},
        {"perspective and model-view",
         [](CWMatrixStack& s) {
             s.MatrixMode(CWMatrixStack::PROJECTION);
             s.Perspective(40.0, 4.0 / 3.0, 1.0, 20000.0);
             s.MatrixMode(CWMatrixStack::MODELVIEW);
             s.Rotate(-75, 0, 1, 0);
             s.Mult(kShear);
         },
         [] {
             glMatrixMode(GL_PROJECTION);
             gluPerspective(40.0, 4.0 / 3.0, 1.0, 20000.0);
             glMatrixMode(GL_MODELVIEW);
             glRotatef(-75, 0, 1, 0);
             glMultMatrixf(kShear);
         }},
        {"ortho, push and pop",
         [](CWMatrixStack& s) {
             s.MatrixMode(CWMatrixStack::PROJECTION);
             s.Ortho(0, 1024, 0, 768, -1000, 1000);
             s.MatrixMode(CWMatrixStack::MODELVIEW);
             s.Translate(5, 6, 7);
             // Both pushes are undone: the scale goes with the inner pop, the rotation and the x
             // translation with the outer one. What remains is (5, 6, 7) plus (0, 1, 0), a
             // translation by (5, 7, 7).
             s.Push();
             s.Rotate(90, 0, 0, 1);
             s.Push();
             s.Scale(9, 9, 9);
             s.Pop();
             s.Translate(1, 0, 0);
             s.Pop();
             s.Translate(0, 1, 0);
         },
         [] {
             glMatrixMode(GL_PROJECTION);
             glOrtho(0, 1024, 0, 768, -1000, 1000);
             glMatrixMode(GL_MODELVIEW);
             glTranslatef(5, 6, 7);
             glPushMatrix();
             glRotatef(90, 0, 0, 1);
             glPushMatrix();
             glScalef(9, 9, 9);
             glPopMatrix();
             glTranslatef(1, 0, 0);
             glPopMatrix();
             glTranslatef(0, 1, 0);
         }},
    };
}

} // namespace

// The CPU stack computes what GL computes, without GL.
TEST(MatrixStack, MatchesFixedFunctionGL) {
    GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << SDL_GetError();
    for (const Sequence& seq : Sequences()) {
        CWMatrixStack stack;
        seq.cpu(stack);
        // The GL context outlives each sequence, so its matrices are reset by hand while the CPU
        // stack is simply new. Ending in model-view mode matches the mode in which a new CPU stack
        // starts.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        seq.gl();
        const GLMatrices ref = ReadGL();
        ExpectNear(stack.Top(CWMatrixStack::MODELVIEW), ref.modelview, 1e-5f, seq.name);
        ExpectNear(stack.Top(CWMatrixStack::PROJECTION), ref.projection, 1e-5f, seq.name);
        // The base matrix counts as one level, so 1 means every push was popped.
        EXPECT_EQ(stack.Depth(), 1) << seq.name;
    }
}

// Mirrored, GL holds exactly the CPU matrices after every operation, and pops restore GL too.
TEST(MatrixStack, MirrorLoadsCpuMatricesIntoGL) {
    GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << SDL_GetError();
    CWMatrixStack stack;
    stack.Translate(3, 4, 5); // before mirroring: GL still holds identity
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_EQ(mv[12], 0.0f);

    // Enabling the mirror must upload the current matrices at once, without waiting for the next
    // operation.
    stack.SetMirror(true);
    EXPECT_EQ(ReadGL().modelview[12], 3.0f);
    for (const Sequence& seq : Sequences()) {
        stack.Reset();
        seq.cpu(stack);
        const GLMatrices now = ReadGL();
        for (int i = 0; i < 16; ++i) {
            // Exact equality is right here, since GL is handed the finished floats and does not
            // compute its own.
            EXPECT_EQ(now.modelview[i], stack.Top(CWMatrixStack::MODELVIEW)[i]) << seq.name << " " << i;
            EXPECT_EQ(now.projection[i], stack.Top(CWMatrixStack::PROJECTION)[i]) << seq.name << " " << i;
        }
    }
    GLint mode = 0;
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);

    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    stack.LoadIdentity();
    stack.Push();
    stack.Translate(0, 0, -7);
    EXPECT_EQ(ReadGL().modelview[14], -7.0f);
    stack.Pop();
    EXPECT_EQ(ReadGL().modelview[14], 0.0f);

    // Deeper than GL's own stacks go: only the CPU stack holds the pushed matrices.
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.LoadIdentity();
    // GL guarantees a projection stack of only two levels, so forwarding these pushes to
    // glPushMatrix could overflow it and raise the error checked at the end.
    for (int i = 0; i < 40; ++i) {
        stack.Push();
        stack.Translate(1, 0, 0);
    }
    EXPECT_EQ(ReadGL().projection[12], 40.0f);
    for (int i = 0; i < 40; ++i)
        stack.Pop();
    EXPECT_EQ(ReadGL().projection[12], 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(MatrixStack, UnderflowAndDegenerateCallsLeaveTheMatrix) {
    LogCapture log;
    CWMatrixStack stack;
    stack.Translate(1, 2, 3);
    // A copy is needed because later calls work on the same top matrix that Top() exposes.
    const CWMatrixStack::Matrix before = [&] {
        CWMatrixStack::Matrix m;
        for (int i = 0; i < 16; ++i)
            m[i] = stack.Top()[i];
        return m;
    }();
    // Only the base level exists, so this pop must be refused and logged.
    stack.Pop();
    EXPECT_TRUE(log.Has("Matrix stack underflow"));
    // Each of these calls would divide by zero while building its matrix or normalising its axis.
    stack.Perspective(40, 0, 1, 100); // zero aspect
    stack.Perspective(40, 1, 5, 5);   // zero depth range
    stack.Perspective(0, 1, 1, 100);  // zero field of view
    stack.Ortho(0, 0, 0, 1, 0, 1);    // zero width
    stack.Rotate(45, 0, 0, 0);        // zero axis
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stack.Top()[i], before[i]) << i;
    EXPECT_EQ(stack.Depth(), 1);
}
