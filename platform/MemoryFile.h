#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// A file held whole in memory, handed to the sample sources. Shared by reference count: the
// decoder that reads it keeps it alive, and the block goes with its last holder.
class CWMemoryFile {
  public:
    enum SeekMode : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

    CWMemoryFile() = default;
    explicit CWMemoryFile(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

    // Copies min(n, size - position) bytes from the position and advances it; returns the count.
    int64_t Read(void* buffer, int64_t n);
    // BEGIN sets the position to offset, CURRENT adds it, END adds it to the size. A result outside
    // 0..size keeps the old position and returns false.
    bool Seek(int64_t offset, SeekMode mode);
    int64_t Tell() const { return m_nPos; }
    int64_t Size() const { return int64_t(m_Data.size()); }
    const uint8_t* Data() const { return m_Data.data(); }

  private:
    std::vector<uint8_t> m_Data;
    int64_t m_nPos = 0;
};

using CWMemoryFilePtr = std::shared_ptr<CWMemoryFile>;
