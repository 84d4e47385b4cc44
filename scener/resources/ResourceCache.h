#pragma once
#include "CWArray.h"
#include "CWString.h"
#include "CodePage.h"
#include "Log.h"
#include "Resource.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The cache key of a file name: lower-cased, cut after the last backslash (only "\" separates
// folders) and, unless the extension is kept, before the last point.
CWString ResourceKey(const char* fileName, bool keepExtension = false);
// A lower-cased copy of a name (null gives the empty string).
CWString LowerName(const char* name);

// The common design of the name-keyed caches. T derives from CWResource, is default-constructible
// and movable, and frees what it holds with FreeData() (which must also be safe on a zeroed record).
// Holders keep slot numbers: records move when the array grows.
template <class T> class CWResourceCache {
  public:
    constexpr CWResourceCache() = default;
    constexpr explicit CWResourceCache(int32_t growBy) : m_nGrowBy(growBy) {}
    CWResourceCache(const CWResourceCache&) = delete;
    CWResourceCache& operator=(const CWResourceCache&) = delete;
    ~CWResourceCache() { Clear(); }

    // Slot of the record with this key, -1 when none. Keys compare in full (the name field keeps
    // only 31 characters), and the empty key matches nothing.
    int Find(const char* key) const {
        if (!key || !*key) return -1;
        CWString lower = LowerName(key);
        for (int i = 0; i < m_nCount; ++i)
            if (!m_Keys.m_pItems[i].IsEmpty() && m_Keys.m_pItems[i] == lower) return i;
        return -1;
    }

    // A record that may be refilled, already emptied, or -1. Records 0 and count - 1 are never searched.
    int FindFreeSlot() {
        if (m_nCount - 1 <= 1) return -1;
        int neverUsed = -1, taken = -1;
        for (int i = 1; i <= m_nCount - 2; ++i) {
            const T& record = m_pEntries[i];
            if (record.m_nIndex == 0) {
                neverUsed = i;
                continue;
            }
            if (record.m_nPriority < 1000 && record.m_nRefCount == 0) {
                taken = i;
                break;
            }
        }
        int slot = taken >= 0 ? taken : neverUsed;
        if (slot >= 0) Empty(slot);
        return slot;
    }

    bool Grow(int n) {
        if (n <= m_nCount) return false;
        T* entries = new T[static_cast<size_t>(n)]();
        for (int i = 0; i < m_nCount; ++i)
            entries[i] = std::move(m_pEntries[i]);
        delete[] m_pEntries;
        m_pEntries = entries;
        m_Keys.Resize(n);
        m_nCount = n;
        return true;
    }

    // Get-or-load: a cached key adds a reference (logging "Hit" when logHit); a miss takes a free
    // record or grows the array, then load(T& record, const CWString& lowerCasedName) -> bool fills it.
    // The record reference is valid only until the cache grows.
    template <class Loader>
    int GetOrLoad(const char* fileName, int priority, Loader&& load, bool logHit = true,
                  bool keepExtension = false) {
        CWString name = LowerName(fileName);
        CWString key = ResourceKey(name, keepExtension);
        int slot = Find(key);
        if (slot >= 0) {
            if (logHit) WriteLog("Hit");
            ++m_pEntries[slot].m_nRefCount;
            return slot;
        }
        slot = FindFreeSlot();
        if (slot < 0) {
            slot = m_nCount;
            if (!Grow(m_nCount + std::max(m_nGrowBy, 1))) return -1;
        }
        m_pEntries[slot].m_nIndex = slot;
        if (!load(m_pEntries[slot], name)) return -1;
        T& record = m_pEntries[slot];
        SetName(slot, key);
        record.m_nPriority = priority;
        record.m_nRefCount = 1;
        return slot;
    }

    // Names a record, for loaders that fill several records themselves.
    void SetName(int slot, const char* key) {
        if (slot < 0 || slot >= m_nCount) return;
        CWResource& record = m_pEntries[slot];
        std::memset(record.m_szName, 0, sizeof record.m_szName);
        if (key) std::memcpy(record.m_szName, key, std::min(std::strlen(key), sizeof record.m_szName - 1));
        m_Keys.m_pItems[slot] = key;
    }
    const CWString& GetKey(int slot) const {
        static const CWString none;
        return slot >= 0 && slot < m_nCount ? m_Keys.m_pItems[slot] : none;
    }

    void Release(int slot) {
        if (slot < 0 || slot >= m_nCount) return;
        if (m_pEntries[slot].m_nRefCount > 0) --m_pEntries[slot].m_nRefCount;
    }

    T* GetAt(int slot) { return slot >= 0 && slot < m_nCount ? &m_pEntries[slot] : nullptr; }
    const T* GetAt(int slot) const { return slot >= 0 && slot < m_nCount ? &m_pEntries[slot] : nullptr; }

    // Frees every record and the array; the growth step stays.
    void Clear() {
        for (int i = 0; i < m_nCount; ++i)
            m_pEntries[i].FreeData();
        delete[] m_pEntries;
        m_pEntries = nullptr;
        m_nCount = 0;
        m_Keys.Resize(0);
    }

    int32_t m_nGrowBy = 5;
    int32_t m_nCount = 0;
    T* m_pEntries = nullptr;

  private:
    void Empty(int slot) {
        m_pEntries[slot].FreeData();
        m_pEntries[slot] = T();
        m_Keys.m_pItems[slot] = CWString();
    }

    CWArray<CWString> m_Keys; // the full key of every record, beside the 31-character name field
};
