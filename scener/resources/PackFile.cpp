/*
 * Reads a pack by checking its header and table once at open, then fetching single entries on
 * demand. Open and OpenMemory both run Reset, CheckHeader and ReadTable in that order and differ
 * only in where the bytes come from. LoadEntry later takes the stored bytes from m_pMemory when it
 * is set, else from the file, and inflates them if needed. It relies on the ranges that ReadTable
 * has verified.
 */
#include "PackFile.h"

#include "ByteReader.h"
#include "CodePage.h"
#include "DiskPath.h"
#include "Log.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Smallest table entry: two empty texts and four int32 fields.
constexpr int32_t kMinEntryBytes = 2 + 16;
// Multiplied by the packed size in LoadEntry: 10 packed bytes may claim at most 10 * 1032 + 64 =
// 10384 unpacked ones.
constexpr int64_t kMaxDeflateRatio = 1032;

// Leaves the position at the start, where Open reads the header next; -1 on failure.
int64_t FileLength(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

// Takes a NUL-terminated text from the reader; fails when no NUL lies within what remains.
bool TakeText(CWByteReader& r, const char** text) {
    // The text is not copied: it points into the reader's buffer and is valid only while that
    // lives.
    const uint8_t* start = r.Data() + r.Pos();
    const void* nul = r.Ok() ? std::memchr(start, 0, r.Remaining()) : nullptr;
    if (!nul) return false;
    *text = reinterpret_cast<const char*>(start);
    return r.Skip(static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) + 1);
}

// An uncompressed entry occupies m_nSize bytes, and its packed size plays no part in locating the
// data.
int32_t StoredBytes(const CWPackEntry& e) {
    return e.m_bCompressed ? e.m_nPackedSize : e.m_nSize;
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, void* out, size_t n, int64_t offset) {
    uint8_t* p = static_cast<uint8_t*>(out);
    // pread may deliver less than asked, so the loop goes on from where it stopped. A result of 0
    // is the end of the file, which fails because bytes are still owed; an interrupted call is
    // simply repeated.
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// A negative fd means nothing to close, which is the case for a pack held in memory.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

} // namespace

// Runs before every open, so after a failed one the table is empty and FindEntry returns -1.
// m_strPath is left for the openers to set.
void CWPackFile::Reset() {
    std::memset(m_Magic, 0, sizeof m_Magic);
    m_nEntryCount = m_nHeaderSize = m_nFileSize = 0;
    m_strDiskPath.clear();
    m_pMemory = nullptr;
    m_Entries.Resize(0);
}

// A length of -1 (unknown or too large) cannot pass: either the size field differs from it, or the
// table end exceeds it.
bool CWPackFile::CheckHeader(const uint8_t* head, size_t got, int64_t length, int32_t& count,
                             int32_t& headerSize) {
    CWByteReader header(head, got);
    uint8_t magic[4];
    if (!header.ReadBytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) {
        WriteLog("file corrupt !!!");
        return false;
    }
    // The header size counts from behind the magic, so it is 12 plus the table's bytes: a 40-byte
    // table gives 52 and ends at 4 + 52 = 56. Dividing the table's bytes by the smallest entry
    // bounds count before ReadTable allocates for it: 36 bytes allow at most 2 entries.
    count = header.I32();
    headerSize = header.I32();
    int32_t fileSize = header.I32();
    if (!header.Ok() || fileSize != length) {
        WriteLog("Wrong data size !!!");
        return false;
    }
    // The table fills the H - 12 bytes behind the 16-byte header and must lie inside the file.
    if (count < 0 || headerSize < 12 || 4 + static_cast<int64_t>(headerSize) > length ||
        count > (headerSize - 12) / kMinEntryBytes) {
        WriteLog("file corrupt !!!");
        return false;
    }
    return true;
}

bool CWPackFile::ReadTable(const uint8_t* table, size_t size, int32_t count, int64_t length) {
    CWByteReader r(table, size);
    m_Entries.Resize(count);
    for (int i = 0; i < count; ++i) {
        CWPackEntry& e = m_Entries.m_pItems[i];
        const char* name = nullptr;
        const char* second = nullptr;
        // The second text is only stepped over, to reach the four integers behind it.
        bool ok = TakeText(r, &name) && TakeText(r, &second);
        if (ok) {
            e.m_strName = name;
            // FindEntry lower-cases the name it looks for and then compares exactly, so stored
            // names must be lowered the same way.
            LowerInPlace1251(e.m_strName.WritableBuffer(e.m_strName.GetLength()));
            e.m_bCompressed = r.I32();
            e.m_nOffset = r.I32();
            e.m_nSize = r.I32();
            e.m_nPackedSize = r.I32();
            // The sum is taken in 64 bits because two large int32 values would overflow. Offset
            // 100 with 50 stored bytes fits a length of 150 but not 149. LoadEntry copies from
            // memory without testing the range again.
            ok = r.Ok() && e.m_nOffset >= 0 && e.m_nSize >= 0 && e.m_nPackedSize >= 0 &&
                 static_cast<int64_t>(e.m_nOffset) + StoredBytes(e) <= length;
        }
        if (!ok) {
            m_Entries.Resize(0);
            WriteLog("file corrupt !!!");
            return false;
        }
    }
    std::memcpy(m_Magic, kMagic, 4);
    m_nEntryCount = count;
    m_nFileSize = static_cast<int32_t>(length);
    return true;
}

