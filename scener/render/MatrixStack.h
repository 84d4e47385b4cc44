#pragma once
#include <array>
#include <vector>

// The model-view and projection matrices live here on the CPU, so matrix logic runs without a GL
// context. With mirroring on, every change is loaded into GL at once (glLoadMatrixf), so GL's own
// matrix stacks are never used and their small depth limits do not apply.
// Matrices are 16 floats in OpenGL column order (element 4 x column + row).
class CWMatrixStack {
  public:
    enum Mode { MODELVIEW = 0, PROJECTION = 1 };
    using Matrix = std::array<float, 16>;

    CWMatrixStack();

    // Both stacks back to one identity matrix, model-view current (the state of a new GL context).
    void Reset();
    // On: loads both current matrices into GL and keeps GL in step from then on. Needs a current context.
    void SetMirror(bool bMirror);
    bool IsMirrored() const { return m_bMirror; }

    void MatrixMode(Mode mode);
    Mode GetMode() const { return m_Mode; }

    void Push();
    // Popping the last matrix of a stack leaves it in place and logs, as GL refuses a stack underflow.
    void Pop();
    int Depth() const { return int(m_Stack[m_Mode].size()); }

    void LoadIdentity();
    void Load(const float* m);
    // current = current x m (m applies to a point first), as glMultMatrixf.
    void Mult(const float* m);
    void Translate(float x, float y, float z);
    // Degrees about the axis, which is normalised first; a zero axis leaves the matrix unchanged.
    void Rotate(float angle, float x, float y, float z);
    void Scale(float x, float y, float z);
    // gluPerspective: a zero aspect, a zero depth range or a field of view whose sine is 0 change nothing.
    void Perspective(double fovy, double aspect, double zNear, double zFar);
    // glOrtho: a zero extent on any axis changes nothing.
    void Ortho(double left, double right, double bottom, double top, double zNear, double zFar);

    const float* Top() const { return m_Stack[m_Mode].back().data(); }
    const float* Top(Mode mode) const { return m_Stack[mode].back().data(); }

    static Matrix Identity();
    // a x b in column order (b applies to a point first).
    static Matrix Multiply(const float* a, const float* b);

  private:
    void Sync();

    std::vector<Matrix> m_Stack[2];
    Mode m_Mode = MODELVIEW;
    bool m_bMirror = false;
};

// The one matrix stack of the renderer, made on first use.
CWMatrixStack& MatrixStack();
