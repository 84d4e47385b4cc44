#pragma once
#include "MaterialHost.h"
#include "Mesh.h"

#include <GL/gl.h>

#include <cstdint>

// The renderer's one loop over a mesh's triangles, shared by the display lists of a mesh and the
// software-skinned passes. Triangles [first, end) that keep(t) accepts are drawn in order, one
// glBegin/glEnd per run of equal material slot; bind(material) sets up a run (its textures) and
// returns false to skip it; corner(t, k) gives corner k of triangle t. Two-sided materials draw
// with culling off.
template <class Keep, class Bind, class Corner>
void DrawMaterialRuns(const CWMesh& mesh, int32_t first, int32_t end, Keep&& keep, Bind&& bind,
                      Corner&& corner) {
    bool open = false, skip = false, started = false;
    int32_t current = 0;
    for (int32_t t = first; t < end; ++t) {
        if (!keep(t)) continue;
        const int32_t slot = mesh.TriangleMaterial(t);
        if (!started || slot != current) {
            if (open) glEnd();
            open = false;
            started = true;
            current = slot;
            const CWMaterial* material = g_MaterialHost.GetMaterial(slot);
            skip = !bind(material);
            if (skip) continue;
            if (material && material->m_bTwoSided)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            glBegin(GL_TRIANGLES);
            open = true;
        }
        if (skip) continue;
        for (int k = 0; k < 3; ++k)
            corner(t, k);
    }
    if (open) glEnd();
}

// The reflection passes' texture coordinates: sphere-mapped from the normals (on) or given (off).
inline void SetSphereMapping(bool bOn) {
    if (bOn) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
}
