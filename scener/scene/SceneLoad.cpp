#include "SceneLoad.h"

#include "GameObject.h"
#include "InterfacePlane.h"
#include "Log.h"
#include "Message.h"
#include "Scene.h"
#include "SceneFile.h"
#include "TextureHost.h"
#include "XmlDocument.h"

#include <cstring>
#include <string>

namespace {

// The object CreateObjectByString builds, whatever text it is given.
const char kFireTemplate[] =
    "<object name=\"fire\" scriptname=\"move.scv\">\n"
    " <position owner_bone_id=\"0\" bonecount=\"1\">\n"
    "  <bones>\n"
    "   <bone bone_id=\"0\" radius=\"1000\">\n"
    "    <bbox x=\"1000\" y=\"1000\" z=\"1000\"/>\n"
    "    <position x=\"0\" y=\"0\" z=\"0\"/>\n"
    "    <rotation x=\"0\" y=\"0\" z=\"0\"/>\n"
    "    <scale x=\"1\" y=\"1\" z=\"1\"/>\n"
    "   </bone>\n"
    "  </bones>\n"
    " </position>\n"
    " <particle_emitter parent_bone_id=\"0\" texture=\"tyman.tga\" grav_x=\"0\" grav_y=\"0\" grav_z=\"0\""
    " lifetime=\"2000\" emitter_type=\"1\" particle_count=\"140\" particle_per_second=\"30\">\n"
    "  <initial_state x=\"0\" y=\"0\" z=\"4\" dx=\"0\" dy=\"0\" dz=\"0\" r=\"1\" g=\"1\" b=\"1\" a=\"1\""
    " dr=\"-0.0005\" dg=\"-0.0005\" db=\"-0.0005\" da=\"-0.00049998\" size=\"1\" dsize=\"0.0015\"/>\n"
    "  <variations x=\"0.30000001\" y=\"0\" z=\"0\" dx=\"0.0001\" dy=\"0\" dz=\"0.0001\" r=\"0\" g=\"0\""
    " b=\"0\" a=\"0\" dr=\"0\" dg=\"0\" db=\"0\" da=\"0\" size=\"0\" dsize=\"0\"/>\n"
    " </particle_emitter>\n"
    " <particle_emitter parent_bone_id=\"0\" texture=\"spark.tga\" grav_x=\"0\" grav_y=\"0\" grav_z=\"0\""
    " lifetime=\"600\" emitter_type=\"0\" particle_count=\"140\" particle_per_second=\"30\">\n"
    "  <initial_state x=\"0\" y=\"0\" z=\"5.30000019\" dx=\"0\" dy=\"0\" dz=\"0\" r=\"1\" g=\"0.50196081\""
    " b=\"0\" a=\"0.80000001\" dr=\"0\" dg=\"0.00083007\" db=\"0\" da=\"-0.00133167\" size=\"4\""
    " dsize=\"-0.00633333\"/>\n"
    "  <variations x=\"0.1\" y=\"0.1\" z=\"0.1\" dx=\"0.0005\" dy=\"0.0005\" dz=\"0.0005\" r=\"0\" g=\"0\""
    " b=\"0\" a=\"0\" dr=\"0\" dg=\"0\" db=\"0\" da=\"0\" size=\"0\" dsize=\"0\"/>\n"
    " </particle_emitter>\n"
    "</object>\n";

// The script name without any ".scv" in it.
std::string WindowName(const char* script) {
    std::string name = script ? script : "";
    for (size_t at = name.find(".scv"); at != std::string::npos; at = name.find(".scv"))
        name.erase(at, 4);
    return name;
}

} // namespace

GAME_OBJECT* SceneCreateIFWindow(SCENE& s, GAME_OBJECT* parent, vec3_t position, vec3_t size,
                                 vec3_t uvposition, vec3_t uvsize, const char* texturename,
                                 const char* scriptname) {
    GAME_OBJECT* obj = new GAME_OBJECT;
    obj->SetName(WindowName(scriptname).c_str());
    // Attach makes the object its owner.
    IFPlane* plane = new IFPlane;

    obj->SetBoneCount(1);
    CWBone& b = obj->m_pBones[0];
    b.position = position;
    b.bbox = vec3_t(size.x / 2, size.y / 2, 0);
    b.center = b.bbox;
    b.radius = b.bbox.Len();
    obj->m_bChanged = 1;
    obj->m_bSelectable = true;

    obj->Attach(plane);
    if (parent) {
        parent->Attach(obj);
        if (!obj->IsInChain()) {
            // Refused (the log says why): nothing else would own the window.
            delete obj;
            return nullptr;
        }
    } else {
        SCENE::InsertObjectByDepth(s.m_InterfaceObjects, obj);
    }
    obj->LoadScript(CWString(scriptname ? scriptname : ""));

    plane->SetTexture(g_TextureHost.LoadTexture(texturename ? texturename : "", TEXF_REPEAT));
    IFPlaneView& v = plane->View();
    v.size = size;
    v.origin = vec3_t(0, 0, 0);
    v.uvorigin = uvposition;
    v.uvsize = uvsize;

    if (obj->GetProxy()) {
        message m;
        std::memset(&m, 0, sizeof m);
        m.p_target = obj->GetProxy();
        m.message_id = EM_CREATE;
        s.PostMessage(m);
    }
    return obj;
}

GAME_OBJECT* CreateLoadingCover(SCENE& s) {
    return SceneCreateIFWindow(s, nullptr, vec3_t(0, 0, -200), vec3_t(1024, 768, 0),
                               vec3_t(0.259765625f, 0.9765625f, 0), vec3_t(0.0075f, -0.005f, 0), "items.tga",
                               "suicide.scv");
}

bool SceneLoad(SCENE& s, const char* name) {
    CreateLoadingCover(s);
    s.SetCursorType(CUR_DISABLE);
    return s.PostLoadScene(name ? name : "");
}

GAME_OBJECT* SceneCreateObjectByString(SCENE& s, const char* objectstring, int32_t target) {
    WriteLog(objectstring ? objectstring : "");
    CWXmlDocument document;
    if (!document.Parse(kFireTemplate, CWXmlParseMode::SeveralRoots)) {
        WriteLog(document.GetErrorMessage());
        return nullptr;
    }
    WriteLog("Parsing done");
    return CreateObjectFromXML(s, document.GetDocumentElement(), target);
}

LINK* SceneCreateTextWindow(SCENE&, GAME_OBJECT*, const char* text, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, const char*) {
    WriteLogF("CreateTextWindow: text windows are not supported yet ('%s')", text ? text : "");
    return nullptr;
}

LINK* SceneCreateTextWindowi(SCENE&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const char*) {
    return nullptr;
}

LINK* SceneCreateAviWindow(SCENE&, vec3_t, vec3_t, vec3_t, vec3_t, bool, const char* aviname, const char*) {
    WriteLogF("CreateAviWindow: video planes are not supported yet ('%s')", aviname ? aviname : "");
    return nullptr;
}
