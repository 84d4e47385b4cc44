#pragma once
#include "Vector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The .meat mesh file as read, before its sub-meshes go into the mesh cache.

// Largest bone count accepted from a file: every bone gets a display list.
constexpr int32_t kMaxMeshBones = 4096;

struct CWMeatSubMesh {
    std::vector<vec3_t> vertices;
    std::vector<vec3_t> normals;            // empty when the file has none
    std::vector<int32_t> triangles;         // 3 per triangle, each below the vertex count
    std::vector<int32_t> numbers;           // material number per triangle, empty when none
    std::vector<float> uv[3];               // UV sets 1, 2, 3: 6 per triangle, or empty
    std::vector<int32_t> bones;             // bone per vertex, empty = all on bone 0
    int32_t nFlags = 0;                     // the flag byte as it goes into m_nUVFlags
    std::vector<std::string> materialNames; // layout A versions 1 and 10: the sub-mesh's own list
};

struct CWMeatFile {
    int32_t nVersion = 0;
    int32_t nBones = 0;                     // B as given (1 for versions 1 and 10)
    std::vector<std::string> materialNames; // layout B: shared by all sub-meshes
    std::vector<CWMeatSubMesh> subMeshes;
};

enum class EMeatParse { Ok, UnknownVersion, Damaged };

// Reads versions 1, 2, 10 (layout A) and 20, 21 (layout B). Every count is checked against the
// bytes left and every index, bone and material number against its range; any violation or a
// short file is Damaged.
EMeatParse ParseMeatFile(const uint8_t* data, size_t size, CWMeatFile& out);

// A name field of 32 bytes, NUL-terminated inside it.
bool ReadMeatName(class CWByteReader& reader, std::string& out);
// A count of elements of elementSize bytes each, at least 0 and fitting in what is left.
bool ReadMeatCount(class CWByteReader& reader, size_t elementSize, int32_t& count);
