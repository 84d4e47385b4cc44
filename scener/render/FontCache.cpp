/*
 * Loads bitmap fonts, each a glyph texture plus 256 advances, and shares them through one cache. A
 * cache miss runs CWFont::Load, which takes a texture slot from the texture host, and Release
 * hands that slot back.
 */
#include "FontCache.h"

#include "Log.h"
#include "RenderFile.h"
#include "TextureHost.h"

#include <string>
#include <vector>

void CWFont::Clear() {
    CWResource::Clear();
    for (int32_t& w : m_nWidths)
        w = kDefaultWidth;
    m_nTexture = 0;
}

// Null data counts as length 0. A 100-byte file fills codes 0 to 99 and gives 20 to codes 100 to
// 255.
bool ReadFontWidths(const uint8_t* data, size_t size, int32_t widths[256]) {
    const size_t n = data ? (size < 256 ? size : 256) : 0;
    for (size_t c = 0; c < 256; ++c)
        widths[c] = c < n ? data[c] : CWFont::kDefaultWidth;
    return n == 256;
}

bool CWFont::Load(const char* name) {
    const std::string stem = name ? name : "";
    m_nTexture = g_TextureHost.LoadTexture((stem + ".tga").c_str(), 0);
    const std::string dat = stem + ".dat";
    std::vector<uint8_t> bytes;
    // Only a file that is not found stays silent; after other results the bytes at hand are used
    // and a short table is logged.
    if (ReadRenderFile(dat, bytes) == ERenderFileRead::NotFound) {
        for (int32_t& w : m_nWidths)
            w = kDefaultWidth;
        return true;
    }
    if (!ReadFontWidths(bytes.data(), bytes.size(), m_nWidths))
        WriteLogF("Font widths %s hold %zu of 256 codes: the rest are %d wide", dat.c_str(), bytes.size(),
                  kDefaultWidth);
    return true;
}

void CWFont::Release() {
    // Slot 0 is the host's fallback, which counts no references.
    if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
    m_nTexture = 0;
}

int CWFontCache::Load(const char* name, int priority) {
    // An empty key never matches, so each such load would take a record of its own.
    if (!name || !*name) return -1;
    return m_Cache.GetOrLoad(name, priority,
                             [](CWFont& font, const CWString& lower) { return font.Load(lower.c_str()); });
}

CWFontCache& g_FontCache() {
    static CWFontCache cache;
    return cache;
}
