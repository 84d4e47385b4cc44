/*
 * Hands out texture slots by name and counts their users. A request first searches the stored keys
 * and shares a hit; otherwise TakeSlot supplies a slot, which is filled and uploaded. Releasing
 * only lowers the count, so an unused texture stays findable until FindFreeSlot reclaims its slot.
 * Growing may move the records, so pointers and references into the table must be fetched after
 * TakeSlot.
 */
#include "TextureHost.h"

#include "CodePage.h"
#include "Jpeg.h"
#include "Log.h"
#include "RenderFile.h"

#include <vector>

constinit CWTextureHost g_TextureHost;

int CWTextureHost::FindTexture(const char* name) const {
    std::string key = Lower1251(name ? name : "");
    // Unnamed textures and empty slots all have an empty key, so an empty search must not match
    // them.
    if (key.empty()) return -1;
    for (int i = m_nCount - 1; i >= 0; --i)
        if (m_pTextures[size_t(i)].m_strName == key) return m_pTextures[size_t(i)].m_nTextureId;
    return -1;
}

int CWTextureHost::FindFreeSlot() {
    // Starts at 1 to keep slot 0 out of circulation. A slot with no references left is freed only
    // here, when its place is wanted.
    for (int i = 1; i < m_nCount; ++i) {
        CWTexture& texture = m_pTextures[size_t(i)];
        if (texture.m_nTextureId == 0) return i;
        if (texture.m_nRefCount == 0) {
            texture.Free();
            return i;
        }
    }
    return -1;
}

bool CWTextureHost::Grow(int n) {
    if (m_nCount >= n) return false;
    m_pTextures.resize(size_t(n));
    m_nCount = n;
    WriteLogF("Texture hostsize is %d", n);
    return true;
}

int CWTextureHost::TakeSlot() {
    int slot = FindFreeSlot();
    if (slot < 0) {
        // The new slot is the old count, read before Grow changes it: 10 slots give slot 10 and a
        // size of 20. An empty table gives slot 1, leaving 0 reserved.
        slot = m_nCount == 0 ? 1 : m_nCount;
        Grow(m_nCount + 10);
    }
    return slot;
}

int CWTextureHost::LoadTexture(const char* name, int flags) {
    std::string key = RenderCacheKey(name ? name : "");
    if (key.empty()) return 0;
    int id = FindTexture(key.c_str());
    if (id >= 0) {
        ++m_pTextures[size_t(id)].m_nRefCount;
        return id;
    }
    int slot = TakeSlot();
    CWTexture& texture = m_pTextures[size_t(slot)];
    // Must precede Load, whose upload binds this name. After a failed load the count is still 0,
    // so FindFreeSlot can reclaim the slot.
    texture.m_nTextureId = slot;
    if (texture.Load(name, flags)) {
        texture.m_nRefCount = 1;
        return slot;
    }
    m_pTextures[0].m_nTextureId = 0;
    m_pTextures[0].m_nRefCount = 1;
    return 0;
}

int CWTextureHost::CreateTexture(const char* name, int flags, int width, int height, int bits) {
    std::string key = RenderCacheKey(name ? name : "");
    // A hit returns before the size check, so the existing texture keeps its own size whatever was
    // asked for.
    int id = FindTexture(key.c_str());
    if (id >= 0) {
        ++m_pTextures[size_t(id)].m_nRefCount;
        return id;
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return 0;
    int slot = TakeSlot();
    CWTexture& texture = m_pTextures[size_t(slot)];
    texture.m_nTextureId = slot;
    texture.m_nWidth = width;
    texture.m_nHeight = height;
    texture.m_nBitsPerPixel = bits;
    // Upload reads 3 bytes per pixel for 24 bits and 4 for every other depth.
    std::vector<uint8_t> scratch(size_t(width) * size_t(height) * (bits == 24 ? 3 : 4), 0);
    texture.Upload(flags, scratch.data());
    texture.m_nRefCount = 1;
    return slot;
}

int CWTextureHost::CreateTextureFromPixels(const char* name, int flags, int width, int height, int bits,
                                           const uint8_t* pixels) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || !pixels) return 0;
    std::string key = RenderCacheKey(name ? name : "");
    int slot = FindTexture(key.c_str());
    // A known name is overwritten in its slot, so holders of that id see the new pixels.
    if (slot <= 0) slot = TakeSlot();
    CWTexture& texture = m_pTextures[size_t(slot)];
    texture.m_nTextureId = slot;
    texture.m_strName = key;
    texture.m_nWidth = width;
    texture.m_nHeight = height;
    texture.m_nBitsPerPixel = bits;
    texture.Upload(flags, pixels);
    texture.m_nRefCount = 1;
    return slot;
}

void CWTextureHost::ReleaseTexture(int id) {
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails.
    if (unsigned(id) >= unsigned(m_nCount)) return;
    CWTexture& texture = m_pTextures[size_t(id)];
    if (texture.m_nRefCount > 0) --texture.m_nRefCount;
}

CWTexture* CWTextureHost::GetTexture(int id) {
    if (unsigned(id) >= unsigned(m_nCount)) return nullptr;
    return &m_pTextures[size_t(id)];
}

void CWTextureHost::Clear() {
    for (CWTexture& texture : m_pTextures)
        texture.Free();
    m_pTextures.clear();
    m_pTextures.shrink_to_fit();
    m_nCount = 0;
}

std::string TextureFileName(int id) {
    const CWTexture* t = g_TextureHost.GetTexture(id);
    if (!t) return std::string();
    // One byte longer than m_szFormat, so the text ends in a zero even if all four characters are
    // used.
    char format[sizeof t->m_szFormat + 1] = {};
    for (size_t i = 0; i < sizeof t->m_szFormat; ++i)
        format[i] = t->m_szFormat[i];
    return t->m_strName + "." + format;
}
