#include "EngineHooks.h"

#include "AnimationSystem.h"
#include "DirectInput.h"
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

#include <memory>
#include <utility>

namespace {

// The animation module's caches and controller factory; made before the scene, gone after it.
std::unique_ptr<CWAnimationSystem> g_pAnimation;

} // namespace

void InstallEngineHooks() {
    InstallScriptApi();
    InstallObjectScripts();
    // The script API has handed its input cells to the input layer: the manual control reads them.
    g_pAnimation = std::make_unique<CWAnimationSystem>(GetInputCells());
    SetControllerFactory(
        [](const CWXmlNode* e, CWBoneObject* owner) { return g_pAnimation->MakeController(e, owner); });
    CreateScene();
    SetQuestTypeprCell(&queststate().typepr);
    SCENE& s = scene();
    s.m_Hooks.loadSceneFile = [](const CWString& name) { LoadSceneFile(scene(), name.c_str()); };
    s.m_Hooks.enableShadows = [] {
        const int32_t* cell = EnableShadowsCell();
        return !cell || *cell != 0;
    };
    s.m_Hooks.emptyAnimationCache = [] { g_pAnimation->EmptyAnimationCache(); };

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
    SetControllerFactory(nullptr);
    g_pAnimation.reset();
    // The compiled scripts go back to the script space while it still exists.
    FreeScriptCache();
}
