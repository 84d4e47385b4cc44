#include "Camera.h"
#include "DirectInput.h"
#include "DisplayModes.h"
#include "GameWindow.h"
#include "Log.h"
#include "MessageBox.h"
#include "Shell.h"
#include "AudioDevice.h"

#include <cstdio>

namespace {

// The one game window; built when the window opens.
CWGameWindow* g_pOwnedWindow = nullptr;

void ShutdownError(const char* text) {
    ShowMessageBox("SHUTDOWN ERROR", text, MessageBoxIcon::Information);
}
// The start cannot go on: the program ends with a failure.
void StartError(const char* text) {
    ShowFatalMessageBox("ERROR", text);
}

} // namespace

bool ApplyDisplayMode() {
    CWDisplayMode mode;
    if (!GetDisplayModeByNumber(g_nDisplayMode, mode)) {
        WriteLogF("Display mode %d does not exist; using 1024 x 768", g_nDisplayMode);
        mode.nWidth = 1024;
        mode.nHeight = 768;
    }
    g_nScreenWidth = mode.nWidth;
    g_nScreenHeight = mode.nHeight;
    if (g_pGameWindow) g_pGameWindow->ShowFullscreen();
    return true;
}

void RestoreDisplayMode() {
    if (g_pGameWindow) g_pGameWindow->Minimize();
}

void GameWindowProc(const CWMessage& msg) {
    CWShellHooks& hooks = ShellHooks();
    switch (msg.type) {
    case CWMessageType::Activate:
        g_bActive = msg.bActive;
        break;
    case CWMessageType::SetFocus:
        ApplyDisplayMode();
        if (g_pGameWindow) g_pGameWindow->ShowFullscreen();
        if (hooks.restartClock) hooks.restartClock();
        if (hooks.gameSpeed) hooks.gameSpeed(1.0f);
        InitDirectInput();
        if (hooks.unFreezeSounds) hooks.unFreezeSounds();
        break;
    case CWMessageType::KillFocus:
        RestoreDisplayMode();
        if (g_pGameWindow) g_pGameWindow->Minimize();
        if (hooks.gameSpeed) hooks.gameSpeed(0.0f);
        ReleaseDirectInput();
        if (hooks.freezeSounds) hooks.freezeSounds();
        break;
    case CWMessageType::Close:
        if (g_pGameWindow) g_pGameWindow->PostQuitMessage();
        break;
    case CWMessageType::KeyDown:
        if (hooks.onKey) hooks.onKey(msg.nKey);
        break;
    case CWMessageType::MouseMove:
        // y counts from the bottom edge as GL does: the top row gives the height, the bottom row 1.
        if (hooks.setPickerMouse) hooks.setPickerMouse(msg.nX, g_rcClient.bottom - msg.nY - g_rcClient.top);
        break;
    case CWMessageType::Show:
        if (g_pGameWindow) g_pGameWindow->ShowNormal();
        break;
    default:
        break;
    }
}

bool OpenGameWindow(const char* title, int width, int height, bool bHeadless) {
    g_bNoContext = false;
    g_pOwnedWindow = new CWGameWindow;
    g_pGameWindow = g_pOwnedWindow;
    if (!g_pGameWindow->InitVideo()) {
        delete g_pOwnedWindow;
        g_pOwnedWindow = g_pGameWindow = nullptr;
        StartError("Failed To Register The Window Class.");
        return false;
    }
    if (!g_pGameWindow->Create(title, width, height, bHeadless)) {
        CloseGameWindow();
        StartError("Window Creation Error.");
        return false;
    }
    g_rcClient = CWRect{0, 0, width, height};
    if (ShellHooks().setPickerClient) ShellHooks().setPickerClient(g_rcClient);

    if (!g_pGameWindow->CreateContext()) {
        // No pixel format: the program ends through the quit message, drawing nothing, and reports
        // the failure.
        WriteLog("ChoosePixelFormat failed");
        fprintf(stderr, "ChoosePixelFormat failed: no OpenGL context for the game window\n");
        g_bNoContext = true;
        g_pGameWindow->PostQuitMessage();
    } else {
        if (!g_pGameWindow->CreateFramebuffer(width, height)) {
            CloseGameWindow();
            StartError("Can't Create A GL Device Context.");
            return false;
        }
        camera().CreateContext(g_pGameWindow->Context(), width, height);
    }
    g_pGameWindow->ShowFullscreen();

    if (!OpenAudioDevice(g_bUseDirectSound)) {
        CloseGameWindow();
        StartError("Failed to find audio hardware.");
        return false;
    }
    if (!g_bNoContext) {
        // The only clear of the colour buffer: the game draws over its last picture from here on.
        camera().ClearPicture(g_rcClient.left, g_rcClient.top, g_rcClient.right - g_rcClient.left,
                              g_rcClient.bottom - g_rcClient.top);
    }
    g_pGameWindow->HideCursor();
    return true;
}

void CloseGameWindow() {
    CWGameWindow* w = g_pOwnedWindow;
    if (!w) return;
    if (w->HasContext()) {
        camera().DeleteContext();
        // The picture's buffers go while their context is still current.
        camera().ClearGLErrors();
        w->DeleteFramebuffer();
        if (camera().TakeGLError()) ShutdownError("Release Device Context Failed.");
        w->DeleteContext();
    }
    if (w->HasWindow()) w->Destroy();
    w->QuitVideo();
    delete w;
    g_pOwnedWindow = g_pGameWindow = nullptr;
}
