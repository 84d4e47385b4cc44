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

void InstallEngineHooks() {
    InstallScriptApi();
    InstallObjectScripts();
    // The animation module's caches and controller factory, held by the two seams that use it: the
    // scene reader's factory and the scene's cache hook. It goes with the later of them (the factory,
    // reset after the scene). The script API has handed its input cells to the input layer: the
    // manual control reads them.
    auto animation = std::make_shared<CWAnimationSystem>(GetInputCells());
    SetControllerFactory(
        [animation](const CWXmlNode* e, CWBoneObject* owner) { return animation->MakeController(e, owner); });
    CreateScene();
    SetQuestTypeprCell(&queststate().typepr);
    SCENE& s = scene();
    s.m_Hooks.loadSceneFile = [](const CWString& name) { LoadSceneFile(scene(), name.c_str()); };
    s.m_Hooks.enableShadows = [] {
        const int32_t* cell = EnableShadowsCell();
        return !cell || *cell != 0;
    };
    s.m_Hooks.emptyAnimationCache = [animation] { animation->EmptyAnimationCache(); };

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
    // The compiled scripts go back to the script space while it still exists.
    FreeScriptCache();
}
