/*
 * Moves whole files between disk and memory and takes names out of paths. The file functions
 * report a failure as the path and a reason, while the name functions work on the text alone.
 */
#include "ToolFile.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and needs the file
    // still open.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const ToolBytes& bytes, std::string& error) {
    // Beside the target, so the rename stays on one file system; the process id keeps two running
    // tools apart.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a failed write, and it reports errors from
    // the last buffered bytes.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + (ok ? std::strerror(errno) : "write error");
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A point before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    // Only the last point counts: "x/a.b.png" gives "a.b", and ".png" gives an empty stem.
    if (dot != std::string::npos) stem.resize(dot);
    return stem;
}

bool CheckFileStem(const std::string& path, size_t extra, std::string& error) {
    const std::string stem = FileStem(path);
    // With extra = 2 the stem may have 29 characters.
    if (!stem.empty() && stem.size() + extra <= kMaxFieldName) return true;
    error = path + ": the engine names files by at most " + std::to_string(kMaxFieldName - extra) +
            " characters before the extension";
    return false;
}
