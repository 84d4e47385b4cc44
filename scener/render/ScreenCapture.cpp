#include "Camera.h"

#include "File.h"
#include "Log.h"

#include <GL/glu.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Tightly packed client memory for the read and the scaling (GLU honours both pixel stores), put
// back as it was afterwards.
class CWPixelStoreScope {
  public:
    CWPixelStoreScope() {
        for (int i = 0; i < kCount; ++i) {
            glGetIntegerv(kNames[i], &m_values[i]);
            glPixelStorei(kNames[i], i % 4 == 0 ? 1 : 0);
        }
    }
    ~CWPixelStoreScope() {
        for (int i = 0; i < kCount; ++i)
            glPixelStorei(kNames[i], m_values[i]);
    }
    CWPixelStoreScope(const CWPixelStoreScope&) = delete;
    CWPixelStoreScope& operator=(const CWPixelStoreScope&) = delete;

  private:
    static constexpr int kCount = 8;
    static constexpr GLenum kNames[kCount] = {
        GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,   GL_PACK_SKIP_PIXELS,
        GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
    };
    GLint m_values[kCount] = {};
};

} // namespace

bool CAMERA::ReadScreen(int width, int height, uint8_t* output) {
    if (width < 1 || height < 1) return false;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    WriteLogF("Viewport: %d,%d,%d,%d", viewport[0], viewport[1], viewport[2], viewport[3]);
    // An empty viewport has nothing to scale; GLU would report success without writing.
    if (!output || viewport[2] < 1 || viewport[3] < 1) return false;

    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow)
                                           uint8_t[size_t(viewport[2]) * size_t(viewport[3]) * 4]);
    if (!scratch) return false;

    // The game draws into a framebuffer object; only the window's own framebuffer has a back buffer.
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    if (readFramebuffer == 0) glReadBuffer(GL_BACK);

    CWPixelStoreScope store;
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE,
                 scratch.get());
    const GLint result = gluScaleImage(GL_RGBA, viewport[2], viewport[3], GL_UNSIGNED_BYTE, scratch.get(),
                                       width, height, GL_UNSIGNED_BYTE, output);
    return result == 0;
}

bool CAMERA::ApplyShotAlpha(uint8_t* picture) {
    if (!picture) return false;
    if (!m_pShotAlpha) {
        m_pShotAlpha.reset(new (std::nothrow) uint8_t[kShotPixels]);
        if (!m_pShotAlpha) return false;
        // Pixels the file does not cover (missing or short) stay opaque.
        std::memset(m_pShotAlpha.get(), 255, kShotPixels);
        CWFile file;
        if (file.Open("alphasave.raw")) {
            file.Read(m_pShotAlpha.get(), kShotPixels);
            file.Close();
        }
    }
    for (int i = 0; i < kShotPixels; ++i)
        picture[4 * i + 3] = m_pShotAlpha[i];
    return true;
}
