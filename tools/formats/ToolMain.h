#pragma once
// The frame of the makers that turn one text file into one data file, with the conventions of
// ToolUsage.h: --help, exactly one input and one output, a bad argument exits 2, and a fault of
// the work is one line on stderr with exit code 1.
#include "ToolFile.h"

#include <functional>
#include <string>

// Fills out from the text of the file inName; false with a reason.
using ToolConvert = std::function<bool(const std::string& text, const std::string& inName, ToolBytes& out,
                                       std::string& error)>;

// usage: "tool IN OUT"; about: one line telling what the tool makes; help: the text format.
int RunTextTool(int argc, char** argv, const char* tool, const char* usage, const char* about,
                const char* help, const ToolConvert& convert);
