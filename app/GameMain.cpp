#include "AudioDevice.h"
#include "DirectInput.h"
#include "File.h"
#include "GameWindow.h"
#include "Log.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "StartupSettings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern CWSingleInstance* g_pSingleInstance;

namespace {

std::string WorkingFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

// The first scene. Without it there is no game, and the log sink is silent in a normal run, so a
// failure ends the start with a box that names the file and the folder searched.
bool LoadFirstScene(const char* name, const std::string& folder) {
    CWShellHooks& hooks = ShellHooks();
    if (!hooks.loadSceneFile) return true;
    // The last log text of the load says why it failed; the installed sink still gets every text.
    std::string last;
    LogSink previous = SetLogSink(nullptr);
    SetLogSink([&last, &previous](const char* text) {
        last = text ? text : "";
        if (previous) previous(text);
    });
    const bool ok = hooks.loadSceneFile(name);
    SetLogSink(std::move(previous));
    if (ok) return true;

    std::string where = folder;
    if (!where.empty() && where.back() != '/') where += '/';
    CWFile file;
    std::string text;
    if (!file.Locate(name)) {
        text = std::string("The first scene file \"") + name + "\" was not found in " + where + ".";
    } else {
        last = last.substr(0, last.find('\n')).substr(0, 200);
        text = std::string("The first scene file \"") + name + "\" in " + where + " cannot be read" +
               (last.empty() ? std::string(".") : ": " + last);
    }
    ShowFatalMessageBox("ERROR", text.c_str());
    return false;
}

// Everything the start made goes, the caches while the GL context still exists.
void ShutDown() {
    CWShellHooks& hooks = ShellHooks();
    if (hooks.sceneDelete) hooks.sceneDelete(255);
    ReleaseDirectInput();
    CloseGameWindow();
    CloseAudioDevice();
}

} // namespace

int GameMain(const CWStartOptions& options) {
    CWShellHooks& hooks = ShellHooks();
    UsePlatformMode(options.bHeadless);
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
    if (!options.bHeadless) {
        // SDL would fall back to its offscreen driver and the game would run where nobody sees it.
        std::string why;
        if (!CWGameWindow::HasDisplay(why)) {
            fprintf(stderr,
                    "No display to show the game on: %s. Start it in a desktop session, or run it "
                    "without a display with wendloch-headless.\n",
                    why.c_str());
            return 1;
        }
    }

    ApplyDisplayMode();
    // A failed start has shown its box (and said it on stderr).
    if (!OpenGameWindow("Wendloch", g_nScreenWidth, g_nScreenHeight, options.bHeadless)) return 1;
    InitDirectInput();
    if (hooks.registerShellFunctions) hooks.registerShellFunctions();
    const std::string folder = options.strDevFolder.empty() ? GetGameFolder() : options.strDevFolder;
    RegisterResourceSources(folder);
    if (!g_bNoContext && !LoadFirstScene("start.XML", folder)) {
        ShutDown();
        return 1;
    }

    g_pSingleInstance = instance.IsListening() ? &instance : nullptr;
    RunMainLoop(options);
    g_pSingleInstance = nullptr;

    // Without a GL context the loop ended at once: nothing was shown.
    const bool bNoContext = g_bNoContext;
    ShutDown();
    return bNoContext ? 1 : 0;
}
