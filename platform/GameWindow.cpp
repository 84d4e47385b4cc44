/*
 * Runs an SDL window whose GL picture lives in an offscreen framebuffer and is stretched onto the
 * window at each Present. Set-up goes in the order video, window, context, framebuffer, and
 * tear-down in reverse, since each stage needs the one before it. SDL events pass through
 * PeekMessage to Translate, which feeds the polled input directly and turns some events into game
 * messages; focus changes go through the posted queue instead. Drawing and mouse mapping share one
 * output rectangle, so a pointer position matches the picture as shown. The Queue functions push
 * synthetic SDL events that take the same path.
 */
#include "GameWindow.h"

#include "DirectInput.h"
#include "GLProc.h"
#include "Log.h"
#include "sdl/KeyMap.h"

#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Framebuffer-object entry points, from the ARB (core) names or else the EXT ones.
struct FboApi {
    // These stay null until LoadFboApi has run with a context current; calls through them rely on
    // CreateFramebuffer having loaded them first.
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
};
FboApi g_Fbo;

// Tries the core name first and falls back to the EXT one; fn ends up null when both lookups fail.
template <typename T> bool Load(T& fn, const char* arbName, const char* extName) {
    fn = reinterpret_cast<T>(GetGLProcAddress(arbName));
    if (!fn) fn = reinterpret_cast<T>(GetGLProcAddress(extName));
    return fn != nullptr;
}

