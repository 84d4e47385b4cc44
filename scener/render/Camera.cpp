/*
 * Prepares the OpenGL state, looks up optional extensions and maintains the camera transform used
 * for drawing. CreateContext resets the CPU matrix stack, then SetupGLState sets the fixed state
 * and ends with InitGLExtensions, so a GL context must already be current. For a frame,
 * SetupFrameProjection replaces the projection and ApplyCamera loads the matrix of m_DrawCamera,
 * which RotateAD and MoveFVD modify in place. Extension results stay in globals shared by the
 * whole program.
 */
#include "Camera.h"

#include "Log.h"
#include "MatrixStack.h"
#include "Sphere.h"

#include "GLProc.h"

#include <cmath>
#include <cstring>
#include <string>

// These hold their defaults until InitGLExtensions has run; test the matching flag before calling
// through a pointer.
bool g_bTwoSidedStencil = false;
PFNGLACTIVESTENCILFACEEXTPROC g_glActiveStencilFaceEXT = nullptr;
bool g_bMultitexture = false;
int32_t g_nMaxTextureUnits = 0;
PFNGLMULTITEXCOORD1FARBPROC g_glMultiTexCoord1fARB = nullptr;
PFNGLMULTITEXCOORD2FARBPROC g_glMultiTexCoord2fARB = nullptr;
PFNGLMULTITEXCOORD3FARBPROC g_glMultiTexCoord3fARB = nullptr;
PFNGLMULTITEXCOORD4FARBPROC g_glMultiTexCoord4fARB = nullptr;
PFNGLACTIVETEXTUREARBPROC g_glActiveTextureARB = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC g_glClientActiveTextureARB = nullptr;

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

template <typename T> T GetProc(const char* name) {
    return reinterpret_cast<T>(GetGLProcAddress(name));
}

bool IsSeparator(char c) {
    return c == '\n' || c == ' ';
}

// m = m x T(x, y, z)
void MatrixTranslate(CWMatrix& matrix, float x, float y, float z) {
    float* m = matrix.m;
    // Multiplying by a translation on the right changes only the fourth column, so the offset runs
    // along the matrix's own axes.
    for (int row = 0; row < 4; ++row)
        m[12 + row] += x * m[row] + y * m[4 + row] + z * m[8 + row];
}

// m = m x R, R the rotation by angle degrees about the axis as given (not normalised).
void MatrixRotate(CWMatrix& matrix, float angle, float x, float y, float z) {
    float* m = matrix.m;
    const float rad = angle * kRadiansPerDegree;
    // The axis must have unit length for a pure rotation; other lengths distort the matrix. For 90
    // degrees about (0, 0, 1), c is 0 and s is 1, so r[1] = 1 and r[4] = -1, turning X into Y.
    const float c = std::cos(rad), s = std::sin(rad), t = 1.0f - c;
    float r[16] = {};
    r[0] = c + t * x * x;
    r[4] = t * x * y - s * z;
    r[8] = t * x * z + s * y;
    r[1] = t * y * x + s * z;
    r[5] = c + t * y * y;
    r[9] = t * y * z - s * x;
    r[2] = t * x * z - s * y;
    r[6] = t * y * z + s * x;
    r[10] = c + t * z * z;
    r[15] = 1.0f;
    const auto product = CWMatrixStack::Multiply(m, r);
    std::memcpy(m, product.data(), sizeof(float) * 16);
}

// left-multiplies m by a rotation about one coordinate axis (0 X, 1 Y, 2 Z)
void PreRotateAxis(CWMatrix& matrix, int axis, float degrees) {
    float* m = matrix.m;
    const float rad = degrees * kRadiansPerDegree;
    const float c = std::cos(rad), s = std::sin(rad);
    float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Axis 0 gives a = 1 and b = 2, the YZ plane; axis 1 wraps round to a = 2 and b = 0, which
    // keeps the turning direction consistent.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3; // the plane the rotation turns, right-handed
    r[4 * a + a] = c;
    r[4 * a + b] = s;
    r[4 * b + a] = -s;
    r[4 * b + b] = c;
    const auto product = CWMatrixStack::Multiply(r, m);
    std::memcpy(m, product.data(), sizeof(float) * 16);
}

} // namespace

