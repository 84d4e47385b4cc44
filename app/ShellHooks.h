#pragma once
#include "Log.h"

#include <functional>

// The rectangle of the game's client area: (0, 0, width, height).
struct CWRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Calls from the shell into subsystems that are wired in at start-up. Each hook that is not set
// does nothing (or gives the stated default), so the shell runs on its own.
struct CWShellHooks {
    // Picker.
    std::function<void(const CWRect&)> setPickerClient; // m_rcClient
    std::function<void(int x, int y)> setPickerMouse;   // m_nMouseX, m_nMouseY (y from the bottom)
    std::function<void(int vk)> onKey;                  // CWPicker::OnKey
    std::function<void()> processMouse;                 // CWPicker::ProcessMouse

    // Scene.
    std::function<void()> runFrame;     // SCENE::RunFrame; unset: only the input poll
    std::function<int()> skipFrames;    // m_nSkipFrames; unset: 0
    std::function<void()> restartClock; // SCENE::RestartClock
    std::function<void(float)> gameSpeed;
    std::function<bool(const char*)> loadSceneFile; // SCENE::LoadSceneFile: false when it failed
    std::function<void(int mask)> sceneDelete;      // SCENE.Delete
    // Installs a sink that receives a line for every message the scene delivers.
    std::function<void(LogSink)> installMessageTrace;

    // Sound.
    std::function<void()> freezeSounds;
    std::function<void()> unFreezeSounds;

    // Resource locations (searched in the order registered); unset: the resource locations.
    std::function<void(const char*)> addPathLocation;
    std::function<void(const char*)> addPackFileLocation;

    // Binds CloseApp and ShellExecute to their script names.
    std::function<void()> registerShellFunctions;

    // The settings dialog: 1 to start, anything else to end with 1. Unset: the stored settings
    // are taken as they are (StartupSettings.h).
    std::function<int(bool bSettingsSwitch)> runSettingsDialog;
};

CWShellHooks& ShellHooks();
// Back to no hooks at all (tests).
void ResetShellHooks();
