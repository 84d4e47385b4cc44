#include "SurfaceList.h"

#include "MatrixStack.h"

#include <GL/gl.h>

static_assert(sizeof(CWSurfaceVertex) == 8 * sizeof(float), "T2F_N3F_V3F needs tightly packed vertices");

uint32_t CreateSurfaceList() {
    return glGenLists(1);
}

bool SurfaceListExists(uint32_t list) {
    return list != 0 && glIsList(list) == GL_TRUE;
}

void CompileSurfaceList(uint32_t list, const CWSurfaceBatch* batches, size_t count) {
    if (list == 0) return;
    glNewList(list, GL_COMPILE);
    // Vertex arrays are read out while the list is compiled; the client state is the caller's.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    for (size_t i = 0; i < count; ++i) {
        const CWSurfaceBatch& batch = batches[i];
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(batch.nTexture));
        if (batch.vertices.empty()) continue;
        glInterleavedArrays(GL_T2F_N3F_V3F, 0, batch.vertices.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.vertices.size()));
    }
    glPopClientAttrib();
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
