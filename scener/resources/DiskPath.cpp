/*
 * Turns a name with either slash and any letter case into a path that exists on disk, by splitting
 * it into components and matching them one at a time from a starting folder. Walk does the
 * matching and extends the path it is given, where an empty path stands for the working directory.
 * The folder-based functions first refuse names that could climb out, then walk the folder and
 * then the name from where that ended, while ResolveDiskPath walks its path without that check.
 * Failure is an empty string, which OpenFile turns into a null stream.
 */
#include "DiskPath.h"

#include "CodePage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

// Runs of separators, and those at either end, leave no empty component: "\a//b/" gives "a", "b".
// Callers that care about a leading or trailing slash must look at the raw text. path must not be
// null.
std::vector<std::string> SplitComponents(const char* path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = path; *p; ++p) {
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
    if (base.empty()) return part;
    if (base.back() == '/') return base + part;
    return base + '/' + part;
}

// isDir is written only on success. stat follows symbolic links, so a link to a folder counts as a
// folder.
bool Exists(const std::string& path, bool* isDir) {
    struct stat st;
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
    *isDir = S_ISDIR(st.st_mode);
    return true;
}

// Walks the components from base, matching each one exactly or else case-insensitively. The last
// one must be a file when wantFile is set, every earlier one a folder.
bool Walk(std::string& path, const std::vector<std::string>& parts, bool wantFile) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        bool needDir = !last || !wantFile;
        if (part == ".") continue;
        bool isDir = false;
        std::string exact = Join(path, part);
        // An exact match of the wrong kind is not final: if a file "Data" is wanted and "Data" is
        // a folder, the scan below may still find a file "DATA".
        if (Exists(exact, &isDir) && isDir == needDir) {
            path = exact;
            continue;
        }
        DIR* dir = opendir(path.empty() ? "." : path.c_str());
        if (!dir) return false;
        std::string best;
        while (dirent* e = readdir(dir)) {
            if (!EqualNoCase1251(e->d_name, part.c_str())) continue;
            std::string candidate = Join(path, e->d_name);
            if (!Exists(candidate, &isDir) || isDir != needDir) continue;
            // Among several spellings take the smallest, so the choice does not depend on the
            // directory order.
            if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
        }
        closedir(dir);
        if (best.empty()) return false;
        path = Join(path, best);
    }
    // Skipped "." components get no kind check in the loop, so "a/." would otherwise pass with the
    // folder a as the file.
    bool isDir = false;
    return !wantFile || (Exists(path, &isDir) && !isDir);
}

// SplitComponents drops the leading slash, so the absolute start has to be taken from the raw
// text.
std::string RootOf(const char* path) {
    return (path[0] == '/' || path[0] == '\\') ? "/" : "";
}

FILE* OpenFile(const std::string& path) {
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

} // namespace

bool IsContainedName(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    // Whole components are compared, so "a..b" passes while "a/../b" is refused, even though it
    // would end up inside.
    for (const std::string& part : SplitComponents(name))
        if (part == "..") return false;
    return true;
}

std::string ResolveInFolder(const char* folder, const char* name) {
    if (!IsContainedName(name)) return std::string();
    std::vector<std::string> parts = SplitComponents(name);
    if (parts.empty()) return std::string();
    std::string path;
    if (folder && *folder) {
        path = RootOf(folder);
        if (!Walk(path, SplitComponents(folder), false)) return std::string();
    }
    if (!Walk(path, parts, true)) return std::string();
    return path;
}

std::string ResolveTargetInFolder(const char* folder, const char* name) {
    std::string existing = ResolveInFolder(folder, name);
    if (!existing.empty()) return existing;
    if (!IsContainedName(name)) return std::string();
    // IsContainedName has already ruled out the empty name, so the index cannot wrap below zero.
    const char last = name[std::strlen(name) - 1];
    std::vector<std::string> raw = SplitComponents(name);
    // A name that ends in a folder names no file.
    if (raw.empty() || raw.back() == "." || last == '/' || last == '\\') return std::string();
    // The last raw component is not ".", so at least the file name survives this filter:
    // "sub/./new.txt" leaves "sub" to walk and "new.txt" as the file.
    std::vector<std::string> parts;
    for (std::string& part : raw)
        if (part != ".") parts.push_back(std::move(part));
    std::string file = std::move(parts.back());
    parts.pop_back();
    std::string path;
    if (folder && *folder) {
        path = RootOf(folder);
        if (!Walk(path, SplitComponents(folder), false)) return std::string();
    }
    if (!Walk(path, parts, false)) return std::string();
    // The folders carry their spelling on disk, but the new file keeps the one it was asked for.
    return Join(path, file);
}

FILE* OpenInFolder(const char* folder, const char* name) {
    return OpenFile(ResolveInFolder(folder, name));
}

std::string ResolveDiskPath(const char* path) {
    if (!path || !*path) return std::string();
    std::vector<std::string> parts = SplitComponents(path);
    if (parts.empty()) return std::string();
    std::string resolved = RootOf(path);
    if (!Walk(resolved, parts, true)) return std::string();
    return resolved;
}

FILE* OpenDiskPath(const char* path) {
    return OpenFile(ResolveDiskPath(path));
}
