/*
 * Checks the renderer's camera in two ways. Tests on a bare CAMERA or CWSceneCamera need no GL and
 * compare stored fields and matrices with worked values. Tests on the CameraGL fixture first
 * create a real context, then read GL state or pixels back to see what the calls sent to the
 * driver. Matrices are in GL's column order throughout, with the translation in elements 12 to 14.
 */
#include "Camera.h"

#include "GLTestContext.h"
#include "MatrixStack.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Wide enough for float rounding: the cosine of 90 degrees comes out near 4e-8 instead of 0.
constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const float* actual, const float* expected, const std::string& what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], kEps) << what << " element " << i;
}

// A real context handed to a renderer of its own, as the shell does at start-up.
class CameraGL : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but gtest still runs TearDown, so DeleteContext is
    // also called when CreateContext did not succeed.
    void SetUp() override {
        ASSERT_TRUE(m_gl.Ok()) << SDL_GetError();
        ASSERT_TRUE(m_camera->CreateContext(this, m_gl.Width(), m_gl.Height()));
    }
    void TearDown() override { m_camera->DeleteContext(); }

    // Declared before m_camera, so the context exists first and is destroyed last, after the
    // renderer that uses it.
    GLTestContext m_gl{64, 64};
    std::unique_ptr<CAMERA> m_camera = std::make_unique<CAMERA>();
};

} // namespace

