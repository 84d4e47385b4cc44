#include "GameEngine.h"
#include "GameWindow.h"
#include "MatrixStack.h"
#include "Plix.h"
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

// The virtual CPU calls this now and then while a script runs: closing the window while a script
// never returns stops the scripts, and the loop below ends.
void PollDuringScripts(void* context) {
    CWShell* shell = static_cast<CWShell*>(context);
    if (shell && shell->pWindow && shell->pWindow->HasCloseRequest()) scRequest_Stop();
}

void InstallScriptPoll(CWShell& shell) {
    scSet_Poll_Hook(&PollDuringScripts, &shell);
}

void RunMainLoop(CWGameEngine& engine, const CWStartOptions& options) {
    CWShell& shell = engine.m_Shell;
    int frame = 0;
    bool bFramePrepared = false;
    for (;;) {
        if (scStop_Requested()) break;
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
