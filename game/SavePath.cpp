/*
 * Turns a script's file name into a path for saving or loading, and returns an empty string unless
 * the path, with its links followed, stays in the working folder.
 */
#include "SavePath.h"

#include "DiskPath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Whether path, with every link followed, is the working folder or lies inside it.
bool InsideWorkingFolder(const std::string& path) {
    char root[PATH_MAX], real[PATH_MAX];
    if (!realpath(".", root) || !realpath(path.c_str(), real)) return false;
    const size_t n = std::strlen(root);
    if (std::strncmp(real, root, n) != 0) return false;
    // A prefix match alone would accept /game2/a for the root /game, so the next character must
    // end the path or be a slash. The root "/" already ends in one.
    return real[n] == 0 || real[n] == '/' || (n == 1 && root[0] == '/');
}

} // namespace

std::string ResolveSaveTarget(const char* name) {
    std::string target = ResolveTargetInFolder("", name);
    if (target.empty()) return target;
    const size_t slash = target.rfind('/');
    if (!InsideWorkingFolder(slash == std::string::npos ? "." : target.substr(0, slash)))
        return std::string();
    struct stat st;
    // lstat also sees a link whose target is gone; realpath then fails and the name is refused.
    if (lstat(target.c_str(), &st) == 0 && !InsideWorkingFolder(target)) return std::string();
    return target;
}

std::string ResolveSaveSource(const char* name) {
    std::string source = ResolveInFolder("", name);
    if (source.empty() || !InsideWorkingFolder(source)) return std::string();
    return source;
}
