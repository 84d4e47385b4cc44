/*
 * Thin switches over OpenGL state that remember nothing, so a caller must restore whatever it
 * changes.
 */
#include "DrawState.h"

#include <GL/gl.h>

void SetColourWrites(bool bOn) {
    const GLboolean on = bOn ? GL_TRUE : GL_FALSE;
    glColorMask(on, on, on, on);
}

void SetBackFaceCulling(bool bOn) {
    if (bOn) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
}
