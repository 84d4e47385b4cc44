#include "ResourceLocation.h"
#include "Shell.h"

#include <cstdio>
#include <string>

namespace {

void AddPath(const char* path) {
    if (ShellHooks().addPathLocation)
        ShellHooks().addPathLocation(path);
    else
        AddPathLocation(path);
}

void AddPack(const char* name) {
    if (ShellHooks().addPackFileLocation)
        ShellHooks().addPackFileLocation(name);
    else
        AddPackFileLocation(name);
}

} // namespace

void RegisterResourceSources(const std::string& devFolder) {
    std::string folder = devFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    AddPath(folder.c_str());
    for (int i = 1; i <= 14; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "frm%02d.jxd", i);
        AddPack(name);
    }
    AddPack("pers.jxd");
    AddPack("objects.jxd");
    AddPack("common.jxd");
}