// A plain substring search would accept the stencil and fog names, as both occur inside longer
// entries. A name counts only when a blank, a newline or an end of the list bounds it on both
// sides.
TEST(HasGLExtension, MatchesWholeEntriesOnly) {
    const char* list =
        "GL_ARB_multitexture\nGL_EXT_stencil_two_side_foo\nXGL_EXT_fog_coord\nGL_EXT_texture_env_combine";
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {list, "GL_ARB_multitexture", true},
        {list, "GL_EXT_texture_env_combine", true}, // last entry, no separator after it
        {list, "GL_EXT_stencil_two_side", false},   // only a longer name that starts with it
        {list, "GL_EXT_fog_coord", false},          // only a longer name that ends with it
        {list, "GL_ARB_multi", false},
        {list, "GL_multitexture", false}, // the letters in order are not the name
        {"\nGL_EXT_stencil_two_side", "GL_EXT_stencil_two_side", true},
        {"GL_A GL_EXT_stencil_two_side GL_B", "GL_EXT_stencil_two_side",
         true}, // blank-separated as GL gives it
        {"GL_EXT_stencil_two_side ", "GL_EXT_stencil_two_side", true},
        {"", "GL_ARB_multitexture", false},
        {list, "", false},
        {nullptr, "GL_ARB_multitexture", false},
        {list, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasGLExtension(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << (c.name ? c.name : "(null)");
}

TEST(Camera, StartsWithFixedStorageAndDefaults) {
    auto cam = std::make_unique<CAMERA>();
    EXPECT_EQ(cam->m_hGLRC, nullptr);
    EXPECT_EQ(cam->m_nNextLight, GL_LIGHT0);
    EXPECT_EQ(cam->m_nTransparentCount, 0);
    EXPECT_EQ(cam->m_nShadowTriangleCount, 0);
    // Reading the last entries checks that the arrays are there at full size and zeroed before any
    // context exists.
    EXPECT_EQ(cam->m_Transparent[CAMERA::kMaxTransparent - 1].c2.z, 0.0f);
    EXPECT_EQ(cam->m_Sorted[0].c0.x, 0.0f);
    EXPECT_EQ(cam->m_ShadowTriangles[CAMERA::kMaxShadowTriangles - 1].v[2].z, 0.0f);
    EXPECT_EQ(cam->m_DrawCamera.m_fScale, 1.0f);
    EXPECT_EQ(cam->m_DrawCamera.m_fFov, 40.0f);
    EXPECT_FALSE(cam->m_bFogEnabled);
    EXPECT_FALSE(cam->m_bFogOn);
    // Each call has to return the same object, since its state is shared by whoever asks for it.
    EXPECT_EQ(&camera(), &camera());
}

TEST(Camera, LightListHolds901InOrder) {
    auto cam = std::make_unique<CAMERA>();
    // Distinct made-up addresses, 16 bytes apart from 0x1000. No light lies behind them, so
    // AddLight may store the pointer but must not read through it.
    auto light = [](int i) { return reinterpret_cast<CWLightSource*>(uintptr_t(0x1000 + 16 * i)); };
    for (int i = 0; i < 902; ++i)
        cam->AddLight(light(i));
    ASSERT_EQ(cam->m_nLightCount, 901);
    EXPECT_EQ(cam->m_pLights[0], light(0));
    EXPECT_EQ(cam->m_pLights[900], light(900));
    // The array has a slot behind the last light, and it stays null even when the list is full.
    EXPECT_EQ(cam->m_pLights[901], nullptr); // the 902nd was dropped
    cam->ClearLights();
    EXPECT_EQ(cam->m_nLightCount, 0);
    // After clearing, filling starts at slot 0 again.
    cam->AddLight(light(7));
    EXPECT_EQ(cam->m_pLights[0], light(7));
}

TEST(Camera, RotateADTurnsAboutPointWithAxisAsGiven) {
    // A point p goes to R(p - point) + point. In the first case the origin becomes R(-1, 0, 0) =
    // (0, -1, 0), and adding (1, 0, 0) gives the (1, -1, 0) seen in elements 12 to 14. With the
    // axis of length 2, element 1 is z x s = 2 and element 10 is t x z x z + c = 4.
    struct Case {
        const char* name;
        vec3_t axis, point;
        float angle;
        float expected[16];
    } cases[] = {
        // 90 degrees about Z through (1, 0, 0): the origin goes to (1, -1, 0)
        {"about a point", {0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, -1, 0, 1}},
        // an axis of length 2 is not normalised: c = 0, s = 1, t = 1 give a scaled, skewed matrix
        {"unnormalised axis", {0, 0, 2}, {0, 0, 0}, 90, {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        // 180 degrees about X through (0, 0, -5): the origin goes to (0, 0, -10)
        {"half turn", {1, 0, 0}, {0, 0, -5}, 180, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1}},
    };
    for (const Case& c : cases) {
        // A new camera for each case, because RotateAD builds on the matrix already there.
        auto cam = std::make_unique<CAMERA>();
        cam->RotateAD(c.axis, c.point, c.angle);
        ExpectMatrixNear(cam->m_DrawCamera.m_Matrix.m, c.expected, c.name);
    }
}

TEST(Camera, RotateADComposesOnTheCurrentMatrix) {
    auto cam = std::make_unique<CAMERA>();
    cam->m_DrawCamera.m_Matrix.m[12] = 10; // translated camera: the rotation happens in its frame
    const vec3_t axis(0, 0, 1), point(0, 0, 0);
    cam->RotateAD(axis, point, 90);
    // The current matrix stands on the left of the product, so the translation stays (10, 0, 0).
    // With the rotation on the left it would have turned to (0, 10, 0).
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ExpectMatrixNear(cam->m_DrawCamera.m_Matrix.m, expected, "translated");
}

TEST(Camera, MoveFVDShiftsOnlyTheViewAxisTranslation) {
    auto cam = std::make_unique<CAMERA>();
    const vec3_t axis(1, 1, 0), point(2, 0, 1);
    // An oblique turn about a point off the origin first fills the matrix with uneven values, so a
    // shift along a rotated axis would show in other elements than 14.
    cam->RotateAD(axis, point, 33);
    float before[16];
    std::copy(cam->m_DrawCamera.m_Matrix.m, cam->m_DrawCamera.m_Matrix.m + 16, before);
    cam->MoveFVD(5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cam->m_DrawCamera.m_Matrix.m[i], i == 14 ? before[i] + 5 : before[i]) << i;
    // Adding 5 and taking it away again can lose the last bits of a float, so this comparison
    // allows a tolerance where the one above is exact.
    cam->MoveFVD(-5);
    ExpectMatrixNear(cam->m_DrawCamera.m_Matrix.m, before, "back");
    cam->ShadowOffset(-2.5f);
    EXPECT_EQ(cam->m_fShadowOffset, -2.5f);
}

TEST(Camera, PlaceRotatesZThenYThenX) {
    CWSceneCamera view;
    view.m_fScale = 3;
    // The arguments are the position, the angles about x, y and z in degrees, and the field of
    // view. The scale is not among them and has to keep its value of 3.
    view.Place(1, 2, 3, 0, 0, 90, 55);
    const float quarterZ[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    ExpectMatrixNear(view.m_Matrix.m, quarterZ, "z 90");
    EXPECT_EQ(view.m_fFov, 55.0f);
    EXPECT_EQ(view.m_fScale, 3.0f);

    // Ry(90) x Rx(90): Y goes to Z under X, then Z to X under Y, so column 1 is +X
    view.Place(0, 0, 0, 90, 90, 0, 40);
    const float xy[16] = {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    ExpectMatrixNear(view.m_Matrix.m, xy, "x 90 then y 90");
}

TEST_F(CameraGL, SetsUpGLState) {
    auto enabled = [](GLenum cap) { return glIsEnabled(cap) == GL_TRUE; };
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_TRUE(enabled(GL_CULL_FACE));
    EXPECT_TRUE(enabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(enabled(GL_LIGHTING));
    EXPECT_TRUE(enabled(GL_AUTO_NORMAL));
    // Texture coordinate generation is off although its mode is set to sphere mapping below. GL
    // stores the two apart, so a later glEnable is enough to use the mode.
    EXPECT_FALSE(enabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(enabled(GL_FOG));

    GLint i = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &i);
    EXPECT_EQ(i, GL_LEQUAL);
    glGetIntegerv(GL_SHADE_MODEL, &i);
    EXPECT_EQ(i, GL_SMOOTH);
    glGetIntegerv(GL_CULL_FACE_MODE, &i);
    EXPECT_EQ(i, GL_BACK);
    glGetIntegerv(GL_MATRIX_MODE, &i);
    EXPECT_EQ(i, GL_MODELVIEW);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &i);
    EXPECT_EQ(i, GL_SPHERE_MAP);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &i);
    EXPECT_EQ(i, GL_SPHERE_MAP);

    float f[4] = {};
    glGetFloatv(GL_POINT_SIZE, f);
    EXPECT_EQ(f[0], 4.0f);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, f);
    EXPECT_EQ(f[0], 1.0f);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, f);
    // Checks four components in one comparison: each is expected to be 1, so they sum to 4.
    EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 4.0f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, f);
    EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 4.0f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, f);
    EXPECT_EQ(f[0], 10.0f);

    // the start-up projection: 1 degree, square target
    glMatrixMode(GL_PROJECTION);
    // GL builds the reference matrix itself. That overwrites its projection, but the value under
    // test is read from MatrixStack(), which the raw GL calls do not touch.
    glLoadIdentity();
    gluPerspective(1.0, 1.0, 1.0, 20000.0);
    float expected[16], actual[16];
    glGetFloatv(GL_PROJECTION_MATRIX, expected);
    glMatrixMode(GL_MODELVIEW);
    std::copy(MatrixStack().Top(CWMatrixStack::PROJECTION), MatrixStack().Top(CWMatrixStack::PROJECTION) + 16,
              actual);
    // The tolerance grows with the element, because at 1 degree the first one is the cotangent of
    // 0.5 degrees, about 114.6.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-3f * std::max(1.0f, std::fabs(expected[k])));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CameraGL, ProbesExtensionsByName) {
    const std::string list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool multitexture = HasGLExtension(list.c_str(), "GL_ARB_multitexture") &&
                              HasGLExtension(list.c_str(), "GL_EXT_texture_env_combine");
    // The flag needs both extensions: multitexture for the second unit and env_combine for the way
    // the textures are mixed.
    EXPECT_EQ(g_bMultitexture, multitexture);
    EXPECT_EQ(g_bTwoSidedStencil, HasGLExtension(list.c_str(), "GL_EXT_stencil_two_side"));
    // Flag and function pointer have to agree, so that code which tests the flag can call the
    // pointer.
    EXPECT_EQ(g_bTwoSidedStencil, g_glActiveStencilFaceEXT != nullptr);
    EXPECT_TRUE(multitexture) << "Mesa offers both";
    EXPECT_GE(g_nMaxTextureUnits, 2);
    EXPECT_NE(g_glActiveTextureARB, nullptr);
    EXPECT_NE(g_glClientActiveTextureARB, nullptr);
    EXPECT_NE(g_glMultiTexCoord1fARB, nullptr);
    EXPECT_NE(g_glMultiTexCoord2fARB, nullptr);
    EXPECT_NE(g_glMultiTexCoord3fARB, nullptr);
    EXPECT_NE(g_glMultiTexCoord4fARB, nullptr);
}

