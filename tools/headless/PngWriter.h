#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes RGB pixels (rows from the bottom, as GL reads them) as an 8-bit RGB PNG.
bool WritePngRGB(const std::string& path, int width, int height, const std::vector<uint8_t>& rgbBottomUp);
