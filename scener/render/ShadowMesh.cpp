/*
 * Loads version 31 meshes, which carry four bone weights per vertex, and finds which triangles
 * share edges. CWShadowMesh::Load fills the arrays straight from the file, checks them, then sorts
 * the triangles by material so that each material run is one consecutive range. BuildNeighbours
 * works on that sorted order, so it belongs after loading, and it keeps its result for later
 * calls. The cache wrapper at the end clears a record whose load failed.
 */
#include "ShadowMesh.h"

#include "ByteReader.h"
#include "CodePage.h"
#include "Log.h"
#include "MaterialHost.h"
#include "MeshFile.h"
#include "RenderFile.h"

#include <string>
#include <utility>

CWShadowMeshCache g_ShadowMeshCache;

namespace {

// Swaps everything stored per triangle together: material number, three indices and all UV floats.
// Leaving one out would pair a triangle with another's data. Without UV sets the stride is 0 and
// the last loop does nothing.
void SwapTriangle(CWShadowMesh& mesh, std::vector<int32_t>& numbers, size_t a, size_t b) {
    std::swap(numbers[a], numbers[b]);
    for (size_t k = 0; k < 3; ++k)
        std::swap(mesh.m_pTriangles[3 * a + k], mesh.m_pTriangles[3 * b + k]);
    const size_t stride = size_t(mesh.m_nUVSets) * 6;
    for (size_t k = 0; k < stride; ++k)
        std::swap(mesh.m_pUV[stride * a + k], mesh.m_pUV[stride * b + k]);
}

// The mesh quicksort: middle pivot, two indices moving inward; recursion on the smaller part.
void QuickSort(CWShadowMesh& mesh, std::vector<int32_t>& numbers, long lo, long hi) {
    while (lo < hi) {
        // Copied by value, because the swaps below may move the pivot element. For the numbers 2,
        // 0, 1 the pivot is 0; the first pass swaps the first two to give 0, 2, 1, and the next
        // pass orders the remaining pair.
        const int32_t pivot = numbers[size_t(lo + (hi - lo) / 2)];
        long i = lo, j = hi;
        while (i <= j) {
            // The strict comparisons stop at values equal to the pivot, which keeps both indices
            // inside the range without a bounds test.
            while (numbers[size_t(i)] < pivot)
                ++i;
            while (numbers[size_t(j)] > pivot)
                --j;
            if (i <= j) {
                if (i != j) SwapTriangle(mesh, numbers, size_t(i), size_t(j));
                ++i;
                --j;
            }
        }
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // logarithmic, even for badly ordered input.
        if (j - lo < hi - i) {
            QuickSort(mesh, numbers, lo, j);
            lo = i;
        } else {
            QuickSort(mesh, numbers, i, hi);
            hi = j;
        }
    }
}

bool ReadVectors(CWByteReader& reader, int32_t count, std::vector<vec3_t>& out) {
    out.resize(size_t(count));
    for (vec3_t& v : out) {
        v.x = reader.F32();
        v.y = reader.F32();
        v.z = reader.F32();
    }
    return reader.Ok();
}

} // namespace

void CWShadowMesh::SortByMaterial(std::vector<int32_t>& numbers) {
    // Uses m_nTriangles, so the member must be set before this call; numbers needs one entry per
    // triangle.
    if (m_nTriangles > 1) QuickSort(*this, numbers, 0, long(m_nTriangles) - 1);
}

