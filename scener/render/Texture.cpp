/*
 * Turns an image file into an OpenGL texture held by one slot. Load settles which file to use,
 * picks a decoder by extension, and the decoder fills both the pixel buffer and the slot's size
 * and depth. Upload then reads those fields to choose the pixel format, so it has to run after
 * them. The slot's m_nTextureId must be set before Load or Upload, because Upload binds it.
 */
#include "Texture.h"

#include "CodePage.h"
#include "Log.h"
#include "RenderFile.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <vector>

namespace {

// Replaces every occurrence of from by to inside the extension (after the last point of the file
// part); folder names keep their letters.
void ReplaceInExtension(std::string& name, const char* from, const char* to) {
    // A point in a folder name doesn't count: in "a.b\wall" the last point lies before the last
    // backslash, so the name has no extension and stays unchanged.
    size_t slash = name.rfind('\\');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    // Both strings must be three characters long, since the replaced length and the search step
    // are fixed at 3.
    for (size_t at = name.find(from, dot); at != std::string::npos; at = name.find(from, at + 3))
        name.replace(at, 3, to);
}

// Looks for the text anywhere after the last point, under the same folder rule as
// ReplaceInExtension; it isn't an exact comparison.
bool ExtensionHas(const std::string& name, const char* what) {
    size_t slash = name.rfind('\\');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return name.find(what, dot) != std::string::npos;
}

// Reads the whole file; logs the reader's texts.
bool ReadImageFile(const std::string& name, const char* notOpen, bool checkSize,
                   std::vector<uint8_t>& bytes) {
    ERenderFileRead result = ReadRenderFile(name, bytes);
    if (result == ERenderFileRead::NotFound) {
        WriteLog(notOpen);
        return false;
    }
    // A short read fails either way; checkSize only decides whether it is logged.
    if (result == ERenderFileRead::Short) {
        if (checkSize) WriteLog("wrong size !!!");
        return false;
    }
    return true;
}

} // namespace

bool CWTexture::Load(const char* name, int flags) {
    std::string lowered = Lower1251(name ? name : "");
    // For a missing "wall.tga" the name becomes "wall.jpa" and, if that is missing too,
    // "wall.jpg". The last name isn't looked up here, so its absence shows only when LoadJPG reads
    // it.
    if (!LocateRenderFile(lowered)) {
        ReplaceInExtension(lowered, "tga", "jpa");
        WriteLog("Cant find tga try jpa");
        if (!LocateRenderFile(lowered)) {
            WriteLog("Cant find jpa try jpg");
            ReplaceInExtension(lowered, "jpa", "jpg");
        }
    }

    CWTextureImage image;
    const char* format = nullptr;
    if (ExtensionHas(lowered, "tga")) {
        WriteLog("Start loading TGA");
        if (!LoadTGA(lowered, image)) return false;
        format = "tga";
    } else if (ExtensionHas(lowered, "jpg")) {
        WriteLog("Start loading JPG");
        if (!LoadJPG(lowered, image)) {
            WriteLog("Load failed");
            return false;
        }
        format = "jpg";
    } else if (ExtensionHas(lowered, "jpa")) {
        if (!LoadJPA(lowered, image)) return false;
        format = "jpa";
    } else {
        return false;
    }

    Upload(flags, image.pixels.data());
    // Four bytes are the three letters and the closing zero, which fill m_szFormat exactly. Name
    // and format are set only after a decode, so a failed load leaves them as they were.
    std::memcpy(m_szFormat, format, 4);
    m_strName = RenderCacheKey(lowered);
    if (std::strcmp(format, "jpa") != 0) WriteLog("Loaded and registered");
    return true;
}

bool CWTexture::LoadTGA(const std::string& name, CWTextureImage& image) {
    std::vector<uint8_t> bytes;
    if (!ReadImageFile(name, "tga file not open", false, bytes)) return false;
    if (!DecodeTgaImage(bytes.data(), bytes.size(), image)) return false;
    // Copied only after the decode succeeded; the depth is 24 or 32, and Upload takes its pixel
    // format from it.
    m_nWidth = image.nWidth;
    m_nHeight = image.nHeight;
    m_nBitsPerPixel = image.nBitsPerPixel;
    return true;
}

bool CWTexture::LoadJPG(const std::string& name, CWTextureImage& image) {
    std::vector<uint8_t> bytes;
    if (!ReadImageFile(name, "jpeg file not open", true, bytes)) return false;
    if (!DecodeJpgImage(bytes.data(), bytes.size(), image)) return false;
    m_nWidth = image.nWidth;
    m_nHeight = image.nHeight;
    m_nBitsPerPixel = 24;
    return true;
}

bool CWTexture::LoadJPA(const std::string& name, CWTextureImage& image) {
    std::vector<uint8_t> bytes;
    if (!ReadImageFile(name, "jpeg-alpha file not open", true, bytes)) return false;
    if (!DecodeJpaImage(bytes.data(), bytes.size(), image)) return false;
    m_nWidth = image.nWidth;
    m_nHeight = image.nHeight;
    m_nBitsPerPixel = 32;
    return true;
}

void CWTexture::Upload(int flags, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_nTextureId));
    // Rows are packed without padding. At 24 bits a width of 5 gives 15 bytes per row, where
    // OpenGL's default alignment of 4 would step 16 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool mipmaps = (flags & TEXF_MIPMAPS) != 0;
    const bool repeat = (flags & TEXF_REPEAT) != 0;
    // Trilinear filtering needs both flags; with TEXF_MIPMAPS alone the minification filter
    // samples the base level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmaps && repeat ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat ? GL_REPEAT : GL_CLAMP);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Every depth other than 24 is read as 4 bytes per pixel, so the buffer must be sized to
    // match.
    const bool rgb = m_nBitsPerPixel == 24;
    GLint internal = (flags & TEXF_16BIT) ? (rgb ? GL_RGB5 : GL_RGB5_A1) : (rgb ? GL_RGB8 : GL_RGBA8);
    GLenum source = rgb ? GL_RGB : GL_RGBA;
    if (mipmaps)
        gluBuild2DMipmaps(GL_TEXTURE_2D, internal, m_nWidth, m_nHeight, source, GL_UNSIGNED_BYTE, pixels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, internal, m_nWidth, m_nHeight, 0, source, GL_UNSIGNED_BYTE, pixels);
}

// Needs a current context when the slot has a texture name. The reset also clears m_nTextureId,
// which marks the slot as unused for the host.
void CWTexture::Free() {
    if (m_nTextureId != 0) {
        GLuint name = static_cast<GLuint>(m_nTextureId);
        glDeleteTextures(1, &name);
    }
    *this = CWTexture();
}
