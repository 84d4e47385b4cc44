/*
 * Gives the resource tests a temporary folder, helpers that write files into it, and a builder for
 * archive bytes. A test usually adds entries to a RawPack, may alter their fields, calls Build,
 * and hands the result to WriteBytes. Damage that the builder's fields cannot express, such as a
 * negative offset, is patched into the finished bytes with Poke32.
 */
#pragma once
#include "ByteReader.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A temporary folder removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wendloch-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so pattern holds the real
        // folder name afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the first object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// Missing parent folders are created first, so a name such as "dev/scene.xml" needs no
// preparation. An existing file is replaced whole, which lets a test shorten an archive that is
// already on disk.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    // compressBound gives the worst-case length. compress then lowers size to the bytes really
    // written, and the resize cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

// Builds .jxd bytes field by field, independently of the engine's writer, so tests can also make
// damaged archives.
struct RawPack {
    struct Entry {
        std::string name;
        std::string second;
        bool compressed = false;
        std::vector<uint8_t> stored; // the bytes at the entry's offset
        int32_t size = -1;           // unpacked size; -1 = the size of the data
        int64_t offset = -1;         // -1 = where the data land
    };
    std::vector<Entry> entries;

    // The size is taken from the unpacked data even when the stored bytes are compressed.
    // Returning the pack itself allows chained calls.
    RawPack& Add(const std::string& name, const std::string& data, bool compressed = false) {
        Entry e;
        e.name = name;
        e.compressed = compressed;
        e.size = static_cast<int32_t>(data.size());
        e.stored = compressed ? Deflate(Bytes(data)) : Bytes(data);
        entries.push_back(e);
        return *this;
    }

    // Writes a 16-byte header, then the table, then the data. An entry takes both texts with their
    // NULs plus four 32-bit fields: compressed flag, offset, unpacked size, stored size. For one
    // plain entry "a" holding "1", the table is 1 + 2 + 16 = 19 bytes, the data start at 35 and
    // the archive is 36 bytes long.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> table;
        auto put32 = [](std::vector<uint8_t>& v, int64_t x) {
            uint8_t b[4];
            PutU32LE(b, static_cast<uint32_t>(x));
            v.insert(v.end(), b, b + 4);
        };
        // Offsets count from the start of the archive, so the table's length must be known before
        // its first entry is written.
        size_t tableSize = 0;
        for (const Entry& e : entries)
            tableSize += e.name.size() + e.second.size() + 2 + 16;
        int64_t offset = 16 + static_cast<int64_t>(tableSize);
        std::vector<uint8_t> data;
        for (const Entry& e : entries) {
            table.insert(table.end(), e.name.begin(), e.name.end());
            table.push_back(0);
            table.insert(table.end(), e.second.begin(), e.second.end());
            table.push_back(0);
            put32(table, e.compressed ? 1 : 0);
            put32(table, e.offset >= 0 ? e.offset : offset + static_cast<int64_t>(data.size()));
            put32(table, e.size >= 0 ? e.size : static_cast<int32_t>(e.stored.size()));
            put32(table, static_cast<int64_t>(e.stored.size()));
            data.insert(data.end(), e.stored.begin(), e.stored.end());
        }
        std::vector<uint8_t> out = {0x6A, 0x78, 0x64, 0xFF};
        put32(out, static_cast<int64_t>(entries.size()));
        // This field is 4 less than the position where the data begin.
        put32(out, 12 + static_cast<int64_t>(table.size()));
        put32(out, 16 + static_cast<int64_t>(table.size() + data.size()));
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// Little-endian int32 at offset of a byte block, for damaging headers.
inline void Poke32(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    // The block must hold at least 4 bytes from offset on, as nothing is checked here.
    PutU32LE(bytes.data() + offset, static_cast<uint32_t>(value));
}
