/*
 * Reads whole files into memory and splits their names into cache key and folder.
 */
#include "RenderFile.h"

#include "File.h"
#include "ResourceCache.h"

#include <climits>

bool LocateRenderFile(const std::string& name) {
    CWFile file;
    return file.Locate(name.c_str());
}

ERenderFileRead ReadRenderFile(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    CWFile file;
    if (!file.Open(name.c_str())) return ERenderFileRead::NotFound;
    const int size = file.GetSize();
    bytes.resize(size > 0 ? size_t(size) : 0);
    const int got = size > 0 ? file.Read(bytes.data(), size) : 0;
    file.Close();
    // A short read keeps the bytes that did arrive, so the caller can still inspect the header. An
    // empty file is Ok with no bytes.
    if (got < size) {
        bytes.resize(got > 0 ? size_t(got) : 0);
        return ERenderFileRead::Short;
    }
    return ERenderFileRead::Ok;
}

std::string RenderCacheKey(const std::string& name) {
    return ResourceKey(name.c_str()).c_str();
}

// Keeps the backslash so that a name can be appended directly: mesh\box.meat gives mesh\, and a
// bare name gives an empty string.
std::string RenderFolderOf(const std::string& name) {
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}
