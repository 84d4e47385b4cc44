/*
 * Runs a converter from one input file to one output file. Arguments are checked first, then the
 * output's name, then the input is read, converted and written. The output file is opened last, so
 * a fault in the input or the conversion leaves an existing output as it was.
 */
#include "ToolMain.h"

#include "ToolUsage.h"

#include <cstdio>
#include <vector>

int RunTextTool(int argc, char** argv, const char* tool, const char* usage, const char* about,
                const char* help, const ToolConvert& convert) {
    auto fail = [tool](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
        return 1;
    };
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) {
            PrintHelp(usage, (std::string(about) + "\n").c_str());
            std::fputs(help, stdout);
            return 0;
        }
        // A lone "-" has size 1 and so counts as a file name, not as an option.
        if (arg.size() > 1 && arg[0] == '-') return UsageError(tool, "unknown option " + arg, usage);
        files.push_back(arg);
    }
    if (files.size() != 2) return UsageError(tool, "needs an input and an output file", usage);
    std::string text, error;
    if (!CheckFileStem(files[1], 0, error)) return fail(error);
    if (!ReadWholeFile(files[0], text, error)) return fail(error);
    ToolBytes bytes;
    if (!convert(text, files[0], bytes, error)) return fail(error);
    if (!WriteWholeFile(files[1], bytes, error)) return fail(error);
    return 0;
}
