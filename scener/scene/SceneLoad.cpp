/*
 * Builds one-bone interface objects in code rather than from a scene file, and queues the next
 * scene load behind a covering window. The image, text and video builders each create a component,
 * hand it to BuildWindowObject for the object's box, place and script, then fill the component in
 * through the pointer they kept. That pointer may be used only when the returned object is not
 * null. Image and video windows post EM_CREATE last, when the component is already set up. The
 * remaining builder sends a fixed XML template through the object factory.
 */
#include "SceneLoad.h"

#include "AviPlane.h"
#include "GameObject.h"
#include "InterfacePlane.h"
#include "Log.h"
#include "Message.h"
#include "Scene.h"
#include "SceneFile.h"
#include "TextWindow.h"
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
    // A null script gives an empty name.
    std::string name = script ? script : "";
    // Each search starts again from the front, so a ".scv" that forms when the text around an
    // erased one closes up goes too: "a.s.scvcv" becomes "a.scv" and then "a". Every pass removes
    // four characters, so the loop ends.
    for (size_t at = name.find(".scv"); at != std::string::npos; at = name.find(".scv"))
        name.erase(at, 4);
    return name;
}

} // namespace

namespace {

// The steps the window builders share: a one-bone object whose box spans position .. position +
// (w, h), carrying the component, hung on the parent's bone 0 or put into the interface list by
// depth; then its script. Null when the parent refused it (nothing else would own it then).
GAME_OBJECT* BuildWindowObject(SCENE& s, GAME_OBJECT* parent, const char* name, vec3_t position, float w,
                               float h, bool bSelectable, LINK* component, const char* scriptname) {
    GAME_OBJECT* obj = new GAME_OBJECT;
    obj->SetName(name);
    obj->SetBoneCount(1);
    CWBone& b = obj->m_pBones[0];
    b.position = position;
    // The box is stored as half sizes around a centre. With the centre equal to the half size, the
    // box starts at the position itself: 1024 x 768 gives half sizes (512, 384, 0), the same
    // centre and a radius of 640, which reaches the corners. RenderInterface relies on these
    // values to skip windows that are off the screen.
    b.bbox = vec3_t(w / 2, h / 2, 0);
    b.center = b.bbox;
    b.radius = b.bbox.Len();
    obj->m_bChanged = 1;
    obj->m_bSelectable = bSelectable;

    // Attach makes the object the component's owner.
    obj->Attach(component);
    if (parent) {
        parent->Attach(obj);
        // The chain test is how a refusal by the parent is noticed. The callers get null and must
        // return without touching the component they passed in.
        if (!obj->IsInChain()) {
            delete obj;
            return nullptr;
        }
    } else {
        // The position has to be set before this call, because the list is kept in depth order and
        // RenderInterface draws it from the far end.
        SCENE::InsertObjectByDepth(s.m_InterfaceObjects, obj);
    }
    // The script is loaded only when the object already has its box, its component and its place
    // under the parent or in the list. A null name is passed on as an empty string.
    obj->LoadScript(CWString(scriptname ? scriptname : ""));
    return obj;
}

// Posts EM_CREATE to the object through its proxy; an object without a proxy gets no message. The
// whole message is zeroed first, so the fields not set here are zero rather than stack contents.
void PostCreate(SCENE& s, GAME_OBJECT* obj) {
    if (!obj->GetProxy()) return;
    message m;
    std::memset(&m, 0, sizeof m);
    m.p_target = obj->GetProxy();
    m.message_id = EM_CREATE;
    s.PostMessage(m);
}

} // namespace

