#pragma once
// The text description of a material that matc turns into a .MAT file.
#include "ToolFile.h"

#include <string>

struct CWMaterialDesc {
    int nVersion = 2;
    uint8_t ambient[3] = {0, 0, 0};
    uint8_t diffuse[3] = {0, 0, 0};
    uint8_t specular[3] = {0, 0, 0};
    float values[3] = {0, 0, 0};
    std::string textures[4]; // texture 1, 2, 3 and the reflection texture; empty = none
    bool bTransparent = false;
    bool bTwoSided = false;
};

// The line format, for the tool's help text.
extern const char* const kMaterialTextHelp;

// Parses the description; false with "NAME:LINE: reason" for the first bad line.
bool ParseMaterialText(const std::string& text, const std::string& name, CWMaterialDesc& out,
                       std::string& error);
// The .MAT bytes: magic, version, colours, values, flags, the two switches (version 2), names.
ToolBytes MakeMatFile(const CWMaterialDesc& desc);
