#pragma once
#include "AnimationSystem.h"
#include "Camera.h"
#include "ElementFactories.h"
#include "Picker.h"
#include "Platform.h"
#include "QuestState.h"
#include "Scene.h"
#include "ScriptApi.h"
#include "Sound.h"
#include "Shell.h"

// The engine object: the engine-wide state, built by app/ in this fixed order and destroyed in
// exactly the reverse order (the members below, top to bottom). The window and its GL context are
// opened and closed by GameMain within the engine's life, so the caches free their GL objects
// (SCENE.Delete (255)) while the context is alive.
//
// Seams, one style for each kind:
// - services a folder needs from a later one: an interface the earlier folder declares, implemented
//   here (or by the later module) and passed to the constructor of its user (IScenePass to the
//   scene, ISettingsDialog to GameMain through the start options);
// - makers for the scene file's elements and for the script binding of new objects: registered
//   once in m_Factories while the engine is built (CWElementFactories);
// - script functions and host variables: registered with the script engine by each module's
//   registration function, called in m_ScriptHost (game) or right after the window opens (shell);
// - data cells shared with scripts (keys, mouse, buttons, typepr): typed cells of the script
//   address space handed to their users when those are built;
// - the global names of the Parts (`camera`, `scene`, `picker`, `queststate`): accessors that
//   return the object the engine built (CWCurrent).
// A new subsystem adds its member at its place in the order, registers its makers and script
// functions in the constructor, does its per-frame work in the scene pass's services (IScenePass
// below) and frees its state in its own destructor.
class CWGameEngine : private IScenePass {
  public:
    explicit CWGameEngine(bool bHeadless);
    ~CWGameEngine() override;
    CWGameEngine(const CWGameEngine&) = delete;
    CWGameEngine& operator=(const CWGameEngine&) = delete;

    // Platform services: the platform's mode and, last of all, its shut-down; then the shell's
    // state, which holds the game window and GL context while GameMain runs. The log sink, the
    // clock, the polled input and the audio device are process-wide layers of the platform; the
    // shell opens and closes the input and the audio device with the window.
    CWPlatform m_Platform;
    CWShell m_Shell;
    // The renderer (`camera`). Its caches (textures, materials, meshes, shadow meshes) are
    // constant-initialised hosts that the scene empties.
    CAMERA m_Camera;
    // The script engine (address space, proxy table, compiler, headers, host symbols) with the
    // game's script API registered; the quest record is made in the address space by the
    // registration, since `queststate` binds to its address.
    CWScriptHost m_ScriptHost;
    // The animation module: its caches (animations, splines) and its controllers. Among the
    // renderer's caches in the order of the architecture, but the manual control reads the input
    // cells, which the script API registration makes, so it comes after it.
    CWAnimationSystem m_Animation;
    // Sound streams: the mixer, the master volume and the live streams. Before the scene, whose
    // music is a stream; on the script space, where the streams' handles live. In a headless
    // engine the device plays silence and the runner pulls the mix by its frame clock.
    CWSoundSystem m_Sound;
    // The makers of the scene's elements, then the scene (queue, octree, object lists, strings).
    CWElementFactories m_Factories;
    SCENE m_Scene;
    // The picker, on the scene and the quest record's typepr cell.
    CWPicker m_Picker;
    // The quest record (`queststate`).
    QUEST_STATE& m_Quest;

  private:
    // The scene pass's services.
    void PollInput() override;
    bool EnableShadows() override;
    void LoadSceneFile(SCENE& scene, const CWString& name) override;
    void EmptyAnimationCache() override;
    void UpdateStreams() override;
};
