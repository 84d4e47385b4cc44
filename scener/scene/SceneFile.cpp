/*
 * Loads a scene file into an existing SCENE. LoadSceneFile reads the whole text, parses it into a
 * tree and, for each root element named scene, runs the section readers in a fixed order:
 * resources, the three object lists, camera, music, strings, lighting and fog, with the octree
 * built last. Objects go into the scene's lists and get an EM_CREATE queued, while lighting and
 * fog go to the global camera. The scene is not touched until the parse has succeeded.
 */
#include "SceneFile.h"

#include "Camera.h"
#include "DiskPath.h"
#include "File.h"
#include "GameObject.h"
#include "Log.h"
#include "Message.h"
#include "Number.h"
#include "ObjectFactory.h"
#include "ResourceLocation.h"
#include "Scene.h"
#include "StringTable.h"
#include "XmlDocument.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The elements named name among first and its following siblings.
template <class Fn> void ForEachElement(const CWXmlNode* first, const char* name, Fn&& fn) {
    // Only this level is searched; nested elements need a second call on the child list, as the
    // lighting and fog readers make. Repeated elements each reach fn, so where fn sets a single
    // value the last one wins.
    for (const CWXmlNode* n = first; n; n = n->GetNextSibling())
        if (n->IsElement(name)) fn(n);
}

// The index is the list number that CreateObjectFromXML switches on, so the two orders must stay
// the same.
const char* const kListElements[3] = {"static_objects", "dynamic_objects", "interface_objects"};

} // namespace

void ReadSceneCameraXML(const CWXmlNode* element, CWSceneCamera& camera) {
    if (!element) return;
    // An element without a fov attribute keeps the camera's present value.
    float fov = camera.m_fFov;
    if (const char* v = element->GetAttributeValue("fov")) fov = float(ParseFloat(v));
    vec3_t p, r;
    for (const CWXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->IsElement("position"))
            p = ReadVec3XML(c);
        else if (c->IsElement("rotation"))
            r = ReadVec3XML(c);
    }
    // Rz x Ry x Rx with the translation column set directly; the scale is the camera's own.
    camera.Place(p.x, p.y, p.z, r.x, r.y, r.z, fov);
}

void ReadSceneResources(const CWXmlNode* first) {
    ForEachElement(first, "resources", [](const CWXmlNode* e) {
        for (const CWXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetNodeType() != CWXmlNodeType::Element) continue;
            const char* path = c->GetAttributeValue("path");
            if (!path) continue;
            // The element name selects the kind of location. The comparison is case-sensitive, and
            // other names are skipped without a log line.
            const char* kind = c->GetNodeName();
            const bool bPath = std::strcmp(kind, "PATH") == 0;
            const bool bPack = std::strcmp(kind, "PACKFILE") == 0;
            const bool bDisk = std::strcmp(kind, "DISKFILE") == 0;
            if (!bPath && !bPack && !bDisk) continue;
            // Names from data stay inside the game's folder ("\" and "/" both separate folders).
            if (!IsContainedName(path)) {
                WriteLogF("Resource path refused: %s", path);
                // A refused path costs only its own entry; the rest of the list is still read.
                continue;
            }
            if (bPath)
                AddPathLocation(path);
            else if (bPack)
                AddPackFileLocation(path);
            else
                AddDiskFileLocation(path);
        }
    });
}

// Returns null when the node yields no object. With a list number outside 0 to 2 the object is
// built and still gets its EM_CREATE but enters no list, so the caller has to hold on to the
// returned pointer.
GAME_OBJECT* CreateObjectFromXML(SCENE& scene, const CWXmlNode* node, int32_t list) {
    bool bCursor = false;
    GAME_OBJECT* obj = BuildObjectFromXML(node, &bCursor);
    if (!obj) return nullptr;
    // A later cursor object takes over this pointer; the earlier one stays in its list as an
    // ordinary object.
    if (bCursor) scene.m_pCursor = obj;
    switch (list) {
    case 0:
        SCENE::AddObject(scene.m_StaticObjects, obj);
        break;
    case 1:
        SCENE::AddObject(scene.m_DynamicObjects, obj);
        break;
    case 2:
        SCENE::InsertObjectByDepth(scene.m_InterfaceObjects, obj);
        break;
    default:
        break;
    }
    // Without a proxy (a full script space) the message would go to whatever object has an empty name.
    if (obj->GetProxy() != 0) {
        message m;
        // Fields not set below go out as zero instead of leftover stack contents.
        std::memset(&m, 0, sizeof m);
        m.p_target = obj->GetProxy();
        m.message_id = EM_CREATE;
        // Posting only queues a copy, so the handler does not run in the middle of building the
        // remaining objects.
        scene.PostMessage(m);
    }
    return obj;
}

void ReadSceneObjects(SCENE& scene, const CWXmlNode* first, int32_t list) {
    // The number indexes kListElements, which has entries 0 to 2 only.
    if (list < 0 || list > 2) return;
    ForEachElement(first, kListElements[list], [&](const CWXmlNode* e) {
        for (const CWXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling())
            CreateObjectFromXML(scene, c, list);
    });
}

