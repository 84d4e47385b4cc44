// sndc: an Ogg Vorbis file from a tune written as text.
#include "SoundWriter.h"
#include "ToolUsage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "sndc TUNE.txt OUT.ogg";

int Fail(const std::string& message) {
    std::fprintf(stderr, "sndc: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) {
            PrintHelp(kUsage, "Makes a mono Ogg Vorbis file from a tune written as text.\n");
            std::fputs(kTuneTextHelp, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') return UsageError("sndc", "unknown option " + arg, kUsage);
        files.push_back(arg);
    }
    if (files.size() != 2) return UsageError("sndc", "needs a tune and an output file", kUsage);
    std::string text, error;
    std::vector<float> samples;
    int rate = 0;
    ToolBytes ogg;
    if (!ReadWholeFile(files[0], text, error)) return Fail(error);
    if (!SynthesizeTune(text, samples, rate, error)) return Fail(files[0] + ": " + error);
    if (!EncodeOggVorbis(samples, 1, rate, 0.3f, ogg, error)) return Fail(error);
    if (!WriteWholeFile(files[1], ogg, error)) return Fail(error);
    return 0;
}
