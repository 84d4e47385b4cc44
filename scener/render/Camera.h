#pragma once
#include "Current.h"
#include "Vector.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <memory>
#include <vector>

class CWLightSource;  // scene side: lights register themselves in their update
struct CWMaterialRun; // ShadowMesh.h: {material slot, triangle count}
class CWMesh;

// Extension state, filled by InitGLExtensions. The entry points carry a g_ prefix so they never
// collide with the prototypes of the GL headers.
extern bool g_bTwoSidedStencil;
extern PFNGLACTIVESTENCILFACEEXTPROC g_glActiveStencilFaceEXT;
extern bool g_bMultitexture;
extern int32_t g_nMaxTextureUnits;
extern PFNGLMULTITEXCOORD1FARBPROC g_glMultiTexCoord1fARB;
extern PFNGLMULTITEXCOORD2FARBPROC g_glMultiTexCoord2fARB;
extern PFNGLMULTITEXCOORD3FARBPROC g_glMultiTexCoord3fARB;
extern PFNGLMULTITEXCOORD4FARBPROC g_glMultiTexCoord4fARB;
extern PFNGLACTIVETEXTUREARBPROC g_glActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC g_glClientActiveTextureARB;

// Probes the current context's extensions; true when multitexture is usable.
bool InitGLExtensions();
// True when name is one whole entry of the extension list (entries separated by blanks or line feeds).
bool HasGLExtension(const char* list, const char* name);

// The camera a frame is drawn from: a matrix in OpenGL column order, a uniform scale and a vertical
// field of view in degrees.
struct CWSceneCamera {
    CWMatrix m_Matrix;
    float m_fScale = 1.0f;
    float m_fFov = 40.0f;

    // Replaces the current matrix of the matrix stack with the camera's (scaled when the scale is not 1).
    void LoadMatrix() const;
    // Position and Euler angles in degrees (rotation Rz x Ry x Rx); the scale stays.
    void Place(float x, float y, float z, float rx, float ry, float rz, float fov);
};

// One queued transparent triangle, in eye space.
struct CWTransparentTriangle {
    vec3_t c0, c1, c2;
    float uv[6];
    float colour[4];
    int32_t mode;    // 0 mesh triangle, 1 additive sprite, 2 alpha-blended sprite
    int32_t texture; // GL texture name
    bool fog;        // fog was on when queued
};

struct CWTransparentKey {
    float fKey; // sum of the corners' eye-space z
    int32_t nIndex;
};

struct CWShadowTriangle {
    vec3_t v[3];
};

// The renderer: GL state, the drawing camera, the per-frame light list, fog, and the fixed per-frame
// storage of the transparent queue and the shadow volumes.
class CAMERA : public CWCurrent<CAMERA> {
  public:
    static constexpr int kMaxTransparent = 10000;
    static constexpr int kLightSlots = 1000;
    static constexpr int kMaxLights = 901;
    static constexpr int kMaxShadowTriangles = 10000;
    static constexpr float kNoLightZ = -100000000.0f;

    CAMERA();
    ~CAMERA();
    CAMERA(const CAMERA&) = delete;
    CAMERA& operator=(const CAMERA&) = delete;

    // Context: the platform creates the GL context (compatibility, RGBA8, depth 24, stencil 8, double
    // buffered) and makes it current, then calls CreateContext, which takes it over for drawing and sets
    // up the GL state. DeleteContext goes before the platform destroys the context.
    bool CreateContext(void* hGLRC, int width, int height);
    void DeleteContext();
    void SetupGLState(int width, int height);

    // Frame: projection of the drawing camera's field of view for a width x height target (near 1,
    // far 20000), ending in model-view mode; then ApplyCamera loads the camera as the model-view matrix.
    void SetupFrameProjection(int width, int height);
    void ApplyCamera();

    // Script methods.
    void RotateAD(vec3_t axis, vec3_t point, float angle);
    void MoveFVD(float distance);
    void ShadowOffset(float offset) { m_fShadowOffset = offset; }

    // Lights.
    void AddLight(CWLightSource* light);
    void ClearLights() { m_nLightCount = 0; }
    void SetAmbient(const float colour[4]);

    // Fog.
    void SetFogColor(const float colour[4]);
    void FogOn();
    void FogOff();

    // Transparent pass. Triangles and sprites are queued in eye space during the frame and drawn
    // back to front after the opaque geometry. A full queue drops what comes after (false).
    void ClearTransparent();
    bool AddTransparentTriangle(const vec3_t& c0, const vec3_t& c1, const vec3_t& c2, const float uv[6],
                                int32_t texture);
    // One camera-facing triangle around the eye-space position that circumscribes the texture's
    // square; alpha-blended when bAlpha, else additive.
    bool AddSprite(const vec3_t& p, const float colour[4], int32_t texture, float size, bool bAlpha);
    // Orders the queue farthest first into m_Sorted.
    void SortTransparent();
    // Sorts and draws the queue; expects the model-view matrix at identity.
    void DrawTransparent();

