// Materials (.MAT) and the textures they name.
#include "FuzzSupport.h"
#include "Material.h"
#include "MaterialHost.h"
#include "TextureHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NeedGL();
    fuzz::Folder().Put("fuzz.mat", data, size);
    CWMaterial material;
    material.Load("fuzz.mat");
    // The material is freed before the hosts are emptied, and emptying them keeps this input's
    // materials and textures out of the next run.
    material.Free();
    g_MaterialHost.Clear();
    g_TextureHost.Clear();
    return 0;
}
