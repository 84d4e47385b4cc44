#pragma once
// Where save files go: names from scripts, relative to the working folder and kept inside it.
#include <string>

// The path to write name to: an existing file of that name (matched case-insensitively, as
// reading does) or the name inside its existing folder; "" when the name is refused (empty,
// absolute, "..", ends in a folder), its folder does not exist, or the file or a folder on the way
// is a symbolic link leading out of the working folder.
std::string ResolveSaveTarget(const char* name);
// The existing save file of that name, matched as ResolveSaveTarget matches it; "" when there is
// none, the name is refused, or the file lies outside the working folder once links are followed.
std::string ResolveSaveSource(const char* name);
