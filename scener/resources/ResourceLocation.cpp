#include "ResourceLocation.h"

#include "CodePage.h"

constinit CWArray<CWResourceLocation> g_ResourceLocations;

namespace {

CWResourceLocation& AddLocation(int32_t kind, const char* name, bool lowerCase) {
    g_ResourceLocations.Resize(g_ResourceLocations.m_nCount + 1);
    CWResourceLocation& location = g_ResourceLocations.m_pItems[g_ResourceLocations.m_nCount - 1];
    location.m_nKind = kind;
    location.m_strName = name;
    if (lowerCase && !location.m_strName.IsEmpty())
        LowerInPlace1251(location.m_strName.WritableBuffer(location.m_strName.GetLength()));
    return location;
}

} // namespace

int AddDiskFileLocation(const char* name) {
    AddLocation(DISKFILE, name, true);
    return g_ResourceLocations.m_nCount - 1;
}

int AddPackFileLocation(const char* name) {
    // The archive opens by the name as given; the list keeps it lower-cased.
    CWResourceLocation& location = AddLocation(PACKFILE, name, true);
    location.m_pPack = std::make_unique<CWPackFile>(name);
    return g_ResourceLocations.m_nCount - 1;
}

int AddPathLocation(const char* path) {
    // A folder keeps its letter case: the file system here is case-sensitive.
    AddLocation(PATH, path, false);
    return g_ResourceLocations.m_nCount - 1;
}

void ClearResourceLocations() {
    g_ResourceLocations.Resize(0);
}
