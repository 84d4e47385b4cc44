#pragma once
#include "Current.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWGameEngine;
class CWGameWindow;
class CWSingleInstance;
struct CWMessage;

// The rectangle of the game's client area: (0, 0, width, height).
struct CWRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The shell's state: the game window with its GL context, and what the start-up chose. The engine
// holds it among its platform services; the shell's script functions (CloseApp, ShellExecute) act
// on the current one.
struct CWShell : CWCurrent<CWShell> {
    CWShell();
    ~CWShell();

    bool bActive = true;                   // frames are drawn only while true
    std::unique_ptr<CWGameWindow> pWindow; // the game window, while it exists
    CWRect rcClient;
    int nScreenWidth = 0, nScreenHeight = 0;
    int nDisplayMode = 0;
    bool bUseDirectSound = false;
    bool bNoContext = false;                     // no GL context: nothing is drawn, the loop ends
    std::string strGameFolder;                   // where ShellExecute opens files
    CWSingleInstance* pSingleInstance = nullptr; // while the loop runs: show requests of later starts
};

// Seam for services: the settings dialog. Run gives 1 to start, anything else to end with 1.
class ISettingsDialog {
  public:
    virtual ~ISettingsDialog() = default;
    virtual int Run(bool bSettingsSwitch) = 0;
};

// How the program was started.
struct CWStartOptions {
    std::vector<std::string> args; // the arguments after the program name
    // No display and no sound card: no settings dialog, boxes to the log, no single-instance test,
    // 1024 x 768. The engine must have been built headless too.
    bool bHeadless = false;
    // The folder searched before the packs; empty: the working folder.
    std::string strDevFolder;
    // Socket of the single-instance test; empty: the default one.
    std::string strInstancePath;
    // Null: the stored settings are taken as they are (StartupSettings.h).
    ISettingsDialog* pSettingsDialog = nullptr;
    // Headless runs drive the loop: beforeFrame (frame number) runs before the events of that
    // frame are taken, afterFrame once the frame is drawn.
    std::function<void(int frame)> beforeFrame;
    std::function<void(int frame)> afterFrame;
};

// The entry function on a built engine; returns the exit code.
int GameMain(const CWStartOptions& options, CWGameEngine& engine);

// The command line asks for the settings dialog: exactly one argument, "/s".
bool IsSettingsSwitch(const std::vector<std::string>& args);

// Window and display.
bool OpenGameWindow(CWGameEngine& engine, const char* title, int width, int height, bool bHeadless);
void CloseGameWindow(CWGameEngine& engine);
bool ApplyDisplayMode(CWShell& shell);
void RestoreDisplayMode(CWShell& shell);

// The window procedure: one message.
void GameWindowProc(CWGameEngine& engine, const CWMessage& msg);

// The main loop, until the quit message.
void RunMainLoop(CWGameEngine& engine, const CWStartOptions& options);
void RenderFrame(CWGameEngine& engine);
// Lets a close of the shell's window stop a script that never returns (the loop then ends).
void InstallScriptPoll(CWShell& shell);
void PollDuringScripts(void* shell);

// Registers the resource sources: the development folder, then the packs.
void RegisterResourceSources(const std::string& devFolder);

// Script functions of the shell; they act on the current shell.
void CloseApp();
void ShellExecute(const char* text);
// The folder that ShellExecute opens files in (the working folder at start).
void SetGameFolder(const std::string& folder);
const std::string& GetGameFolder();
