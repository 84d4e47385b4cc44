/*
 * Keeps the model-view and projection matrices in two CPU stacks and applies GL-style operations
 * to the top of the current one. Changes to a top end in Sync, which loads it into GL while
 * mirroring is on; Push only duplicates the top and needs no load. Rotate, Perspective and Ortho
 * build a matrix and go through Mult, while Translate and Scale edit the top in place. Each stack
 * holds at least one matrix from construction on, and every use of back() depends on that.
 */
#include "MatrixStack.h"

#include "Log.h"

#include <GL/gl.h>

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr GLenum kGLMode[2] = {GL_MODELVIEW, GL_PROJECTION};
} // namespace

CWMatrixStack::CWMatrixStack() {
    Reset();
}

void CWMatrixStack::Reset() {
    for (auto& stack : m_Stack) {
        stack.clear();
        stack.reserve(32);
        stack.push_back(Identity());
    }
    m_Mode = MODELVIEW;
    // GL would otherwise keep the old matrices, so both are loaded again.
    if (m_bMirror) SetMirror(true);
}

void CWMatrixStack::SetMirror(bool bMirror) {
    m_bMirror = bMirror;
    if (!m_bMirror) return;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(Top(PROJECTION));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(Top(MODELVIEW));
    // Both modes were visited above, so the selected one is restored last; later loads go to
    // whichever mode GL has current.
    glMatrixMode(kGLMode[m_Mode]);
}

void CWMatrixStack::MatrixMode(Mode mode) {
    m_Mode = mode;
    if (m_bMirror) glMatrixMode(kGLMode[m_Mode]);
}

void CWMatrixStack::Push() {
    auto& stack = m_Stack[m_Mode];
    Matrix top = stack.back();
    stack.push_back(top);
}

void CWMatrixStack::Pop() {
    auto& stack = m_Stack[m_Mode];
    if (stack.size() <= 1) {
        WriteLog("Matrix stack underflow");
        return;
    }
    stack.pop_back();
    Sync();
}

void CWMatrixStack::LoadIdentity() {
    m_Stack[m_Mode].back() = Identity();
    Sync();
}

void CWMatrixStack::Load(const float* m) {
    Matrix& top = m_Stack[m_Mode].back();
    for (int i = 0; i < 16; ++i)
        top[i] = m[i];
    Sync();
}

void CWMatrixStack::Mult(const float* m) {
    Matrix& top = m_Stack[m_Mode].back();
    // Multiply builds its result apart from its inputs, so m may even point at the current top.
    top = Multiply(top.data(), m);
    Sync();
}

void CWMatrixStack::Translate(float x, float y, float z) {
    Matrix& m = m_Stack[m_Mode].back();
    // Only the last column changes. After Scale(2, 2, 2), Translate(3, 0, 0) adds 6 to element 12,
    // because the move happens in the scaled space.
    for (int row = 0; row < 4; ++row)
        m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
    Sync();
}

void CWMatrixStack::Rotate(float angle, float x, float y, float z) {
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (len == 0.0) return;
    const double ax = x / len, ay = y / len, az = z / len;
    const double rad = angle * kPi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad), t = 1.0 - c;
    // For 90 degrees about z, element 1 becomes 1 and element 4 becomes -1, which turns the x axis
    // onto the y axis.
    Matrix r = Identity();
    r[0] = float(t * ax * ax + c);
    r[1] = float(t * ax * ay + s * az);
    r[2] = float(t * ax * az - s * ay);
    r[4] = float(t * ax * ay - s * az);
    r[5] = float(t * ay * ay + c);
    r[6] = float(t * ay * az + s * ax);
    r[8] = float(t * ax * az + s * ay);
    r[9] = float(t * ay * az - s * ax);
    r[10] = float(t * az * az + c);
    Mult(r.data());
}

void CWMatrixStack::Scale(float x, float y, float z) {
    Matrix& m = m_Stack[m_Mode].back();
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
    Sync();
}

void CWMatrixStack::Perspective(double fovy, double aspect, double zNear, double zFar) {
    const double half = fovy / 2.0 * kPi / 180.0;
    const double depth = zFar - zNear;
    const double sine = std::sin(half);
    if (depth == 0.0 || sine == 0.0 || aspect == 0.0) return;
    // A field of view of 90 degrees gives cot 1, so with aspect 2 elements 0 and 5 are 0.5 and 1.
    const double cot = std::cos(half) / sine;
    Matrix p{};
    p[0] = float(cot / aspect);
    p[5] = float(cot);
    p[10] = float(-(zFar + zNear) / depth);
    // With element 15 left at 0, this makes w equal to -z, which produces the perspective divide.
    p[11] = -1.0f;
    p[14] = float(-2.0 * zNear * zFar / depth);
    Mult(p.data());
}

void CWMatrixStack::Ortho(double left, double right, double bottom, double top, double zNear, double zFar) {
    const double w = right - left, h = top - bottom, d = zFar - zNear;
    if (w == 0.0 || h == 0.0 || d == 0.0) return;
    Matrix o = Identity();
    // Each axis maps its range to -1..1: with left 0 and right 800, x = 800 gives 2 - 1 = 1 and x
    // = 0 gives -1.
    o[0] = float(2.0 / w);
    o[5] = float(2.0 / h);
    o[10] = float(-2.0 / d);
    o[12] = float(-(right + left) / w);
    o[13] = float(-(top + bottom) / h);
    o[14] = float(-(zFar + zNear) / d);
    Mult(o.data());
}

CWMatrixStack::Matrix CWMatrixStack::Identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

CWMatrixStack::Matrix CWMatrixStack::Multiply(const float* a, const float* b) {
    Matrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + row] * b[4 * col + k];
            r[4 * col + row] = sum;
        }
    return r;
}

// Loads into GL's current mode, which SetMirror and MatrixMode keep equal to m_Mode.
void CWMatrixStack::Sync() {
    if (m_bMirror) glLoadMatrixf(Top());
}

CWMatrixStack& MatrixStack() {
    // Mirroring starts off, so construction makes no GL call and needs no context.
    static CWMatrixStack stack;
    return stack;
}
