/*
 * Prepares a mesh with bones for drawing and records its rigid part in GL display lists.
 * SplitTransparent sorts the triangles so that opaque ones bound to a single bone come first, and
 * moves the vertices of the others to the front of the vertex arrays. BuildDisplayLists compiles
 * one list per bone through DrawBonePart, which layers several DrawPass calls over the same
 * triangles. DrawPass reads only the first m_nSolidTriangles triangles, so the split has to come
 * before the lists are built. FreeData gives back the lists and the material references.
 */
#include "Mesh.h"

#include "Camera.h"
#include "Log.h"
#include "MaterialHost.h"
#include "TriangleLoop.h"

#include <GL/gl.h>

#include <utility>

namespace {

enum { PASS_MULTITEXTURE, PASS_TEXTURE1, PASS_TEXTURE2, PASS_TEXTURE3, PASS_REFLECTION };

// Sort key: class in the top bits, then the bone of a solid triangle, then the material slot.
uint64_t SortKey(uint32_t cls, uint32_t bone, int32_t material) {
    // Class takes bits 62 and 63, bone bits 32 to 61, material the low 32. Flipping the material's
    // sign bit makes unsigned comparison order -1 before 0.
    return (uint64_t(cls) << 62) | (uint64_t(bone & 0x3FFFFFFFu) << 32) |
           uint64_t(uint32_t(material) ^ 0x80000000u);
}

// Everything stored per triangle has to move together, or materials and texture coordinates would
// end up on the wrong triangle. Optional arrays that are empty are skipped.
void SwapTriangle(CWMesh& mesh, std::vector<uint64_t>& keys, size_t a, size_t b) {
    std::swap(keys[a], keys[b]);
    for (int k = 0; k < 3; ++k)
        std::swap(mesh.m_pTriangles[3 * a + size_t(k)], mesh.m_pTriangles[3 * b + size_t(k)]);
    if (!mesh.m_pTriangleMaterials.empty())
        std::swap(mesh.m_pTriangleMaterials[a], mesh.m_pTriangleMaterials[b]);
    for (std::vector<float>* uv : {&mesh.m_pUV1, &mesh.m_pUV2, &mesh.m_pUV3})
        if (!uv->empty())
            for (int k = 0; k < 6; ++k)
                std::swap((*uv)[6 * a + size_t(k)], (*uv)[6 * b + size_t(k)]);
}

// Quicksort with the middle element as pivot and two indices moving inward; the smaller part is
// sorted by recursion and the larger by iteration, so the depth stays logarithmic.
void QuickSort(CWMesh& mesh, std::vector<uint64_t>& keys, long lo, long hi) {
    while (lo < hi) {
        // The pivot is held by value because swaps may move its key. Both scans stop at equal
        // keys, so equal triangles may change order.
        const uint64_t pivot = keys[size_t(lo + (hi - lo) / 2)];
        long i = lo, j = hi;
        while (i <= j) {
            while (keys[size_t(i)] < pivot)
                ++i;
            while (keys[size_t(j)] > pivot)
                --j;
            if (i <= j) {
                if (i != j) SwapTriangle(mesh, keys, size_t(i), size_t(j));
                ++i;
                --j;
            }
        }
        // With lo 0, hi 9, j 2 and i 3, the part 0..2 is sorted by recursion and the loop goes on
        // with 3..9.
        if (j - lo < hi - i) {
            QuickSort(mesh, keys, lo, j);
            lo = i;
        } else {
            QuickSort(mesh, keys, i, hi);
            hi = j;
        }
    }
}

bool IsTransparent(int32_t slot) {
    const CWMaterial* material = g_MaterialHost.GetMaterial(slot);
    // A slot outside the material host counts as opaque.
    return material && material->m_bTransparent;
}

} // namespace