bool CWShadowMesh::Load(const char* fileName) {
    const std::string lowered = Lower1251(fileName ? fileName : "");
    std::vector<uint8_t> bytes;
    ERenderFileRead read = ReadRenderFile(lowered, bytes);
    if (read == ERenderFileRead::NotFound) return false;
    const std::string folder = RenderFolderOf(lowered);

    CWByteReader reader(bytes.data(), bytes.size());
    reader.I32(); // tag
    const int32_t version = reader.I32();
    // Another version fails without a log line. A header too short to hold a version falls through
    // to the damaged case instead.
    if (reader.Ok() && version != 31) return false;

    // Everything is read and checked before a material is taken, so a damaged file holds nothing.
    auto damaged = [&] {
        WriteLogF("Damaged mesh file %s", lowered.c_str());
        return false;
    };
    if (read != ERenderFileRead::Ok || !reader.Ok()) return damaged();
    const int32_t bones = reader.I32();
    if (!reader.Ok() || bones < 0 || bones > kMaxMeshBones) return damaged();
    int32_t materials = 0;
    if (!ReadMeatCount(reader, 32, materials)) return damaged();
    std::vector<std::string> names(static_cast<size_t>(materials));
    for (std::string& name : names)
        if (!ReadMeatName(reader, name)) return damaged();

    int32_t vertices = 0, triangles = 0;
    // The 24 bytes per vertex cover a position and a normal of 12 bytes each, so this one check
    // bounds both arrays.
    if (!ReadMeatCount(reader, 24, vertices) || !ReadVectors(reader, vertices, m_pVertices) ||
        !ReadVectors(reader, vertices, m_pNormals))
        return damaged();
    if (!ReadMeatCount(reader, 12, triangles)) return damaged();
    m_pTriangles.resize(size_t(triangles) * 3);
    for (int32_t& index : m_pTriangles) {
        index = reader.I32();
        if (index < 0 || index >= vertices) return damaged();
    }
    // Any nonzero value means material numbers follow; the low three bits also select the UV sets.
    const uint8_t flags = reader.U8();
    if (!reader.Ok()) return damaged();
    // Without material numbers every triangle goes into run 0.
    std::vector<int32_t> numbers(size_t(triangles), 0);
    if (flags != 0) {
        if (size_t(triangles) > reader.Remaining() / 4) return damaged();
        for (int32_t& number : numbers) {
            number = reader.I32();
            if (number < 0 || number >= materials) return damaged();
        }
    }
    // Counts the UV sets present. Flags of 5 give 2 sets and a stride of 12 floats per triangle.
    m_nUVSets = (flags & 1) + ((flags >> 1) & 1) + ((flags >> 2) & 1);
    const size_t stride = size_t(m_nUVSets) * 6;
    if (size_t(triangles) * stride > reader.Remaining() / 4) return damaged();
    m_pUV.assign(size_t(triangles) * stride, 0.0f);
    size_t place = 0;
    // The file stores one whole UV set after another, while m_pUV keeps the sets of a triangle
    // side by side. With flags of 5 the set of bit 4 has place 1, so its floats for triangle 3
    // start at 3 * 12 + 6 = 42.
    for (int bit = 1; bit <= 4; bit <<= 1) {
        if (!(flags & bit)) continue;
        for (size_t t = 0; t < size_t(triangles); ++t)
            for (size_t k = 0; k < 6; ++k)
                m_pUV[t * stride + place * 6 + k] = reader.F32();
        ++place;
    }

    // The default puts a vertex fully on bone 0 and gives its other three weights 0. It stays in
    // force when the file has no bones.
    CWBoneWeight rest[4] = {{0, 1.0f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}};
    m_pWeights.resize(size_t(vertices) * 4);
    for (size_t i = 0; i < m_pWeights.size(); ++i)
        m_pWeights[i] = rest[i % 4];
    if (bones != 0) {
        // Four pairs of bone and weight, 8 bytes each, make 32 bytes per vertex.
        if (size_t(vertices) > reader.Remaining() / 32) return damaged();
        for (CWBoneWeight& w : m_pWeights) {
            w.nBone = reader.I32();
            w.fWeight = reader.F32();
            if (w.nBone < 0 || w.nBone >= bones) return damaged();
        }
        if (size_t(bones) > reader.Remaining() / 64) return damaged();
        m_pBindMatrices.resize(size_t(bones));
        for (CWMatrix& m : m_pBindMatrices)
            for (float& f : m.m)
                f = reader.F32();
        m_nBones = bones;
    } else {
        // Bone 0 of the default weights needs a matrix entry to refer to.
        m_pBindMatrices.assign(1, CWMatrix());
        m_nBones = 1;
    }
    // Catches a short read among the floats above, which are not tested one by one.
    if (!reader.Ok()) return damaged();
    // The counts are set before the sort, which takes its range from m_nTriangles.
    m_nVertices = vertices;
    m_nTriangles = triangles;

    SortByMaterial(numbers);
    // Run k holds the triangles of material k, so a listed material that no triangle uses gets an
    // empty run instead of shifting the later ones.
    m_nMaterials = materials > 0 ? materials : 1;
    m_pMaterialRuns.assign(size_t(m_nMaterials), CWMaterialRun());
    // With 3 materials and the sorted numbers 0, 0, 2 the counts become 2, 0 and 1. A run starts
    // at the sum of the counts before it.
    for (int32_t number : numbers)
        ++m_pMaterialRuns[size_t(number)].nCount;
    // Without names the single run keeps its default material.
    for (size_t k = 0; k < names.size(); ++k)
        m_pMaterialRuns[k].nMaterial = g_MaterialHost.LoadMaterial((folder + names[k] + ".MAT").c_str());
    return true;
}