GAME_OBJECT* SceneCreateIFWindow(SCENE& s, GAME_OBJECT* parent, vec3_t position, vec3_t size,
                                 vec3_t uvposition, vec3_t uvsize, const char* texturename,
                                 const char* scriptname) {
    IFPlane* plane = new IFPlane;
    GAME_OBJECT* obj = BuildWindowObject(s, parent, WindowName(scriptname).c_str(), position, size.x, size.y,
                                         true, plane, scriptname);
    if (!obj) return nullptr;
    // The texture and view are set after the null check, since the plane may be used only if the
    // object was kept.
    plane->SetTexture(g_TextureHost.LoadTexture(texturename ? texturename : "", TEXF_REPEAT));
    IFPlaneView& v = plane->View();
    v.size = size;
    // The window's place is already in bone 0's position, so the plane's own origin stays at zero;
    // adding the position here as well would count it twice.
    v.origin = vec3_t(0, 0, 0);
    v.uvorigin = uvposition;
    v.uvsize = uvsize;
    PostCreate(s, obj);
    return obj;
}

GAME_OBJECT* CreateTextWindowObject(SCENE& s, GAME_OBJECT* parent, const char* text, int32_t x, int32_t y,
                                    int32_t dx, int32_t dy, int32_t charsize, int32_t align,
                                    const char* scriptname, const char* fontname) {
    CWTextWindow* window = new CWTextWindow(nullptr);
    // A null and an empty script name both count as no script, which leaves the window
    // unselectable. With "move.scv" the window is named "move" and can be selected.
    const bool bScript = scriptname && *scriptname;
    GAME_OBJECT* obj =
        BuildWindowObject(s, parent, WindowName(scriptname).c_str(), vec3_t(float(x), float(y), -30),
                          float(dx), float(dy), bScript, window, scriptname);
    if (!obj) return nullptr;
    window->length = float(dx);
    window->height = float(dy);
    window->charsize = float(charsize);
    window->align = align;
    // When the table has no such key, GetText returns the key, so literal text can be passed in as
    // well. The size, alignment, text and font are all in place before SetText lays the text out.
    window->text = s.m_StringTable.GetText(CWString(text ? text : ""));
    window->SetFont(fontname ? fontname : "", 1);
    window->SetText();
    // A text window object gets no EM_CREATE.
    return obj;
}

GAME_OBJECT* CreateLoadingCover(SCENE& s) {
    // The size matches the 1024 x 768 projection of RenderInterface. Smaller z is drawn later
    // there, so -200 puts the cover over text windows, which sit at -30.
    return SceneCreateIFWindow(s, nullptr, vec3_t(0, 0, -200), vec3_t(1024, 768, 0),
                               vec3_t(0.259765625f, 0.9765625f, 0), vec3_t(0.0075f, -0.005f, 0), "items.tga",
                               "suicide.scv");
}

// The cover and the cursor change come first and are made whatever PostLoadScene returns; the
// result tells only about the queued load. A null name is passed as an empty string.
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
    // The document is local and is destroyed on return, so the factory has to take all it needs
    // from the nodes during this call.
    return CreateObjectFromXML(s, document.GetDocumentElement(), target);
}

LINK* SceneCreateTextWindow(SCENE& s, GAME_OBJECT* parent, const char* text, int32_t x, int32_t y, int32_t dx,
                            int32_t dy, int32_t charsize, int32_t align, const char* scriptname) {
    return CreateTextWindowObject(s, parent, text, x, y, dx, dy, charsize, align, scriptname, "font");
}

LINK* SceneCreateTextWindowi(SCENE&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const char*) {
    return nullptr;
}

LINK* SceneCreateAviWindow(SCENE& s, vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize,
                           bool b_keying, const char* aviname, const char* scriptname) {
    CWAviPlane* plane = new CWAviPlane(nullptr);
    // No null check is needed: BuildWindowObject returns null only when a parent refuses the
    // object, and here there is no parent.
    GAME_OBJECT* obj = BuildWindowObject(s, nullptr, "", position, size.x, size.y, true, plane, scriptname);
    plane->SetName(aviname);
    plane->size = size;
    plane->position = vec3_t(0, 0, 0);
    plane->uvposition = uvposition;
    plane->uvsize = uvsize;
    plane->keying = b_keying ? 1 : 0;
    // The name, box, texture area and keying flag are set before the video is opened, and
    // EM_CREATE is posted after that.
    plane->Open();
    PostCreate(s, obj);
    return obj;
}
