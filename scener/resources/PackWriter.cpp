/*
 * Collects entries in memory and lays them out as one archive. AddEntry copies or deflates the
 * data at once, so the caller's buffer need not outlive the call. Build adds up the sizes first,
 * because the data offsets depend on the length of the whole table, and Write puts its result on
 * disk.
 */
#include "PackWriter.h"

#include "ByteReader.h"
#include "PackFile.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>

bool CWPackWriter::AddEntry(const std::string& name, const void* data, size_t size, bool compress) {
    // The reader ends a name at the first NUL, so one inside it would shift all fields behind it.
    if (size > INT32_MAX || name.find('\0') != std::string::npos) return false;
    Entry e{name, compress, static_cast<int32_t>(size), {}};
    // Null data is meant for size 0 only; the literal gives zlib a valid pointer.
    const Bytef* bytes = static_cast<const Bytef*>(data ? data : "");
    if (compress) {
        // packedSize enters as the worst-case capacity and returns as the real length, to which
        // the buffer is then cut.
        uLongf packedSize = compressBound(static_cast<uLong>(size));
        e.stored.resize(packedSize);
        if (compress2(e.stored.data(), &packedSize, bytes, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) !=
            Z_OK)
            return false;
        e.stored.resize(packedSize);
    } else {
        e.stored.assign(bytes, bytes + size);
    }
    m_Entries.push_back(std::move(e));
    return true;
}

std::vector<uint8_t> CWPackWriter::Build() const {
    // Table entry: name, NUL, an empty second text, then compressed, offset, size, packed size.
    uint64_t tableSize = 0, dataSize = 0;
    for (const Entry& e : m_Entries) {
        tableSize += e.name.size() + 2 + 16;
        dataSize += e.stored.size();
    }
    uint64_t total = 16 + tableSize + dataSize;
    // Below this limit the 32-bit casts that follow lose nothing. With no entries the result is
    // still a 16-byte header, so an empty vector means only "too large".
    if (total > INT32_MAX) return {};

    std::vector<uint8_t> out(static_cast<size_t>(total));
    uint8_t* p = out.data();
    std::memcpy(p, CWPackFile::kMagic, 4);
    PutU32LE(p + 4, static_cast<uint32_t>(m_Entries.size()));
    // For one entry "a.txt" the table takes 5 + 2 + 16 = 23 bytes, so this field is 35 and the
    // data starts at 39.
    PutU32LE(p + 8, static_cast<uint32_t>(12 + tableSize));
    PutU32LE(p + 12, static_cast<uint32_t>(total));
    size_t at = 16;
    uint32_t offset = static_cast<uint32_t>(16 + tableSize);
    for (const Entry& e : m_Entries) {
        std::memcpy(p + at, e.name.data(), e.name.size());
        at += e.name.size();
        p[at++] = 0;
        p[at++] = 0;
        PutU32LE(p + at, e.compressed ? 1 : 0);
        PutU32LE(p + at + 4, offset);
        PutU32LE(p + at + 8, static_cast<uint32_t>(e.size));
        PutU32LE(p + at + 12, static_cast<uint32_t>(e.stored.size()));
        at += 16;
        offset += static_cast<uint32_t>(e.stored.size());
    }
    // Must keep the order of the table loop, which derived the offsets from it.
    for (const Entry& e : m_Entries) {
        if (!e.stored.empty()) std::memcpy(p + at, e.stored.data(), e.stored.size());
        at += e.stored.size();
    }
    return out;
}

bool CWPackWriter::Write(const char* path) const {
    std::vector<uint8_t> bytes = Build();
    if (bytes.empty() || !path) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose can report a failed final flush, and it stands first so that the file is closed even
    // after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path);
    return ok;
}
