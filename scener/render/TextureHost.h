#pragma once
#include "Texture.h"

#include <cstdint>
#include <string>
#include <vector>

// The name-keyed table of textures. A texture id is its slot number and its OpenGL name; slot 0 is
// never handed out and stands for the default texture.
class CWTextureHost {
  public:
    constexpr CWTextureHost() = default;
    // Drops the records without OpenGL calls: the context is gone at exit. Clear while it lives.
    virtual ~CWTextureHost() {
        m_pTextures.clear();
        m_nCount = 0;
    }
    CWTextureHost(const CWTextureHost&) = delete;
    CWTextureHost& operator=(const CWTextureHost&) = delete;

    // Get or load; 0 when loading failed.
    int LoadTexture(const char* name, int flags);
    // A texture of that size with undefined contents; a new one on every call unless the name is
    // already a loaded texture.
    int CreateTexture(const char* name, int flags, int width, int height, int bits);
    // Uploads the caller's pixels (3 bytes per pixel for 24 bits, else 4) under the name.
    int CreateTextureFromPixels(const char* name, int flags, int width, int height, int bits,
                                const uint8_t* pixels);
    void ReleaseTexture(int id);
    // Null when id is not a slot. The pointer is valid until the host grows.
    CWTexture* GetTexture(int id);
    // Slot id of the texture with that key, -1 when absent.
    int FindTexture(const char* name) const;
    int FindFreeSlot();
    bool Grow(int n);
    void Clear();

    int32_t m_nCount = 0;
    std::vector<CWTexture> m_pTextures;

  private:
    int TakeSlot();
};

extern constinit CWTextureHost g_TextureHost;

// The file name of a loaded texture as the host keeps it (key, a point, the format); empty for an
// id that names no slot.
std::string TextureFileName(int id);
