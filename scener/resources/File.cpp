/*
 * Looks a name up in the registered resource locations and reads it through one interface, whether
 * it comes from a stream or from an unpacked pack entry. Open closes the previous file, lets
 * Locate choose the location, then fills either m_pStream or m_pBlock, and Read and Close act on
 * whichever is set.
 */
#include "File.h"

#include "DiskPath.h"
#include "ResourceLocation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// The first match in list order wins, and Open tries that location alone. On failure m_nLocation
// keeps its earlier value.
bool CWFile::Locate(const char* name) {
    if (!name) return false;
    for (int i = 0; i < g_ResourceLocations.m_nCount; ++i) {
        const CWResourceLocation& location = g_ResourceLocations.m_pItems[i];
        bool holds = false;
        switch (location.m_nKind) {
        case DISKFILE:
            // Byte-exact substring of the registered name.
            holds = std::strstr(location.m_strName, name) != nullptr;
            break;
        case PACKFILE:
            holds = location.m_pPack && location.m_pPack->FindEntry(name) != -1;
            break;
        case PATH:
            if (FILE* f = OpenInFolder(location.m_strName, name)) {
                std::fclose(f);
                holds = true;
            }
            break;
        default:
            break;
        }
        if (holds) {
            m_nLocation = i;
            return true;
        }
    }
    return false;
}

// Takes over f: it is either closed here or kept in m_pStream for Close. Lengths beyond INT32_MAX
// are refused because m_nSize could not hold them.
bool CWFile::OpenStream(FILE* f, int32_t kind, const char* name) {
    if (!f) return false;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0 || length > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    m_pStream = f;
    m_nSize = static_cast<int32_t>(length);
    m_nPos = 0;
    m_nKind = kind;
    m_strName = name;
    return true;
}

bool CWFile::Open(const char* name) {
    // Must come first, since the cases below overwrite the stream and block pointers without
    // releasing them.
    Close();
    if (!Locate(name)) return false;
    const CWResourceLocation& location = g_ResourceLocations.m_pItems[m_nLocation];
    switch (location.m_nKind) {
    case DISKFILE:
        // The requested name itself, relative to the working directory.
        return OpenStream(OpenInFolder("", name), DISKFILE, name);
    case PACKFILE: {
        const CWPackFile& pack = *location.m_pPack;
        int index = pack.FindEntry(name);
        if (index < 0) return false;
        // An entry that cannot be loaded leaves the file closed with size 0, so no caller reads a
        // size it cannot fill.
        uint8_t* block = pack.LoadEntry(index);
        if (!block) return false;
        m_pBlock = block;
        m_nSize = pack.GetEntrySize(index);
        m_strName = pack.GetEntryName(index);
        m_nPos = 0;
        m_nKind = PACKFILE;
        return true;
    }
    case PATH: {
        // setvbuf has to precede any other operation on the stream, so it cannot wait until after
        // OpenStream, which seeks.
        FILE* f = OpenInFolder(location.m_strName, name);
        // Readers take folder files in many small pieces.
        if (f) std::setvbuf(f, nullptr, _IOFBF, 65536);
        return OpenStream(f, PATH, name);
    }
    default:
        return false;
    }
}

// m_nPos counts only for blocks, as a stream keeps its own position. With 10 bytes and m_nPos 8, a
// request for 4 returns 2, and the next one returns 0.
int CWFile::Read(void* buffer, int n) {
    if (!buffer || n <= 0 || m_nSize == 0) return 0;
    if (m_pStream) return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(n), m_pStream));
    if (!m_pBlock || m_nPos < 0 || m_nPos >= m_nSize) return 0;
    int count = std::min(n, m_nSize - m_nPos);
    std::memcpy(buffer, m_pBlock + m_nPos, static_cast<size_t>(count));
    m_nPos += count;
    return count;
}

// Nulling the pointers makes a repeated call harmless. Name, location and kind keep their last
// values.
void CWFile::Close() {
    if (m_pStream) std::fclose(m_pStream);
    std::free(m_pBlock);
    m_pStream = nullptr;
    m_pBlock = nullptr;
    m_nSize = 0;
    m_nPos = 0;
}