void CWMesh::FreeData() {
    // The ids form one block, so the first id and the count delete them all; a first id of 0 means
    // none were obtained. Existing lists need a current GL context here.
    if (!m_pDisplayLists.empty() && m_pDisplayLists[0] != 0)
        glDeleteLists(m_pDisplayLists[0], GLsizei(m_pDisplayLists.size()));
    for (int32_t slot : m_pMaterials)
        if (slot != 0) g_MaterialHost.ReleaseMaterial(slot);
    // The CWResource part is saved across the reset, so the mesh's data goes but its resource
    // header stays.
    const CWResource header = *this;
    *this = CWMesh();
    static_cast<CWResource&>(*this) = header;
}

void CWMesh::SortByMaterial(std::vector<uint64_t>& keys) {
    if (m_nTriangles > 1) QuickSort(*this, keys, 0, long(m_nTriangles) - 1);
}

// Reorders triangles and then vertices, rewriting the indices to match. Solid and transparent
// counts need not add up to the total: opaque triangles that span bones are in neither.
void CWMesh::SplitTransparent() {
    const size_t t = size_t(m_nTriangles);
    std::vector<uint64_t> keys(t);
    int32_t solid = 0, transparent = 0;
    for (size_t i = 0; i < t; ++i) {
        const int32_t* tri = &m_pTriangles[3 * i];
        const int32_t b0 = m_pVertexBones[size_t(tri[0])];
        // Bit 0 means the corners use different bones, bit 1 a transparent material. Sorting thus
        // gives solid triangles (0), opaque ones across bones (1), then transparent ones (2 and
        // 3).
        uint32_t cls = 0;
        if (b0 != m_pVertexBones[size_t(tri[1])] || b0 != m_pVertexBones[size_t(tri[2])]) cls |= 1;
        const int32_t material = TriangleMaterial(int32_t(i));
        if (IsTransparent(material)) cls |= 2;
        if (cls == 0) ++solid;
        if (cls & 2) ++transparent;
        // Only solid triangles are grouped by bone; the others keep bone 0 in the key and sort by
        // material within their class.
        keys[i] = SortKey(cls, cls == 0 ? uint32_t(b0) : 0u, material);
    }
    SortByMaterial(keys);
    m_nSolidTriangles = solid;
    m_nTransparentTriangles = transparent;
    WriteLogF("%d solid, %d transparent of %d polygons found.", solid, transparent, m_nTriangles);

    // Vertices of software triangles first in their order; the others from the back.
    const size_t v = size_t(m_nVertices);
    // Relies on the sort above: every corner past the solid range marks its vertex, so a vertex
    // shared with a solid triangle also counts as software.
    std::vector<uint8_t> software(v, 0);
    for (size_t i = size_t(solid) * 3; i < t * 3; ++i)
        software[size_t(m_pTriangles[i])] = 1;
    std::vector<int32_t> remap(v);
    int32_t front = 0, back = m_nVertices - 1;
    // Flags 0, 1, 0, 1 give the new places 3, 0, 2, 1: software vertices keep their order and the
    // rest end up reversed.
    for (size_t i = 0; i < v; ++i)
        remap[i] = software[i] ? front++ : back--;
    m_nSoftwareVertices = front;

    std::vector<vec3_t> positions(v);
    std::vector<int32_t> bones(v);
    std::vector<vec3_t> normals(m_pNormals.empty() ? 0 : v);
    for (size_t i = 0; i < v; ++i) {
        const size_t to = size_t(remap[i]);
        positions[to] = m_pVertices[i];
        bones[to] = m_pVertexBones[i];
        if (!normals.empty()) normals[to] = m_pNormals[i];
    }
    m_pVertices = std::move(positions);
    m_pVertexBones = std::move(bones);
    if (!normals.empty()) m_pNormals = std::move(normals);
    // Texture coordinates are stored per triangle corner, not per vertex, so only the indices need
    // the new numbers.
    for (int32_t& index : m_pTriangles)
        index = remap[size_t(index)];
    WriteLogF("%d software vertices of %d vertices", m_nSoftwareVertices, m_nVertices);
}

