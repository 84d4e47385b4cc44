/*
 * Converts an OBJ model into sub-meshes with shared vertices and writes these as .meat files in
 * several versions. BuildToolMesh merges triangle corners into vertices, and MakeMeatFile checks
 * the mesh against the version before laying out its blocks. Normals are computed only for the
 * versions that must have them, on a copy, so the caller's mesh stays as it was. Material indices
 * refer to the model's list in memory and are renumbered for each list written to a file.
 */
#include "MeatWriter.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

// The low byte is the M, so the letters stand in reading order when the number is stored low byte
// first.
constexpr int32_t kMeatTag = 0x5441454D; // "MEAT"

// Works in double so that squaring large or tiny floats does not overflow or vanish. A zero vector
// is returned unchanged, which avoids a division by zero.
std::array<float, 3> Unit(std::array<float, 3> v) {
    const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (len == 0) return v;
    return {float(v[0] / len), float(v[1] / len), float(v[2] / len)};
}

void PutVectors(ToolBytes& b, const std::vector<std::array<float, 3>>& vs) {
    for (const auto& v : vs)
        for (float f : v)
            PutF32(b, f);
}

void PutInts(ToolBytes& b, const std::vector<int32_t>& vs) {
    for (int32_t v : vs)
        PutI32(b, v);
}

void PutNames(ToolBytes& b, const std::vector<std::string>& names) {
    PutI32(b, int32_t(names.size()));
    for (const std::string& n : names)
        PutName(b, n);
}

// The materials a set of sub-meshes uses, in order of first use, and each triangle's number in
// that list.
std::vector<std::string> UsedMaterials(const CWToolMesh& mesh, const std::vector<const CWToolSubMesh*>& subs,
                                       std::vector<std::vector<int32_t>>& numbers) {
    // Maps a model material index to its place in names. The list is shared by all the sub-meshes
    // given, while numbers gets one entry per sub-mesh. Triangles with materials 4, 2, 4 give the
    // names of 4 and 2 and the numbers 0, 1, 0.
    std::map<int32_t, int32_t> index;
    std::vector<std::string> names;
    numbers.clear();
    for (const CWToolSubMesh* sub : subs) {
        numbers.emplace_back();
        for (int32_t m : sub->materials) {
            // emplace keeps an existing entry, so the size of names is used as the number only for
            // a material not met before.
            auto it = index.emplace(m, int32_t(names.size()));
            if (it.second) names.push_back(mesh.materials[size_t(m)]);
            numbers.back().push_back(it.first->second);
        }
    }
    return names;
}

// Bone 0 does not count, so a mesh with every vertex on bone 0 is still accepted by versions 1 and
// 10.
bool HasBones(const CWToolSubMesh& sub) {
    for (int32_t b : sub.bones)
        if (b != 0) return true;
    return false;
}

} // namespace

// A part without triangles yields an empty sub-mesh, which MakeMeatFile refuses.
CWToolMesh BuildToolMesh(const CWObjModel& model, bool split) {
    CWToolMesh mesh;
    mesh.materials = model.materials;
    // Bones are numbered from 0, so the count is the highest number plus one; a highest bone of 5
    // gives 6.
    mesh.nBones = model.nMaxBone >= 0 ? model.nMaxBone + 1 : 0;
    const size_t parts = split ? model.parts.size() : 1;
    mesh.subMeshes.resize(parts);
    // One map per part, because vertex numbers start at 0 in each sub-mesh.
    std::vector<std::map<std::pair<int32_t, int32_t>, int32_t>> vertexIndex(parts);
    for (const CWObjTriangle& t : model.triangles) {
        const size_t part = split ? size_t(t.nPart) : 0;
        CWToolSubMesh& sub = mesh.subMeshes[part];
        for (const CWObjCorner& c : t.c) {
            // The texture coordinate is not part of the key: UVs are stored per triangle corner,
            // so a UV seam does not split a vertex. The new index is the size of positions before
            // the push, which is where the vertex lands.
            auto it = vertexIndex[part].emplace(std::make_pair(c.v, c.vn), int32_t(sub.positions.size()));
            if (it.second) {
                sub.positions.push_back(model.positions[size_t(c.v)]);
                sub.bones.push_back(model.positionBones[size_t(c.v)]);
                if (model.bNormals) sub.normals.push_back(Unit(model.normals[size_t(c.vn)]));
            }
            sub.triangles.push_back(it.first->second);
            // A corner without a texture coordinate gets 0, 0, which keeps six UV values for every
            // triangle.
            const std::array<float, 2> uv = c.vt >= 0 ? model.uvs[size_t(c.vt)] : std::array<float, 2>{0, 0};
            sub.uv.insert(sub.uv.end(), {uv[0], uv[1]});
        }
        sub.materials.push_back(t.nMaterial);
    }
    return mesh;
}

// Leaves a sub-mesh that already has normals alone.
void ComputeToolNormals(CWToolSubMesh& sub) {
    if (!sub.normals.empty()) return;
    sub.normals.assign(sub.positions.size(), {0, 0, 0});
    for (size_t i = 0; i + 2 < sub.triangles.size(); i += 3) {
        const auto& a = sub.positions[size_t(sub.triangles[i])];
        const auto& b = sub.positions[size_t(sub.triangles[i + 1])];
        const auto& c = sub.positions[size_t(sub.triangles[i + 2])];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The corner order decides the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Scaling
        // to unit length makes large and small triangles count the same, and a triangle without
        // area adds nothing.
        const std::array<float, 3> n = Unit(
            {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]});
        for (size_t k = 0; k < 3; ++k) {
            auto& vn = sub.normals[size_t(sub.triangles[i + k])];
            for (size_t j = 0; j < 3; ++j)
                vn[j] += n[j];
        }
    }
    // A vertex whose sum is zero keeps a zero normal, as Unit does not change it.
    for (auto& n : sub.normals)
        n = Unit(n);
}

