/*
 * Turns one mesh file into cached records, a slot for every sub-mesh, and finds them again by
 * name. LoadMeatFile reads and parses the whole file into a temporary structure before it touches
 * the cache, then moves the arrays into the shared g_MeshCache and maps material numbers to
 * material slots. Each record then goes through splitting, normals and display lists in that
 * order. Acquire only finds records that are already loaded.
 */
#include "MeshCache.h"

#include "CodePage.h"
#include "Log.h"
#include "MaterialHost.h"
#include "MeshFile.h"
#include "RenderFile.h"

#include <string>

CWMeshCache g_MeshCache;

int32_t CWMeshCache::Acquire(const char* fileName, int32_t priority) {
    // ResourceKey reduces a file name to the cache key, while Add only lower-cases its argument,
    // so a caller of Add passes a name that is already cut down.
    CWString key = ResourceKey(fileName ? fileName : "");
    int32_t slot = Find(key);
    if (slot < 0) return -1;
    WriteLog("Hit");
    ++m_pEntries[slot].m_nRefCount;
    return slot;
}

int32_t CWMeshCache::Add(const char* name, int32_t priority) {
    std::string lowered = Lower1251(name ? name : "");
    if (lowered.empty() || Find(lowered.c_str()) >= 0) return -1;
    int32_t slot = FindFreeSlot();
    // Without a free slot the new record takes the first index past the current end. With 8
    // entries and m_nGrowBy at 0, slot 8 is chosen and Grow is asked for 9.
    if (slot < 0) {
        slot = m_nCount;
        if (!Grow(m_nCount + std::max(m_nGrowBy, 1))) return -1;
    }
    // Taken after Grow, because growing may move the entries and leave an earlier reference
    // dangling.
    CWMesh& mesh = m_pEntries[slot];
    mesh.m_nIndex = slot;
    mesh.m_nPriority = priority;
    mesh.m_nRefCount = 1;
    SetName(slot, lowered.c_str());
    return slot;
}

namespace {

std::vector<int32_t> LoadMaterialList(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<int32_t> slots;
    slots.reserve(names.size());
    for (const std::string& name : names)
        slots.push_back(g_MaterialHost.LoadMaterial((folder + name + ".MAT").c_str()));
    return slots;
}

// Moves the arrays out of sub, which is spent afterwards. The vertex and triangle counts are
// therefore read before their arrays are moved.
void FillMesh(CWMesh& mesh, CWMeatSubMesh& sub, int32_t bones) {
    mesh.m_nVertices = int32_t(sub.vertices.size());
    mesh.m_pVertices = std::move(sub.vertices);
    // A file with 0 bones still gets one, matching the vertex bones that are filled with 0 below.
    mesh.m_nBones = bones == 0 ? 1 : bones;
    if (sub.bones.empty())
        mesh.m_pVertexBones.assign(size_t(mesh.m_nVertices), 0);
    else
        mesh.m_pVertexBones = std::move(sub.bones);
    mesh.m_nTriangles = int32_t(sub.triangles.size() / 3);
    mesh.m_pTriangles = std::move(sub.triangles);
    mesh.m_pTriangleMaterials = std::move(sub.numbers);
    mesh.m_nUVFlags = sub.nFlags;
    mesh.m_pUV1 = std::move(sub.uv[0]);
    mesh.m_pUV2 = std::move(sub.uv[1]);
    mesh.m_pUV3 = std::move(sub.uv[2]);
    if (!sub.normals.empty()) {
        mesh.m_pNormals = std::move(sub.normals);
        mesh.m_bNormals = 1;
    }
}

} // namespace

std::vector<int32_t> LoadMeatFile(const char* fileName) {
    const std::string lowered = Lower1251(fileName ? fileName : "");
    std::vector<uint8_t> bytes;
    ERenderFileRead read = ReadRenderFile(lowered, bytes);
    if (read == ERenderFileRead::NotFound) return {};
    const std::string folder = RenderFolderOf(lowered);
    const std::string stem = RenderCacheKey(lowered);

    CWMeatFile file;
    EMeatParse parsed =
        read == ERenderFileRead::Ok ? ParseMeatFile(bytes.data(), bytes.size(), file) : EMeatParse::Damaged;
    if (parsed == EMeatParse::UnknownVersion) return {};
    if (parsed == EMeatParse::Damaged) {
        WriteLogF("Damaged mesh file %s", lowered.c_str());
        return {};
    }
    if (stem.empty()) return {};

    const bool layoutB = file.nVersion >= 20;
    const size_t count = file.subMeshes.size();
    std::vector<int32_t> shared;
    // With no sub-mesh there would be no record to hold the references, so the list is not loaded.
    if (layoutB && count > 0) shared = LoadMaterialList(folder, file.materialNames);

    std::vector<int32_t> slots;
    for (size_t t = 0; t < count; ++t) {
        // The first sub-mesh has the bare stem and later ones append their index: box, box1, box2.
        const std::string name = t == 0 ? stem : stem + std::to_string(t);
        int32_t slot = g_MeshCache.Add(name.c_str(), -1);
        // A name that is already cached keeps its slot and gets new contents.
        if (slot < 0) {
            slot = g_MeshCache.Find(name.c_str());
            g_MeshCache.m_pEntries[slot].FreeData();
        }
        CWMeatSubMesh& sub = file.subMeshes[t];
        std::vector<int32_t> own;
        if (!layoutB && file.nVersion != 2) own = LoadMaterialList(folder, sub.materialNames);
        CWMesh& mesh = g_MeshCache.m_pEntries[slot];
        FillMesh(mesh, sub, file.nBones);
        // The numbers must be mapped through this reference before the moves below empty the
        // vector behind it.
        const std::vector<int32_t>& list = layoutB ? shared : own;
        if (file.nVersion != 2)
            for (int32_t& number : mesh.m_pTriangleMaterials)
                number = list[size_t(number)];
        // The shared references were taken once for the whole file, so one record, the last, holds
        // them and gives them back once.
        if (layoutB) {
            if (t + 1 == count) mesh.m_pMaterials = std::move(shared);
        } else {
            mesh.m_pMaterials = std::move(own);
        }
        mesh.m_nMaterials = int32_t(mesh.m_pMaterials.size());
        // The triangles are grouped before the display lists are compiled, since each list covers
        // one bone's group.
        mesh.SplitTransparent();
        mesh.ComputeNormals();
        mesh.BuildDisplayLists();
        slots.push_back(slot);
    }
    return slots;
}
