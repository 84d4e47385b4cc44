#pragma once
// Builders for the texture, material and mesh files the render tests read, and a scratch folder
// to put them in.
#include "ResourceLocation.h"

#include <jpeglib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void PutI32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
}
inline void PutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutF32(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(b, int32_t(u));
}
inline void PutName(Bytes& b, const std::string& name, size_t field = 32) {
    for (size_t i = 0; i < field; ++i)
        b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
inline void PutBytes(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// TGA: pixels given as blue, green, red (, alpha), rows as stored.
inline Bytes MakeTga(int w, int h, int bits, const Bytes& bgr) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(b, uint16_t(w));
    PutU16(b, uint16_t(h));
    b.push_back(uint8_t(bits));
    b.push_back(0);
    PutBytes(b, bgr);
    return b;
}
// A w x h TGA of one colour (red, green, blue).
inline Bytes MakeSolidTga(int w, int h, uint8_t r, uint8_t g, uint8_t bl) {
    Bytes px;
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {bl, g, r});
    return MakeTga(w, h, 24, px);
}

// JPEG through libjpeg's compressor: rgb holds 3 bytes (or 1 for gray) per pixel, top row first.
// Full chroma resolution and quality 100 keep flat colours within a few steps.
inline Bytes EncodeJpeg(int w, int h, int components, const Bytes& pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(pixels.data() +
                                            size_t(cinfo.next_scanline) * size_t(w) * size_t(components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + outSize);
    std::free(out);
    return result;
}

// A colour JPEG whose top half is one colour and bottom half another (top row first).
inline Bytes MakeTwoToneJpeg(int w, int h, const uint8_t top[3], const uint8_t bottom[3]) {
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = y < h / 2 ? top : bottom;
            px.insert(px.end(), {c[0], c[1], c[2]});
        }
    return EncodeJpeg(w, h, 3, px);
}

// JPA: int32 length, the JPEG, the alpha plane.
inline Bytes MakeJpa(const Bytes& jpeg, const Bytes& alpha) {
    Bytes b;
    PutI32(b, int32_t(jpeg.size()));
    PutBytes(b, jpeg);
    PutBytes(b, alpha);
    return b;
}

struct MatSpec {
    int version = 2;
    uint8_t ambient[4] = {0, 0, 0, 0};
    uint8_t diffuse[4] = {0, 0, 0, 0};
    uint8_t specular[4] = {0, 0, 0, 0};
    float values[3] = {0, 0, 0};
    uint8_t flags = 0;
    uint8_t transparent = 0;
    uint8_t twoSided = 0;
    std::vector<std::string> textures; // one per set flag bit, in bit order
};

inline Bytes MakeMat(const MatSpec& m) {
    Bytes b = {'M', 'A', 'T'};
    PutI32(b, m.version);
    for (const uint8_t* c : {m.ambient, m.diffuse, m.specular})
        b.insert(b.end(), c, c + 4);
    for (float v : m.values)
        PutF32(b, v);
    b.push_back(m.flags);
    if (m.version >= 2) {
        b.push_back(m.transparent);
        b.push_back(m.twoSided);
    }
    for (const std::string& t : m.textures)
        PutName(b, t);
    return b;
}

struct V3 {
    float x, y, z;
};

// One sub-mesh block of a .meat file; the writer picks the fields its version stores.
struct MeatSub {
    int32_t skipped = 0; // version 2 only
    std::vector<V3> vertices;
    std::vector<V3> normals; // version 21, or layout A with flag 8
    std::vector<std::array<int32_t, 3>> triangles;
    uint8_t flags = 0;
    std::vector<int32_t> numbers;       // written where the version stores them (zeros when left empty)
    std::vector<float> uv[3];           // 6 per triangle for each set whose flag bit is set
    std::vector<int32_t> bones;         // layout B with a bone count: one per vertex
    std::vector<std::string> materials; // layout A versions 1 and 10
};

inline void PutV3(Bytes& b, const V3& v) {
    PutF32(b, v.x);
    PutF32(b, v.y);
    PutF32(b, v.z);
}

