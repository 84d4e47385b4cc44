#include "ObjectScriptHost.h"

#include "ElementFactories.h"
#include "GameObject.h"
#include "HostBinding.h"
#include "Log.h"
#include "ObjectEvents.h"
#include "Scene.h"
#include "ScriptCache.h"

#include <cstring>

namespace {

// Looked up in this order; each fills the entry of its message id.
struct EntryName {
    const char* pszName;
    int32_t nId;
};
constexpr EntryName kEntryNames[] = {
    {"ON_CREATE", EM_CREATE},       {"ON_DESTROY", EM_DESTROY},     {"ON_COLLISION", EM_COLLISION},
    {"ON_TIME", EM_TIME},           {"ON_MOUSEOVER", EM_MOUSEOVER}, {"ON_LBUTTONDOWN", EM_LBUTTONDOWN},
    {"ON_LBUTTONUP", EM_LBUTTONUP}, {"ON_SETFOCUS", EM_SETFOCUS},   {"ON_KILLFOCUS", EM_KILLFOCUS},
    {"ON_NOTIFY", EM_NOTIFY},
};

// The names logged before a delivery; null for the ids delivered silently.
const char* LoggedName(int32_t id) {
    switch (id) {
    case EM_CREATE:
        return "EM_CREATE";
    case EM_DESTROY:
        return "EM_DESTROY";
    case EM_LBUTTONDOWN:
        return "EM_LBUTTONDOWN";
    case EM_LBUTTONUP:
        return "EM_LBUTTONUP";
    case EM_SETFOCUS:
        return "EM_SETFOCUS";
    case EM_KILLFOCUS:
        return "EM_KILLFOCUS";
    case EM_NOTIFY:
        return "EM_NOTIFY";
    default:
        return nullptr;
    }
}

void LogException(const GAME_OBJECT* pObject) {
    WriteLogF("ERROR: Exeption in script attached to the object: '%s'", pObject ? pObject->GetName() : "");
}

IObjectScript* MakeObjectScript(GAME_OBJECT* pObject) {
    return new CWObjectScript(pObject);
}

} // namespace

CWObjectScript::CWObjectScript(GAME_OBJECT* pObject) : m_pObject(pObject) {
    for (int32_t& entry : m_nEntries)
        entry = -1;
}

CWObjectScript::~CWObjectScript() {
    if (scInstance* instance = m_pInstance) {
        m_pInstance = nullptr;
        // The clean-up code is script code like any other.
        CWScriptCallScope scope;
        try {
            scFree_Instance(instance);
        } catch (...) {
            LogException(m_pObject);
        }
    }
    if (m_nCacheSlot >= 0 && m_nCacheSlot < g_ScriptCache.m_nCount) g_ScriptCache.Release(m_nCacheSlot);
    m_nCacheSlot = -1;
}

bool CWObjectScript::Load(const CWString& name) {
    if (name.IsEmpty()) return false;
    // A second script would orphan the first one's instance and reference.
    if (m_nCacheSlot != -1 || m_pInstance) return false;
    WriteLogF("Starting to compile script: '%s'", name.c_str());
    WriteLog("   Using script host...");
    m_nCacheSlot = g_ScriptCache.GetOrCompile(name, -1);
    if (m_nCacheSlot == -1) return false;
    WriteLog("   Script loading... OK");
    scScript* script = g_ScriptCache.GetScript(m_nCacheSlot);
    {
        // The global initialisers run here.
        CWScriptCallScope scope;
        try {
            m_pInstance = scCreate_Instance(script, "");
        } catch (...) {
            m_pInstance = nullptr;
            LogException(m_pObject);
        }
    }
    // The slot stays taken on failure; the destructor gives the reference back.
    if (!m_pInstance) return false;
    WriteLog("   Script creating instance... OK");
    for (const EntryName& e : kEntryNames)
        m_nEntries[e.nId] = scGet_Symbol(m_pInstance, e.pszName);
    WriteLog("   Script message functions... OK!");
    return true;
}

void CWObjectScript::SetSelf(uint32_t proxy) {
    if (!m_pInstance) return;
    const int offset = scGet_Symbol(m_pInstance, "self");
    if (offset < 0) return;
    // The offset comes from the image: it must name a whole word of the data area.
    const int64_t dataSize = m_pInstance->header.data_size;
    if (int64_t(offset) + 4 > dataSize) return;
    std::memcpy(m_pInstance->memory + 1024 + offset, &proxy, 4);
}

void CWObjectScript::Dispatch(const message& msg) {
    if (!m_pInstance) return;
    const int32_t id = msg.message_id;
    if (id < EM_MOUSEOVER || id > EM_NOTIFY || id == EM_LMOUSEDOWN || id == EM_RESUME) return;
    const int32_t entry = m_nEntries[id];
    if (entry == -1) return;
    // An object already deleted gets nothing more.
    if (m_pObject && m_pObject->IsRetired()) return;
    if (const char* pszName = LoggedName(id)) WriteLog(pszName);

    uint32_t args[3] = {};
    size_t count = 0;
    switch (id) {
    case EM_MOUSEOVER:
        args[0] = uint32_t(msg.lparam);
        args[1] = uint32_t(msg.rparam);
        args[2] = uint32_t(msg.i[0]);
        count = 3;
        break;
    case EM_TIME:
        args[0] = uint32_t(msg.rparam);
        count = 1;
        break;
    case EM_NOTIFY:
        args[0] = uint32_t(msg.lparam);
        count = 1;
        break;
    default:
        break;
    }

    // The script may delete this object (so this binding) inside the call: the scope keeps it
    // alive until the call is over and frees it when the scope closes, so nothing may touch this
    // binding after the scope.
    scInstance* instance = m_pInstance;
    GAME_OBJECT* pObject = m_pObject;
    CWScriptCallScope scope;
    try {
        scCall_Instance(instance, entry, std::span<const uint32_t>(args, count));
    } catch (...) {
        LogException(pObject);
    }
}

void InstallObjectScripts(CWElementFactories& factories) {
    factories.SetObjectScript(&MakeObjectScript);
    // Replaces whatever the API registration bound under the name.
    scAdd_External_Symbol("CreateGameObject", &CreateGameObject);
}

GAME_OBJECT* CreateGameObject(int bonecount, const char* scriptname, vec3_t pos, vec3_t size) {
    if (bonecount > CWBoneObject::kMaxBones) {
        WriteLogF("CreateGameObject: bone count %d refused", bonecount);
        return nullptr;
    }
    GAME_OBJECT* pObject = new GAME_OBJECT;
    if (bonecount >= 1) {
        pObject->SetBoneCount(bonecount);
        CWBone& bone = pObject->m_pBones[0];
        vec3_t half = size;
        half *= 0.5f;
        bone.position = pos;
        bone.bbox = half;
        bone.center = half;
        for (int i = 1; i < bonecount; ++i)
            pObject->m_pBones[i].parent_bone_id = 0;
    }
    CWString name(scriptname ? scriptname : "");
    pObject->LoadScript(name);
    name.ReplaceAll(".scv", "");
    pObject->SetName(name.c_str());

    message m;
    std::memset(&m, 0, sizeof m);
    m.p_target = pObject->GetProxy();
    m.message_id = EM_CREATE;
    scene().PostMessage(m);
    pObject->m_bChanged = 1;
    pObject->m_bSelectable = true;
    return pObject;
}
