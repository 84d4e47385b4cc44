/*
 * Plays a video file as a textured rectangle on a bone of the owning object. Open loads the
 * stream, checks its measures, takes a texture and decodes the first picture; ReadXML and
 * CreateAVIPlane fill in the settings and then call it. Render turns the elapsed time into a frame
 * number, has DecodeFrame upload a picture when that number changes, and draws with the bone's
 * model-view matrix. A plane that failed to open stays in its chain and just passes Render on.
 */
#include "AviPlane.h"

#include "Bone.h"
#include "BoneObject.h"
#include "DiskPath.h"
#include "InterfacePlane.h"
#include "Log.h"
#include "MatrixStack.h"
#include "MessageBox.h"
#include "Number.h"
#include "PlaneDraw.h"
#include "TextureHost.h"
#include "VideoFile.h"
#include "XmlDocument.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

const scProxyClass kAviPlaneClass = {"CWAviPlane", scProxyTraits<LINK>::Class(),
                                     &scProxyUpcast<CWAviPlane, LINK>};

const char kNoStream[] = "Failed To Open The AVI Stream \n No AVI file or codec not installed";
const char kNoFrame[] = "Failed To Open The AVI Frame";

} // namespace

const scProxyClass* scProxyTraits<CWAviPlane>::Class() {
    return &kAviPlaneClass;
}

CWAviPlane::CWAviPlane() : CWAviPlane(nullptr) {}

CWAviPlane::CWAviPlane(LINK* pOwner) : CWAviPlane(pOwner, NoProxy{}) {
    MakeProxy(this);
}

CWAviPlane::CWAviPlane(LINK* pOwner, NoProxy) : LINK(NoProxy{}) {
    uptr = pOwner;
}

CWAviPlane::~CWAviPlane() {
    Retire();
    // Texture numbers above 0 count as taken, here and in Open; 0 means that no texture was ever
    // created.
    if (m_nTexture > 0) g_TextureHost.ReleaseTexture(m_nTexture);
}

int32_t CWAviPlane::GetObjectClass() const {
    return OBJCLASS_AVI_PLANE;
}

CWString CWAviPlane::GetXML() {
    return CWString();
}

void CWAviPlane::SetName(const char* name) {
    // Clearing all 64 bytes first guarantees the terminator: strncpy writes at most 63 characters
    // and adds no zero when the name is that long or longer.
    std::memset(aviname, 0, sizeof aviname);
    if (name) std::strncpy(aviname, name, kMaxName);
}

void CWAviPlane::ReadXML(const CWXmlNode* element) {
    if (element) {
        if (const char* v = element->GetAttributeValue("aviname")) SetName(v);
        if (const char* v = element->GetAttributeValue("keying")) keying = ParseInt(v) != 0 ? 1 : 0;
        if (const char* v = element->GetAttributeValue("repeat")) repeat = ParseInt(v);
        ReadPlaneRectXML(element, position, size, uvposition, uvsize);
    }
    // Runs even without an element, so the plane then opens with the values it already holds.
    Open();
}

bool CWAviPlane::OpenStream(const char* name) {
    // The old video goes first, so a failed open leaves no stream behind; the measures below
    // change only on success.
    m_pVideo.reset();
    // Inside the game folder's video folder only: no absolute names, no "..".
    const std::string path = ResolveInFolder("video", name ? name : "");
    auto video = std::make_unique<CWVideoFile>();
    if (path.empty() || !video->OpenFile(path.c_str())) {
        WriteLogF("Video %s not opened", name ? name : "");
        ShowMessageBox("Error", kNoStream, MessageBoxIcon::Warning);
        return false;
    }
    m_nWidth = video->GetWidth();
    m_nHeight = video->GetHeight();
    m_nFrames = video->GetFrameCount();
    m_nFrameTime = video->GetFrameTime();
    m_pVideo = std::move(video);
    return true;
}

void CWAviPlane::Open() {
    m_bOpen = false;
    const bool bStream = OpenStream(aviname);
    // The frame time must be positive because Render divides by it, and a frame must fit the
    // texture because it is uploaded unscaled into its corner.
    if (bStream &&
        (m_nFrames == 0 || m_nFrameTime <= 0 || m_nWidth > kTextureSize || m_nHeight > kTextureSize)) {
        WriteLogF("Video %s refused: %u frames of %d ms, %d x %d pixels (at most %d)", aviname, m_nFrames,
                  m_nFrameTime, m_nWidth, m_nHeight, kTextureSize);
        m_pVideo.reset();
    }
    // A texture from an earlier Open is kept and used again.
    if (m_pVideo && m_nTexture <= 0)
        m_nTexture = g_TextureHost.CreateTexture("texture256x256", 0, kTextureSize, kTextureSize, 32);
    // Shrinks the rectangle to the part of the texture that the frame covers, less a margin of
    // 0.01. A 512 pixel side gives 512 / 1024 - 0.01 = 0.49, so a uvsize of 1 becomes 0.49. The
    // values are changed in place, so they must hold the unscaled rectangle on entry.
    uvsize.x = uvsize.x * (float(m_nWidth) / float(kTextureSize) - 0.01f);
    uvsize.y = uvsize.y * (float(m_nHeight) / float(kTextureSize) - 0.01f);
    // Uses the uvsize.y just scaled: with 0.49 and a uvposition.y of 0 the result is -1.49.
    uvposition.y = uvposition.y - (uvsize.y + 1);
    if (!m_pVideo) return;
    // The first picture is there before the first draw.
    if (!m_pVideo->GetFrame(0, keying ? EVideoPixels::BGRA32 : EVideoPixels::BGR24)) {
        ShowMessageBox("Error", kNoFrame, MessageBoxIcon::Warning);
        m_pVideo.reset();
        return;
    }
    m_nFrame = 0;
    m_bOpen = true;
    DecodeFrame(0);
}

