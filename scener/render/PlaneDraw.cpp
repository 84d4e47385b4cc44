/*
 * Draws flat textured quads with immediate-mode OpenGL and replaces the pixels of video textures.
 * Both draw functions switch texturing off at the end instead of restoring its earlier state.
 * Glyph drawing relies on the caller for blending and colour, while the video quad sets both
 * itself. A new video frame has to be uploaded before the quad that shows it is drawn.
 */
#include "PlaneDraw.h"

#include <GL/gl.h>
#include <GL/glext.h>

void DrawGlyphQuads(int32_t texture, const CWGlyphQuad* quads, int32_t count) {
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture > 0 ? texture : 0));
    // Corner order of the two triangles: A B C, B D C.
    static const int kCorner[6] = {0, 1, 2, 1, 3, 2};
    glBegin(GL_TRIANGLES);
    // Null quads or a count of 0 draw nothing, though the blend function and texture binding still
    // change.
    for (int32_t q = 0; quads && q < count; ++q) {
        const CWGlyphQuad& g = quads[q];
        for (int i = 0; i < 6; ++i) {
            glTexCoord2f(g.uv[2 * i], g.uv[2 * i + 1]);
            // Texture coordinates go by vertex, positions by corner: vertex 4 takes uv[8] and
            // uv[9] but corner 3, at corners[9] to corners[11].
            const float* c = &g.corners[3 * kCorner[i]];
            glVertex3f(c[0], c[1], c[2]);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void DrawVideoQuad(int32_t texture, float x, float y, float z, float w, float h, float u, float v, float du,
                   float dv) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture > 0 ? texture : 0));
    glBegin(GL_QUADS);
    glTexCoord2f(u + du, v);
    glVertex3f(x + w, y, z);
    glTexCoord2f(u, v);
    glVertex3f(x, y, z);
    glTexCoord2f(u, v + dv);
    glVertex3f(x, y + h, z);
    glTexCoord2f(u + du, v + dv);
    glVertex3f(x + w, y + h, z);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void UploadVideoFrame(int32_t texture, int32_t width, int32_t height, bool bRGBA, const uint8_t* pixels) {
    if (texture <= 0 || width <= 0 || height <= 0 || !pixels) return;
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    // 24-bit rows come padded to 4 bytes; the texture loader leaves the alignment at 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, bRGBA ? 1 : 4);
    // This call allocates no storage, so the texture must already be at least width x height.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, bRGBA ? GL_RGBA : GL_BGR, GL_UNSIGNED_BYTE,
                    pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}
