/*
 * Connects scripts to the engine by registering the internal headers and then a table of host
 * symbols, each a script name tied to a function, a method or the address of a variable.
 * RegisterScriptApi drives it: the engine starts first, the cells are allocated next, and only
 * then are the symbols registered, because the cell addresses are passed to the registration by
 * value. The same cell addresses go to the input poll, so scripts and the platform code share one
 * piece of memory. Thin wrappers fill the gaps where a script signature differs from the engine's,
 * mostly by looking up the current scene or camera.
 */
#include "ScriptApi.h"

#include "AniLink.h"
#include "AviPlane.h"
#include "CameraObjects.h"
#include "CameraPlace.h"
#include "DirectInput.h"
#include "Driver.h"
#include "GameHost.h"
#include "GameObject.h"
#include "HostBinding.h"
#include "InterfacePlane.h"
#include "LightSource.h"
#include "ParticleEmitter.h"
#include "QuestState.h"
#include "Runtime.h"
#include "Scene.h"
#include "SceneLoad.h"
#include "ScriptApiHeaders.h"
#include "ScriptCache.h"
#include "ScriptStubs.h"
#include "SkeletonAnimation.h"
#include "SkeletonAutoAnimation.h"
#include "Sound.h"
#include "Stdlib.h"
#include "TextWindow.h"
#include "Timer.h"

#include <vector>