bool IsMeatVersion(int version) {
    return version == 1 || version == 10 || version == 20 || version == 21 || version == 31;
}

bool MakeMeatFile(const CWToolMesh& mesh, int version, ToolBytes& out, std::string& error) {
    out.clear();
    if (!IsMeatVersion(version)) {
        error = "version " + std::to_string(version) + " is not written (1, 10, 20, 21 or 31)";
        return false;
    }
    for (const CWToolSubMesh& sub : mesh.subMeshes) {
        if (sub.triangles.empty()) {
            error = "a sub-mesh without triangles";
            return false;
        }
        if ((version == 1 || version == 10) && HasBones(sub)) {
            error = "version " + std::to_string(version) + " holds no bones (use 20, 21 or 31)";
            return false;
        }
    }
    PutI32(out, kMeatTag);
    PutI32(out, version);

    if (version == 31) {
        if (mesh.subMeshes.size() != 1) {
            error = "version 31 holds exactly one mesh";
            return false;
        }
        // A copy, because the normals are filled in and mesh is const.
        CWToolSubMesh sub = mesh.subMeshes[0];
        ComputeToolNormals(sub);
        std::vector<std::vector<int32_t>> numbers;
        const std::vector<std::string> names = UsedMaterials(mesh, {&sub}, numbers);
        PutI32(out, mesh.nBones);
        PutNames(out, names);
        PutI32(out, int32_t(sub.positions.size()));
        PutVectors(out, sub.positions);
        PutVectors(out, sub.normals);
        PutI32(out, int32_t(sub.triangles.size() / 3));
        PutInts(out, sub.triangles);
        out.push_back(1); // material numbers and UV set 1
        PutInts(out, numbers[0]);
        for (float f : sub.uv)
            PutF32(out, f);
        // Without bones, both the weights and the bind matrices are left out.
        if (mesh.nBones != 0) {
            for (int32_t bone : sub.bones) {
                // Each vertex has four pairs of bone and weight: its own bone with weight 1, then
                // three unused pairs of 0 and 0.
                PutI32(out, bone);
                PutF32(out, 1.0f);
                for (int k = 0; k < 3; ++k) {
                    PutI32(out, 0);
                    PutF32(out, 0.0f);
                }
            }
            // In a 4 x 4 matrix the elements 0, 5, 10 and 15 form the diagonal, which is where k %
            // 5 is 0.
            for (int32_t b = 0; b < mesh.nBones; ++b)
                for (int k = 0; k < 16; ++k)
                    PutF32(out, k % 5 == 0 ? 1.0f : 0.0f);
        }
        return true;
    }

    const bool layoutB = version >= 20;
    std::vector<const CWToolSubMesh*> all;
    for (const CWToolSubMesh& sub : mesh.subMeshes)
        all.push_back(&sub);
    // Filled in the order of all, so shared[s] belongs to subMeshes[s]; it stays empty in layout
    // A.
    std::vector<std::vector<int32_t>> shared;
    if (layoutB) {
        PutI32(out, mesh.nBones);
        PutNames(out, UsedMaterials(mesh, all, shared));
    }
    PutI32(out, int32_t(mesh.subMeshes.size()));
    for (size_t s = 0; s < mesh.subMeshes.size(); ++s) {
        CWToolSubMesh sub = mesh.subMeshes[s];
        if (version == 21) ComputeToolNormals(sub);
        // Taken after the normals may have been computed, so it is true for version 21. Version 20
        // writes no normals even when the mesh has them, and its flags stay at 1.
        const bool normals = !sub.normals.empty();
        PutI32(out, int32_t(sub.positions.size()));
        PutVectors(out, sub.positions);
        if (version == 21) PutVectors(out, sub.normals);
        PutI32(out, int32_t(sub.triangles.size() / 3));
        PutInts(out, sub.triangles);
        // Layout A keeps normals behind flag 8; layout B's flag 8 is only recorded, set where
        // the file holds normals.
        const uint8_t flags = uint8_t(1 | (normals && version != 20 ? 8 : 0));
        std::vector<std::vector<int32_t>> own;
        std::vector<std::string> ownNames;
        if (!layoutB) ownNames = UsedMaterials(mesh, {&sub}, own);
        // own has a single entry because UsedMaterials was given one sub-mesh.
        const std::vector<int32_t>& numbers = layoutB ? shared[s] : own[0];
        // Version 1 has the flags after the material numbers, the other versions before them;
        // exactly one of the two lines writes the byte.
        if (version != 1) out.push_back(flags);
        PutInts(out, numbers);
        if (version == 1) out.push_back(flags);
        for (float f : sub.uv)
            PutF32(out, f);
        // The tail differs by layout: A ends with optional normals and its own material names, B
        // with one bone per vertex when the mesh has bones.
        if (!layoutB && normals) PutVectors(out, sub.normals);
        if (layoutB && mesh.nBones != 0) PutInts(out, sub.bones);
        if (!layoutB) PutNames(out, ownNames);
    }
    return true;
}
