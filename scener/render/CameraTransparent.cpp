/*
 * Queues transparent triangles and sprites in eye space and draws them from back to front. Both
 * Add methods take an index from TakeTransparentSlot, fill the record and its sort key at that
 * index, and only then raise the count. DrawTransparent has SortTransparent build m_Sorted and
 * draws from that copy. It leaves the count as it is, so ClearTransparent has to run before the
 * next frame's triangles are queued.
 */
#include "Camera.h"

#include "Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A NaN key (from a broken matrix) sorts with the farthest, so the order stays strict and the sort
// stays inside its range.
float SortableKey(float key) {
    return std::isnan(key) ? -std::numeric_limits<float>::infinity() : key;
}

} // namespace

int32_t CAMERA::TakeTransparentSlot() {
    // An empty queue marks a new frame and allows one more overflow message.
    if (m_nTransparentCount <= 0) {
        m_nTransparentCount = 0;
        m_bTransparentFullLogged = false;
    }
    if (m_nTransparentCount >= kMaxTransparent) {
        if (!m_bTransparentFullLogged) WriteLog("Transparent queue full");
        m_bTransparentFullLogged = true;
        return -1;
    }
    return m_nTransparentCount;
}

void CAMERA::ClearTransparent() {
    m_nTransparentCount = 0;
    m_bTransparentFullLogged = false;
}

bool CAMERA::AddTransparentTriangle(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const float uv[6],
                                    int32_t texture) {
    const int32_t i = TakeTransparentSlot();
    if (i < 0) return false;
    // The colour field keeps its old content here, since drawing reads it for sprites only.
    CWTransparentTriangle& t = m_Transparent[i];
    t.c0 = c0;
    t.c1 = c1;
    t.c2 = c2;
    for (int k = 0; k < 6; ++k)
        t.uv[k] = uv ? uv[k] : 0.0f;
    t.mode = 0;
    t.texture = texture;
    t.fog = m_bFogOn;
    // The eye looks down -z, so a lower sum is farther away: corners at -5, -6 and -7 give -18,
    // which sorts before -3.
    m_SortKeys[i] = {c0.z + c1.z + c2.z, i};
    ++m_nTransparentCount;
    return true;
}

bool CAMERA::AddSprite(const vec3_t& p, const float colour[4], int32_t texture, float size, bool bAlpha) {
    const int32_t i = TakeTransparentSlot();
    if (i < 0) return false;
    CWTransparentTriangle& t = m_Transparent[i];
    const float s = size;
    // One texture unit spans one size, so the 0 to 1 square is centred on p. With size 2 at the
    // origin the corners are (-2.154, -1), (0, 2.73) and (2.154, -1), and the square covers -1 to
    // 1. The rest of the triangle samples outside 0 to 1, where the texture's wrap mode decides
    // what shows.
    t.c0 = vec3_t(p.x - 1.077f * s, p.y - 0.5f * s, p.z);
    t.c1 = vec3_t(p.x, p.y + 1.365f * s, p.z);
    t.c2 = vec3_t(p.x + 1.077f * s, p.y - 0.5f * s, p.z);
    const float uv[6] = {-0.577f, 0.0f, 0.5f, 1.866f, 1.577f, 0.0f};
    std::copy(uv, uv + 6, t.uv);
    std::copy(colour, colour + 4, t.colour);
    t.mode = bAlpha ? 2 : 1;
    t.texture = texture;
    // A sprite is fogged like a mesh triangle queued at the same moment.
    t.fog = m_bFogOn;
    // Three times z matches the three-corner sum of a mesh triangle, so both kinds compare
    // directly.
    m_SortKeys[i] = {3.0f * p.z, i};
    ++m_nTransparentCount;
    return true;
}

void CAMERA::SortTransparent() {
    const int32_t count = std::clamp(m_nTransparentCount, 0, kMaxTransparent);
    CWTransparentKey* keys = m_SortKeys.get();
    // Only the small keys move during the sort. Afterwards a key's position no longer matches its
    // record, which is why nIndex is needed. Equal keys may end up in either order.
    std::sort(keys, keys + count, [](const CWTransparentKey& a, const CWTransparentKey& b) {
        return SortableKey(a.fKey) < SortableKey(b.fKey);
    });
    for (int32_t i = 0; i < count; ++i)
        m_Sorted[i] = m_Transparent[keys[i].nIndex];
}

void CAMERA::DrawTransparent() {
    SortTransparent();
    const int32_t count = std::clamp(m_nTransparentCount, 0, kMaxTransparent);

    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Without depth writes, transparent triangles cannot hide one another.
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    int32_t currentTexture = -1;
    bool currentFog = false;
    // This opening pair may stay empty; it gives the glEnd of the first run, or of an empty queue,
    // something to close.
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < count; ++i) {
        const CWTransparentTriangle& t = m_Sorted[i];
        // Runs break on texture and fog only: the run's first record picks the blend function.
        if (t.texture != currentTexture || t.fog != currentFog) {
            // Texture, blend and fog state cannot change between glBegin and glEnd, so every run
            // closes the batch and opens a new one.
            glEnd();
            currentTexture = t.texture;
            currentFog = t.fog;
            glBindTexture(GL_TEXTURE_2D, GLuint(t.texture));
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            if (t.mode == 1)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            if (t.fog)
                FogOn();
            else
                FogOff();
            glBegin(GL_TRIANGLES);
        }
        if (t.mode != 0) glColor4fv(t.colour);
        glTexCoord2f(t.uv[0], t.uv[1]);
        glVertex3f(t.c0.x, t.c0.y, t.c0.z);
        glTexCoord2f(t.uv[2], t.uv[3]);
        glVertex3f(t.c1.x, t.c1.y, t.c1.z);
        glTexCoord2f(t.uv[4], t.uv[5]);
        glVertex3f(t.c2.x, t.c2.y, t.c2.z);
    }
    glEnd();

    glDepthMask(GL_TRUE);
    FogOff();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
}