// Red 20, green 30, blue 200 has a sum of 50, so alpha becomes 55 and blue 0. Red 100, green 100,
// blue 150 stays opaque, since blue is below 200. Black passes the key test too, but comes out as
// opaque black because 255 - 0 is 255.
void CWAviPlane::ApplyKey(uint8_t* rgba, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = rgba + 4 * i;
        const unsigned sum = unsigned(p[0]) + unsigned(p[1]);
        if (sum > 255 || p[2] < sum) {
            p[3] = 255;
        } else {
            p[3] = uint8_t(255 - p[2]);
            p[2] = 0;
        }
    }
}

// When there is no video, the number is negative or the decoder returns no picture, the texture
// keeps what was uploaded last.
void CWAviPlane::DecodeFrame(int32_t n) {
    if (!m_pVideo || n < 0) return;
    const EVideoPixels format = keying ? EVideoPixels::BGRA32 : EVideoPixels::BGR24;
    const uint8_t* frame = m_pVideo->GetFrame(uint32_t(n), format);
    if (!frame) return;
    if (!keying) {
        UploadVideoFrame(m_nTexture, m_nWidth, m_nHeight, false, frame);
        return;
    }
    // Blue-green-red-alpha to red-green-blue-alpha, then the key.
    const size_t count = size_t(m_nWidth) * size_t(m_nHeight);
    // Works on a copy, since the decoder hands out its picture as read-only; ApplyKey needs blue
    // in the third byte, hence the swap before it.
    m_Pixels.assign(frame, frame + 4 * count);
    for (size_t i = 0; i < count; ++i)
        std::swap(m_Pixels[4 * i], m_Pixels[4 * i + 2]);
    ApplyKey(m_Pixels.data(), count);
    UploadVideoFrame(m_nTexture, m_nWidth, m_nHeight, true, m_Pixels.data());
}

void CWAviPlane::Render(int32_t time) {
    if (m_bOpen) {
        m_nElapsed += m_bDrawn ? time - m_nLastTime : 1;
        m_bDrawn = true;
        m_nLastTime = time;
        const int32_t previous = m_nFrame;
        // Whole frames only: at 40 ms a frame, 85 ms elapsed shows frame 2. A late draw skips
        // frames instead of slowing the video.
        m_nFrame = m_nElapsed / m_nFrameTime;
        if (m_nFrame < 0 || uint32_t(m_nFrame) >= m_nFrames) {
            // Counts the plays left: 2 restarts once and then ends, 1 and 0 end after the first
            // play, and a negative value never reaches 0, so the video loops.
            if (repeat > 0) --repeat;
            if (repeat == 0) {
                Delete(); // detached first: the links after it wait for the next frame
                // The plane no longer exists here, so no member may be touched, not even lptr.
                return;
            }
            m_nFrame = 0;
            m_nElapsed = 0;
        }
        // Decoding is skipped while the same frame is due; a restart counts as a change unless the
        // play was still on frame 0.
        if (m_nFrame != previous) DecodeFrame(m_nFrame);
        // Without an owner bone nothing is drawn, but the clock above has already run on.
        if (const CWBone* pBone = GetOwnerBone(this)) {
            CWMatrixStack& stack = MatrixStack();
            stack.Push();
            stack.Load(pBone->m_mModelView.m);
            DrawVideoQuad(m_nTexture, position.x, position.y, position.z, size.x, size.y, uvposition.x,
                          uvposition.y, uvsize.x, uvsize.y);
            stack.Pop();
        }
    }
    if (lptr) lptr->Render(time);
}

// The plane is returned even when its video could not be opened, so a result that is not null does
// not mean that it plays.
LINK* CreateAVIPlane(vec3_t pos, vec3_t size, vec3_t uvpos, vec3_t uvsize, bool keying, const char* name,
                     int32_t rep) {
    CWAviPlane* plane = new CWAviPlane;
    plane->position = pos;
    plane->size = size;
    plane->uvposition = uvpos;
    plane->uvsize = uvsize;
    plane->keying = keying ? 1 : 0;
    plane->SetName(name);
    plane->repeat = rep;
    plane->Open();
    return plane;
}