bool CWPackFile::Open(const char* path) {
    Reset();
    m_strPath = path;
    std::string diskPath = ResolveDiskPath(path);
    FILE* f = diskPath.empty() ? nullptr : std::fopen(diskPath.c_str(), "rb");
    if (!f) return false;
    FileCloser closer{f};

    int64_t length = FileLength(f);
    uint8_t head[16] = {};
    size_t got = length >= 0 ? std::fread(head, 1, sizeof head, f) : 0;
    int32_t count = 0, headerSize = 0;
    if (!CheckHeader(head, got, length, count, headerSize)) return false;
    // CheckHeader guarantees a header size of at least 12, so this cannot go negative, and the
    // stream already stands at byte 16.
    std::vector<uint8_t> table(static_cast<size_t>(headerSize - 12));
    if (std::fread(table.data(), 1, table.size(), f) != table.size()) {
        WriteLog("file corrupt !!!");
        return false;
    }
    if (!ReadTable(table.data(), table.size(), count, length)) return false;
    m_nHeaderSize = headerSize;
    m_strDiskPath = diskPath;
    return true;
}

bool CWPackFile::OpenMemory(const uint8_t* data, size_t size) {
    Reset();
    m_strPath = "";
    int32_t count = 0, headerSize = 0;
    // Offsets and sizes are int32, so a larger buffer is passed as -1, which CheckHeader refuses.
    const int64_t length = size > size_t(INT32_MAX) ? -1 : static_cast<int64_t>(size);
    if (!CheckHeader(data, size < 16 ? size : 16, length, count, headerSize)) return false;
    if (!ReadTable(data + 16, static_cast<size_t>(headerSize - 12), count, length)) return false;
    m_nHeaderSize = headerSize;
    m_pMemory = data;
    return true;
}

int CWPackFile::FindEntry(const char* name) const {
    if (!name) return -1;
    CWString lower(name);
    if (!lower.IsEmpty()) LowerInPlace1251(lower.WritableBuffer(lower.GetLength()));
    // Searching from the end lets a later duplicate override an earlier one.
    for (int i = m_Entries.m_nCount - 1; i >= 0; --i)
        if (m_Entries.m_pItems[i].m_strName.Compare(lower) == 0) return i;
    return -1;
}

const CWPackEntry* CWPackFile::GetEntry(int index) const {
    return index >= 0 && index < m_Entries.m_nCount ? &m_Entries.m_pItems[index] : nullptr;
}

CWString CWPackFile::GetEntryName(int index) const {
    const CWPackEntry* e = GetEntry(index);
    return e ? e->m_strName : CWString();
}

// A bad index gives 0, the same as an empty entry; GetEntry tells them apart.
int CWPackFile::GetEntrySize(int index) const {
    const CWPackEntry* e = GetEntry(index);
    return e ? e->m_nSize : 0;
}

uint8_t* CWPackFile::LoadEntry(int index) const {
    const CWPackEntry* e = GetEntry(index);
    if (!e) {
        WriteLog("number too big !!!");
        return nullptr;
    }
    if (m_strPath.IsEmpty() && !m_pMemory) {
        WriteLog("no name");
        return nullptr;
    }
    // A deflate stream unpacks to at most about 1032 times its size: an entry promising more is
    // refused before its block is allocated.
    if (e->m_bCompressed &&
        static_cast<int64_t>(e->m_nSize) > static_cast<int64_t>(e->m_nPackedSize) * kMaxDeflateRatio + 64) {
        WriteLog("file corrupt !!!");
        return nullptr;
    }
    // One open, one read straight into the caller's block (or the packed bytes), one close.
    int fd = -1;
    if (!m_pMemory) {
        fd = open(m_strDiskPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // If the path found at open no longer works, the original one is resolved again. The
            // result serves this load only, as the method is const.
            std::string again = ResolveDiskPath(m_strPath);
            if (!again.empty()) fd = open(again.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) return nullptr;
    }
    FdCloser closer{fd};
    auto readStored = [&](void* out, size_t n) {
        if (!m_pMemory) return ReadAt(fd, out, n, e->m_nOffset);
        if (n) std::memcpy(out, m_pMemory + e->m_nOffset, n); // the table checked the range at open
        return true;
    };
    // malloc(0) may return null, so an empty entry gets one byte and its success stays distinct
    // from failure.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(e->m_nSize > 0 ? static_cast<size_t>(e->m_nSize) : 1));
    if (!block) {
        WriteLog("not enough memory");
        return nullptr;
    }
    if (!e->m_bCompressed) {
        // A short read means the file changed since the table was read.
        if (!readStored(block, static_cast<size_t>(e->m_nSize))) {
            std::free(block);
            WriteLog("file corrupt !!!");
            return nullptr;
        }
        return block;
    }
    size_t packedSize = static_cast<size_t>(e->m_nPackedSize);
    uint8_t* packed = static_cast<uint8_t*>(std::malloc(packedSize > 0 ? packedSize : 1));
    if (!packed) {
        std::free(block);
        WriteLog("not enough memory");
        return nullptr;
    }
    if (!readStored(packed, packedSize)) {
        std::free(packed);
        std::free(block);
        WriteLog("file corrupt !!!");
        return nullptr;
    }
    uLongf outSize = static_cast<uLongf>(e->m_nSize);
    // outSize goes in as the block's capacity and comes back as the number of bytes written.
    int rc = uncompress(block, &outSize, packed, static_cast<uLong>(packedSize));
    std::free(packed);
    // Only a stream that fills the entry exactly is good: a short one would leave the tail unset.
    if (rc == Z_OK && outSize == static_cast<uLongf>(e->m_nSize)) return block;
    std::free(block);
    // A stream that ends cleanly but short has rc Z_OK and so falls through to the last message.
    if (rc == Z_MEM_ERROR)
        WriteLog("not enough memory");
    else if (rc == Z_BUF_ERROR)
        WriteLog("enough room in the output buffer");
    else
        WriteLog("input data was corrupted");
    return nullptr;
}
