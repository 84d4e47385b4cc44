// Skinned meshes for shadows, and their edge table.
#include "FuzzSupport.h"
#include "MaterialHost.h"
#include "ShadowMesh.h"
#include "TextureHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NeedGL();
    fuzz::Folder().Put("fuzz.meat", data, size);
    CWShadowMesh mesh;
    // Neighbours are built only for a mesh that loaded, while FreeData runs either way and so also
    // follows a failed load.
    if (mesh.Load("fuzz.meat")) mesh.BuildNeighbours();
    mesh.FreeData();
    g_MaterialHost.Clear();
    g_TextureHost.Clear();
    return 0;
}
