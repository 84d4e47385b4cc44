#pragma once
#include "Mesh.h"
#include "ResourceCache.h"

#include <cstdint>
#include <vector>

// The cache of mesh records, one record per sub-mesh of a .meat file.
class CWMeshCache : public CWResourceCache<CWMesh> {
  public:
    constexpr CWMeshCache() = default;

    // On a hit "Hit" and one more reference; on a miss -1 and nothing is loaded.
    int32_t Acquire(const char* fileName, int32_t priority);
    // A new record of that name held once, or -1 when the name is already cached (its count unchanged).
    int32_t Add(const char* name, int32_t priority);
};

extern CWMeshCache g_MeshCache;

// Loads every sub-mesh of a .meat file into the mesh cache and returns their slots in file order;
// empty when the file is missing, of another version or damaged (nothing is then changed).
std::vector<int32_t> LoadMeatFile(const char* fileName);