TEST_F(CameraGL, FogAndColoursReadBack) {
    // Assigning these fields does not reach GL by itself, so they are set before the calls that
    // have to send them. The values are exact in binary, which lets the read-back be compared
    // without a tolerance.
    m_camera->m_fFogStart = 12.5f;
    m_camera->m_fFogEnd = 300.0f;
    const float fogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float ambient[4] = {0.125f, 0.25f, 0.5f, 1.0f};
    m_camera->SetFogColor(fogColour);
    m_camera->SetAmbient(ambient);
    m_camera->FogOn();
    EXPECT_TRUE(m_camera->m_bFogOn);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR);
    float f[4] = {};
    glGetFloatv(GL_FOG_START, f);
    EXPECT_EQ(f[0], 12.5f);
    glGetFloatv(GL_FOG_END, f);
    EXPECT_EQ(f[0], 300.0f);
    glGetFloatv(GL_FOG_COLOR, f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i], fogColour[i]);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i], ambient[i]);

    m_camera->FogOff();
    EXPECT_FALSE(m_camera->m_bFogOn);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(CameraGL, FrameProjectionAndScaledCamera) {
    m_camera->m_DrawCamera.m_fFov = 60.0f;
    m_camera->m_DrawCamera.Place(3, 4, 5, 0, 0, 90, 60.0f);
    m_camera->m_DrawCamera.m_fScale = 2.0f;
    m_camera->SetupFrameProjection(800, 600);
    m_camera->ApplyCamera();

    float expected[16], actual[16];
    // Has to be read before glLoadIdentity below replaces the projection with the reference.
    glGetFloatv(GL_PROJECTION_MATRIX, actual);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 800.0 / 600.0, 1.0, 20000.0);
    glGetFloatv(GL_PROJECTION_MATRIX, expected);
    glMatrixMode(GL_MODELVIEW);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-5f * std::max(1.0f, std::fabs(expected[k])));

    // scale 2 doubles the rotation and the x and y translation, not the z translation
    glGetFloatv(GL_MODELVIEW_MATRIX, actual);
    const float scaled[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 6, 8, 5, 1};
    ExpectMatrixNear(actual, scaled, "scaled camera");
    // The scale goes into what GL receives and not into the stored matrix. Otherwise each further
    // ApplyCamera would scale the camera once more.
    EXPECT_EQ(m_camera->m_DrawCamera.m_Matrix.m[12], 3.0f); // the stored camera stays unscaled
}

