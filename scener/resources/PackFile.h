#pragma once
#include "CWArray.h"
#include "CWString.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One entry of a pack's table.
struct CWPackEntry {
    CWString m_strName; // lower-cased
    int32_t m_bCompressed = 0;
    int32_t m_nOffset = 0;
    int32_t m_nSize = 0;       // unpacked
    int32_t m_nPackedSize = 0; // stored bytes of a compressed entry
};

// A read-only .jxd archive: the table is read once at open; every load reopens the file.
class CWPackFile {
  public:
    CWPackFile() = default;
    explicit CWPackFile(const char* path) { Open(path); }
    CWPackFile(const CWPackFile&) = delete;
    CWPackFile& operator=(const CWPackFile&) = delete;

    bool Open(const char* path);
    // The same archive held in memory; data must outlive the object (loads copy out of it).
    bool OpenMemory(const uint8_t* data, size_t size);
    // Index of the last entry of that name (compared lower-cased), -1 when absent.
    int FindEntry(const char* name) const;
    // The entry's data, unpacked, in a new block of the entry's size (std::free it); null on failure.
    uint8_t* LoadEntry(int index) const;
    CWString GetEntryName(int index) const;
    int GetEntrySize(int index) const;
    int GetEntryCount() const { return m_Entries.m_nCount; }
    const CWPackEntry* GetEntry(int index) const;
    const CWString& GetPath() const { return m_strPath; }

    static constexpr uint8_t kMagic[4] = {0x6A, 0x78, 0x64, 0xFF};

  private:
    void Reset();
    static bool CheckHeader(const uint8_t* head, size_t got, int64_t length, int32_t& count,
                            int32_t& headerSize);
    bool ReadTable(const uint8_t* table, size_t size, int32_t count, int64_t length);

    uint8_t m_Magic[4] = {};
    int32_t m_nEntryCount = 0;
    int32_t m_nHeaderSize = 0;
    int32_t m_nFileSize = 0;
    CWString m_strPath;
    std::string m_strDiskPath;          // m_strPath as found on disk, so loads skip the case-insensitive walk
    const uint8_t* m_pMemory = nullptr; // an archive opened in memory
    CWArray<CWPackEntry> m_Entries;
};
