#include "GameHost.h"

#include "GameObject.h"
#include "InterfacePlane.h"
#include "Log.h"
#include "Message.h"
#include "ObjectScriptHost.h"
#include "Scene.h"
#include "SceneLoad.h"
#include "ScriptApi.h"
#include "SettingsFile.h"
#include "SkeletonAutoAnimation.h"
#include "Sound.h"
#include "TextWindow.h"

#include <cstdio>
#include <cstring>

namespace {

// The full-screen catcher of dialogs and comment windows: the box centred at (512, 384) with half
// sizes (512, 384) covers the 1024 x 768 interface at depth -90.
const vec3_t kCatcherPosition(0, 680, -90);
const vec3_t kCatcherSize(1024, 768, 0);
const vec3_t kCatcherCenter(512, -296, 0);

const char kCommentName[] = "close_comment";

// False when the object's script did not load (a binding of another kind counts as loaded).
bool ScriptLoaded(const GAME_OBJECT* obj) {
    const IObjectScript* binding = obj->GetObjectScript();
    if (!binding) return false;
    const auto* script = dynamic_cast<const CWObjectScript*>(binding);
    return !script || script->m_pInstance;
}

// A catcher running its script, or null (and nothing left behind) when the script does not load.
GAME_OBJECT* CreateCatcher(const char* scriptname, const char* who) {
    GAME_OBJECT* obj = CreateGameObject(1, scriptname, kCatcherPosition, kCatcherSize);
    if (!obj) return nullptr;
    if (!ScriptLoaded(obj)) {
        WriteLogF("%s: script '%s' did not load; no window opened", who, scriptname ? scriptname : "");
        obj->Delete();
        return nullptr;
    }
    obj->SetBoneCenter(0, kCatcherCenter);
    return obj;
}

void Notify(const char* name, int32_t n) {
    SCENE& s = scene();
    message m;
    std::memset(&m, 0, sizeof m);
    const GAME_OBJECT* target = s.FindObjectByName(name);
    m.p_target = target ? target->GetProxy() : 0;
    m.message_id = EM_NOTIFY;
    m.lparam = n;
    s.PostMessage(m);
}

// True when owner is the cursor or carries it.
bool HoldsCursor(const LINK* owner, const LINK* cursor) {
    for (const LINK* p = cursor; p; p = p->uptr)
        if (p == owner) return true;
    return false;
}

uint8_t ShadowByte(int32_t cell) {
    if (cell >= 0 && cell <= 0xFF) return uint8_t(cell);
    return 1;
}

// The character's walking controller: its first controller when that is one (null otherwise, with
// a log text naming the caller).
CWSkeletonAutoAnimation* Walker(const GAME_OBJECT* character, const char* who) {
    CWSkeletonAutoAnimation* walker = CWSkeletonAutoAnimation::FirstOf(character);
    if (!walker)
        WriteLogF("%s: the first controller of '%s' is not a walking character", who, character->GetName());
    return walker;
}

// The streams of the two voice channels, as proxies: a stream the sound system deleted meanwhile
// (at its own end) resolves to nothing.
uint32_t g_nVoiceStreams[2] = {};

void Voice(int channel, const char* file) {
    CWSoundSystem* system = CWSoundSystem::Current();
    if (STREAM* old = VoiceStream(channel); old && system) system->DeleteHandle(old);
    g_nVoiceStreams[channel] = 0;
    if (!system) return;
    STREAM* stream = system->NewStream(file ? file : "");
    g_nVoiceStreams[channel] = stream->GetProxy();
    if (stream->IsOpened()) stream->Play(false);
}

} // namespace

STREAM* VoiceStream(int channel) {
    if (channel < 0 || channel > 1) return nullptr;
    return static_cast<STREAM*>(scproxyGet(g_nVoiceStreams[channel], scProxyTraits<STREAM>::Class()));
}

void Voice1(const char* file) {
    Voice(0, file);
}

void Voice2(const char* file) {
    Voice(1, file);
}

void LookBrannoc(GAME_OBJECT* obj, vec3_t& pos) {
    if (!obj) WriteLog("WARRING: Function LookBrannoc assign NULL-pointer in target!");
    const GAME_OBJECT* brannoc = scene().FindObjectByName("brannoc");
    if (!brannoc || !brannoc->GetAniLink()) return;
    CWSkeletonAutoAnimation* walker = Walker(brannoc, "LookBrannoc");
    if (!walker) return;
    walker->SetNotifyObj(obj);
    walker->LookAt(pos);
}

void GoBrannoc(GAME_OBJECT* obj, const char* target, vec3_t& pos, vec3_t& rot, int32_t b1, int32_t b2) {
    SCENE& s = scene();
    const GAME_OBJECT* brannoc = s.FindObjectByName("brannoc");
    GAME_OBJECT* to = target ? s.FindObjectByName(target) : nullptr;
    if (!brannoc || !brannoc->GetAniLink()) return;
    CWSkeletonAutoAnimation* walker = Walker(brannoc, "GoBrannoc");
    if (!walker) return;
    walker->SetNotifyObj(obj);
    walker->Assign(to, pos, rot, b1, b2, 1);
}

