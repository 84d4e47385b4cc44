/*
 * Registers where resources are found, in a fixed order: the loose folder, frm01.jxd to frm14.jxd,
 * then the three shared packs.
 */
#include "ResourceLocation.h"
#include "Shell.h"

#include <cstdio>
#include <string>

void RegisterResourceSources(const std::string& devFolder) {
    std::string folder = devFolder;
    // "data" becomes "data/", while an empty folder stays empty.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    AddPathLocation(folder.c_str());
    for (int i = 1; i <= 14; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "frm%02d.jxd", i);
        AddPackFileLocation(name);
    }
    AddPackFileLocation("pers.jxd");
    AddPackFileLocation("objects.jxd");
    AddPackFileLocation("common.jxd");
}
