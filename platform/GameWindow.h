#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The messages the game window delivers, in place of the window procedure's messages.
enum class CWMessageType {
    Quit,      // leave the main loop
    Close,     // the window is asked to close
    Activate,  // bActive: the window became active (true) or inactive (false)
    SetFocus,  // the window gained the keyboard focus
    KillFocus, // the window lost the keyboard focus
    KeyDown,   // nKey: Windows virtual-key code (auto-repeat included)
    KeyUp,     // nKey: Windows virtual-key code
    MouseMove, // nX, nY: pixel in the game picture, from its top-left corner
    Show,      // another start asked to see the window
    Other,     // any other event: nothing to do
};

struct CWMessage {
    CWMessageType type = CWMessageType::Other;
    bool bActive = false;
    int nKey = 0;
    int nX = 0, nY = 0;
};

// The one game window: an SDL window with a GL 2.1 compatibility context. The game draws into an
// offscreen framebuffer object of the chosen size (colour and depth-stencil renderbuffers), which
// Present scales onto the window, keeping its aspect. Key and mouse events also feed the polled
// input (DirectInput.h).
class CWGameWindow {
  public:
    CWGameWindow() = default;
    ~CWGameWindow();
    CWGameWindow(const CWGameWindow&) = delete;
    CWGameWindow& operator=(const CWGameWindow&) = delete;

    // Whether a window can be seen: a display server is named (DISPLAY, WAYLAND_DISPLAY) or
    // SDL_VIDEODRIVER picks a driver that shows one. Without, SDL falls back to its offscreen driver
    // and the game would run invisibly; why then names what is missing.
    static bool HasDisplay(std::string& why);

    // Video subsystem (SDL_VIDEODRIVER chooses it; headless runs use "offscreen").
    bool InitVideo();
    void QuitVideo();

    // The attributes of the window's GL context: 2.1 compatibility, RGBA 8 bits each, depth 24,
    // stencil 8, double-buffered. Set before a GL window is made.
    static void SetContextAttributes();

    // Full screen on the desktop; headless: a hidden window of exactly the picture's size.
    bool Create(const char* title, int width, int height, bool bHeadless);
    // GL context, made current. A failed swap interval is only logged.
    bool CreateContext();
    // The offscreen picture of the given size, bound for drawing.
    bool CreateFramebuffer(int width, int height);
    void DeleteFramebuffer();
    void DeleteContext();
    void Destroy();

    bool HasWindow() const { return m_pWindow != nullptr; }
    bool HasContext() const { return m_context != nullptr; }
    bool HasFramebuffer() const { return m_nFramebuffer != 0; }
    void* Context() const { return m_context; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    // Scales the picture onto the window and swaps; the picture itself is kept.
    void Present();
    int PresentCount() const { return m_nPresents; }
    // The picture's pixels, RGB, rows from the bottom as GL reads them.
    bool ReadPixelsRGB(std::vector<uint8_t>& rgb) const;

    // Messages: those posted by the game first, then the window's events.
    bool PeekMessage(CWMessage& msg);
    void PostMessage(const CWMessage& msg);
    void PostQuitMessage();
    // Blocks until an event arrives or the timeout passes.
    void WaitMessage(int timeoutMs);
    // Whether a close of the window (or a quit) is waiting, without taking any event: for a host
    // stuck in a script, which cannot run the window procedure.
    bool HasCloseRequest();
    // Queues a window close as the window system would (for tests).
    void PushCloseForTest();

    void ShowFullscreen(); // the chosen mode: full screen, raised
    void Minimize();
    void ShowNormal();
    void HideCursor(); // the game draws its own cursor object

    // Maps a window point to the picture's pixel (clamped to it).
    void WindowToPicture(int wx, int wy, int& px, int& py) const;

    // Tests set the output rectangle for the mapping without a real window.
    void SetOutputSizeForTest(int drawableW, int drawableH, int windowW, int windowH);

  private:
    struct Rect {
        int x, y, w, h;
    };
    Rect OutputRect() const;
    // event is the platform's own event record.
    bool Translate(const void* event, CWMessage& msg);
    void Focus(bool bGained);

    void* m_pWindow = nullptr; // the platform's window and GL context handles
    void* m_context = nullptr;
    bool m_bVideo = false;
    bool m_bHeadless = false;
    bool m_bFocus = false;
    int m_nWidth = 0, m_nHeight = 0;
    unsigned m_nFramebuffer = 0, m_nColorBuffer = 0, m_nDepthBuffer = 0;
    int m_nPresents = 0;
    int m_nTestDrawW = 0, m_nTestDrawH = 0, m_nTestWinW = 0, m_nTestWinH = 0;
    std::deque<CWMessage> m_Posted;
    bool m_bQuit = false;
};

// Scripted input (headless replays and tests), queued as if the window had received it: a move to
// window pixel (x, y) by (dx, dy); a button (0 left, 1 right) at (x, y); a key by its DirectInput
// scan code. A key without a key event of its own reaches only the polled key array.
void QueueMouseMotion(int x, int y, int dx, int dy);
void QueueMouseButton(int button, bool bDown, int x, int y);
void QueueKey(int dik, bool bDown);
