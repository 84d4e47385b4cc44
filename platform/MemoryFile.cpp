/*
 * Reads and seeks within a byte block, keeping the position between 0 and the size.
 */
#include "MemoryFile.h"

#include <cstdint>
#include <cstring>

int64_t CWMemoryFile::Read(void* buffer, int64_t n) {
    if (n <= 0 || !buffer) return 0;
    // At the end of the data this is 0, so Read returns 0 and leaves the buffer untouched.
    const int64_t left = Size() - m_nPos;
    const int64_t count = n < left ? n : left;
    if (count <= 0) return 0;
    std::memcpy(buffer, m_Data.data() + m_nPos, size_t(count));
    m_nPos += count;
    return count;
}

bool CWMemoryFile::Seek(int64_t offset, SeekMode mode) {
    int64_t base = 0;
    switch (mode) {
    case kSeekBegin:
        base = 0;
        break;
    case kSeekCurrent:
        base = m_nPos;
        break;
    case kSeekEnd:
        base = Size();
        break;
    default:
        return false;
    }
    // Offsets from data or callers may be anything; the sum must not overflow.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) return false;
    const int64_t pos = base + offset;
    // A position equal to the size is valid, which lets a reader seek to the end and learn the
    // length from Tell.
    if (pos < 0 || pos > Size()) return false;
    m_nPos = pos;
    return true;
}
