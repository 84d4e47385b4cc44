// The settings file, then a save of it over the input.
#include "FuzzSupport.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Folder().Put("settings", data, size);
    CWSettingsFile settings(fuzz::Folder().Path() + "/settings");
    settings.Load();
    uint32_t dword = 0;
    uint8_t byte = 0;
    for (const char* name : {"resolution", "useds", "", "x"}) {
        settings.GetDword(name, dword);
        settings.GetByte(name, byte);
    }
    // Unsigned, so the highest value wraps to 0 instead of overflowing.
    settings.SetDword("resolution", dword + 1);
    settings.SetByte("useds", byte);
    // Save replaces the input file, which is why each run starts by writing its own bytes there
    // again.
    settings.Save();
    return 0;
}