bool LoadFboApi() {
    // The &= does not short-circuit, so every entry point is looked up even after one has failed.
    bool ok = true;
    ok &= Load(g_Fbo.GenFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT");
    ok &= Load(g_Fbo.DeleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT");
    ok &= Load(g_Fbo.BindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT");
    ok &= Load(g_Fbo.GenRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT");
    ok &= Load(g_Fbo.DeleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT");
    ok &= Load(g_Fbo.BindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT");
    ok &= Load(g_Fbo.RenderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT");
    ok &= Load(g_Fbo.FramebufferRenderbuffer, "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT");
    ok &= Load(g_Fbo.CheckFramebufferStatus, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT");
    ok &= Load(g_Fbo.BlitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
    return ok;
}

SDL_Window* Win(void* p) {
    return static_cast<SDL_Window*>(p);
}

} // namespace

void* GetGLProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// The framebuffer needs the context, the context needs the window and the window needs video, so
// they go in that order. Each step does nothing when its part was never made or is already gone.
CWGameWindow::~CWGameWindow() {
    DeleteFramebuffer();
    DeleteContext();
    Destroy();
    QuitVideo();
}

bool CWGameWindow::HasDisplay(std::string& why) {
    // A variable that is set but empty counts as not set.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    if (const char* driver = set("SDL_VIDEODRIVER")) {
        // Any other named driver is taken as visible without looking at DISPLAY or
        // WAYLAND_DISPLAY; why is written only when the answer is false.
        if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
        why = std::string("SDL_VIDEODRIVER=") + driver + " shows no window";
        return false;
    }
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    why = "DISPLAY and WAYLAND_DISPLAY are not set";
    return false;
}

bool CWGameWindow::InitVideo() {
    // SDL counts inits of a subsystem. The flag keeps this object to one init, matched by the one
    // quit in QuitVideo.
    if (m_bVideo) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        WriteLogF("Video init failed: %s", SDL_GetError());
        return false;
    }
    m_bVideo = true;
    return true;
}

void CWGameWindow::QuitVideo() {
    if (!m_bVideo) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_bVideo = false;
}

void CWGameWindow::SetContextAttributes() {
    // Attributes are global to SDL and outlast a window, so values set for an earlier one are
    // dropped first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool CWGameWindow::Create(const char* title, int width, int height, bool bHeadless) {
    m_bHeadless = bHeadless;
    m_nWidth = width;
    m_nHeight = height;
    // Starting without focus lets the first focus gain through Focus, which ignores a state it
    // already holds. Messages and a quit left from an earlier window are dropped as well.
    m_bFocus = false;
    m_bQuit = false;
    m_Posted.clear();
    SetContextAttributes();
    // Full-screen desktop keeps the display's own mode, so width and height describe the picture
    // and not the window's final size. High-DPI drawables may have more pixels than the window has
    // points, which is why WindowToPicture converts between the two.
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (bHeadless)
        flags |= SDL_WINDOW_HIDDEN;
    else
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI;
    m_pWindow = SDL_CreateWindow(title, 0, 0, width, height, flags);
    if (!m_pWindow) {
        WriteLogF("Window creation failed: %s", SDL_GetError());
        return false;
    }
    // The game draws its own cursor object.
    SDL_ShowCursor(SDL_DISABLE);
    return true;
}

bool CWGameWindow::CreateContext() {
    if (!m_pWindow) return false;
    m_context = SDL_GL_CreateContext(Win(m_pWindow));
    if (!m_context) {
        WriteLogF("GL context creation failed: %s", SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(Win(m_pWindow), m_context) != 0) {
        WriteLogF("GL context activation failed: %s", SDL_GetError());
        // Without this, HasContext would report a context that cannot be drawn with.
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
        return false;
    }
    if (!m_bHeadless && SDL_GL_SetSwapInterval(1) != 0)
        WriteLogF("Swap interval not set: %s", SDL_GetError());
    return true;
}

bool CWGameWindow::CreateFramebuffer(int width, int height) {
    if (!m_context) return false;
    // Entry points are fetched again for each framebuffer, as the context may be a new one.
    if (!LoadFboApi()) {
        WriteLog("Framebuffer objects are not supported");
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    GLuint fb = 0, rb[2] = {0, 0};
    g_Fbo.GenFramebuffers(1, &fb);
    g_Fbo.GenRenderbuffers(2, rb);
    // The names are stored before the completeness check so that DeleteFramebuffer can free them
    // if it fails.
    m_nFramebuffer = fb;
    m_nColorBuffer = rb[0];
    m_nDepthBuffer = rb[1];
    g_Fbo.BindRenderbuffer(GL_RENDERBUFFER, m_nColorBuffer);
    g_Fbo.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    g_Fbo.BindRenderbuffer(GL_RENDERBUFFER, m_nDepthBuffer);
    g_Fbo.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    g_Fbo.BindRenderbuffer(GL_RENDERBUFFER, 0);
    g_Fbo.BindFramebuffer(GL_FRAMEBUFFER, m_nFramebuffer);
    g_Fbo.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_nColorBuffer);
    // One packed buffer serves both depth and stencil. Attaching it at the two points separately
    // works with the EXT entry points too, which have no combined attachment point.
    g_Fbo.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_nDepthBuffer);
    g_Fbo.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_nDepthBuffer);
    GLenum status = g_Fbo.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        WriteLogF("Framebuffer incomplete: 0x%04X", unsigned(status));
        DeleteFramebuffer();
        return false;
    }
    return true;
}

void CWGameWindow::DeleteFramebuffer() {
    if (!m_nFramebuffer && !m_nColorBuffer && !m_nDepthBuffer) return;
    // Names can be freed only while their context exists; after DeleteContext they are merely
    // forgotten. Nonzero names imply that the entry points were loaded.
    if (m_context) {
        g_Fbo.BindFramebuffer(GL_FRAMEBUFFER, 0);
        GLuint fb = m_nFramebuffer, rb[2] = {m_nColorBuffer, m_nDepthBuffer};
        g_Fbo.DeleteFramebuffers(1, &fb);
        g_Fbo.DeleteRenderbuffers(2, rb);
    }
    m_nFramebuffer = m_nColorBuffer = m_nDepthBuffer = 0;
}

// Needs the window still alive, and leaves the framebuffer names alone, so DeleteFramebuffer comes
// first.
void CWGameWindow::DeleteContext() {
    if (!m_context) return;
    SDL_GL_MakeCurrent(Win(m_pWindow), nullptr);
    SDL_GL_DeleteContext(m_context);
    m_context = nullptr;
}

void CWGameWindow::Destroy() {
    if (!m_pWindow) return;
    SDL_DestroyWindow(Win(m_pWindow));
    m_pWindow = nullptr;
    // Undoes the screen saver block set by ShowFullscreen.
    SDL_EnableScreenSaver();
}

// A drawable width of 0 returns the mapping to the real window's sizes.
void CWGameWindow::SetOutputSizeForTest(int drawableW, int drawableH, int windowW, int windowH) {
    m_nTestDrawW = drawableW;
    m_nTestDrawH = drawableH;
    m_nTestWinW = windowW;
    m_nTestWinH = windowH;
}

// Full width is tried first, then full height if that is too tall. For an 800x600 picture on
// 1920x1080, full width gives a height of 1440, too much, so the height becomes 1080 and the width
// 1440, placed at x = 240, y = 0. When a size is missing, the picture's own rectangle is returned,
// which also avoids dividing by zero. The products are 64-bit so that they cannot overflow.
CWGameWindow::Rect CWGameWindow::OutputRect() const {
    int dw = m_nTestDrawW, dh = m_nTestDrawH;
    if (!dw && m_pWindow) SDL_GL_GetDrawableSize(Win(m_pWindow), &dw, &dh);
    if (dw <= 0 || dh <= 0 || m_nWidth <= 0 || m_nHeight <= 0) return {0, 0, m_nWidth, m_nHeight};
    // Largest picture of the game's aspect that fits, centred.
    int64_t w = dw, h = int64_t(dw) * m_nHeight / m_nWidth;
    if (h > dh) {
        h = dh;
        w = int64_t(dh) * m_nWidth / m_nHeight;
    }
    return {int((dw - w) / 2), int((dh - h) / 2), int(w), int(h)};
}

// With an 800x600 picture on a 1920x1080 drawable and a window of 960x540 points, point (480, 270)
// becomes pixel (960, 540), then (960 - 240) * 800 / 1440 = 400 and 540 * 600 / 1080 = 300. A
// point in the right-hand bar, such as pixel 1919, gives 932 and is clamped to 799.
void CWGameWindow::WindowToPicture(int wx, int wy, int& px, int& py) const {
    int dw = m_nTestDrawW, dh = m_nTestDrawH, ww = m_nTestWinW, wh = m_nTestWinH;
    if (!dw && m_pWindow) {
        SDL_GL_GetDrawableSize(Win(m_pWindow), &dw, &dh);
        SDL_GetWindowSize(Win(m_pWindow), &ww, &wh);
    }
    Rect r = OutputRect();
    // Window points to drawable pixels (they differ on high-density displays).
    int64_t dx = ww > 0 ? int64_t(wx) * dw / ww : wx;
    int64_t dy = wh > 0 ? int64_t(wy) * dh / wh : wy;
    int64_t x = r.w > 0 ? (dx - r.x) * m_nWidth / r.w : dx;
    int64_t y = r.h > 0 ? (dy - r.y) * m_nHeight / r.h : dy;
    if (dx < r.x) x = 0;
    if (dy < r.y) y = 0;
    px = int(std::clamp<int64_t>(x, 0, std::max(m_nWidth - 1, 0)));
    py = int(std::clamp<int64_t>(y, 0, std::max(m_nHeight - 1, 0)));
}

void CWGameWindow::Present() {
    if (!m_pWindow || !m_context || !m_nFramebuffer) return;
    Rect r = OutputRect();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(Win(m_pWindow), &dw, &dh);
    // Saves the clear colour, colour mask and scissor state that the game may have set, as they
    // are changed below.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
    // The scissor test would cut both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    g_Fbo.BindFramebuffer(GL_READ_FRAMEBUFFER, m_nFramebuffer);
    g_Fbo.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (r.x != 0 || r.y != 0 || r.w != dw || r.h != dh) {
        // The bars beside the picture belong to the window, not to the game's picture.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Linear filtering smooths a resized picture; at equal size nearest copies the pixels exactly.
    bool bScaled = r.w != m_nWidth || r.h != m_nHeight;
    g_Fbo.BlitFramebuffer(0, 0, m_nWidth, m_nHeight, r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT,
                          bScaled ? GL_LINEAR : GL_NEAREST);
    // The attribute stack does not hold framebuffer bindings, so the picture is bound again by
    // hand for the next frame. It is done before the pop because the saved draw buffer setting
    // belongs to the picture's framebuffer, not to the window.
    g_Fbo.BindFramebuffer(GL_FRAMEBUFFER, m_nFramebuffer);
    glPopAttrib();
    SDL_GL_SwapWindow(Win(m_pWindow));
    ++m_nPresents;
}

bool CWGameWindow::ReadPixelsRGB(std::vector<uint8_t>& rgb) const {
    if (!m_context || !m_nFramebuffer) return false;
    rgb.assign(size_t(m_nWidth) * size_t(m_nHeight) * 3, 0);
    g_Fbo.BindFramebuffer(GL_FRAMEBUFFER, m_nFramebuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows are packed without padding to match the buffer's size. With the default alignment of 4,
    // a row of 801 pixels would take 2404 bytes instead of 2403.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPopClientAttrib();
    return glGetError() == GL_NO_ERROR;
}

void CWGameWindow::PostMessage(const CWMessage& msg) {
    m_Posted.push_back(msg);
}

// Only a flag, so several calls before delivery still give a single Quit.
void CWGameWindow::PostQuitMessage() {
    m_bQuit = true;
}

// Returns true for every SDL event taken, even one that Translate has no message for: it then
// arrives as Other, and the caller knows to keep draining. Focus messages posted by Translate come
// out on the next calls, ahead of further SDL events.
bool CWGameWindow::PeekMessage(CWMessage& msg) {
    if (!m_Posted.empty()) {
        msg = m_Posted.front();
        m_Posted.pop_front();
        return true;
    }
    SDL_Event e;
    if (m_bVideo && SDL_PollEvent(&e)) {
        msg = CWMessage{};
        Translate(&e, msg);
        return true;
    }
    // As with a posted quit, it comes when nothing else waits.
    if (m_bQuit) {
        m_bQuit = false;
        msg = CWMessage{};
        msg.type = CWMessageType::Quit;
        return true;
    }
    return false;
}

void CWGameWindow::WaitMessage(int timeoutMs) {
    // Posted messages and the quit flag are not in SDL's queue, so waiting on it would hold them
    // back.
    if (!m_Posted.empty() || m_bQuit || !m_bVideo) return;
    // With a null event SDL leaves what arrived in the queue, for PeekMessage to take.
    SDL_WaitEventTimeout(nullptr, timeoutMs);
}

bool CWGameWindow::HasCloseRequest() {
    if (!m_bVideo) return false;
    // The message loop may not be running, so events are gathered from the system here.
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT)) return true;
    SDL_Event events[64];
    // Window events share one SDL type, so they are copied out by peeking, which leaves them
    // queued, and searched for a close.
    const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
}

void CWGameWindow::PushCloseForTest() {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

// Repeated reports of the same state are dropped. A change posts two messages, Activate first and
// then the focus message, for gain and loss alike.
void CWGameWindow::Focus(bool bGained) {
    if (bGained == m_bFocus) return;
    m_bFocus = bGained;
    CWMessage activate;
    activate.type = CWMessageType::Activate;
    activate.bActive = bGained;
    CWMessage focus;
    focus.type = bGained ? CWMessageType::SetFocus : CWMessageType::KillFocus;
    m_Posted.push_back(activate);
    m_Posted.push_back(focus);
}

// Returns whether msg was filled; on false its type stays as the caller set it. The polled input
// is updated here as a side effect, so polled keys, buttons and motion advance only as messages
// are pumped.
bool CWGameWindow::Translate(const void* event, CWMessage& msg) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    switch (e.type) {
    case SDL_QUIT:
        // SDL's quit request becomes Close, the same as closing the window, so the game decides
        // how to end; PostQuitMessage is what raises Quit.
        msg.type = CWMessageType::Close;
        return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            msg.type = CWMessageType::Close;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Focus(true);
            return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Focus(false);
            return false;
        default:
            return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool bDown = e.type == SDL_KEYDOWN;
        // Done before the virtual-key test, so a key without a virtual-key code still reaches the
        // polled array. InputKey ignores codes outside 1 to 255.
        InputKey(DikFromScancode(e.key.keysym.scancode), bDown);
        int vk = VirtualKeyFromKey(e.key.keysym.sym, e.key.keysym.scancode);
        if (vk == 0) return false;
        msg.type = bDown ? CWMessageType::KeyDown : CWMessageType::KeyUp;
        msg.nKey = vk;
        return true;
    }
    case SDL_MOUSEMOTION:
        // The poll gets the relative motion as SDL reports it, while the message carries the
        // position mapped into the picture.
        InputMouseMotion(e.motion.xrel, e.motion.yrel);
        msg.type = CWMessageType::MouseMove;
        WindowToPicture(e.motion.x, e.motion.y, msg.nX, msg.nY);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool bDown = e.type == SDL_MOUSEBUTTONDOWN;
        // Buttons go to the polled state alone; other buttons are ignored.
        if (e.button.button == SDL_BUTTON_LEFT) InputMouseButton(0, bDown);
        if (e.button.button == SDL_BUTTON_RIGHT) InputMouseButton(1, bDown);
        return false;
    }
    default:
        return false;
    }
}

void CWGameWindow::ShowFullscreen() {
    if (!m_pWindow || m_bHeadless) return;
    // A minimized window is restored before it is made full screen and raised. The screen saver
    // stays off until Minimize or Destroy.
    SDL_RestoreWindow(Win(m_pWindow));
    SDL_SetWindowFullscreen(Win(m_pWindow), SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_RaiseWindow(Win(m_pWindow));
    SDL_DisableScreenSaver();
}

void CWGameWindow::Minimize() {
    if (!m_pWindow || m_bHeadless) return;
    SDL_EnableScreenSaver();
    SDL_MinimizeWindow(Win(m_pWindow));
}

void CWGameWindow::HideCursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

// Unlike ShowFullscreen, this changes neither the full-screen mode nor the screen saver setting.
void CWGameWindow::ShowNormal() {
    if (!m_pWindow || m_bHeadless) return;
    SDL_RestoreWindow(Win(m_pWindow));
    SDL_RaiseWindow(Win(m_pWindow));
}

// Position and motion are given separately because Translate uses the first for the MouseMove
// message and the second for the poll.
void QueueMouseMotion(int x, int y, int dx, int dy) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    ev.motion.xrel = dx;
    ev.motion.yrel = dy;
    SDL_PushEvent(&ev);
}

void QueueMouseButton(int button, bool bDown, int x, int y) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    // Any value other than 0 is sent as the right button.
    ev.button.button = button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    ev.button.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
}

void QueueKey(int dik, bool bDown) {
    SDL_Scancode sc = ScancodeFromDik(dik);
    if (sc == SDL_SCANCODE_UNKNOWN) {
        // Takes effect at once, ahead of events still waiting in the queue, and yields no key
        // message.
        InputKey(dik, bDown);
        return;
    }
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    // The key symbol is filled in because Translate passes it, with the scancode, to the
    // virtual-key lookup.
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&ev);
}