void CWMesh::ComputeNormals() {
    // The flag decides, not the array, so normals already marked as present are kept.
    if (m_bNormals) return;
    m_pNormals.assign(size_t(m_nVertices), vec3_t());
    for (size_t i = 0; i < size_t(m_nTriangles); ++i) {
        const int32_t* tri = &m_pTriangles[3 * i];
        const vec3_t& a = m_pVertices[size_t(tri[0])];
        const vec3_t e1 = m_pVertices[size_t(tri[1])] - a;
        const vec3_t e2 = m_pVertices[size_t(tri[2])] - a;
        // Cross product of the two edges: (1,0,0) and (0,1,0) give (0,0,1), so the winding decides
        // which way the normal points.
        vec3_t n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        // Unit length before adding gives each triangle the same weight at a vertex, whatever its
        // area.
        n.Normalize();
        for (int k = 0; k < 3; ++k)
            m_pNormals[size_t(tri[k])] += n;
    }
    for (vec3_t& n : m_pNormals)
        n.Normalize();
    m_bNormals = 1;
}

void CWMesh::BuildDisplayLists() {
    // The first call reserves one block of ids, one per bone; later calls compile into the same
    // ids. If GL grants none, the zeros stay and later calls return early.
    if (m_pDisplayLists.empty()) {
        m_pDisplayLists.assign(size_t(m_nBones), 0);
        const GLuint first = glGenLists(GLsizei(m_nBones));
        if (first == 0) return;
        for (int32_t b = 0; b < m_nBones; ++b)
            m_pDisplayLists[size_t(b)] = first + GLuint(b);
    }
    const GLuint first = m_pDisplayLists[0];
    if (first == 0) return;
    for (int32_t b = 0; b < m_nBones; ++b) {
        // GL_COMPILE records without drawing. The branches in DrawBonePart and DrawPass run now,
        // so a later change of material, texture or multitexture setting shows only after a
        // rebuild.
        glNewList(first + GLuint(b), GL_COMPILE);
        DrawBonePart(b);
        glEndList();
        m_pDisplayLists[size_t(b)] = first + GLuint(b);
    }
}

