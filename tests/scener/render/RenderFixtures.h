#pragma once
// Builders for the texture, material and mesh files the render tests read, and a scratch folder
// to put them in.
#include <jpeglib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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

// A scratch folder that is the working directory while the object lives.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/wl-render-XXXXXX";
        m_path = mkdtemp(pattern);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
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
    std::filesystem::path m_previous;
};

} // namespace fixtures
