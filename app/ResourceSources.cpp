#include "Shell.h"

#include <cstdio>
#include <string>

void RegisterResourceSources(const std::string& devFolder) {
    CWShellHooks& hooks = ShellHooks();
    // TODO(resources): wire addPathLocation / addPackFileLocation to AddPathLocation and
    // AddPackFileLocation once the resource locations are in.
    std::string folder = devFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (hooks.addPathLocation) hooks.addPathLocation(folder.c_str());
    if (!hooks.addPackFileLocation) return;
    for (int i = 1; i <= 14; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "frm%02d.jxd", i);
        hooks.addPackFileLocation(name);
    }
    hooks.addPackFileLocation("pers.jxd");
    hooks.addPackFileLocation("objects.jxd");
    hooks.addPackFileLocation("common.jxd");
}
