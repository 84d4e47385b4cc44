/*
 * Draws meshes in immediate mode, split by material, and sends their transparent triangles to the
 * queue instead of the screen. DrawIndexedMesh walks the material runs itself and picks one or two
 * texture units per run, while DrawSkinnedMesh lays up to three passes over the same solid
 * triangles through DrawMaterialRuns. Both convert transparent corners with ToEye and hand them to
 * AddTransparentTriangle, because the queue is drawn later, with the model-view matrix at
 * identity. The matrix stack must therefore hold the object's model-view matrix when either is
 * called.
 */
#include "Camera.h"

#include "MaterialHost.h"
#include "MatrixStack.h"
#include "Mesh.h"
#include "ShadowMesh.h"
#include "TriangleLoop.h"

#include <algorithm>

namespace {

// Column-order product with w taken as 1: the translation sits in m[12] to m[14], and there is no
// perspective divide.
vec3_t ToEye(const float* m, const vec3_t& v) {
    return vec3_t(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                  m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
}

// The normal goes first because glVertex3f takes the current normal with it. The index is used
// unchecked, so it must name an entry in both arrays.
void Corner(const vec3_t* vertices, const vec3_t* normals, int32_t index) {
    const vec3_t& n = normals[index];
    const vec3_t& v = vertices[index];
    glNormal3f(n.x, n.y, n.z);
    glVertex3f(v.x, v.y, v.z);
}

// Twelve zeros cover one triangle of two coordinate sets, the furthest DrawIndexedMesh reads: st[6
// + 2 * 2 + 1] is element 11.
const float kNoUV[12] = {};

} // namespace

bool CAMERA::DrawIndexedMesh(const vec3_t* vertices, const vec3_t* normals, const CWMaterialRun* runs,
                             int32_t runCount, const int32_t* triangles, int32_t triangleCount,
                             const float* uv, int32_t uvSets) {
    // Nothing to draw counts as success; the result is true on every path.
    if (!vertices || !normals || !runs || !triangles || triangleCount <= 0) return true;
    // Without coordinates every set reads as zero.
    const int32_t uvStride = uv && uvSets > 0 ? uvSets * 6 : 0;
    // Each triangle holds all its sets together. With two sets the stride is 12, so triangle 3
    // starts at float 36 and its second set at float 42.
    auto uvOf = [&](int32_t t) { return uvStride ? uv + size_t(t) * size_t(uvStride) : kNoUV; };

    int32_t first = 0;
    // first never passes triangleCount, which keeps the clamp below valid. With 10 triangles and
    // first at 8, a run claiming 5 gets 2, and a negative count becomes 0.
    for (int32_t r = 0; r < runCount && first < triangleCount; ++r) {
        const int32_t slot = runs[r].nMaterial;
        // Runs that claim more triangles than there are stop at the end of the list.
        const int32_t count = std::clamp(runs[r].nCount, 0, triangleCount - first);
        const int32_t end = first + count;
        const CWMaterial* material = slot >= 0 ? g_MaterialHost.GetMaterial(slot) : nullptr;
        if (!material || count == 0) {
            // A run without a material still uses up its triangles; otherwise the runs after it
            // would draw the wrong ones.
            first = end;
            continue;
        }

        if (material->m_bTransparent) {
            const float* modelView = MatrixStack().Top(CWMatrixStack::MODELVIEW);
            for (int32_t t = first; t < end; ++t) {
                const int32_t* tri = triangles + 3 * size_t(t);
                AddTransparentTriangle(ToEye(modelView, vertices[tri[0]]), ToEye(modelView, vertices[tri[1]]),
                                       ToEye(modelView, vertices[tri[2]]), uvOf(t), material->m_nTexture1);
            }
        } else if (uvSets == 1) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, GLuint(material->m_nTexture1));
            glBegin(GL_TRIANGLES);
            for (int32_t t = first; t < end; ++t) {
                const int32_t* tri = triangles + 3 * size_t(t);
                const float* st = uvOf(t);
                for (int c = 0; c < 3; ++c) {
                    glTexCoord2f(st[2 * c], st[2 * c + 1]);
                    Corner(vertices, normals, tri[c]);
                }
            }
            glEnd();
            glDisable(GL_TEXTURE_2D);
        } else if (uvSets == 2 && g_nMaxTextureUnits >= 2 && g_glActiveTextureARB && g_glMultiTexCoord2fARB) {
            g_glActiveTextureARB(GL_TEXTURE0_ARB);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, GLuint(material->m_nTexture1));
            g_glActiveTextureARB(GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, GLuint(material->m_nTexture2));
            glBegin(GL_TRIANGLES);
            for (int32_t t = first; t < end; ++t) {
                const int32_t* tri = triangles + 3 * size_t(t);
                const float* st = uvOf(t);
                for (int c = 0; c < 3; ++c) {
                    g_glMultiTexCoord2fARB(GL_TEXTURE0_ARB, st[2 * c], st[2 * c + 1]);
                    g_glMultiTexCoord2fARB(GL_TEXTURE1_ARB, st[6 + 2 * c], st[6 + 2 * c + 1]);
                    Corner(vertices, normals, tri[c]);
                }
            }
            glEnd();
            // Unit 1 is still the active one here, so its texturing goes off first. Ending on unit
            // 0 matters because a plain glBindTexture or glEnable acts on the active unit.
            glDisable(GL_TEXTURE_2D);
            g_glActiveTextureARB(GL_TEXTURE0_ARB);
            glDisable(GL_TEXTURE_2D);
        }
        // Other set counts, and two sets on a single texture unit, draw nothing.
        first = end;
    }
    return true;
}

