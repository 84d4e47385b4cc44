#include "Camera.h"
#include "DirectInput.h"
#include "GameWindow.h"
#include "MatrixStack.h"
#include "Shell.h"
#include "SingleInstance.h"

// Set by GameMain while the loop runs, for the show requests of later starts.
CWSingleInstance* g_pSingleInstance = nullptr;

void RenderFrame() {
    CWShellHooks& hooks = ShellHooks();
    camera().BeginFrame();
    camera().SetupFrameProjection(g_rcClient.right - g_rcClient.left, g_rcClient.bottom - g_rcClient.top);
    MatrixStack().Push();
    camera().ApplyCamera();
    if (hooks.processMouse) hooks.processMouse();
    if (hooks.runFrame)
        hooks.runFrame();
    else
        PollDirectInput(); // the scene pass polls the input; without a scene the shell does
    MatrixStack().Pop();
    camera().EndFrame();
    // A frame whose drawing the scene skipped is not shown: the previous picture stays.
    int skip = hooks.skipFrames ? hooks.skipFrames() : 0;
    if (skip == 0 && g_pGameWindow) g_pGameWindow->Present();
}

void RunMainLoop(const CWStartOptions& options) {
    int frame = 0;
    bool bFramePrepared = false;
    for (;;) {
        if (g_pSingleInstance && g_pSingleInstance->PollShowRequest()) {
            CWMessage show;
            show.type = CWMessageType::Show;
            GameWindowProc(show);
        }
        CWMessage msg;
        if (g_pGameWindow && g_pGameWindow->PeekMessage(msg)) {
            if (msg.type == CWMessageType::Quit) break;
            GameWindowProc(msg);
            continue;
        }
        if (!g_pGameWindow) break;
        if (!g_bActive) {
            // Inactive: sleep until something happens instead of spinning; wake now and then for
            // the show requests of later starts.
            g_pGameWindow->WaitMessage(250);
            continue;
        }
        if (options.beforeFrame && !bFramePrepared) {
            // The frame's input is queued now and taken as messages before the frame runs.
            options.beforeFrame(frame);
            bFramePrepared = true;
            continue;
        }
        RenderFrame();
        if (options.afterFrame) options.afterFrame(frame);
        ++frame;
        bFramePrepared = false;
    }
}