void LookPersToObj(GAME_OBJECT* msg, const char* pers, const char* obj) {
    if (!pers) WriteLog("ERROR: Function LookPersToObj - pers is NULL-pointer!");
    if (!obj) WriteLog("ERROR: Function LookPersToObj - obj is NULL-pointer!");
    if (!msg) WriteLog("WARRING: Function LookPersToObj assign NULL-pointer in target!");
    if (!pers || !obj) return;
    SCENE& s = scene();
    const GAME_OBJECT* character = s.FindObjectByName(pers);
    if (!character) {
        WriteLogF("ERROR: Function LookPersToObj - character '%s' not found!", pers);
        return;
    }
    const GAME_OBJECT* object = s.FindObjectByName(obj);
    if (!object) {
        WriteLogF("ERROR: Function LookPersToObj - object '%s' not found!", obj);
        return;
    }
    if (!character->GetAniLink()) {
        WriteLogF("ERROR: Function LookPersToObj - character '%s' has no animation controllers!", pers);
        return;
    }
    CWSkeletonAutoAnimation* walker = Walker(character, "LookPersToObj");
    if (!walker) return;
    vec3_t point(0, 0, 0);
    object->GetBonePosition(0, point);
    walker->SetNotifyObj(msg);
    walker->LookAt(point);
}

void Dialog(const char* scriptname) {
    if (GAME_OBJECT* obj = CreateCatcher(scriptname, "Dialog")) scene().Add(obj, 2);
}

void Sound(int32_t n) {
    Notify("sound_back", n);
}

void VoiceBrannoc(int32_t n) {
    Notify("brannoc", n);
    if (n > 0) Comment(n);
}

void Comment(int32_t n) {
    SCENE& s = scene();
    GAME_OBJECT* open = s.FindObjectByName(kCommentName);
    if (open) s.DeleteObject(open);
    // A second call in one handler must not leave the first call's window open: the lookup above
    // finds the older window again while it waits for its EM_DESTROY.
    for (int32_t i = 0; i < s.m_InterfaceObjects.GetCount(); ++i) {
        GAME_OBJECT* obj = s.m_InterfaceObjects[i];
        if (obj && obj != open && std::strcmp(obj->GetName(), kCommentName) == 0) s.DeleteObject(obj);
    }
    if (n < 1) return;

    GAME_OBJECT* obj = CreateCatcher("close_comment.scv", "Comment");
    if (!obj) return;
    if (LINK* frame =
            CreateIFPlane(vec3_t(0, -50, -1), vec3_t(1024, 168, 0), vec3_t(0.501953125f, 0.435546875f, 0),
                          vec3_t(0.497f, -0.16f, 0), "items.tga", 1.0f))
        obj->Attach(frame);
    char key[32];
    std::snprintf(key, sizeof key, "comment_%d", int(n));
    if (LINK* text = TextWindowCreate(s.m_StringTable, key, "font", vec3_t(0, 0, 90), vec3_t(1024, 120, 0),
                                      29, CWTextWindow::CENTER))
        obj->Attach(text);
    s.Add(obj, 2);
}

void ToolTip(int32_t n) {
    SCENE& s = scene();
    GAME_OBJECT* cursor = s.FindObjectByName("cursor");
    if (!cursor) return;
    // The tooltip is the owner of the first text window along the cursor's chain; a text window of
    // the cursor's own is not a tooltip.
    for (LINK* l = cursor; l; l = l->lptr) {
        if (l->GetObjectClass() != OBJCLASS_TEXT_WINDOW || !l->uptr || HoldsCursor(l->uptr, cursor)) continue;
        l->uptr->Delete();
        break;
    }
    if (n < 1) return;
    char key[32];
    std::snprintf(key, sizeof key, "tip_%d", int(n));
    CreateTextWindowObject(s, cursor, key, 15, 45, 300, 40, 19, CWTextWindow::LEFT, nullptr, "ArialNarrow");
}

void ReadGameSettings(const CWSettingsFile& file, IMasterVolumeSetting* volume) {
    uint32_t dword = 0;
    if (volume && volume->IsAvailable() && file.GetDword("mastervolume", dword))
        volume->SetPercent(int32_t(dword));
    if (int32_t* cell = MusicVolumeCell(); cell && file.GetDword("musicvolume", dword))
        *cell = int32_t(dword);
    uint8_t byte = 0;
    if (int32_t* cell = EnableShadowsCell(); cell && file.GetByte("enableshadows", byte)) *cell = byte;
}

void WriteGameSettings(CWSettingsFile& file, const IMasterVolumeSetting* volume) {
    if (const int32_t* cell = EnableShadowsCell()) file.SetByte("enableshadows", ShadowByte(*cell));
    if (volume && volume->IsAvailable()) file.SetDword("mastervolume", uint32_t(volume->GetPercent()));
    if (const int32_t* cell = MusicVolumeCell()) file.SetDword("musicvolume", uint32_t(*cell));
}

namespace {

// The sound system's master volume; unavailable without a sound system or a usable control.
class CWEngineMasterVolume : public IMasterVolumeSetting {
  public:
    bool IsAvailable() const override {
        CWSoundSystem* system = CWSoundSystem::Current();
        if (!system) return false;
        const CWMasterVolume& v = system->MasterVolume();
        return v.IsAvailable() && v.GetMaximum() > v.GetMinimum();
    }
    int32_t GetPercent() const override { return GetMasterVolume(); }
    void SetPercent(int32_t percent) override { SetMasterVolume(percent); }
};

IMasterVolumeSetting* EngineMasterVolume() {
    static CWEngineMasterVolume s_Volume;
    return &s_Volume;
}

} // namespace

void GetSettings() {
    CWSettingsFile file;
    file.Load();
    ReadGameSettings(file, EngineMasterVolume());
}

void SaveSettings() {
    CWSettingsFile file;
    WriteGameSettings(file, EngineMasterVolume());
    file.Save();
}
