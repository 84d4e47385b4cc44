#pragma once
#include "CWArray.h"
#include "CWString.h"
#include "PackFile.h"

#include <cstdint>
#include <memory>

enum CWLocationKind : int32_t { DISKFILE = 1, PACKFILE = 2, PATH = 4 };

// One place that data files are looked up in, in registration order.
struct CWResourceLocation {
    int32_t m_nKind = 0;
    // PATH: the folder as registered (real letter case, used as the folder of the lookup);
    // PACKFILE and DISKFILE: the lower-cased file name.
    CWString m_strName;
    std::unique_ptr<CWPackFile> m_pPack; // the opened archive of a PACKFILE entry
};

extern CWArray<CWResourceLocation> g_ResourceLocations;

int AddDiskFileLocation(const char* name);
int AddPackFileLocation(const char* name);
int AddPathLocation(const char* path);
// Empties the list; for the end of the program and for tests.
void ClearResourceLocations();