namespace {

// The script variables `scene` and `camera` are structures without fields; their address is the
// `this` of their methods, and every method acts on the one scene or the one renderer, whichever
// object is current when the call comes.
struct CWSceneCell {
    // Gives the cell a word of storage of its own. The wrappers take the cell as an unnamed
    // parameter, so nothing here reads it.
    uint32_t unused;
};
struct CWCameraCell {
    uint32_t unused;
};

// A script double need not be 8-byte aligned for the host.
struct __attribute__((packed)) CWScriptDouble {
    // Packing lowers the required alignment to one byte, so a reference to this struct may point
    // at any script address.
    double value;
};

// Cells in the script address space, made by the first registration and kept for the whole run.
struct CWScriptCells {
    // The scene cell also marks that the whole set exists: MakeCells tests this pointer alone.
    CWSceneCell* pScene;
    CWCameraCell* pCamera;
    uint8_t* pKeys;
    int32_t* pMouseX;
    int32_t* pMouseY;
    int32_t* pRButton;
    int32_t* pLButton;
    int32_t* pMButton;
    int32_t* pEnableShadows;
    int32_t* pMusicVolume;
};
// Static storage starts zeroed, so each pointer is null until MakeCells runs. The cell accessors
// at the end therefore return null before registration.
CWScriptCells g_Cells;

// The list is built on first use, so asking for it before registration gives an empty list instead
// of depending on the order in which globals are initialised.
std::vector<CWScriptApiSymbol>& Symbols() {
    static std::vector<CWScriptApiSymbol> symbols;
    return symbols;
}

// Binds a function or a variable and records its name in the same step, which keeps the list in
// registration order. Only the name pointer is stored in the list, so pass a string literal or
// other text that lives as long as the program.
template <class F> void Plain(const char* name, F fn) {
    scAdd_External_Symbol(name, fn);
    Symbols().push_back({name, false});
}

// Takes either a pointer to a member function or a free function whose first parameter stands for
// the object. GAME_OBJECT wrappers receive that object as a pointer they can test for null, SCENE
// and CAMERA wrappers as a reference to their cell.
template <class F> void Member(const char* name, F fn) {
    scAdd_Member_Symbol(name, fn);
    Symbols().push_back({name, true});
}

void MakeCells() {
    // A repeated registration stops here, so the cells keep their addresses and the values scripts
    // or the engine have stored in them.
    if (g_Cells.pScene) return;
    g_Cells.pScene = scNew_Host<CWSceneCell>();
    g_Cells.pCamera = scNew_Host<CWCameraCell>();
    // The key block is allocated as 256 raw bytes. The allocator returns an offset into the script
    // space, with 0 meaning failure, so it has to be turned into a host pointer before use.
    uint32_t keys = scspaceAlloc(256);
    g_Cells.pKeys = keys ? scspaceAt(keys) : nullptr;
    g_Cells.pMouseX = scNew_Host<int32_t>();
    g_Cells.pMouseY = scNew_Host<int32_t>();
    g_Cells.pRButton = scNew_Host<int32_t>();
    g_Cells.pLButton = scNew_Host<int32_t>();
    g_Cells.pMButton = scNew_Host<int32_t>();
    g_Cells.pEnableShadows = scNew_Host<int32_t>();
    g_Cells.pMusicVolume = scNew_Host<int32_t>();
    // The defaults are shadows on and music volume 100. They are written only when the cells are
    // first made, so registering again does not undo a changed setting. The null tests cover a
    // failed allocation.
    if (g_Cells.pEnableShadows) *g_Cells.pEnableShadows = 1;
    if (g_Cells.pMusicVolume) *g_Cells.pMusicVolume = 100;
}

// Shared by the wrappers that take a GAME_OBJECT pointer. They log the script name of the call and
// return a neutral result (false, 0, null or nothing), so the script carries on.
void LogNullThis(const char* name) {
    WriteLogF("Plix: `%s' called on a null or dead object", name);
}

// The script's log function writes nothing.
void ScriptWriteLog(scText) {}

// Adapts the engine method, which wants an ordinary double, to a script double that may be
// unaligned. On a null object or a failed lookup it returns false and leaves both of the script's
// outputs as they were.
bool GameObjectGetBoneBBox(GAME_OBJECT* self, int32_t bone_id, CWScriptDouble& radius, vec3_t& bbox) {
    if (!self) {
        LogNullThis("GAME_OBJECT.GetBoneBBox");
        return false;
    }
    // The engine writes into aligned locals first. Passing radius.value straight through would
    // hand out a double reference to an address that may lack the alignment such a reference
    // assumes.
    double r = 0;
    vec3_t b;
    if (!self->GetBoneBBox(bone_id, r, b)) return false;
    radius.value = r;
    bbox = b;
    return true;
}

// A result of 0 is also what a null object gives. Otherwise the value comes straight from
// CWTimer::Create, with the object passed as its first argument.
int32_t GameObjectCreateTimer(GAME_OBJECT* self, int32_t interv, int32_t repeatcount) {
    if (!self) {
        LogNullThis("GAME_OBJECT.CreateTimer");
        return 0;
    }
    return CWTimer::Create(self, interv, repeatcount);
}

ANILINK* GameObjectCreateSkeletonAnimation(GAME_OBJECT* self, const char* name, int32_t repeatcount) {
    if (!self) {
        LogNullThis("GAME_OBJECT.CreateSkeletonAnimation");
        return nullptr;
    }
    // A null name becomes an empty string here, so Create is not handed a null pointer.
    return CWSkeletonAnimation::Create(self, name ? name : "", repeatcount);
}

// The parameter change goes through the free function SetLightParam, not a GAME_OBJECT method, so
// the null test has to be made here.
void GameObjectSetParam(GAME_OBJECT* self, int32_t param, vec3_t vp) {
    if (!self) {
        LogNullThis("GAME_OBJECT.SetParam");
        return;
    }
    SetLightParam(self, param, vp);
}

int32_t SceneGetTime(CWSceneCell&) {
    return scene().GetTime();
}
// A null name finds nothing (not the first object without a name).
GAME_OBJECT* SceneFindObjectByName(CWSceneCell&, scText name) {
    // The name arrives as scText, a wrapper whose text pointer may be null, and is tested before
    // the search sees it.
    return name.text ? scene().FindObjectByName(name.text) : nullptr;
}
LINK* SceneCreateTextWindowMethod(CWSceneCell&, GAME_OBJECT* parent, const char* text, int32_t x, int32_t y,
                                  int32_t dx, int32_t dy, int32_t charsize, int32_t align,
                                  const char* scriptname) {
    // This wrapper and the window wrappers after it add only the current scene as first argument
    // and pass the script's arguments on in the same order. A change to the script signature must
    // be made in both places.
    return SceneCreateTextWindow(scene(), parent, text, x, y, dx, dy, charsize, align, scriptname);
}
LINK* SceneCreateTextWindowiMethod(CWSceneCell&, int32_t textid, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                   int32_t charsize, int32_t align, const char* scriptname) {
    return SceneCreateTextWindowi(scene(), textid, x, y, dx, dy, charsize, align, scriptname);
}
LINK* SceneCreateIFWindowMethod(CWSceneCell&, GAME_OBJECT* parent, vec3_t position, vec3_t size,
                                vec3_t uvposition, vec3_t uvsize, const char* texturename,
                                const char* scriptname) {
    return SceneCreateIFWindow(scene(), parent, position, size, uvposition, uvsize, texturename, scriptname);
}
LINK* SceneCreateAviWindowMethod(CWSceneCell&, vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize,
                                 bool b_keying, const char* aviname, const char* scriptname) {
    return SceneCreateAviWindow(scene(), position, size, uvposition, uvsize, b_keying, aviname, scriptname);
}
// The script function is a plain one with no scene argument, so the string table is taken from the
// scene that is current at the time of the call.
LINK* ScriptTextWindowCreate(const char* text, const char* fontname, vec3_t pos, vec3_t size,
                             int32_t charsize, int32_t align) {
    return TextWindowCreate(scene().m_StringTable, text, fontname, pos, size, charsize, align);
}
void SceneDeleteObject(CWSceneCell&, LINK* p_link) {
    scene().DeleteObject(p_link);
}
GAME_OBJECT* SceneCreateObjectByStringMethod(CWSceneCell&, const char* objectstring, int32_t target) {
    return SceneCreateObjectByString(scene(), objectstring, target);
}
// The message is passed on by reference from the script's own structure, and the result of the
// scene's PostMessage goes back to the script.
bool ScenePostMessage(CWSceneCell&, message& m) {
    return scene().PostMessage(m);
}
void SceneDelete(CWSceneCell&, int32_t cl_type) {
    scene().Delete(cl_type);
}
bool SceneLoadMethod(CWSceneCell&, const char* name) {
    return SceneLoad(scene(), name);
}
void SceneAdd(CWSceneCell&, GAME_OBJECT* p_obj, int32_t objclass) {
    scene().Add(p_obj, objclass);
}
void SceneSetCursorType(CWSceneCell&, int32_t type) {
    scene().SetCursorType(type);
}
int32_t SceneGetCursorType(CWSceneCell&) {
    return scene().GetCursorType();
}

void CameraRotateAD(CWCameraCell&, vec3_t axis, vec3_t point, float angle) {
    camera().RotateAD(axis, point, angle);
}
void CameraMoveFVD(CWCameraCell&, float distance) {
    camera().MoveFVD(distance);
}
void CameraSetCameraMethod(CWCameraCell&, GAME_OBJECT* object) {
    CameraSetCamera(camera(), object);
}
void CameraPlaceCameraMethod(CWCameraCell&, float fov, vec3_t position, vec3_t rotation) {
    // Placing the camera needs the scene as well as the renderer's camera. Both are looked up at
    // the call, so a script cannot combine a camera with a scene of its own choice.
    CameraPlaceCamera(camera(), scene(), fov, position, rotation);
}
// Gives three results: position and rotation are filled through the script's references, and the
// double is what CameraGetCamera returns.
double CameraGetCameraMethod(CWCameraCell&, vec3_t& position, vec3_t& rotation) {
    return CameraGetCamera(camera(), position, rotation);
}
void CameraShadowOffset(CWCameraCell&, float offset) {
    camera().ShadowOffset(offset);
}

// Registers the header texts under the names by which scripts refer to them. This has to happen
// before a script that uses one of them is compiled.
void RegisterHeaders() {
    scAdd_Internal_Header("scener", kScenerHeader);
    scAdd_Internal_Header("input", kInputHeader);
    scAdd_Internal_Header("queststate", kQuestStateHeader);
}

// Fills the symbol table. MakeCells must have run, since the variable entries pass the current
// cell pointers by value; a cell allocated later would not reach a symbol bound here as null. A
// new entry must match the declaration in the script header that imports it.
void RegisterSymbols() {
    // Starting from an empty list keeps a second registration from recording each name twice.
    Symbols().clear();
    Plain("queststate", &queststate());
    Member("QUEST_STATE.SaveGame", &QUEST_STATE::SaveGame);
    Member("QUEST_STATE.LoadGame", &QUEST_STATE::LoadGame);
    Member("QUEST_STATE.NewGame", &QUEST_STATE::NewGame);
    Member("QUEST_STATE.GetTime", &QUEST_STATE::GetTime);
    Member("QUEST_STATE.GetTimeFromFile", &QUEST_STATE::GetTimeFromFile);
    Member("QUEST_STATE.TakeShoot", &QUEST_STATE::TakeShoot);
    Plain("WriteLog", &ScriptWriteLog);
    // sprintf, srand, sin, cos, rand, cosf and sinf, in this order.
    scRegister_C_Runtime();
    // scRegister_C_Runtime binds these functions itself, bypassing Plain, so the loop only records
    // their names. If the set or order of the runtime functions changes, this list has to change
    // with it.
    for (const char* name : {"sprintf", "srand", "sin", "cos", "rand", "cosf", "sinf"})
        Symbols().push_back({name, false});
    Member("vec3_t.Assign", &vec3_t::Assign);
    Member("vec3_t.Len", &vec3_t::Len);

    Member("GAME_OBJECT.SetBonePosition", &GAME_OBJECT::SetBonePosition);
    Member("GAME_OBJECT.GetBonePosition", &GAME_OBJECT::GetBonePosition);
    Member("GAME_OBJECT.SetBoneRotation", &GAME_OBJECT::SetBoneRotation);
    Member("GAME_OBJECT.GetBoneRotation", &GAME_OBJECT::GetBoneRotation);
    Member("GAME_OBJECT.SetBoneScale", &GAME_OBJECT::SetBoneScale);
    Member("GAME_OBJECT.SetBoneCenter", &GAME_OBJECT::SetBoneCenter);
    Member("GAME_OBJECT.MoveBoneLocal", &GAME_OBJECT::MoveBoneLocal);
    Member("GAME_OBJECT.SetBoneBBox", &GAME_OBJECT::SetBoneBBox);
    // Bound to the local wrapper instead of the class method because of the packed double. The
    // wrappers for SetParam, CreateTimer and CreateSkeletonAnimation are there because the work is
    // done outside GAME_OBJECT.
    Member("GAME_OBJECT.GetBoneBBox", &GameObjectGetBoneBBox);
    Member("GAME_OBJECT.SetParam", &GameObjectSetParam);
    // The script structure and the host class need not share a name: LINK::Detach serves both
    // GAME_OBJECT.Detach here and LINK.Detach further down.
    Member("GAME_OBJECT.Detach", &LINK::Detach);
    Member("GAME_OBJECT.Attach", &CWBoneObject::Attach);
    Member("GAME_OBJECT.CreateTimer", &GameObjectCreateTimer);
    Member("GAME_OBJECT.CreateSkeletonAnimation", &GameObjectCreateSkeletonAnimation);
    Member("GAME_OBJECT.AttachAnimation", &CWBoneObject::AttachAnimation);
    Member("GAME_OBJECT.Selectable", &GAME_OBJECT::Selectable);

    Member("SKEL_ANI.SetFrameRate", &CWSkeletonAnimation::SetFrameRate);
    Member("SKEL_ANI.GetFrameRate", &CWSkeletonAnimation::GetFrameRate);
    Member("SKEL_ANI.GetFrames", &CWSkeletonAnimation::GetFrames);
    Member("SKEL_ANI.GetCurFrame", &CWSkeletonAnimation::GetCurFrame);
    Member("SKEL_ANI.GetLastTime", &CWSkeletonAnimation::GetLastTime);
    Member("SKEL_ANI.GetFrameTime", &CWSkeletonAnimation::GetFrameTime);
    Member("SKEL_ANI.GetHalf", &CWSkeletonAnimation::GetHalf);
    Member("SKEL_ANI.SetNotifyObj", &CWSkeletonAnimation::SetNotifyObj);

    // Registers the address of the cell, not a scene. Scripts call methods on this variable, and
    // the wrappers below find the real scene themselves.
    Plain("scene", g_Cells.pScene);
    Member("SCENE.FindObjectByName", &SceneFindObjectByName);
    Member("SCENE.GetTime", &SceneGetTime);
    Member("SCENE.CreateTextWindow", &SceneCreateTextWindowMethod);
    Member("SCENE.CreateTextWindowi", &SceneCreateTextWindowiMethod);
    Member("SCENE.CreateIFWindow", &SceneCreateIFWindowMethod);
    Member("SCENE.CreateAviWindow", &SceneCreateAviWindowMethod);
    Member("SCENE.DeleteObject", &SceneDeleteObject);
    Member("SCENE.CreateObjectByString", &SceneCreateObjectByStringMethod);
    Member("SCENE.PostMessage", &ScenePostMessage);
    Member("SCENE.Delete", &SceneDelete);
    Member("SCENE.Load", &SceneLoadMethod);
    Member("SCENE.Add", &SceneAdd);
    Member("SCENE.SetCursorType", &SceneSetCursorType);
    Member("SCENE.GetCursorType", &SceneGetCursorType);

    Member("LINK.Attach", &LINK::Attach);
    Member("LINK.Detach", &LINK::Detach);
    Member("LINK.GetChild", &LINK::GetChild);
    Member("LINK.GetAniLink", &LINK::GetAniLink);
    Member("LINK.Delete", &LINK::Delete);
    Member("LINK.GetObjectClass", &LINK::GetObjectClass);
    Member("ANILINK.Attach", &ANILINK::Attach);
    Member("ANILINK.Detach", &ANILINK::Detach);
    Member("ANILINK.Delete", &ANILINK::Delete);
    Member("PART_EMITTER.Reset", &CWParticleEmitter::Reset);

    Member("AUTO_ANIMATION.ResetTo", &CWSkeletonAutoAnimation::ResetTo);
    Member("AUTO_ANIMATION.Assign", &CWSkeletonAutoAnimation::Assign);
    Member("AUTO_ANIMATION.PlayAnim", &CWSkeletonAutoAnimation::PlayAnim);
    Member("AUTO_ANIMATION.SetNotifyObj", &CWSkeletonAutoAnimation::SetNotifyObj);
    Member("AUTO_ANIMATION.GetOwner", &CWSkeletonAutoAnimation::GetOwner);
    Member("AUTO_ANIMATION.LookAt", &CWSkeletonAutoAnimation::LookAt);

    Member("SOUND.Play", &SOUND::Play);
    Member("SOUND.Stop", &SOUND::Stop);
    Member("SOUND.Free", &SOUND::Free);
    Member("SOUND.SetRate", &SOUND::SetRate);
    Member("SOUND.SetVolume", &SOUND::SetVolume);
    Member("SOUND.SetPanning", &SOUND::SetPanning);
    Member("SOUND.SetLoop", &SOUND::SetLoop);
    Member("SOUND.SetParam", &SOUND::SetParam);
    Member("SOUND.Pause", &SOUND::Pause);
    Member("SOUND.Resume", &SOUND::Resume);
    Member("SOUND.ChangeParam", &SOUND::ChangeParam);
    Plain("CreateSound", &CreateSound);
    // DeleteSound and DeleteStream are one function under two names. It takes the common base
    // class, and the sound system finds the handle in one list that holds both kinds.
    Plain("DeleteSound", &DeleteSoundHandle);
    Plain("CreateStream", &CreateStream);
    Plain("DeleteStream", &DeleteSoundHandle);
    Plain("FreezeSounds", &FreezeSounds);
    Plain("UnFreezeSounds", &UnFreezeSounds);
    Plain("SetMasterVolume", &SetMasterVolume);
    Plain("GetMasterVolume", &GetMasterVolume);
    Plain("SetGroupVolume", &SetGroupVolume);
    Member("STREAM.Play", &STREAM::Play);
    Member("STREAM.Stop", &STREAM::Stop);
    Member("STREAM.Pause", &STREAM::Pause);
    Member("STREAM.Resume", &STREAM::Resume);
    Member("STREAM.UpVolume", &STREAM::UpVolume);
    Member("STREAM.DownVolume", &STREAM::DownVolume);
    Member("STREAM.SetVolume", &STREAM::SetVolume);
    Member("STREAM.SetSync", &STREAM::SetSync);
    Member("STREAM.SetGroup", &STREAM::SetGroup);

    Plain("TextWindowCreate", &ScriptTextWindowCreate);
    Plain("CreateIFPlane", &CreateIFPlane);
    Plain("CreateAVIPlane", &CreateAVIPlane);
    // Holds the name with a function that only logs and returns null until the real one is
    // registered over it. Scripts that import the name can be instantiated in the meantime.
    Plain("CreateGameObject", &StubCreateGameObject);
    Plain("GameSpeed", &GameSpeed);

    Member("CAMERA.RotateAD", &CameraRotateAD);
    Member("CAMERA.MoveFVD", &CameraMoveFVD);
    Member("CAMERA.SetCamera", &CameraSetCameraMethod);
    Member("CAMERA.PlaceCamera", &CameraPlaceCameraMethod);
    Member("CAMERA.GetCamera", &CameraGetCameraMethod);
    // The variable is registered between the methods of its structure. The position is part of the
    // fixed registration order, so moving it next to the other variables changes what
    // ScriptApiSymbols reports.
    Plain("camera", g_Cells.pCamera);
    Member("CAMERA.ShadowOffset", &CameraShadowOffset);

    // The input variables are the cells themselves, so a script reads the latest value by plain
    // memory access, without a host call.
    Plain("keys", g_Cells.pKeys);
    Plain("mousex", g_Cells.pMouseX);
    Plain("mousey", g_Cells.pMouseY);
    Plain("rbutton", g_Cells.pRButton);
    Plain("lbutton", g_Cells.pLButton);
    Plain("mbutton", g_Cells.pMButton);

    Plain("Voice1", &Voice1);
    Plain("Voice2", &Voice2);
    Plain("VoiceBrannoc", &VoiceBrannoc);
    Plain("Dialog", &Dialog);
    Plain("LookBrannoc", &LookBrannoc);
    Plain("GoBrannoc", &GoBrannoc);
    Plain("Sound", &Sound);
    Plain("Comment", &Comment);
    Plain("ToolTip", &ToolTip);
    Plain("LookPersToObj", &LookPersToObj);
    // Scripts and the engine use the same two settings cells. The engine reaches them through
    // EnableShadowsCell and MusicVolumeCell.
    Plain("enableshadows", g_Cells.pEnableShadows);
    Plain("musicvolume", g_Cells.pMusicVolume);
    Plain("SaveSettings", &SaveSettings);
    Plain("GetSettings", &GetSettings);
}

} // namespace

