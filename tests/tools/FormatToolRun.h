#pragma once
// Runs the format tools as programs from the tests and writes their text and PNG inputs.
#include "ToolImage.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace formattools {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
    // A fault is reported on exactly one line of stderr.
    bool OneLine() const { return !err.empty() && err.find('\n') == err.size() - 1; }
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs program with args in dir (output names are relative to it).
inline Outcome RunTool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir) {
    std::string command = "cd " + Quote(dir.string()) + " && " + Quote(program);
    for (const std::string& a : args)
        command += " " + Quote(a);
    const std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
    command += " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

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