// Compares whole words, since a plain substring search would find "GL_EXT_texture" inside
// "GL_EXT_texture3D". A trailing separator yields an empty word, which cannot match because name
// is not empty.
bool HasGLExtension(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    const size_t nameLength = std::strlen(name);
    for (const char* p = list; *p;) {
        while (IsSeparator(*p))
            ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p))
            ++p;
        if (size_t(p - start) == nameLength && std::memcmp(start, name, nameLength) == 0) return true;
    }
    return false;
}

bool InitGLExtensions() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString can return null, which std::string must not receive. The copy also leaves the
    // driver's own string unmodified.
    std::string list = extensions ? extensions : "";
    for (char& c : list)
        if (c == ' ') c = '\n';

    // Entry-point lookup alone proves nothing: the loader hands out a stub for any name.
    g_glActiveStencilFaceEXT = nullptr;
    g_bTwoSidedStencil = false;
    if (HasGLExtension(list.c_str(), "GL_EXT_stencil_two_side")) {
        g_glActiveStencilFaceEXT = GetProc<PFNGLACTIVESTENCILFACEEXTPROC>("glActiveStencilFaceEXT");
        g_bTwoSidedStencil = g_glActiveStencilFaceEXT != nullptr;
    }

    // Multitexturing counts as present only together with the combine extension. The return value
    // reports this pair alone; two-sided stencil has its own flag.
    if (HasGLExtension(list.c_str(), "GL_ARB_multitexture") &&
        HasGLExtension(list.c_str(), "GL_EXT_texture_env_combine")) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        g_nMaxTextureUnits = units;
        g_glMultiTexCoord1fARB = GetProc<PFNGLMULTITEXCOORD1FARBPROC>("glMultiTexCoord1fARB");
        g_glMultiTexCoord2fARB = GetProc<PFNGLMULTITEXCOORD2FARBPROC>("glMultiTexCoord2fARB");
        g_glMultiTexCoord3fARB = GetProc<PFNGLMULTITEXCOORD3FARBPROC>("glMultiTexCoord3fARB");
        g_glMultiTexCoord4fARB = GetProc<PFNGLMULTITEXCOORD4FARBPROC>("glMultiTexCoord4fARB");
        g_glActiveTextureARB = GetProc<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB");
        g_glClientActiveTextureARB = GetProc<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTextureARB");
        g_bMultitexture = true;
        return true;
    }
    g_bMultitexture = false;
    return false;
}

void CWSceneCamera::LoadMatrix() const {
    if (m_fScale == 1.0f) {
        MatrixStack().Load(m_Matrix.m);
        return;
    }
    float m[16];
    std::memcpy(m, m_Matrix.m, sizeof(m));
    // Scales a copy, so m_Matrix stays unscaled. With scale 2, a translation of (1, 2, -10) is
    // loaded as (2, 4, -10).
    for (int i = 0; i < 12; ++i)
        m[i] *= m_fScale;
    // x and y translation scale with it, z does not
    m[12] *= m_fScale;
    m[13] *= m_fScale;
    MatrixStack().Load(m);
}

void CWSceneCamera::Place(float x, float y, float z, float rx, float ry, float rz, float fov) {
    m_fFov = fov;
    m_Matrix = CWMatrix();
    // Each call multiplies on the left, so the result is Rz x Ry x Rx and a point turns about X
    // first. The translation is written afterwards because these rotations would turn it too.
    PreRotateAxis(m_Matrix, 0, rx);
    PreRotateAxis(m_Matrix, 1, ry);
    PreRotateAxis(m_Matrix, 2, rz);
    m_Matrix.m[12] = x;
    m_Matrix.m[13] = y;
    m_Matrix.m[14] = z;
}

// The working lists get their full fixed size here, and the unique_ptr members free them.
CAMERA::CAMERA()
    : m_Transparent(std::make_unique<CWTransparentTriangle[]>(kMaxTransparent)),
      m_SortKeys(std::make_unique<CWTransparentKey[]>(kMaxTransparent)),
      m_Sorted(std::make_unique<CWTransparentTriangle[]>(kMaxTransparent)),
      m_ShadowTriangles(std::make_unique<CWShadowTriangle[]>(kMaxShadowTriangles)) {}

