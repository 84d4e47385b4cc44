#pragma once
// .meat mesh files (layouts A and B, and the version-31 shadow mesh) from an OBJ model.
#include "ObjFile.h"
#include "ToolFile.h"

#include <string>
#include <vector>

// One sub-mesh ready to write: vertices unique per (position, normal) corner pair.
struct CWToolSubMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals; // unit vertex normals, empty when the model has none
    std::vector<int32_t> bones;                // bone per vertex
    std::vector<int32_t> triangles;            // 3 per triangle
    std::vector<int32_t> materials;            // per triangle: index into the model's material names
    std::vector<float> uv;                     // 6 per triangle: u, v of each corner
};

struct CWToolMesh {
    std::vector<std::string> materials; // names, without extension
    int32_t nBones = 0;                 // 0 when no vertex names a bone
    std::vector<CWToolSubMesh> subMeshes;
};

// One sub-mesh with every triangle, or with split one per OBJ group or object in order of first use.
CWToolMesh BuildToolMesh(const CWObjModel& model, bool split);

// Fills in vertex normals where the mesh has none: the sum of the unit normals of the triangles
// around each vertex, normalised (the engine's own rule).
void ComputeToolNormals(CWToolSubMesh& sub);

// The versions written.
bool IsMeatVersion(int version);

// Versions 1 and 10 (layout A: each sub-mesh lists the materials it uses), 20 and 21 (layout B: one
// list of the file's materials) or 31 (one shadow mesh; materials its triangles use, bone weights 1
// on each vertex's bone, identity bind matrices). False with a reason for a mesh the version cannot
// hold.
bool MakeMeatFile(const CWToolMesh& mesh, int version, ToolBytes& out, std::string& error);
