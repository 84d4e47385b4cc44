#pragma once
// Where save files go: names from scripts, relative to the working folder and kept inside it.
#include <string>

// The path to write name to: an existing file of that name (matched case-insensitively, as
// reading does) or the name inside its existing folder; "" when the name is refused (empty,
// absolute, "..", ends in a folder) or its folder does not exist.
std::string ResolveSaveTarget(const char* name);
