#pragma once
#include "ResourceCache.h"
#include "Resource.h"

#include <cstddef>
#include <cstdint>

// One bitmap font: a 16 x 16 grid of glyph cells in a texture (code c in column c mod 16, row
// c div 16, row 0 at the top) and the advance of every code in 1/32 of a cell.
struct CWFont : CWResource {
    static constexpr int32_t kDefaultWidth = 20;

    int32_t m_nWidths[256];
    int32_t m_nTexture = 0;

    CWFont() { Clear(); }
    void Clear();
    // Fills the record from "<name>.tga" and "<name>.dat" in the resource locations; never fails
    // (a missing texture gives the texture host's fallback, missing widths give 20).
    bool Load(const char* name);
    // Gives the glyph texture back to the texture host.
    void Release();
    void FreeData() { Release(); }
};

// The widths of a width file: byte c is the advance of code c. A file shorter than 256 bytes
// gives the default width to the codes it lacks (false then); bytes past 256 are ignored.
bool ReadFontWidths(const uint8_t* data, size_t size, int32_t widths[256]);

class CWFontCache {
  public:
    CWFontCache() : m_Cache(5) {}
    CWFontCache(const CWFontCache&) = delete;
    CWFontCache& operator=(const CWFontCache&) = delete;

    // Get-or-load by the lower-cased name (key: its stem); a hit logs "Hit" and adds a reference.
    // The slot; -1 for an empty name or when the cache could not grow.
    int Load(const char* name, int priority);
    int Find(const char* key) const { return m_Cache.Find(key); }
    int FindFreeSlot() { return m_Cache.FindFreeSlot(); }
    bool Grow(int n) { return m_Cache.Grow(n); }
    const CWFont* GetAt(int slot) const { return m_Cache.GetAt(slot); }
    int32_t GetCount() const { return m_Cache.m_nCount; }
    // Releases every font's texture and empties the cache.
    void ReleaseAll() { m_Cache.Clear(); }

  private:
    CWResourceCache<CWFont> m_Cache;
};

// The one font cache of the renderer.
CWFontCache& g_FontCache();
