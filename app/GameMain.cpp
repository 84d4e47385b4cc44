#include "AudioDevice.h"
#include "DirectInput.h"
#include "GameWindow.h"
#include "Log.h"
#include "MessageBox.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "StartupSettings.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

extern CWSingleInstance* g_pSingleInstance;

namespace {

std::string WorkingFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

} // namespace

int GameMain(const CWStartOptions& options) {
    CWShellHooks& hooks = ShellHooks();
    SetHeadlessMode(options.bHeadless);
    if (options.bHeadless) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    g_bActive = true;
    SetGameFolder(WorkingFolder());

    // One game per user: a second start shows the first one's window and ends.
    CWSingleInstance instance(options.strInstancePath.empty() ? CWSingleInstance::DefaultPath()
                                                              : options.strInstancePath);
    if (!options.bHeadless && instance.HandOver()) return 0;

    if (options.bHeadless) {
        g_nDisplayMode = 1; // 1024 x 768
    } else {
        bool bSettingsSwitch = IsSettingsSwitch(options.args);
        int result =
            hooks.runSettingsDialog ? hooks.runSettingsDialog(bSettingsSwitch) : ApplyStoredSettings();
        if (result != 1) return 1;
    }
    ApplyDisplayMode();
    if (!OpenGameWindow("Wendloch", g_nScreenWidth, g_nScreenHeight, options.bHeadless)) return 0;
    InitDirectInput();
    if (hooks.registerShellFunctions) hooks.registerShellFunctions();
    RegisterResourceSources(options.strDevFolder.empty() ? GetGameFolder() : options.strDevFolder);
    if (!g_bNoContext && hooks.loadSceneFile) hooks.loadSceneFile("start.XML");

    g_pSingleInstance = instance.IsListening() ? &instance : nullptr;
    RunMainLoop(options);
    g_pSingleInstance = nullptr;

    // Caches free their GL objects while the context still exists.
    if (hooks.sceneDelete) hooks.sceneDelete(255);
    ReleaseDirectInput();
    CloseGameWindow();
    CloseAudioDevice();
    return 0;
}
