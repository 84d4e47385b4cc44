#include "EngineHooks.h"

#include "ObjectScriptHost.h"
#include "Picker.h"
#include "PickerHooks.h"
#include "QuestState.h"
#include "Scene.h"
#include "SceneFile.h"
#include "ScriptCache.h"
#include "ScriptApi.h"
#include "ScriptApiHooks.h"
#include "ShellHooks.h"

#include <utility>

void InstallEngineHooks() {
    InstallScriptApi();
    InstallObjectScripts();
    CreateScene();
    SetQuestTypeprCell(&queststate().typepr);
    SCENE& s = scene();
    s.m_Hooks.loadSceneFile = [](const CWString& name) { LoadSceneFile(scene(), name.c_str()); };
    s.m_Hooks.enableShadows = [] {
        const int32_t* cell = EnableShadowsCell();
        return !cell || *cell != 0;
    };

    CWShellHooks& h = ShellHooks();
    h.runFrame = [] { scene().RunFrame(); };
    h.skipFrames = [] { return int(scene().m_nSkipFrames); };
    h.restartClock = [] { scene().RestartClock(); };
    h.gameSpeed = [](float speed) { GameSpeed(speed); };
    h.loadSceneFile = [](const char* name) { return LoadSceneFile(scene(), name); };
    h.sceneDelete = [](int mask) { scene().Delete(mask); };
    h.installMessageTrace = [](LogSink sink) { scene().SetMessageTrace(std::move(sink)); };
    InstallPickerHooks();
}

void DestroyEngine() {
    ResetShellHooks();
    DestroyScene();
    // The compiled scripts go back to the script space while it still exists.
    FreeScriptCache();
}
