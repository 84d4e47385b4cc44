#pragma once
// Runs the format tools as programs from the tests and writes their text and PNG inputs.
#include "ToolImage.h"
#include "ToolRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace formattools {

using toolrun::Outcome;
using toolrun::Quote;
using toolrun::ReadText;
using toolrun::RunTool;
using toolrun::WriteText;

// An RGBA picture given top row first, as a PNG.
inline bool WritePng(const std::filesystem::path& path, int w, int h, int channels, const ToolBytes& pixels) {
    CWToolImage image;
    image.nWidth = w;
    image.nHeight = h;
    image.nChannels = channels;
    image.pixels = pixels;
    std::string error;
    return WritePngFile(path.string(), image, error);
}

} // namespace formattools
