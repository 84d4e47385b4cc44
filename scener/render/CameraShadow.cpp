/*
 * Collects shadow volume triangles and turns them into darkened pixels through the stencil buffer.
 * AddShadowTriangle fills a fixed array, DrawShadowPass draws it through DrawShadowVolumes to
 * count faces per pixel, then blends one quad where the count is not zero and empties the array.
 * The counting builds on the stencil clear in BeginFrame.
 */
#include "Camera.h"

#include "Log.h"
#include "MatrixStack.h"

#include <algorithm>

bool CAMERA::AddShadowTriangle(const vec3_t& a, const vec3_t& b, const vec3_t& c) {
    // An empty array marks a new batch, which may log an overflow once more.
    if (m_nShadowTriangleCount <= 0) {
        m_nShadowTriangleCount = 0;
        m_bShadowFullLogged = false;
    }
    if (m_nShadowTriangleCount >= kMaxShadowTriangles) {
        if (!m_bShadowFullLogged) WriteLog("Shadow volume array full");
        m_bShadowFullLogged = true;
        return false;
    }
    CWShadowTriangle& t = m_ShadowTriangles[m_nShadowTriangleCount++];
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    return true;
}

void CAMERA::DrawShadowVolumes() {
    const int32_t count = std::clamp(m_nShadowTriangleCount, 0, kMaxShadowTriangles);
    glPolygonOffset(0.0f, m_fShadowOffset);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnableClientState(GL_VERTEX_ARRAY);
    // A stride of 0 tells GL the corners are tightly packed, so the struct must hold nine floats
    // and no padding.
    static_assert(sizeof(CWShadowTriangle) == 9 * sizeof(float));
    glVertexPointer(3, GL_FLOAT, 0, m_ShadowTriangles.get());
    glDrawArrays(GL_TRIANGLES, 0, count * 3);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void CAMERA::DrawShadowPass() {
    // Done before the push, so the alpha test stays off after glPopAttrib.
    glDisable(GL_ALPHA_TEST);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_POLYGON_BIT);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    if (g_bTwoSidedStencil && g_glActiveStencilFaceEXT) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_STENCIL_TEST);
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        // Back faces add and front faces subtract in one draw, in any order. Wrapping makes that
        // work: in 8 bits, 0 - 1 gives 255 and a later + 1 returns to 0.
        g_glActiveStencilFaceEXT(GL_BACK);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glStencilMask(~0u);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        // GL_FRONT has to be set last: once two-sided testing is off, the front state is the one
        // in force, and the glStencilFunc and glStencilOp calls further down must change it.
        g_glActiveStencilFaceEXT(GL_FRONT);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glStencilMask(~0u);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        DrawShadowVolumes();
        glEnable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    } else {
        // The two passes count front and back faces apart, which only works with back faces
        // culled, whatever the last drawn material left behind.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glStencilFunc(GL_ALWAYS, 1, ~0u);
        glFrontFace(GL_CCW);
        // GL_INCR and GL_DECR clamp, so the adding pass must come first; subtracting from 0 would
        // be lost.
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        DrawShadowVolumes();
        glFrontFace(GL_CW);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        DrawShadowVolumes();
        glFrontFace(GL_CCW);
    }

    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(0.0f, 0.0f, 0.0f, 0.2f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Any count but zero passes, so overlapping volumes darken a pixel just once: black at alpha
    // 0.2 turns 200 into 160.
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDepthFunc(GL_ALWAYS);

    // One screen-covering quad just in front of the eye darkens the marked pixels.
    CWMatrixStack& stack = MatrixStack();
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
    stack.Push();
    stack.LoadIdentity();
    glBegin(GL_QUADS);
    glVertex3f(-100.0f, 100.0f, -1.0f);
    glVertex3f(-100.0f, -100.0f, -1.0f);
    glVertex3f(100.0f, -100.0f, -1.0f);
    glVertex3f(100.0f, 100.0f, -1.0f);
    glEnd();
    stack.Pop();
    glPopAttrib();

    m_nShadowTriangleCount = 0;
    m_bShadowFullLogged = false;
}
