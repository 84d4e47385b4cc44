/*
 * Decodes mesh files from memory into plain arrays, with bounds checks before the large
 * allocations. ParseMeatFile reads the header and then calls ReadSubMesh for one block after
 * another, all on the same reader, so the order of the reads is the file format. The version
 * decides which fields exist and where the flag byte stands. Any helper that returns false ends
 * the parse as Damaged, and the output may then be partly filled.
 */
#include "MeshFile.h"

#include "ByteReader.h"

#include <cstring>

namespace {

// Does not compare count with the bytes left, so the caller must have passed it through
// ReadMeatCount first; that bounds the allocation. A short read shows up in the final Ok().
bool ReadVectors(CWByteReader& reader, int32_t count, std::vector<vec3_t>& out) {
    out.resize(size_t(count));
    for (vec3_t& v : out) {
        v.x = reader.F32();
        v.y = reader.F32();
        v.z = reader.F32();
    }
    return reader.Ok();
}

bool ReadInts(CWByteReader& reader, size_t count, std::vector<int32_t>& out) {
    // Dividing the remaining bytes avoids the overflow that count * 4 could produce.
    if (!reader.Ok() || count > reader.Remaining() / 4) return false;
    out.resize(count);
    for (int32_t& i : out)
        i = reader.I32();
    return reader.Ok();
}

bool ReadFloats(CWByteReader& reader, size_t count, std::vector<float>& out) {
    if (!reader.Ok() || count > reader.Remaining() / 4) return false;
    out.resize(count);
    for (float& f : out)
        f = reader.F32();
    return reader.Ok();
}

bool ReadNames(CWByteReader& reader, std::vector<std::string>& out) {
    int32_t count = 0;
    if (!ReadMeatCount(reader, 32, count)) return false;
    out.resize(size_t(count));
    for (std::string& name : out)
        if (!ReadMeatName(reader, name)) return false;
    return true;
}

bool AllBelow(const std::vector<int32_t>& values, int32_t limit) {
    for (int32_t v : values)
        if (v < 0 || v >= limit) return false;
    return true;
}

// Reads one block. Versions 1 and 2 store material numbers before the flag byte, the others after
// it and only when it is not 0.
bool ReadSubMesh(CWByteReader& reader, const CWMeatFile& file, CWMeatSubMesh& sub) {
    const int32_t version = file.nVersion;
    const bool layoutB = version >= 20;
    if (version == 2) reader.I32();
    int32_t vertices = 0, triangles = 0;
    if (!ReadMeatCount(reader, 12, vertices) || !ReadVectors(reader, vertices, sub.vertices)) return false;
    if (version == 21 && !ReadVectors(reader, vertices, sub.normals)) return false;
    if (!ReadMeatCount(reader, 12, triangles) || !ReadInts(reader, size_t(triangles) * 3, sub.triangles))
        return false;
    // Checked here so that later code can index the vertices without a test of its own.
    if (!AllBelow(sub.triangles, vertices)) return false;

    uint8_t flags = 0;
    if (version == 10 || layoutB) flags = reader.U8();
    const bool numbers = version == 1 || version == 2 || flags != 0;
    if (numbers && !ReadInts(reader, size_t(triangles), sub.numbers)) return false;
    if (version == 1 || version == 2) flags = reader.U8();
    // Bits 1, 2 and 4 announce the three UV sets. Flags of 5 fill uv[0] and uv[2] and leave uv[1]
    // empty.
    for (int set = 0; set < 3; ++set)
        if ((flags & (1 << set)) && !ReadFloats(reader, size_t(triangles) * 6, sub.uv[set])) return false;
    if (!layoutB && (flags & 8) && !ReadVectors(reader, vertices, sub.normals)) return false;
    // In layout A bit 8 only announces normals and is dropped; layout B keeps it. A flag byte of 9
    // becomes 1 in layout A and stays 9 in layout B.
    sub.nFlags = layoutB ? (flags & 15) : (flags & 7);

    if (layoutB) {
        // With 0 bones the file has no bone array, and sub.bones stays empty.
        if (file.nBones != 0) {
            if (!ReadInts(reader, size_t(vertices), sub.bones) || !AllBelow(sub.bones, file.nBones))
                return false;
        }
        // An empty number array passes even when there are no material names.
        if (!AllBelow(sub.numbers, int32_t(file.materialNames.size()))) return false;
    } else if (version != 2) {
        if (!ReadNames(reader, sub.materialNames)) return false;
        if (!AllBelow(sub.numbers, int32_t(sub.materialNames.size()))) return false;
    }
    return reader.Ok();
}

} // namespace

bool ReadMeatName(CWByteReader& reader, std::string& out) {
    const uint8_t* p = reader.Take(32);
    if (!p) return false;
    // The search stops at 32 bytes, so a name has at most 31 characters and a field without a
    // terminator is refused.
    const void* end = std::memchr(p, 0, 32);
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(end) - p);
    return true;
}

bool ReadMeatCount(CWByteReader& reader, size_t elementSize, int32_t& count) {
    count = reader.I32();
    if (!reader.Ok() || count < 0) return false;
    // Compares by division so that a huge count cannot overflow. With 100 bytes left and 12-byte
    // elements, up to 8 are accepted.
    return elementSize == 0 || size_t(count) <= reader.Remaining() / elementSize;
}

EMeatParse ParseMeatFile(const uint8_t* data, size_t size, CWMeatFile& out) {
    out = CWMeatFile();
    CWByteReader reader(data, size);
    reader.I32(); // tag
    out.nVersion = reader.I32();
    // Tested before the version is judged, so a file too short for its header is Damaged and not
    // UnknownVersion.
    if (!reader.Ok()) return EMeatParse::Damaged;
    const int32_t version = out.nVersion;
    if (version != 1 && version != 2 && version != 10 && version != 20 && version != 21)
        return EMeatParse::UnknownVersion;

    // Versions 1 and 10 carry no bone count and keep this 1.
    out.nBones = 1;
    if (version == 2 || version >= 20) out.nBones = reader.I32();
    if (!reader.Ok() || out.nBones < 0 || out.nBones > kMaxMeshBones) return EMeatParse::Damaged;
    if (version >= 20 && !ReadNames(reader, out.materialNames)) return EMeatParse::Damaged;

    int32_t subMeshes = 0;
    // Each sub-mesh block has at least its two counts.
    if (!ReadMeatCount(reader, 8, subMeshes)) return EMeatParse::Damaged;
    // Sized once before the loop, so the references to the sub-meshes stay valid while they are
    // filled.
    out.subMeshes.resize(size_t(subMeshes));
    for (CWMeatSubMesh& sub : out.subMeshes)
        if (!ReadSubMesh(reader, out, sub)) return EMeatParse::Damaged;
    return EMeatParse::Ok;
}
