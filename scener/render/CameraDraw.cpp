/*
 * Thin wrappers that issue fixed-function GL calls to the current context. Several work in pairs:
 * EndInterfaceState turns back on the depth test and writes that BeginInterfaceState turned off,
 * and ClearGLErrors empties the error flags so that TakeGLError sees only later ones.
 */
#include "Camera.h"

void CAMERA::DrawList(uint32_t list) {
    glCallList(list);
}

void CAMERA::DrawLines(const vec3_t* points, int32_t count) {
    glBegin(GL_LINES);
    for (int32_t i = 0; i < count; ++i)
        glVertex3f(points[i].x, points[i].y, points[i].z);
    glEnd();
}

void CAMERA::DrawInterfaceQuad(int32_t texture, const float colour[4], const vec3_t& origin, float width,
                               float height, float u, float v, float du, float dv) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    const float ox = origin.x, oy = origin.y, oz = origin.z;
    // For positive sizes, with y up and seen from +z, this strip order winds clockwise, which
    // makes the quad a back face under GL_CCW.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u + du, v);
    glVertex3f(ox + width, oy, oz);
    glTexCoord2f(u, v);
    glVertex3f(ox, oy, oz);
    glTexCoord2f(u + du, v + dv);
    glVertex3f(ox + width, oy + height, oz);
    glTexCoord2f(u, v + dv);
    glVertex3f(ox, oy + height, oz);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void CAMERA::SetColor(float r, float g, float b, float a) {
    glColor4f(r, g, b, a);
}

void CAMERA::SetLighting(bool bOn) {
    if (bOn)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

void CAMERA::EndBlending() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
}

void CAMERA::BeginInterfaceState() {
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

void CAMERA::EndInterfaceState() {
    EndBlending();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void CAMERA::DisableObjectLights() {
    // m_nNextLight is one past the last light in use: at GL_LIGHT0 + 3, lights 0, 1 and 2 go off.
    for (int32_t light = GL_LIGHT0; light < m_nNextLight; ++light)
        glDisable(static_cast<GLenum>(light));
    m_nNextLight = GL_LIGHT0;
}

void CAMERA::BeginFrame() {
    // glClear obeys the depth mask, so depth writes must be on here, as EndInterfaceState leaves
    // them.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

void CAMERA::EndFrame() {
    glFlush();
}

void CAMERA::ClearPicture(int x, int y, int width, int height) {
    glViewport(x, y, width, height);
    glDisable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

void CAMERA::ClearGLErrors() {
    // GL may hold several error flags and glGetError clears one per call, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
}

bool CAMERA::TakeGLError() {
    return glGetError() != GL_NO_ERROR;
}
