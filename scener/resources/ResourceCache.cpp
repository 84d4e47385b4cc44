/*
 * Lower-cases file names and trims them into the keys of the name-keyed caches.
 */
#include "ResourceCache.h"

CWString LowerName(const char* name) {
    CWString lower(name);
    if (!lower.IsEmpty()) LowerInPlace1251(lower.WritableBuffer(lower.GetLength()));
    return lower;
}

CWString ResourceKey(const char* fileName, bool keepExtension) {
    CWString name = LowerName(fileName);
    const char* text = name.c_str();
    const char* slash = std::strrchr(text, '\\');
    int start = slash ? static_cast<int>(slash - text) + 1 : 0;
    // Folders go first, so a point in a folder name is not taken for the extension:
    // "A.B\Icon.V2.TGA" gives "icon.v2".
    CWString rest = name.Tail(start);
    if (keepExtension) return rest;
    const char* point = std::strrchr(rest.c_str(), '.');
    return point ? rest.Prefix(static_cast<int>(point - rest.c_str())) : rest;
}
