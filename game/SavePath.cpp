#include "SavePath.h"

#include "CodePage.h"
#include "DiskPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

std::vector<std::string> Components(const char* name) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string Join(const std::string& base, const std::string& part) {
    return base.empty() ? part : base + '/' + part;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The subfolder of folder named part: the exact spelling, else the smallest spelling that matches
// case-insensitively; false when there is none.
bool FindFolder(const std::string& folder, const std::string& part, std::string& found) {
    std::string exact = Join(folder, part);
    if (IsFolder(exact)) {
        found = exact;
        return true;
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::string best;
    while (dirent* e = readdir(dir)) {
        if (!EqualNoCase1251(e->d_name, part.c_str()) || !IsFolder(Join(folder, e->d_name))) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    closedir(dir);
    if (best.empty()) return false;
    found = Join(folder, best);
    return true;
}

} // namespace

std::string ResolveSaveTarget(const char* name) {
    if (!IsContainedName(name)) return std::string();
    std::string existing = ResolveInFolder("", name);
    if (!existing.empty()) return existing;

    std::vector<std::string> raw = Components(name);
    const char last = name[std::strlen(name) - 1];
    // A name that ends in a folder names no file.
    if (raw.empty() || raw.back() == "." || last == '/' || last == '\\') return std::string();
    std::vector<std::string> parts;
    for (std::string& part : raw)
        if (part != ".") parts.push_back(std::move(part));

    std::string folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string next;
        if (!FindFolder(folder, parts[i], next)) return std::string();
        folder = std::move(next);
    }
    return Join(folder, parts.back());
}
