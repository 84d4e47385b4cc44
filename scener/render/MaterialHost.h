#pragma once
#include "Material.h"

#include <cstdint>
#include <vector>

// The material cache. Slot 0 is never filled: it is the fallback a failed load returns. A material
// is freed as soon as its last holder releases it.
class CWMaterialHost {
  public:
    constexpr CWMaterialHost() = default;
    // Drops the records without giving their textures back: at exit the texture host may be gone.
    // Clear while the engine runs.
    virtual ~CWMaterialHost() {
        m_pMaterials.clear();
        m_nCount = 0;
    }
    CWMaterialHost(const CWMaterialHost&) = delete;
    CWMaterialHost& operator=(const CWMaterialHost&) = delete;

    // Get or load; 0 when the file cannot be loaded.
    int32_t LoadMaterial(const char* name);
    // Null when the slot is not in the array. The pointer is valid until the cache grows.
    CWMaterial* GetMaterial(int32_t slot);
    bool ReleaseMaterial(int32_t slot);
    void Clear();
    int32_t Find(const std::string& key) const;
    int32_t FindFreeSlot();
    bool Grow(int32_t n);

    std::vector<CWMaterial> m_pMaterials;
    int32_t m_nCount = 0;
    int32_t m_nGrowBy = 10;
};

extern constinit CWMaterialHost g_MaterialHost;
