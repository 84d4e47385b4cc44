#include "GameEngine.h"
#include "GameWindow.h"
#include "MatrixStack.h"
#include "Shell.h"
#include "SingleInstance.h"

void RenderFrame(CWGameEngine& engine) {
    const CWRect& rc = engine.m_Shell.rcClient;
    CAMERA& cam = engine.m_Camera;
    cam.BeginFrame();
    cam.SetupFrameProjection(rc.right - rc.left, rc.bottom - rc.top);
    MatrixStack().Push();
    cam.ApplyCamera();
    engine.m_Picker.ProcessMouse();
    engine.m_Scene.RunFrame();
    MatrixStack().Pop();
    cam.EndFrame();
    // A frame whose drawing the scene skipped is not shown: the previous picture stays.
    if (engine.m_Scene.m_nSkipFrames == 0 && engine.m_Shell.pWindow) engine.m_Shell.pWindow->Present();
}

void RunMainLoop(CWGameEngine& engine, const CWStartOptions& options) {
    CWShell& shell = engine.m_Shell;
    int frame = 0;
    bool bFramePrepared = false;
    for (;;) {
        if (shell.pSingleInstance && shell.pSingleInstance->PollShowRequest()) {
            CWMessage show;
            show.type = CWMessageType::Show;
            GameWindowProc(engine, show);
        }
        CWMessage msg;
        if (shell.pWindow && shell.pWindow->PeekMessage(msg)) {
            if (msg.type == CWMessageType::Quit) break;
            GameWindowProc(engine, msg);
            continue;
        }
        if (!shell.pWindow) break;
        if (!shell.bActive) {
            // Inactive: sleep until something happens instead of spinning; wake now and then for
            // the show requests of later starts.
            shell.pWindow->WaitMessage(250);
            continue;
        }
        if (options.beforeFrame && !bFramePrepared) {
            // The frame's input is queued now and taken as messages before the frame runs.
            options.beforeFrame(frame);
            bFramePrepared = true;
            continue;
        }
        RenderFrame(engine);
        if (options.afterFrame) options.afterFrame(frame);
        ++frame;
        bFramePrepared = false;
    }
}
