// matc: a .MAT material file from a text description.
#include "MaterialText.h"
#include "ToolFile.h"
#include "ToolUsage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "matc IN.txt OUT.MAT";

int Fail(const std::string& message) {
    std::fprintf(stderr, "matc: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) {
            PrintHelp(kUsage, "Makes a material file from a text description.\n");
            std::fputs(kMaterialTextHelp, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') return UsageError("matc", "unknown option " + arg, kUsage);
        files.push_back(arg);
    }
    if (files.size() != 2) return UsageError("matc", "needs an input and an output file", kUsage);
    std::string text, error;
    if (!CheckFileStem(files[1], 0, error)) return Fail(error);
    if (!ReadWholeFile(files[0], text, error)) return Fail(error);
    CWMaterialDesc desc;
    if (!ParseMaterialText(text, files[0], desc, error)) return Fail(error);
    if (!WriteWholeFile(files[1], MakeMatFile(desc), error)) return Fail(error);
    return 0;
}