// Layout A (versions 1, 2, 10) or B (20, 21); bones and names are the file-level fields of the
// versions that have them.
inline Bytes MakeMeat(int32_t version, const std::vector<MeatSub>& subs, int32_t bones = 0,
                      const std::vector<std::string>& names = {}) {
    Bytes b;
    PutI32(b, 0x5441454D); // tag
    PutI32(b, version);
    const bool layoutB = version >= 20;
    if (version == 2 || layoutB) PutI32(b, bones);
    if (layoutB) {
        PutI32(b, int32_t(names.size()));
        for (const std::string& n : names)
            PutName(b, n);
    }
    PutI32(b, int32_t(subs.size()));
    for (const MeatSub& s : subs) {
        const int32_t t = int32_t(s.triangles.size());
        if (version == 2) PutI32(b, s.skipped);
        PutI32(b, int32_t(s.vertices.size()));
        for (const V3& v : s.vertices)
            PutV3(b, v);
        if (version == 21)
            for (const V3& n : s.normals)
                PutV3(b, n);
        PutI32(b, t);
        for (const auto& tri : s.triangles)
            for (int32_t i : tri)
                PutI32(b, i);
        if (version == 10 || layoutB) b.push_back(s.flags);
        if (version == 1 || version == 2 || s.flags != 0)
            for (int32_t i = 0; i < t; ++i)
                PutI32(b, i < int32_t(s.numbers.size()) ? s.numbers[size_t(i)] : 0);
        if (version == 1 || version == 2) b.push_back(s.flags);
        for (int set = 0; set < 3; ++set)
            if (s.flags & (1 << set))
                for (size_t i = 0; i < size_t(t) * 6; ++i)
                    PutF32(b, i < s.uv[set].size() ? s.uv[set][i] : 0.0f);
        if (!layoutB && (s.flags & 8))
            for (const V3& n : s.normals)
                PutV3(b, n);
        if (layoutB && bones != 0)
            for (int32_t bone : s.bones)
                PutI32(b, bone);
        if (version == 1 || version == 10) {
            PutI32(b, int32_t(s.materials.size()));
            for (const std::string& n : s.materials)
                PutName(b, n);
        }
    }
    return b;
}

// A shadow mesh, version 31. uvSets holds one list (6 floats per triangle) per set bit of flags,
// in bit order; weights 4 (bone, weight) pairs per vertex and matrices 16 floats per bone when
// bones is not 0.
struct ShadowSpec {
    int32_t version = 31;
    int32_t bones = 0;
    std::vector<std::string> materials;
    std::vector<V3> vertices;
    std::vector<V3> normals;
    std::vector<std::array<int32_t, 3>> triangles;
    uint8_t flags = 0;
    std::vector<int32_t> numbers;
    std::vector<std::vector<float>> uvSets;
    std::vector<std::pair<int32_t, float>> weights;
    std::vector<float> matrices;
};

inline Bytes MakeShadowMeat(const ShadowSpec& s) {
    Bytes b;
    PutI32(b, 0x5441454D);
    PutI32(b, s.version);
    PutI32(b, s.bones);
    PutI32(b, int32_t(s.materials.size()));
    for (const std::string& n : s.materials)
        PutName(b, n);
    PutI32(b, int32_t(s.vertices.size()));
    for (const V3& v : s.vertices)
        PutV3(b, v);
    for (size_t i = 0; i < s.vertices.size(); ++i)
        PutV3(b, i < s.normals.size() ? s.normals[i] : V3{0, 0, 1});
    PutI32(b, int32_t(s.triangles.size()));
    for (const auto& tri : s.triangles)
        for (int32_t i : tri)
            PutI32(b, i);
    b.push_back(s.flags);
    if (s.flags != 0)
        for (size_t i = 0; i < s.triangles.size(); ++i)
            PutI32(b, i < s.numbers.size() ? s.numbers[i] : 0);
    for (const auto& set : s.uvSets)
        for (float f : set)
            PutF32(b, f);
    if (s.bones != 0) {
        for (const auto& w : s.weights) {
            PutI32(b, w.first);
            PutF32(b, w.second);
        }
        for (float f : s.matrices)
            PutF32(b, f);
    }
    return b;
}

// A scratch folder registered as the only resource location while the object lives.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/wl-render-XXXXXX";
        m_path = mkdtemp(pattern);
        ClearResourceLocations();
        AddPathLocation((m_path.string() + "/").c_str());
    }
    ~TempDir() {
        ClearResourceLocations();
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes a file under the folder; backslashes in name separate folders.
    void Write(const std::string& name, const Bytes& bytes) const {
        std::string rel = name;
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::filesystem::path p = m_path / rel;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void Remove(const std::string& name) const {
        std::string rel = name;
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::filesystem::remove(m_path / rel);
    }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

} // namespace fixtures
