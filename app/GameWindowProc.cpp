/*
 * Opens and closes the game window and carries out the messages the main loop takes from it.
 * Opening goes in steps (video, window, GL context, framebuffer, audio), and a step that ends the
 * start closes what was made before it shows its error box. The functions share the shell's
 * pWindow, which is null before opening and after closing, so those that can run without a window
 * test it. Gaining and losing focus act as a pair on display, game speed, input and sound.
 */
#include "AudioDevice.h"
#include "DirectInput.h"
#include "DisplayModes.h"
#include "GameEngine.h"
#include "GameWindow.h"
#include "Log.h"
#include "MessageBox.h"
#include "Shell.h"

#include <cstdio>

namespace {

void ShutdownError(const char* text) {
    ShowMessageBox("SHUTDOWN ERROR", text, MessageBoxIcon::Information);
}
// The start cannot go on: the program ends with a failure.
void StartError(const char* text) {
    ShowFatalMessageBox("ERROR", text);
}

} // namespace

// The return value is true even for an unknown mode, which becomes 1024 x 768. GameMain calls this
// before a window exists, so that call only sets the size that OpenGameWindow is then given.
bool ApplyDisplayMode(CWShell& shell) {
    CWDisplayMode mode;
    if (!GetDisplayModeByNumber(shell.nDisplayMode, mode)) {
        WriteLogF("Display mode %d does not exist; using 1024 x 768", shell.nDisplayMode);
        mode.nWidth = 1024;
        mode.nHeight = 768;
    }
    shell.nScreenWidth = mode.nWidth;
    shell.nScreenHeight = mode.nHeight;
    if (shell.pWindow) shell.pWindow->ShowFullscreen();
    return true;
}

void RestoreDisplayMode(CWShell& shell) {
    if (shell.pWindow) shell.pWindow->Minimize();
}

void GameWindowProc(CWGameEngine& engine, const CWMessage& msg) {
    CWShell& shell = engine.m_Shell;
    CWGameWindow* window = shell.pWindow.get();
    switch (msg.type) {
    case CWMessageType::Activate:
        shell.bActive = msg.bActive;
        break;
    case CWMessageType::SetFocus:
        ApplyDisplayMode(shell);
        if (window) window->ShowFullscreen();
        engine.m_Scene.RestartClock();
        GameSpeed(1.0f);
        InitDirectInput();
        engine.m_Sound.UnFreezeSounds();
        break;
    // Undoes what SetFocus did: speed 1 becomes 0, input is released and sounds freeze until focus
    // returns.
    case CWMessageType::KillFocus:
        RestoreDisplayMode(shell);
        if (window) window->Minimize();
        GameSpeed(0.0f);
        ReleaseDirectInput();
        engine.m_Sound.FreezeSounds();
        break;
    case CWMessageType::Close:
        // Only queues the quit: the main loop ends when it takes that message, and GameMain then
        // shuts everything down.
        if (window) window->PostQuitMessage();
        break;
    case CWMessageType::KeyDown:
        engine.m_Picker.OnKey(msg.nKey);
        break;
    // With a client area from 0 to 768, nY 0 becomes 768 and nY 767 becomes 1.
    case CWMessageType::MouseMove:
        // y counts from the bottom edge as GL does: the top row gives the height, the bottom row 1.
        engine.m_Picker.SetMouse(msg.nX, shell.rcClient.bottom - msg.nY - shell.rcClient.top);
        break;
    case CWMessageType::Show:
        if (window) window->ShowNormal();
        break;
    default:
        break;
    }
}

// False means the window is already gone and the error was shown. True can still come with
// bNoContext set, so callers must test that flag before they draw.
bool OpenGameWindow(CWGameEngine& engine, const char* title, int width, int height, bool bHeadless) {
    CWShell& shell = engine.m_Shell;
    shell.bNoContext = false;
    shell.pWindow = std::make_unique<CWGameWindow>();
    CWGameWindow& window = *shell.pWindow;
    if (!window.InitVideo()) {
        shell.pWindow.reset();
        StartError("Failed To Register The Window Class.");
        return false;
    }
    if (!window.Create(title, width, height, bHeadless)) {
        CloseGameWindow(engine);
        StartError("Window Creation Error.");
        return false;
    }
    // Set before the later steps because the picker, the first clear and each mouse move use this
    // rectangle.
    shell.rcClient = CWRect{0, 0, width, height};
    const CWRect& rc = shell.rcClient;
    engine.m_Picker.SetClientRect(CWClientRect{rc.left, rc.top, rc.right, rc.bottom});

    if (!window.CreateContext()) {
        // No pixel format: the program ends through the quit message, drawing nothing, and reports
        // the failure.
        WriteLog("ChoosePixelFormat failed");
        fprintf(stderr, "ChoosePixelFormat failed: no OpenGL context for the game window\n");
        shell.bNoContext = true;
        window.PostQuitMessage();
    } else {
        if (!window.CreateFramebuffer(width, height)) {
            CloseGameWindow(engine);
            StartError("Can't Create A GL Device Context.");
            return false;
        }
        engine.m_Camera.CreateContext(window.Context(), width, height);
    }
    window.ShowFullscreen();

    if (!OpenAudioDevice(shell.bUseDirectSound)) {
        CloseGameWindow(engine);
        StartError("Failed to find audio hardware.");
        return false;
    }
    if (!shell.bNoContext) {
        // The only clear of the colour buffer: the game draws over its last picture from here on.
        engine.m_Camera.ClearPicture(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
    window.HideCursor();
    return true;
}

// Works after a partly failed opening too, as context and window are each tested before they are
// taken down. A second call finds pWindow null and returns.
void CloseGameWindow(CWGameEngine& engine) {
    CWShell& shell = engine.m_Shell;
    CWGameWindow* w = shell.pWindow.get();
    if (!w) return;
    if (w->HasContext()) {
        engine.m_Camera.DeleteContext();
        // The picture's buffers go while their context is still current.
        engine.m_Camera.ClearGLErrors();
        w->DeleteFramebuffer();
        // Older GL errors were cleared above, so one found here comes from deleting the
        // framebuffer. It is reported and the closing goes on.
        if (engine.m_Camera.TakeGLError()) ShutdownError("Release Device Context Failed.");
        w->DeleteContext();
    }
    if (w->HasWindow()) w->Destroy();
    w->QuitVideo();
    shell.pWindow.reset();
}
