/*
 * Shares materials by name, with a reference count in each record. LoadMaterial answers a hit with
 * one more reference; on a miss it takes a free slot or grows the array, then loads the file. An
 * m_nIndex of 0 marks a free record, which works because real materials start at slot 1.
 */
#include "MaterialHost.h"

#include "CodePage.h"
#include "Log.h"
#include "RenderFile.h"

constinit CWMaterialHost g_MaterialHost;

int32_t CWMaterialHost::Find(const std::string& key) const {
    std::string lowered = Lower1251(key);
    if (lowered.empty()) return -1;
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_pMaterials[size_t(i)].m_strName == lowered) return i;
    return -1;
}

int32_t CWMaterialHost::FindFreeSlot() {
    if (m_nCount < 2) return -1;
    int32_t best = -1;
    for (int32_t i = 1; i < m_nCount; ++i) {
        const CWMaterial& m = m_pMaterials[size_t(i)];
        if (m.m_nIndex == 0) return i;
        // An unreferenced record can be evicted, lowest priority first and the lower slot on a
        // tie; priority 65535 pins it.
        if (m.m_nRefCount == 0 && m.m_nPriority < 65535 &&
            (best < 0 || m.m_nPriority < m_pMaterials[size_t(best)].m_nPriority))
            best = i;
    }
    if (best >= 0) m_pMaterials[size_t(best)].Free();
    return best;
}

bool CWMaterialHost::Grow(int32_t n) {
    if (m_nCount >= n) return false;
    m_pMaterials.resize(size_t(n));
    m_nCount = n;
    WriteLogF("Materials hostsize is %d", n);
    return true;
}

int32_t CWMaterialHost::LoadMaterial(const char* name) {
    const std::string key = RenderCacheKey(name ? name : "");
    if (key.empty()) return 0;
    int32_t slot = Find(key);
    if (slot >= 0) {
        ++m_pMaterials[size_t(slot)].m_nRefCount;
        return slot;
    }
    slot = FindFreeSlot();
    if (slot < 0) {
        // The slot is picked before growing: an empty host grows to 10 and uses slot 1, and a full
        // host of 10 grows to 20 and uses slot 10.
        slot = m_nCount == 0 ? 1 : m_nCount;
        Grow(m_nCount + m_nGrowBy);
    }
    WriteLog(key.c_str());
    CWMaterial& material = m_pMaterials[size_t(slot)];
    material.m_nIndex = slot;
    material.m_nRefCount = 1;
    if (material.Load(name)) return slot;
    // Free also clears the index and count set above, so the slot can be used again.
    material.Free();
    return 0;
}

CWMaterial* CWMaterialHost::GetMaterial(int32_t slot) {
    // As unsigned, -1 becomes a huge number, so one comparison rejects negative slots too.
    if (unsigned(slot) >= unsigned(m_nCount)) return nullptr;
    return &m_pMaterials[size_t(slot)];
}

bool CWMaterialHost::ReleaseMaterial(int32_t slot) {
    if (unsigned(slot) >= unsigned(m_nCount)) return false;
    CWMaterial& material = m_pMaterials[size_t(slot)];
    if (material.m_nRefCount <= 0) return false;
    if (--material.m_nRefCount == 0) material.Free();
    return true;
}

void CWMaterialHost::Clear() {
    for (CWMaterial& material : m_pMaterials)
        material.Free();
    m_pMaterials.clear();
    m_pMaterials.shrink_to_fit();
    m_nCount = 0;
}