CAMERA::~CAMERA() = default;

// Only stores the context handle; creating it and making it current is up to the caller.
bool CAMERA::CreateContext(void* hGLRC, int width, int height) {
    m_hGLRC = hGLRC;
    // A new context starts from identity matrices; the CPU stack starts there with it.
    MatrixStack().Reset();
    MatrixStack().SetMirror(true);
    SetupGLState(width, height);
    return true;
}

void CAMERA::DeleteContext() {
    // Display lists die with the context.
    ForgetDisplayLists();
    MatrixStack().SetMirror(false);
    m_hGLRC = nullptr;
}

void CAMERA::SetupGLState(int width, int height) {
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);

    // Replaced by every frame's projection; multiplied onto the current one.
    CWMatrixStack& stack = MatrixStack();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    // A height of 0, as a minimised window can have, is taken as 1 to avoid dividing by zero.
    stack.Perspective(1.0, double(width) / double(height > 0 ? height : 1), 1.0, 20000.0);
    stack.MatrixMode(CWMatrixStack::MODELVIEW);

    glDepthFunc(GL_LEQUAL);
    glPointSize(4.0f);
    glEnable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // With colour material on, glColor sets the ambient and diffuse material, so vertex colours
    // still show under lighting.
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_AUTO_NORMAL);

    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);
    glMaterialf(GL_FRONT, GL_SHININESS, 10.0f);

    // This selects sphere mapping only; it takes effect once texture generation is enabled for S
    // and T.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);

    glCullFace(GL_BACK);

    InitGLExtensions();
}

void CAMERA::SetupFrameProjection(int width, int height) {
    CWMatrixStack& stack = MatrixStack();
    stack.MatrixMode(CWMatrixStack::PROJECTION);
    // Perspective multiplies onto the current matrix, so without this reset the projections of
    // successive frames would pile up. Modelview is selected again at the end for ApplyCamera.
    stack.LoadIdentity();
    stack.Perspective(m_DrawCamera.m_fFov, double(float(width) / float(height > 0 ? height : 1)), 1.0,
                      20000.0);
    stack.MatrixMode(CWMatrixStack::MODELVIEW);
}

void CAMERA::ApplyCamera() {
    m_DrawCamera.LoadMatrix();
}

void CAMERA::RotateAD(vec3_t axis, vec3_t point, float angle) {
    // about the point: translate there, rotate, translate back
    CWMatrix& m = m_DrawCamera.m_Matrix;
    // The matrix becomes M x T(point) x R x T(-point). A vertex is thus shifted, turned and
    // shifted back before the old transform applies, and point itself keeps its place on screen.
    MatrixTranslate(m, point.x, point.y, point.z);
    MatrixRotate(m, angle, axis.x, axis.y, axis.z);
    MatrixTranslate(m, -point.x, -point.y, -point.z);
}

void CAMERA::MoveFVD(float distance) {
    // Changes depth in eye space, whatever the rotation. OpenGL looks along negative Z, so a
    // positive distance brings the scene closer.
    m_DrawCamera.m_Matrix.m[14] += distance;
}

// Stores the bare pointer, so the light must outlive its place in the list. Lights beyond the
// limit are silently ignored.
void CAMERA::AddLight(CWLightSource* light) {
    // Slots 0 to 900: the list holds 901 lights.
    if (m_nLightCount <= kMaxLights - 1) m_pLights[m_nLightCount++] = light;
}

void CAMERA::SetAmbient(const float colour[4]) {
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, colour);
}

void CAMERA::SetFogColor(const float colour[4]) {
    glFogfv(GL_FOG_COLOR, colour);
}

// Start and end are read only here, so new values need another call. With start 100 and end 300, a
// fragment at distance 200 is half fogged.
void CAMERA::FogOn() {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, m_fFogStart);
    glFogf(GL_FOG_END, m_fFogEnd);
    glEnable(GL_FOG);
    m_bFogOn = true;
}

void CAMERA::FogOff() {
    glDisable(GL_FOG);
    m_bFogOn = false;
}

// Requires a living CAMERA, because Current returns null when there is none.
CAMERA& camera() {
    return *CAMERA::Current();
}
