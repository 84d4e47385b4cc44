#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds a .jxd archive in memory and writes it in the layout that CWPackFile reads: the 16-byte
// header, the entry table, then the entries' data in table order.
class CWPackWriter {
  public:
    // Names are written as given (the reader lower-cases them). False when zlib fails or the entry
    // is too large for the format.
    bool AddEntry(const std::string& name, const void* data, size_t size, bool compress);
    // False when the file cannot be written or the archive would not fit the 32-bit offsets.
    bool Write(const char* path) const;
    // The whole archive as bytes; empty when it would not fit the format.
    std::vector<uint8_t> Build() const;
    size_t GetEntryCount() const { return m_Entries.size(); }

  private:
    struct Entry {
        std::string name;
        bool compressed;
        int32_t size;
        std::vector<uint8_t> stored;
    };
    std::vector<Entry> m_Entries;
};
