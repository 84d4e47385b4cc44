#pragma once
#include <cstdint>
#include <string>

// One material: up to four textures and the two switches that decide how its triangles are drawn.
class CWMaterial {
  public:
    // Reads a .MAT file and loads its textures (relative to the file's folder).
    bool Load(const char* name);
    // Releases the textures and empties the record.
    void Free();

    std::string m_strName; // file name without folder and ".mat", lower-cased
    int32_t m_nIndex = 0;
    int32_t m_nRefCount = 0;
    int32_t m_nPriority = 0;
    float m_fAmbient[3] = {};
    float m_fDiffuse[3] = {};
    float m_fSpecular[3] = {};
    float m_fValues[3] = {};
    int32_t m_bTransparent = 0;
    int32_t m_nTexture1 = 0;
    int32_t m_nTexture2 = 0;
    int32_t m_nTexture3 = 0;
    uint8_t m_bTwoSided = 0;
    int32_t m_nReflectTexture = 0;
};
