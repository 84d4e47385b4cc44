#include "RenderFile.h"

#include "CodePage.h"

#include <cstdio>

// Interim disk access until the resource locations are available.
namespace {
std::string DiskName(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}
} // namespace

bool LocateRenderFile(const std::string& name) {
    std::FILE* f = std::fopen(DiskName(name).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

ERenderFileRead ReadRenderFile(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = std::fopen(DiskName(name).c_str(), "rb");
    if (!f) return ERenderFileRead::NotFound;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0) size = 0;
    bytes.resize(size_t(size));
    size_t got = size ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    std::fclose(f);
    if (got < bytes.size()) {
        bytes.resize(got);
        return ERenderFileRead::Short;
    }
    return ERenderFileRead::Ok;
}

std::string RenderCacheKey(const std::string& name) {
    std::string key = Lower1251(name);
    size_t slash = key.rfind('\\');
    if (slash != std::string::npos) key.erase(0, slash + 1);
    size_t dot = key.rfind('.');
    if (dot != std::string::npos) key.erase(dot);
    return key;
}

std::string RenderFolderOf(const std::string& name) {
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}
