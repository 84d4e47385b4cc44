#pragma once
#include "TextureImage.h"

#include <cstdint>
#include <string>

// Texture flags.
enum {
    TEXF_MIPMAPS = 1, // build mipmaps
    TEXF_REPEAT = 2,  // repeat wrapping; with TEXF_MIPMAPS also trilinear minification
    TEXF_16BIT = 4,   // 16-bit internal formats
};

// One slot of the texture host. Its OpenGL texture name is its slot number.
class CWTexture {
  public:
    // Finds the file (falling back from tga to jpa to jpg), decodes and uploads it.
    bool Load(const char* name, int flags);
    bool LoadTGA(const std::string& name, CWTextureImage& image);
    bool LoadJPG(const std::string& name, CWTextureImage& image);
    bool LoadJPA(const std::string& name, CWTextureImage& image);
    // Uploads width x height pixels of 3 (24 bits) or 4 bytes (any other depth) to m_nTextureId.
    void Upload(int flags, const uint8_t* pixels);
    // Deletes the OpenGL texture and empties the slot.
    void Free();

    std::string m_strName; // cache key; empty for textures made by CreateTexture
    int32_t m_nIndex = 0;
    int32_t m_nRefCount = 0;
    int32_t m_nPriority = 0;
    char m_szFormat[4] = {};
    int32_t m_nBitsPerPixel = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nTextureId = 0; // 0 = slot never used
};
