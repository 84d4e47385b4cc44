#include "Camera.h"

#include "MaterialHost.h"
#include "MatrixStack.h"
#include "ShadowMesh.h"

#include <algorithm>

namespace {

vec3_t ToEye(const float* m, const vec3_t& v) {
    return vec3_t(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                  m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
}

void Corner(const vec3_t* vertices, const vec3_t* normals, int32_t index) {
    const vec3_t& n = normals[index];
    const vec3_t& v = vertices[index];
    glNormal3f(n.x, n.y, n.z);
    glVertex3f(v.x, v.y, v.z);
}

} // namespace

bool CAMERA::DrawIndexedMesh(const vec3_t* vertices, const vec3_t* normals, const CWMaterialRun* runs,
                             int32_t runCount, const int32_t* triangles, int32_t triangleCount,
                             const float* uv, int32_t uvSets) {
    if (!vertices || !normals || !runs || !triangles || triangleCount <= 0) return true;
    // Without coordinates every set reads as zero.
    const int32_t uvStride = uv && uvSets > 0 ? uvSets * 6 : 0;
    static const float kNoUV[12] = {};
    auto uvOf = [&](int32_t t) { return uvStride ? uv + size_t(t) * size_t(uvStride) : kNoUV; };

    int32_t first = 0;
    for (int32_t r = 0; r < runCount && first < triangleCount; ++r) {
        const int32_t slot = runs[r].nMaterial;
        // Runs that claim more triangles than there are stop at the end of the list.
        const int32_t count = std::clamp(runs[r].nCount, 0, triangleCount - first);
        const int32_t end = first + count;
        const CWMaterial* material = slot >= 0 ? g_MaterialHost.GetMaterial(slot) : nullptr;
        if (!material || count == 0) {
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
            glDisable(GL_TEXTURE_2D);
            g_glActiveTextureARB(GL_TEXTURE0_ARB);
            glDisable(GL_TEXTURE_2D);
        }
        // Other set counts, and two sets on a single texture unit, draw nothing.
        first = end;
    }
    return true;
}
