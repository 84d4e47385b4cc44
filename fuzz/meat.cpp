// Meshes, every version.
#include "MeshFile.h"

// Parses straight from memory, so it needs neither scratch folder nor GL context.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWMeatFile mesh;
    ParseMeatFile(data, size, mesh);
    return 0;
}