void CAMERA::DrawSkinnedMesh(const CWMesh& mesh, const std::vector<vec3_t>& vertices,
                             const std::vector<vec3_t>& normals) {
    const int32_t nVertices = int32_t(vertices.size());
    // The smaller of the stated count and what the index array can supply, so that no later loop
    // reads past the indices.
    const int32_t nTriangles = std::min(mesh.m_nTriangles, int32_t(mesh.m_pTriangles.size() / 3));
    const int32_t solid = std::clamp(mesh.m_nSolidTriangles, 0, nTriangles);
    // The transparent triangles are the last ones of the list and may not reach into the solid
    // ones: with 100 triangles, 80 solid and 30 transparent, 100 - 30 = 70 is raised to 80.
    const int32_t transparentStart = std::clamp(nTriangles - mesh.m_nTransparentTriangles, solid, nTriangles);
    const bool hasNormals = normals.size() == vertices.size() && mesh.m_bNormals;
    // Six floats per triangle are needed. A shorter array switches its whole pass off instead of
    // being read past its end.
    const bool uv1 = mesh.m_pUV1.size() >= size_t(nTriangles) * 6;
    const bool uv2 = mesh.m_pUV2.size() >= size_t(nTriangles) * 6;

    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    auto all = [](int32_t) { return true; };
    // Corner k of triangle t when it names a vertex.
    auto vertexOf = [&](int32_t t, int k, size_t& v) {
        // A negative index turns into a huge v, so callers must test the result before they use v.
        const int32_t i = mesh.m_pTriangles[3 * size_t(t) + size_t(k)];
        v = size_t(i);
        return i >= 0 && i < nVertices;
    };
    auto position = [&](size_t v) {
        const vec3_t& p = vertices[v];
        glVertex3f(p.x, p.y, p.z);
    };
    auto normal = [&](size_t v) {
        if (!hasNormals) return;
        const vec3_t& n = normals[v];
        glNormal3f(n.x, n.y, n.z);
    };
    if (nVertices > 0 && uv1) {
        DrawMaterialRuns(
            mesh, solid, transparentStart, all,
            [](const CWMaterial* m) {
                glBindTexture(GL_TEXTURE_2D, GLuint(m ? m->m_nTexture1 : 0));
                return true;
            },
            [&](int32_t t, int k) {
                size_t v;
                if (!vertexOf(t, k, v)) return;
                const float* uv = &mesh.m_pUV1[6 * size_t(t) + 2 * size_t(k)];
                glTexCoord2f(uv[0], uv[1]);
                normal(v);
                position(v);
            });
    }
    if (nVertices > 0 && uv2) {
        // The second texture multiplies what is already in the picture: a source of 0.5 over 0.8
        // leaves 0.4. GL_EQUAL limits this to pixels at exactly the depth already stored, which
        // works because the same positions are sent under the same matrix as in the first pass.
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_EQUAL);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        DrawMaterialRuns(
            mesh, solid, transparentStart, all,
            [](const CWMaterial* m) {
                glBindTexture(GL_TEXTURE_2D, GLuint(m ? m->m_nTexture2 : 0));
                return true;
            },
            [&](int32_t t, int k) {
                size_t v;
                if (!vertexOf(t, k, v)) return;
                const float* uv = &mesh.m_pUV2[6 * size_t(t) + 2 * size_t(k)];
                glTexCoord2f(uv[0], uv[1]);
                position(v);
            });
        // Depth writes and the comparison are put back before the reflection pass and the caller's
        // next draw.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
    }
    if (nVertices > 0 && hasNormals) {
        // This pass sends normals but no texture coordinates, since sphere mapping derives them
        // from the normals; that is why it needs hasNormals.
        SetSphereMapping(true);
        glColor4f(1, 1, 1, 0.5f);
        glDepthMask(GL_FALSE);
        glBlendFunc(GL_DST_COLOR, GL_SRC_ALPHA_SATURATE);
        DrawMaterialRuns(
            mesh, solid, transparentStart, all,
            [](const CWMaterial* m) {
                // Tested before binding, so a material without a reflection texture leaves the
                // bound texture alone.
                if (!m || m->m_nReflectTexture == 0) return false;
                glBindTexture(GL_TEXTURE_2D, GLuint(m->m_nReflectTexture));
                return true;
            },
            [&](int32_t t, int k) {
                size_t v;
                if (!vertexOf(t, k, v)) return;
                normal(v);
                position(v);
            });
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        SetSphereMapping(false);
        glColor4f(1, 1, 1, 1);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);

    // Transparent triangles wait in the queue, in eye space, for the depth-sorted pass.
    if (nVertices == 0 || transparentStart >= nTriangles) return;
    const float* modelView = MatrixStack().Top(CWMatrixStack::MODELVIEW);
    for (int32_t t = transparentStart; t < nTriangles; ++t) {
        const int32_t* tri = &mesh.m_pTriangles[3 * size_t(t)];
        // One bad index drops the whole triangle, as ToEye would otherwise read outside vertices.
        if (tri[0] < 0 || tri[0] >= nVertices || tri[1] < 0 || tri[1] >= nVertices || tri[2] < 0 ||
            tri[2] >= nVertices)
            continue;
        // A missing material does not drop the triangle: it is queued with texture 0, and with
        // zero coordinates when the first set is too short.
        const CWMaterial* material = g_MaterialHost.GetMaterial(mesh.TriangleMaterial(t));
        const float* uv = uv1 ? &mesh.m_pUV1[6 * size_t(t)] : kNoUV;
        AddTransparentTriangle(
            ToEye(modelView, vertices[size_t(tri[0])]), ToEye(modelView, vertices[size_t(tri[1])]),
            ToEye(modelView, vertices[size_t(tri[2])]), uv, material ? material->m_nTexture1 : 0);
    }
}
