#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Whole-file access for the texture, material and mesh readers, through the resource locations.

// Whether some resource location holds the name.
bool LocateRenderFile(const std::string& name);

enum class ERenderFileRead { Ok, NotFound, Short };
// Reads the whole file; Short when fewer bytes arrive than its size.
ERenderFileRead ReadRenderFile(const std::string& name, std::vector<uint8_t>& bytes);

// The cache key of a file name: lower-cased, cut after the last backslash and before the last point.
std::string RenderCacheKey(const std::string& name);
// The folder part of a lower-cased name: everything up to and including the last backslash.
std::string RenderFolderOf(const std::string& name);
