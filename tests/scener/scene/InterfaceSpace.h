#pragma once
// The interface pass's space for drawing tests: 1024 x 768 units with y pointing down, the matrices
// mirrored to GL, no depth test.
#include "MatrixStack.h"

#include <GL/gl.h>

inline void EnterInterfaceSpace() {
    CWMatrixStack& stack = MatrixStack();
    stack.Reset();
    stack.SetMirror(true);
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    stack.Ortho(0, 1024, 768, 0, -10000, 20000);
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    glDisable(GL_DEPTH_TEST);
}

inline void LeaveInterfaceSpace() {
    MatrixStack().SetMirror(false);
    MatrixStack().Reset();
}
