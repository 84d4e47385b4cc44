// Scene files with every element and component, on a real GL context; objects are dropped with
// the scene.
#include "FuzzSupport.h"
#include "Camera.h"
#include "GameObject.h"
#include "MaterialHost.h"
#include "MeshCache.h"
#include "Scene.h"
#include "SceneFile.h"
#include "TextureHost.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NeedGL();
    // One camera serves the whole run. It is made after NeedGL, so a context already exists.
    static std::unique_ptr<CAMERA> camera = [] {
        auto c = std::make_unique<CAMERA>();
        if (!c->CreateContext(nullptr, 64, 64)) std::abort();
        return c;
    }();
    fuzz::Folder().Put("fuzz.xml", data, size);
    {
        SCENE scene;
        LoadSceneFile(scene, "fuzz.xml");
        // Deleting item 0 until the list is empty relies on each object removing itself from its
        // list when destroyed; otherwise the same pointer would be deleted again. The caches are
        // emptied only after the scene is gone.
        for (CWArray<GAME_OBJECT*>* list :
             {&scene.m_StaticObjects, &scene.m_DynamicObjects, &scene.m_InterfaceObjects})
            while (list->GetCount() > 0)
                delete list->m_pItems[0];
    }
    g_MeshCache.Clear();
    g_MaterialHost.Clear();
    g_TextureHost.Clear();
    return 0;
}
