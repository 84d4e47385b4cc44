#pragma once
// Writers of the engine's keyframe animation (JXA) and spline files.
#include "ToolFile.h"

#include <string>
#include <vector>

struct CWJxaTrackDesc {
    int32_t bone = 0;
    std::string name;                              // at most 31 characters
    int32_t channel[6] = {-1, -1, -1, -1, -1, -1}; // tx ty tz rx ry rz
};

struct CWJxaDesc {
    std::vector<CWJxaTrackDesc> tracks;
    int32_t channels = 0;
    float frameTime = 0;
    std::vector<std::vector<float>> frames; // each of `channels` values
};

ToolBytes MakeJxaFile(const CWJxaDesc& desc);

struct CWSplineSegmentDesc {
    int32_t p0 = 0, p1 = 0;
    float c0[3] = {0, 0, 0}, c1[3] = {0, 0, 0};
    int32_t next = -1, prev = -1;
    int32_t h0 = -1, h1 = -1; // -1: the handles of p0 and p1
    int32_t value1 = 0, value2 = 16;
};

struct CWSplineDesc {
    std::vector<std::vector<float>> points;  // x y z
    std::vector<std::vector<float>> handles; // empty: each point's own position
    std::vector<CWSplineSegmentDesc> segments;
    int32_t current = 0;
};

ToolBytes MakeSplineFile(const CWSplineDesc& desc);

// The text inputs of the makers; false with "line N: reason" when the text is faulty.
bool ParseJxaText(const std::string& text, CWJxaDesc& desc, std::string& error);
bool ParseSplineText(const std::string& text, CWSplineDesc& desc, std::string& error);
extern const char* const kJxaTextHelp;
extern const char* const kSplineTextHelp;
