#pragma once
#include <cstdio>
#include <string>

// Opening data files on a case-sensitive file system. Names from data use "\" or "/" between
// folders and any letter case; each component is matched case-insensitively (an exact match wins).

// Whether name stays inside the folder it is looked up in: not empty, not absolute, no drive
// letter, no ".." component.
bool IsContainedName(const char* name);

// The real path of name inside folder ("" = the working directory), "" when there is no such file
// or the name would leave the folder. The folder itself is a setting: it may be absolute and is
// resolved the same case-insensitive way.
std::string ResolveInFolder(const char* folder, const char* name);
FILE* OpenInFolder(const char* folder, const char* name);
// The path to write name to inside folder: the existing file of that name (matched as reading
// matches it), else the name inside its existing folders; "" when the name is refused, ends in a
// folder, or a folder on the way does not exist.
std::string ResolveTargetInFolder(const char* folder, const char* name);

// A path given by the program (a registered pack, a folder setting): absolute or relative to the
// working directory, resolved case-insensitively, not confined.
std::string ResolveDiskPath(const char* path);
FILE* OpenDiskPath(const char* path);
