/*
 * Reads a binary material file into one record and turns its texture names into texture host
 * slots. Load takes the fields strictly in file order, checks the reader, and only then asks for
 * textures. Free gives those textures back and resets the record.
 */
#include "Material.h"

#include "ByteReader.h"
#include "CodePage.h"
#include "Log.h"
#include "RenderFile.h"
#include "Texture.h"
#include "TextureHost.h"

#include <cstring>
#include <vector>

namespace {

// The fourth byte is consumed but dropped. 255 becomes 1.0 and 51 becomes 0.2; a null from Take
// gives black.
void ReadColour(CWByteReader& reader, float out[3]) {
    const uint8_t* p = reader.Take(4);
    for (int i = 0; i < 3; ++i)
        out[i] = p ? float(p[i]) * (1.0f / 255.0f) : 0.0f;
}

// A texture name field: NUL-terminated inside its 32 bytes; a field without a terminator is damage.
bool ReadTextureName(CWByteReader& reader, std::string& out) {
    const uint8_t* p = reader.Take(32);
    if (!p) return false;
    const void* end = std::memchr(p, 0, 32);
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(end) - p);
    return true;
}

} // namespace

bool CWMaterial::Load(const char* name) {
    WriteLog("Start reading material");
    std::string lowered = Lower1251(name ? name : "");
    std::vector<uint8_t> bytes;
    if (ReadRenderFile(lowered, bytes) != ERenderFileRead::Ok) return false;
    CWByteReader reader(bytes.data(), bytes.size());
    const uint8_t* magic = reader.Take(3);
    if (!magic || std::memcmp(magic, "MAT", 3) != 0) return false;

    std::string file = lowered;
    if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".mat") == 0) file.resize(file.size() - 4);
    const std::string folder = RenderFolderOf(file);
    // The name is set before the version check, so a failed Load leaves the record partly filled;
    // CWMaterialHost::LoadMaterial clears it with Free.
    m_strName = file.substr(folder.size());

    const int32_t version = reader.I32();
    if (!reader.Ok() || version < 1) return false;
    ReadColour(reader, m_fAmbient);
    ReadColour(reader, m_fDiffuse);
    ReadColour(reader, m_fSpecular);
    for (float& v : m_fValues)
        v = reader.F32();
    const uint8_t flags = reader.U8();
    // A version 1 file has no switch bytes, and reading them anyway would shift the names that
    // follow. Only the value 1 counts as on.
    if (version >= 2) {
        m_bTransparent = reader.U8() == 1;
        m_bTwoSided = reader.U8() == 1;
    }
    // Every name is read before any texture is taken, so a damaged file holds nothing.
    static const uint8_t kBits[4] = {1, 2, 4, 8};
    std::string textures[4];
    for (int i = 0; i < 4; ++i)
        if ((flags & kBits[i]) && !ReadTextureName(reader, textures[i])) return false;
    if (!reader.Ok()) return false;

    // The order matches kBits: flags 9 means two names in the file, the first for m_nTexture1 and
    // the second for m_nReflectTexture.
    int32_t* slots[4] = {&m_nTexture1, &m_nTexture2, &m_nTexture3, &m_nReflectTexture};
    for (int i = 0; i < 4; ++i)
        if (flags & kBits[i])
            *slots[i] = g_TextureHost.LoadTexture((folder + textures[i]).c_str(), TEXF_MIPMAPS | TEXF_REPEAT);
    WriteLog("Read complete");
    return true;
}

void CWMaterial::Free() {
    // Slot 0 is the texture host's fallback and counts no references. The reset below also zeroes
    // m_nIndex, which marks the record free for CWMaterialHost::FindFreeSlot.
    for (int32_t slot : {m_nTexture1, m_nTexture2, m_nTexture3, m_nReflectTexture})
        if (slot != 0) g_TextureHost.ReleaseTexture(slot);
    *this = CWMaterial();
}
