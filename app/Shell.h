#pragma once
#include "ShellHooks.h"

#include <functional>
#include <string>
#include <vector>

class CWGameWindow;

// State of the shell (single instances).
extern bool g_bActive;              // frames are drawn only while true
extern CWGameWindow* g_pGameWindow; // the game window, while it exists
extern CWRect g_rcClient;
extern int g_nScreenWidth, g_nScreenHeight;
extern int g_nDisplayMode;
extern bool g_bUseDirectSound;
extern bool g_bNoContext; // the GL context could not be made: nothing is drawn, the loop ends

// How the program was started.
struct CWStartOptions {
    std::vector<std::string> args; // the arguments after the program name
    // No display and no sound card: offscreen video, dummy audio, no settings dialog, boxes to
    // the log, no single-instance test, 1024 x 768.
    bool bHeadless = false;
    // The folder searched before the packs; empty: the working folder.
    std::string strDevFolder;
    // Socket of the single-instance test; empty: the default one.
    std::string strInstancePath;
    // Headless runs drive the loop: beforeFrame (frame number) runs before the events of that
    // frame are taken, afterFrame once the frame is drawn.
    std::function<void(int frame)> beforeFrame;
    std::function<void(int frame)> afterFrame;
};

// The entry function; returns the exit code.
int GameMain(const CWStartOptions& options);

// The command line asks for the settings dialog: exactly one argument, "/s".
bool IsSettingsSwitch(const std::vector<std::string>& args);

// Window and display.
bool OpenGameWindow(const char* title, int width, int height, bool bHeadless);
void CloseGameWindow();
bool ApplyDisplayMode();
void RestoreDisplayMode();

struct CWMessage;
// The window procedure: one message.
void GameWindowProc(const CWMessage& msg);

// The main loop, until the quit message.
void RunMainLoop(const CWStartOptions& options);
void RenderFrame();

// Registers the resource sources: the development folder, then the packs.
void RegisterResourceSources(const std::string& devFolder);

// Script functions of the shell.
void CloseApp();
void ShellExecute(const char* text);
// The folder that ShellExecute opens files in (the working folder at start).
void SetGameFolder(const std::string& folder);
const std::string& GetGameFolder();