// One cheap frame: a lit quad in linear fog, seen through the frame projection and the camera.
TEST_F(CameraGL, DrawsLitQuadInFog) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    m_camera->SetupFrameProjection(m_gl.Width(), m_gl.Height());

    // GL transforms a light position by the modelview matrix in force at glLightfv, so the
    // identity comes before the light and the camera after it.
    MatrixStack().LoadIdentity();
    // A fourth component of 0 makes this a direction. It is parallel to the quad's normal, so the
    // diffuse term counts in full.
    const float direction[4] = {0, 0, 1, 0}, none[4] = {0, 0, 0, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    // Light 0 has a white specular colour by default and the start-up material reflects it fully,
    // so without this line a highlight would be added to the expected colour.
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glEnable(GL_LIGHT0);

    const float blue[4] = {0, 0, 1, 1};
    m_camera->SetFogColor(blue);
    m_camera->m_fFogStart = 0.0f;
    m_camera->m_fFogEnd = 100.0f;
    m_camera->FogOn();

    m_camera->m_DrawCamera.m_Matrix.m[14] = -5.0f; // camera 5 back: the quad at z -20 is 25 away
    m_camera->ApplyCamera();
    glColor4f(0.4f, 0.2f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(-50, -50, -20);
    glVertex3f(50, -50, -20);
    glVertex3f(50, 50, -20);
    glVertex3f(-50, 50, -20);
    glEnd();
    glFinish();

    // lit: colour x (global ambient 1 + diffuse 0.5) = (0.6, 0.3, 0); fog factor (100 - 25) / 100
    // = 0.75 over blue: (0.45, 0.225, 0.25)
    const uint32_t rgb = m_gl.PixelRGB(32, 32);
    // 0.45 x 255 = 114.75, 0.225 x 255 = 57.4 and 0.25 x 255 = 63.75; one step either way allows
    // for the driver's rounding.
    EXPECT_NEAR(int(rgb >> 16), 115, 1);
    EXPECT_NEAR(int((rgb >> 8) & 0xFF), 57, 1);
    EXPECT_NEAR(int(rgb & 0xFF), 64, 1);
    // At the default 40 degrees the view reaches about 9.1 units to each side at distance 25, so
    // the quad, 50 units to each side, also covers the corner.
    EXPECT_EQ(m_gl.PixelRGB(0, 63), rgb); // a flat quad at one depth: same everywhere
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
