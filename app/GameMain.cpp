#include "AudioDevice.h"
#include "DirectInput.h"
#include "GameEngine.h"
#include "File.h"
#include "GameWindow.h"
#include "Log.h"
#include "MessageBox.h"
#include "SceneFile.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "StartupSettings.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {

std::string WorkingFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

// The first scene. Without it there is no game, and the log sink is silent in a normal run, so a
// failure ends the start with a box that names the file and the folder searched.
bool LoadFirstScene(SCENE& scene, const char* name, const std::string& folder) {
    // The last log text of the load says why it failed; the installed sink still gets every text.
    std::string last;
    LogSink previous = SetLogSink(nullptr);
    SetLogSink([&last, &previous](const char* text) {
        last = text ? text : "";
        if (previous) previous(text);
    });
    const bool ok = LoadSceneFile(scene, name);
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
void ShutDown(CWGameEngine& engine) {
    engine.m_Scene.Delete(255);
    ReleaseDirectInput();
    CloseGameWindow(engine);
    // Mixing stops and every stream lets go of its output before the device closes.
    engine.m_Sound.Shutdown();
    CloseAudioDevice();
}

} // namespace

int GameMain(const CWStartOptions& options, CWGameEngine& engine) {
    CWShell& shell = engine.m_Shell;
    shell.bActive = true;
    SetGameFolder(WorkingFolder());

    // One game per user: a second start shows the first one's window and ends.
    CWSingleInstance instance(options.strInstancePath.empty() ? CWSingleInstance::DefaultPath()
                                                              : options.strInstancePath);
    if (!options.bHeadless && instance.HandOver()) return 0;

    if (!options.bHeadless) {
        // SDL would fall back to its offscreen driver and the settings dialog and the game would run
        // where nobody sees them.
        std::string why;
        if (!CWGameWindow::HasDisplay(why)) {
            fprintf(stderr,
                    "No display to show the game on: %s. Start it in a desktop session, or run it "
                    "without a display with wendloch-headless.\n",
                    why.c_str());
            return 1;
        }
    }
    if (options.bHeadless) {
        shell.nDisplayMode = 1; // 1024 x 768
    } else {
        bool bSettingsSwitch = IsSettingsSwitch(options.args);
        int result = options.pSettingsDialog ? options.pSettingsDialog->Run(bSettingsSwitch)
                                             : ApplyStoredSettings(shell);
        if (result != 1) return 1;
    }

    ApplyDisplayMode(shell);
    // A failed start has shown its box (and said it on stderr).
    if (!OpenGameWindow(engine, "Wendloch", shell.nScreenWidth, shell.nScreenHeight, options.bHeadless))
        return 1;
    InitDirectInput();
    // The shell's own script functions, once the game window exists.
    RegisterShellFunctions(&CloseApp, &ShellExecute);
    InstallScriptPoll(shell);
    const std::string folder = options.strDevFolder.empty() ? GetGameFolder() : options.strDevFolder;
    RegisterResourceSources(folder);
    if (!shell.bNoContext && !LoadFirstScene(engine.m_Scene, "start.XML", folder)) {
        ShutDown(engine);
        return 1;
    }

    shell.pSingleInstance = instance.IsListening() ? &instance : nullptr;
    RunMainLoop(engine, options);
    shell.pSingleInstance = nullptr;

    // Without a GL context the loop ended at once: nothing was shown.
    const bool bNoContext = shell.bNoContext;
    ShutDown(engine);
    return bNoContext ? 1 : 0;
}