// Draws one bone's solid triangles for one pass. The switch picks the coordinate arrays, and three
// callbacks select triangles, set up a material and emit a corner.
void CWMesh::DrawPass(int32_t bone, int pass) {
    const std::vector<float>* uvA = nullptr;
    const std::vector<float>* uvB = nullptr;
    switch (pass) {
    case PASS_MULTITEXTURE:
        uvA = &m_pUV1;
        if (!m_pUV2.empty()) uvB = &m_pUV2;
        break;
    case PASS_TEXTURE1:
        uvA = &m_pUV1;
        break;
    case PASS_TEXTURE2:
        uvA = &m_pUV2;
        break;
    case PASS_TEXTURE3:
        uvA = &m_pUV3;
        break;
    default:
        break;
    }
    // Checking the first corner's bone is enough, since all three corners of a solid triangle
    // share it.
    DrawMaterialRuns(
        *this, 0, m_nSolidTriangles,
        [&](int32_t t) { return m_pVertexBones[size_t(m_pTriangles[3 * size_t(t)])] == bone; },
        [&](const CWMaterial* material) {
            const int32_t texture1 = material ? material->m_nTexture1 : 0;
            switch (pass) {
            case PASS_MULTITEXTURE:
                if (material && material->m_bTransparent)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
                g_glActiveTextureARB(GL_TEXTURE0_ARB);
                glBindTexture(GL_TEXTURE_2D, GLuint(texture1));
                if (uvB) {
                    // Unit 1 stays enabled between materials and DrawBonePart turns it off after
                    // the pass. Unit 0 is made active again so the next bind reaches it.
                    g_glActiveTextureARB(GL_TEXTURE1_ARB);
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, GLuint(material ? material->m_nTexture2 : 0));
                    g_glActiveTextureARB(GL_TEXTURE0_ARB);
                }
                return true;
            case PASS_TEXTURE1:
                glBindTexture(GL_TEXTURE_2D, GLuint(texture1));
                return true;
            case PASS_TEXTURE2:
                glBindTexture(GL_TEXTURE_2D, GLuint(material ? material->m_nTexture2 : 0));
                return true;
            case PASS_TEXTURE3:
                glBindTexture(GL_TEXTURE_2D, GLuint(material ? material->m_nTexture3 : 0));
                return true;
            default:
                // Only the reflection pass can answer false, when there is no reflection texture
                // to bind.
                if (!material || material->m_nReflectTexture == 0) return false;
                glBindTexture(GL_TEXTURE_2D, GLuint(material->m_nReflectTexture));
                return true;
            }
        },
        [&](int32_t t, int k) {
            const size_t v = size_t(m_pTriangles[3 * size_t(t) + size_t(k)]);
            if (uvA) {
                // Six floats per triangle, two per corner: corner 1 of triangle 2 starts at 12 + 2
                // = 14.
                const float* uv = &(*uvA)[6 * size_t(t) + 2 * size_t(k)];
                if (pass == PASS_MULTITEXTURE)
                    g_glMultiTexCoord2fARB(GL_TEXTURE0_ARB, uv[0], uv[1]);
                else
                    glTexCoord2f(uv[0], uv[1]);
            }
            if (uvB) {
                const float* uv = &(*uvB)[6 * size_t(t) + 2 * size_t(k)];
                g_glMultiTexCoord2fARB(GL_TEXTURE1_ARB, uv[0], uv[1]);
            }
            // Sphere mapping derives coordinates from the normal, so the reflection pass sends
            // normals and no texture coordinates.
            if (pass == PASS_MULTITEXTURE || pass == PASS_REFLECTION) {
                const vec3_t& n = m_pNormals[v];
                glNormal3f(n.x, n.y, n.z);
            }
            const vec3_t& p = m_pVertices[v];
            glVertex3f(p.x, p.y, p.z);
        });
}

void CWMesh::DrawBonePart(int32_t bone) {
    if (m_pTriangleMaterials.empty()) return;
    const bool uv1 = !m_pUV1.empty(), uv2 = !m_pUV2.empty(), uv3 = !m_pUV3.empty();
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Multiplies a texture into what is already drawn: 0.8 on screen times 0.5 gives 0.4. GL_EQUAL
    // limits it to pixels where the same geometry set the depth, so the base pass must come first.
    auto multiplyPass = [&](int pass) {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_EQUAL);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        DrawPass(bone, pass);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
    };

    if (g_bMultitexture && uv1 && g_glActiveTextureARB && g_glMultiTexCoord2fARB) {
        g_glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        DrawPass(bone, PASS_MULTITEXTURE);
        if (uv2) {
            // DrawPass enabled unit 1; left on, it would also affect the later passes.
            g_glActiveTextureARB(GL_TEXTURE1_ARB);
            glDisable(GL_TEXTURE_2D);
            g_glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        glDisable(GL_TEXTURE_2D);
    } else {
        // Without multitexturing the base is drawn opaque and the second texture is multiplied
        // over it in a pass of its own.
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        if (uv1) DrawPass(bone, PASS_TEXTURE1);
        if (uv2) multiplyPass(PASS_TEXTURE2);
    }

    glEnable(GL_TEXTURE_2D);
    // The multitexture pass uses two units at most, so the third texture takes a separate pass on
    // both paths.
    if (uv3) multiplyPass(PASS_TEXTURE3);

    if (m_bNormals) {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        SetSphereMapping(true);
        glColor4f(1, 1, 1, 1);
        glDepthMask(GL_FALSE);
        // The result is source x target + target x (1 - target alpha): target 0.5 and source 0.4
        // give 0.7 at alpha 0, but 0.2 at alpha 1.
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_DST_ALPHA);
        DrawPass(bone, PASS_REFLECTION);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        SetSphereMapping(false);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
