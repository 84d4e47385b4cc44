#include "GameEngine.h"

#include "DirectInput.h"
#include "LightSource.h"
#include "ObjectScriptHost.h"
#include "SceneFile.h"

CWGameEngine::CWGameEngine(bool bHeadless)
    : m_Platform(bHeadless), m_Animation(GetInputCells()), m_Sound(!bHeadless),
      m_Scene(this, std::make_unique<CWSceneMusic>(m_Sound)), m_Picker(m_Scene, &queststate().typepr),
      m_Quest(queststate()) {
    // Before any game object exists: every new one carries a script binding, and the scene reader
    // makes controllers through the animation module.
    InstallObjectScripts(m_Factories);
    m_Factories.SetControllers(
        [this](const CWXmlNode* e, CWBoneObject* owner) { return m_Animation.MakeController(e, owner); });
    // The renderer switches light-source components on through this.
    m_Factories.SetLightAccess(kLightSourceAccess);
}

CWGameEngine::~CWGameEngine() = default;

void CWGameEngine::PollInput() {
    PollDirectInput();
}

bool CWGameEngine::EnableShadows() {
    const int32_t* cell = EnableShadowsCell();
    return !cell || *cell != 0;
}

void CWGameEngine::LoadSceneFile(SCENE& scene, const CWString& name) {
    ::LoadSceneFile(scene, name.c_str());
}

void CWGameEngine::EmptyAnimationCache() {
    m_Animation.EmptyAnimationCache();
}

void CWGameEngine::UpdateStreams() {
    m_Sound.UpdateStreams(m_Scene);
}
