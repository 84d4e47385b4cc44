// splinemaker: a spline file (.SPL) from a text description of points and segments.
#include "AnimationWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "splinemaker: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs("usage: splinemaker IN.txt OUT.SPL\nMakes a spline file from a text description.\n",
                       stdout);
            std::fputs(kSplineTextHelp, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') return Fail("unknown option " + arg + " (see --help)");
        files.push_back(arg);
    }
    if (files.size() != 2) return Fail("usage: splinemaker IN.txt OUT.SPL");
    std::string text, error;
    if (!CheckFileStem(files[1], 0, error)) return Fail(error);
    if (!ReadWholeFile(files[0], text, error)) return Fail(error);
    CWSplineDesc desc;
    if (!ParseSplineText(text, desc, error)) return Fail(files[0] + ": " + error);
    if (!WriteWholeFile(files[1], MakeSplineFile(desc), error)) return Fail(error);
    return 0;
}
