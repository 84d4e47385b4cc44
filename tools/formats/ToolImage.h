#pragma once
// An image as the tools see it: red, green, blue (, alpha) per pixel, top row first.
#include "ToolFile.h"

#include <string>

struct CWToolImage {
    int nWidth = 0;
    int nHeight = 0;
    int nChannels = 0; // 3 or 4
    ToolBytes pixels;
};

// Any PNG libpng reads, as 8-bit RGB, or RGBA when the file has alpha.
bool ReadPngFile(const std::string& path, CWToolImage& out, std::string& error);
// An 8-bit RGB or RGBA PNG.
bool WritePngFile(const std::string& path, const CWToolImage& image, std::string& error);