void ReadSceneCamera(SCENE& scene, const CWXmlNode* first) {
    ForEachElement(first, "camera", [&](const CWXmlNode* e) {
        ReadSceneCameraXML(e, scene.m_Camera);
        scene.m_bCameraSet = true;
        // The draw camera is a separate copy, so it has to be taken after the scene's camera has
        // been placed.
        camera().m_DrawCamera = scene.m_Camera;
    });
}

void ReadSceneStreamSound(SCENE& scene, const CWXmlNode* first) {
    CWSceneStream* music = scene.m_BackgroundStream.get();
    if (!music) return;
    ForEachElement(first, "stream_sound", [&](const CWXmlNode* e) {
        const char* name = e->GetAttributeValue("stream_name");
        music->OpenFile(name ? name : "");
    });
    // Also the music of an earlier file, when this one names none.
    if (music->IsOpened()) music->PlayLooping();
}

void ReadSceneStringTable(SCENE& scene, const CWXmlNode* first) {
    ReadStringTableElements(first, scene.m_StringTable);
}

void ReadSceneLightning(const CWXmlNode* first) {
    CAMERA& cam = camera();
    // Set anew for each scene element, so an earlier scene's offset does not carry over. The
    // ambient colour has no such reset and stays as it was when no ambient element is given.
    cam.m_fShadowOffset = 500.0f;
    ForEachElement(first, "lightning", [&](const CWXmlNode* e) {
        if (const char* v = e->GetAttributeValue("shadowoffset")) cam.m_fShadowOffset = float(ParseFloat(v));
        ForEachElement(e->GetFirstChild(), "ambient", [&](const CWXmlNode* a) {
            float colour[4];
            ReadColorXML(a, colour);
            cam.SetAmbient(colour);
        });
    });
}

void ReadSceneFog(const CWXmlNode* first) {
    CAMERA& cam = camera();
    // The presence of a fog element is what switches fog on. A start, end or colour it leaves out
    // keeps the value from before.
    cam.m_bFogEnabled = false;
    ForEachElement(first, "fog", [&](const CWXmlNode* e) {
        cam.m_bFogEnabled = true;
        if (const char* v = e->GetAttributeValue("start")) cam.m_fFogStart = float(ParseFloat(v));
        if (const char* v = e->GetAttributeValue("end")) cam.m_fFogEnd = float(ParseFloat(v));
        ForEachElement(e->GetFirstChild(), "color", [&](const CWXmlNode* c) {
            float colour[4];
            ReadColorXML(c, colour);
            cam.SetFogColor(colour);
        });
    });
}

bool LoadSceneFile(SCENE& scene, const char* fileName) {
    const char* name = fileName ? fileName : "";
    WriteLog((std::string("Start loading ") + name).c_str());
    CWFile file;
    if (!file.Locate(name)) return false;
    if (!file.Open(name)) {
        WriteLogF("Failed to open scene file %s", name);
        return false;
    }
    const int size = file.GetSize();
    // The extra byte holds the terminating zero. For a size of 100 the buffer has 101 bytes; a
    // read of 60 puts the zero at index 60, and a failed read with a negative count gives an empty
    // text.
    std::unique_ptr<char[]> text(new char[size_t(size) + 1]);
    // A short read ends the text where the data ends.
    const int read = file.Read(text.get(), size);
    text[size_t(read > 0 ? read : 0)] = 0;
    file.Close();
    WriteLog(text.get());
    WriteLog("Begin parsing");

    CWXmlDocument document;
    if (!document.Parse(text.get(), CWXmlParseMode::SeveralRoots)) {
        WriteLog(document.GetErrorMessage());
        return false;
    }
    // The raw text is not needed past this point and is freed before the objects are built.
    text.reset();
    WriteLog("Parsing done");

    // Several scene elements all load into the same scene: their objects add up, while single
    // values such as the shadow offset end as the last element leaves them. A file without a scene
    // element still counts as loaded.
    for (const CWXmlNode* node = document.GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement("scene")) continue;
        const CWXmlNode* first = node->GetFirstChild();
        // Any number does here: the text only marks the start of a scene element.
        WriteLogF("&scene = %i", int32_t(reinterpret_cast<uintptr_t>(&scene) & 0x7fffffff));
        WriteLog("Reading resource list");
        // Resources come first because building the objects can need files from the locations
        // registered here.
        ReadSceneResources(first);
        WriteLog("Reading static objects");
        ReadSceneObjects(scene, first, 0);
        WriteLog("Reading dynamic objects");
        ReadSceneObjects(scene, first, 1);
        WriteLog("Reading interface objects");
        ReadSceneObjects(scene, first, 2);
        ReadSceneCamera(scene, first);
        ReadSceneStreamSound(scene, first);
        ReadSceneStringTable(scene, first);
        WriteLogF("Dyn obj count - %i", scene.m_DynamicObjects.GetCount());
        WriteLog("Reading lightning");
        ReadSceneLightning(first);
        WriteLog("Reading fog");
        ReadSceneFog(first);
        WriteLog("Building octree");
        // This has to follow the static objects, since the octree is built from them.
        scene.BuildOctree(true);
        WriteLog("DONE");
    }
    document.Clear();
    WriteLog("Scene loaded");
    return true;
}
