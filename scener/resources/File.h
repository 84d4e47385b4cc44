#pragma once
#include "CWString.h"

#include <cstdint>
#include <cstdio>

// One data file, looked up in the resource locations and read whole or in pieces.
class CWFile {
  public:
    CWFile() = default;
    CWFile(const CWFile&) = delete;
    CWFile& operator=(const CWFile&) = delete;
    // Closes what is still open, so an early return cannot leak the stream or the block.
    ~CWFile() { Close(); }

    // Finds the first location holding name and keeps its index.
    bool Locate(const char* name);
    // Locates and opens; true when a file is open (callers may also test GetSize).
    bool Open(const char* name);
    // Reads up to n bytes at the current position; the count read.
    int Read(void* buffer, int n);
    int GetSize() const { return m_nSize; }
    void Close();

    bool IsOpen() const { return m_pStream || m_pBlock; }
    const CWString& GetName() const { return m_strName; }
    int GetLocation() const { return m_nLocation; }
    int GetKind() const { return m_nKind; }

  private:
    bool OpenStream(FILE* f, int32_t kind, const char* name);

    CWString m_strName;
    int32_t m_nPos = 0;
    FILE* m_pStream = nullptr;   // DISKFILE and PATH
    uint8_t* m_pBlock = nullptr; // PACKFILE: the whole entry
    int32_t m_nSize = 0;
    int32_t m_nLocation = -1;
    int32_t m_nKind = 0;
};
