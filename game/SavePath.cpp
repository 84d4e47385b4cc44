#include "SavePath.h"

#include "DiskPath.h"

std::string ResolveSaveTarget(const char* name) {
    return ResolveTargetInFolder("", name);
}