    // Shadow volumes. The casters append triangles (a full array drops the surplus: false); the
    // stencil pass draws them and empties the array.
    bool AddShadowTriangle(const vec3_t& a, const vec3_t& b, const vec3_t& c);
    // The queued volume triangles once, with the shadow polygon offset.
    void DrawShadowVolumes();
    // Marks the stencil inside the volumes (two-sided in one draw when g_bTwoSidedStencil, else in a
    // front and a back pass), darkens the marked pixels and drops the volumes.
    void DrawShadowPass();

    // Screen capture. ReadScreen scales the current viewport of the current read framebuffer to
    // width x height RGBA bytes (output holds width x height x 4), bottom row first.
    bool ReadScreen(int width, int height, uint8_t* output);
    // Puts the alpha table of "alphasave.raw" into a 128 x 128 RGBA picture.
    bool ApplyShotAlpha(uint8_t* picture);

    // Meshes: runs cover the triangles in order, each {material slot, triangle count}; triangles hold
    // three vertex indices each (the loader checks them against the vertex arrays); uv holds per
    // triangle uvSets x 3 corners x (u, v). Transparent runs go to the queue, the others are drawn
    // with one texture, or two on two texture units; other set counts draw nothing.
    bool DrawIndexedMesh(const vec3_t* vertices, const vec3_t* normals, const CWMaterialRun* runs,
                         int32_t runCount, const int32_t* triangles, int32_t triangleCount, const float* uv,
                         int32_t uvSets);

    // A software-skinned mesh (vertices and normals already in model space, one of each per software
    // vertex): its solid triangles in the texture, second-texture and reflection passes, its
    // transparent ones to the queue. Corners naming no vertex are left out; normals that do not
    // match the vertices are not used.
    void DrawSkinnedMesh(const CWMesh& mesh, const std::vector<vec3_t>& vertices,
                         const std::vector<vec3_t>& normals);
    // A mesh's compiled part (display list) at the current matrix.
    void DrawList(uint32_t list);
    // A line per pair of points, untextured, in the current colour.
    void DrawLines(const vec3_t* points, int32_t count);
    // An interface quad: origin and size in the plane z = origin.z, texture coordinates from
    // uvOrigin over uvSize, alpha-blended in colour (texture 0: untextured). The colour is white
    // again afterwards.
    void DrawInterfaceQuad(int32_t texture, const float colour[4], const vec3_t& origin, float width,
                           float height, float u, float v, float du, float dv);

    // State changes of the scene pass and the shell's frame.
    void SetColor(float r, float g, float b, float a);
    void SetLighting(bool bOn);
    // Texturing, alpha test and blending off.
    void EndBlending();
    // The interface pass: no depth test or writes; alpha test, blending and texturing on. End turns
    // those back and depth on.
    void BeginInterfaceState();
    void EndInterfaceState();
    // The lights the previous object turned on go off; the next object starts at the first light.
    void DisableObjectLights();
    // The shell's frame: BeginFrame clears depth and stencil (the colour stays: the game draws over
    // its last picture) with depth testing on; EndFrame flushes.
    void BeginFrame();
    void EndFrame();
    // The one clear of the whole picture (colour, depth, stencil) at start, in the viewport given.
    void ClearPicture(int x, int y, int width, int height);
    // Drops pending GL errors; TakeGLError is true when one was raised since.
    void ClearGLErrors();
    bool TakeGLError();

    void* m_hGLRC = nullptr;
    int32_t m_nNextLight = GL_LIGHT0;
    int32_t m_nTransparentCount = 0;
    std::unique_ptr<CWTransparentTriangle[]> m_Transparent;
    std::unique_ptr<CWTransparentKey[]> m_SortKeys;
    std::unique_ptr<CWTransparentTriangle[]> m_Sorted;
    CWLightSource* m_pLights[kLightSlots] = {};
    int32_t m_nLightCount = 0;
    vec3_t m_vLastLightPos;
    std::unique_ptr<CWShadowTriangle[]> m_ShadowTriangles;
    float m_fShadowOffset = 0.0f;
    int32_t m_nShadowTriangleCount = 0;
    bool m_bFogEnabled = false;
    bool m_bFogOn = false;
    float m_fFogStart = 0.0f;
    float m_fFogEnd = 0.0f;
    CWSceneCamera m_DrawCamera;
    std::unique_ptr<uint8_t[]> m_pShotAlpha; // 16384 bytes once loaded

    static constexpr int kShotSize = 128;
    static constexpr int kShotPixels = kShotSize * kShotSize;

  private:
    // The queue index the next entry takes, -1 when the queue is full.
    int32_t TakeTransparentSlot();

    // One log line per overflowing frame, not one per dropped triangle.
    bool m_bTransparentFullLogged = false;
    bool m_bShadowFullLogged = false;
};

// The renderer the engine built (the script variable `camera` acts on it); one must be alive.
CAMERA& camera();