// Gives three entries per triangle, one for each edge from corner e to corner e + 1, holding the
// triangle across it or -1. Every pair of triangles is compared, so the first call takes time
// quadratic in their number.
const std::vector<int32_t>& CWShadowMesh::BuildNeighbours() {
    if (!m_pNeighbours.empty() || m_nTriangles == 0) return m_pNeighbours;
    const size_t count = size_t(m_nTriangles);
    m_pNeighbours.assign(count * 3, -1);
    const int32_t* tri = m_pTriangles.data();
    for (size_t i = 0; i < count; ++i) {
        const int32_t* a = tri + 3 * i;
        for (size_t j = i + 1; j < count; ++j) {
            const int32_t* b = tri + 3 * j;
            for (int e = 0; e < 3; ++e) {
                // An edge keeps the first partner found. If three ordinary triangles share an
                // edge, the first two are paired and the third keeps -1.
                if (m_pNeighbours[3 * i + size_t(e)] != -1) continue;
                const int32_t a0 = a[e], a1 = a[(e + 1) % 3];
                for (int f = 0; f < 3; ++f) {
                    const int32_t b0 = b[f], b1 = b[(f + 1) % 3];
                    // Either direction counts, so winding does not matter. Triangles 0, 1, 2 and
                    // 2, 1, 3 share the edge between vertices 1 and 2: entry 1 becomes 1 and entry
                    // 3 becomes 0.
                    if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) {
                        m_pNeighbours[3 * i + size_t(e)] = int32_t(j);
                        m_pNeighbours[3 * j + size_t(f)] = int32_t(i);
                        break;
                    }
                }
            }
        }
    }
    return m_pNeighbours;
}

void CWShadowMesh::FreeData() {
    for (const CWMaterialRun& run : m_pMaterialRuns)
        if (run.nMaterial != 0) g_MaterialHost.ReleaseMaterial(run.nMaterial);
    // Saves the base part, with the slot index and reference count, across the reset, so the
    // record keeps its place in the cache while its arrays are emptied.
    const CWResource header = *this;
    *this = CWShadowMesh();
    static_cast<CWResource&>(*this) = header;
}

int32_t CWShadowMeshCache::Load(const char* fileName, int32_t priority) {
    return GetOrLoad(fileName, priority, [](CWShadowMesh& mesh, const CWString& name) {
        // Material runs are filled only after the last check, so a failed load of a fresh record
        // leaves FreeData no material to release.
        if (mesh.Load(name.c_str())) return true;
        mesh.FreeData(); // a failed load keeps no partial arrays
        return false;
    });
}
