/*
 * Manages display lists of textured triangles: a list is created, compiled from batches, called
 * under a given matrix and finally deleted. Compiling, calling and deleting ignore name 0, so a
 * caller may pass on the result of a failed glGenLists.
 */
#include "SurfaceList.h"

#include "MatrixStack.h"

#include <GL/gl.h>

uint32_t CreateSurfaceList() {
    return glGenLists(1);
}

bool SurfaceListExists(uint32_t list) {
    return list != 0 && glIsList(list) == GL_TRUE;
}

void CompileSurfaceList(uint32_t list, const CWSurfaceBatch* batches, size_t count) {
    if (list == 0) return;
    // Recorded vertex by vertex: Mesa compiles that faster than the same triangles from arrays.
    glNewList(list, GL_COMPILE);
    for (size_t i = 0; i < count; ++i) {
        const CWSurfaceBatch& batch = batches[i];
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(batch.nTexture));
        // OpenGL forbids glBindTexture between glBegin and glEnd, so each batch opens its own pair
        // after binding.
        glBegin(GL_TRIANGLES);
        for (const CWSurfaceVertex& v : batch.vertices) {
            glTexCoord2f(v.s, v.t);
            glNormal3f(v.nx, v.ny, v.nz);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    }
    glEndList();
}

void CallSurfaceList(uint32_t list, const float* m) {
    if (list == 0) return;
    CWMatrixStack& stack = MatrixStack();
    stack.Push();
    stack.Load(m);
    glCallList(list);
    stack.Pop();
}

void DeleteSurfaceList(uint32_t list) {
    if (list != 0) glDeleteLists(list, 1);
}