// The order matters: the compiler is installed before the engine starts, the headers follow once
// the engine is up, and the cells exist before the symbols that point to them. A second call
// rebuilds the symbol list but allocates no new cells.
void RegisterScriptApi() {
    scInstall_Compiler();
    scInit_Engine();
    // The built-in library comes with the engine's start; an engine started before the compiler
    // was installed has not seen it.
    if (!scGet_Internal_Header("stdlib")) scRegister_StdLib();
    RegisterHeaders();
    MakeCells();
    RegisterSymbols();

    // Copies only the pointers, so input written through them lands directly in the variables
    // scripts read. The struct itself can go out of scope afterwards if SetInputCells has taken
    // the pointers over.
    CWInputCells cells;
    cells.pKeys = g_Cells.pKeys;
    cells.pMouseX = g_Cells.pMouseX;
    cells.pMouseY = g_Cells.pMouseY;
    cells.pLButton = g_Cells.pLButton;
    cells.pRButton = g_Cells.pRButton;
    cells.pMButton = g_Cells.pMButton;
    SetInputCells(cells);
}

// Either callback may be null, and its name is then left unbound. The binding goes to the engine
// directly and not through Plain, which keeps both names out of ScriptApiSymbols.
void RegisterShellFunctions(void (*closeApp)(), void (*shellExecute)(const char*)) {
    if (closeApp) scAdd_External_Symbol("CloseApp", closeApp);
    if (shellExecute) scAdd_External_Symbol("ShellExecute", shellExecute);
}

// The span looks into the live list. Registering again clears and refills that list, so fetch a
// new span after each RegisterScriptApi instead of keeping one.
std::span<const CWScriptApiSymbol> ScriptApiSymbols() {
    return Symbols();
}

int32_t* EnableShadowsCell() {
    return g_Cells.pEnableShadows;
}

int32_t* MusicVolumeCell() {
    return g_Cells.pMusicVolume;
}

// Building the host performs the whole registration, so scripts can be compiled as soon as the
// constructor returns.
CWScriptHost::CWScriptHost() {
    RegisterScriptApi();
}

// Only the compiled scripts are released. The cells and the symbol list stay, so a host built
// later reuses the same addresses.
CWScriptHost::~CWScriptHost() {
    FreeScriptCache();
}
