#pragma once
#include <cstdint>
#include <cstring>

// The header that begins every cached record.
struct CWResource {
    char m_szName[32];   // the cache key, at most 31 characters kept here
    int32_t m_nIndex;    // own slot number; 0 while the slot was never used (and for slot 0)
    int32_t m_nRefCount; // holders; 0 = unreferenced
    int32_t m_nPriority; // keep level; the common caches never evict 1000 or more

    CWResource() { Clear(); }
    void Clear() {
        std::memset(m_szName, 0, sizeof m_szName);
        m_nIndex = 0;
        m_nRefCount = 0;
        m_nPriority = 0;
    }
};
static_assert(sizeof(CWResource) == 44);
