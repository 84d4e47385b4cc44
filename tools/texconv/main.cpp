// texconv: the engine's texture files (TGA, JPEG, JPEG with alpha) from a PNG.
#include "TextureWriter.h"
#include "ToolFile.h"
#include "ToolUsage.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts one PNG into a texture file whose format follows the output name's extension. The
// arguments and the output name are checked first; then the picture is decoded into an image,
// encoded into a byte buffer and written in a single call. Each step runs only if the one before
// it succeeded, so a picture that can't be decoded or encoded never reaches the write.
const char* const kUsage = "texconv [--quality N] IN.png OUT.tga|OUT.jpg|OUT.jpa";

const char* const kHelp = "Converts a PNG into a texture file; the output's extension picks the format.\n"
                          "  .tga  uncompressed, 24 bits, or 32 when the PNG has alpha\n"
                          "  .jpg  JPEG (alpha is dropped)\n"
                          "  .jpa  JPEG with an alpha plane (opaque when the PNG has no alpha)\n"
                          "  --quality N  JPEG quality 1..100 (default 95)\n"
                          "Texture coordinate (0, 0) is the picture's lower left corner in every format.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "texconv: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    int quality = 95;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) return PrintHelp(kUsage, kHelp);
        if (arg == "--quality") {
            const char* v = i + 1 < argc ? argv[++i] : "";
            const char* end = v + std::strlen(v);
            auto r = std::from_chars(v, end, quality);
            // The pointer test makes the whole argument count: for "90x" the parse yields 90 but
            // stops at the x, so r.ptr differs from end and the value is refused.
            if (r.ec != std::errc() || r.ptr != end || quality < 1 || quality > 100)
                return UsageError("texconv", "--quality needs a number 1..100", kUsage);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("texconv", "unknown option " + arg, kUsage);
        } else {
            // A lone "-" also lands here as a file name, since the option test wants more than one
            // character.
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("texconv", "needs an input and an output file", kUsage);
    const std::string ext = LowerExtension(files[1]);
    if (ext != "tga" && ext != "jpg" && ext != "jpa")
        return UsageError("texconv", files[1] + ": the output must end in .tga, .jpg or .jpa", kUsage);

    std::string error;
    if (!CheckFileStem(files[1], 0, error)) return Fail(error);
    CWToolImage image;
    if (!ReadPngFile(files[0], image, error)) return Fail(error);
    ToolBytes bytes;
    // Quality goes to the two JPEG encoders only; with .tga it is still range-checked but has no
    // effect.
    bool ok = ext == "tga"   ? MakeTgaFile(image, bytes, error)
              : ext == "jpg" ? MakeJpgFile(image, quality, bytes, error)
                             : MakeJpaFile(image, quality, bytes, error);
    if (!ok) return Fail(files[0] + ": " + error);
    if (!WriteWholeFile(files[1], bytes, error)) return Fail(error);
    return 0;
}
