// videomaker: AVI files of generated frames, uncompressed or msvideo1, for tests and the demo.
#include "ToolUsage.h"
#include "VideoWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Generates test frames and writes them to an AVI file. The options are collected in one struct
// and checked before any file is opened. Each frame is then computed from its index alone and
// handed to the video writer, which must be opened first, fed the frames in order and finished
// last. The output goes to a temporary name that is renamed only after everything succeeded.
int Fail(const std::string& message) {
    std::fprintf(stderr, "videomaker: %s\n", message.c_str());
    return 1;
}

const char* const kUsage = "videomaker [OPTIONS] OUT.avi";

const char kHelp[] =
    "Writes an AVI file of generated frames.\n"
    "  --codec raw|msvideo1   uncompressed 24-bit frames (default) or Microsoft Video 1\n"
    "  --size WxH             frame size in pixels (default 64x48; 1 .. 2048 each)\n"
    "  --frames N             number of frames (default 10; 1 .. 10000)\n"
    "  --fps N                frames per second (default 25; 1 .. 10000)\n"
    "  --keyint N             msvideo1: a keyframe every N frames (default 10)\n"
    "  --pattern solid|halves|sweep\n"
    "      solid: frame i is one colour, the i mod 8-th of black, red, green, yellow, blue,\n"
    "             magenta, cyan, white (default)\n"
    "      halves: frame i's top half has the solid colour of i, its bottom half that of i + 1\n"
    "      sweep: a white bar crossing a blue background from left to right, a red frame around it\n";

struct CWOptions {
    std::string codec = "raw", pattern = "solid", out;
    int width = 64, height = 48, frames = 10, fps = 25, keyint = 10;
};

// Accepts a decimal number only if nothing follows it and it lies in lo..hi; out keeps its old
// value on failure. strtol skips leading spaces and takes a sign, so "+12" passes.
bool ParseInt(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digits were found. A number too big for long comes back clamped to the
    // limit of long, which the range test refuses for the bounds used here.
    if (!end || *end || end == text || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

void SolidColour(int i, uint8_t rgb[3]) {
    // The remainder of a negative number is negative in C++, so the second step brings it into
    // 0..7: -1 gives -1, then 7.
    const int k = ((i % 8) + 8) % 8;
    // Each bit of k switches one channel: frame 3 is binary 011, so red and green are on and the
    // result is yellow.
    rgb[0] = (k & 1) ? 255 : 0;
    rgb[1] = (k & 2) ? 255 : 0;
    rgb[2] = (k & 4) ? 255 : 0;
}

// Frame i as RGB24, top row first.
void Generate(const CWOptions& o, int i, std::vector<uint8_t>& rgb) {
    // Rows are packed without padding, three bytes per pixel; the caller's buffer is reused from
    // frame to frame.
    rgb.assign(size_t(o.width) * size_t(o.height) * 3, 0);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            uint8_t c[3];
            if (o.pattern == "solid") {
                SolidColour(i, c);
            } else if (o.pattern == "halves") {
                // With an odd height the bottom part gets the extra row: height 5 gives 2 rows on
                // top and 3 below.
                SolidColour(y < o.height / 2 ? i : i + 1, c);
            } else {
                // The bar is an eighth of the width and travels the rest, ending flush right in
                // the last frame: width 64 and 10 frames give 0 for frame 0, 24 for frame 4 and 56
                // for frame 9. Multiplying before dividing keeps the steps even, and a single
                // frame avoids a division by zero.
                const int bar = o.frames > 1 ? i * (o.width - o.width / 8) / (o.frames - 1) : 0;
                const bool border = x < 2 || y < 2 || x >= o.width - 2 || y >= o.height - 2;
                // Below a width of 8 the bar's width rounds down to 0, so no pixel is inside it.
                const bool inBar = x >= bar && x < bar + o.width / 8;
                c[0] = border ? 255 : inBar ? 255 : 0;
                c[1] = border ? 0 : inBar ? 255 : 0;
                c[2] = border ? 0 : 255;
            }
            std::memcpy(&rgb[(size_t(y) * size_t(o.width) + size_t(x)) * 3], c, 3);
        }
}

} // namespace

int main(int argc, char** argv) {
    CWOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpArgument(argv[i])) return PrintHelp(kUsage, kHelp);
        // Every option with a value tests this before its argv[++i], which keeps the index within
        // the arguments.
        const bool hasValue = i + 1 < argc;
        if (arg == "--codec" && hasValue) {
            o.codec = argv[++i];
            if (o.codec != "raw" && o.codec != "msvideo1")
                return UsageError("videomaker", "unknown codec " + o.codec, kUsage);
        } else if (arg == "--pattern" && hasValue) {
            o.pattern = argv[++i];
            if (o.pattern != "solid" && o.pattern != "halves" && o.pattern != "sweep")
                return UsageError("videomaker", "unknown pattern " + o.pattern, kUsage);
        } else if (arg == "--size" && hasValue) {
            const std::string v = argv[++i];
            const size_t x = v.find('x');
            if (x == std::string::npos || !ParseInt(v.substr(0, x).c_str(), 1, 2048, o.width) ||
                !ParseInt(v.substr(x + 1).c_str(), 1, 2048, o.height))
                return UsageError("videomaker", "bad size " + v + " (WxH, 1 .. 2048 each)", kUsage);
        } else if (arg == "--frames" && hasValue) {
            if (!ParseInt(argv[++i], 1, 10000, o.frames))
                return UsageError("videomaker", "bad frame count", kUsage);
        } else if (arg == "--fps" && hasValue) {
            if (!ParseInt(argv[++i], 1, 10000, o.fps))
                return UsageError("videomaker", "bad frame rate", kUsage);
        } else if (arg == "--keyint" && hasValue) {
            if (!ParseInt(argv[++i], 1, 10000, o.keyint))
                return UsageError("videomaker", "bad keyframe interval", kUsage);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("videomaker", "unknown option " + arg, kUsage);
        } else if (o.out.empty()) {
            o.out = arg;
        } else {
            return UsageError("videomaker", "one output file only", kUsage);
        }
    }
    if (o.out.empty()) return UsageError("videomaker", "needs an output file", kUsage);
    // Checked after the loop because --size and --codec may come in either order.
    if (o.codec == "msvideo1" && (o.width % 4 || o.height % 4))
        return UsageError("videomaker", "msvideo1 needs a width and height divisible by 4", kUsage);
    // A failed run leaves a file already at the output path as it was, because only the .part file
    // is written until the rename.
    const std::string temp = o.out + ".part";
    std::string error;
    bool ok;
    {
        // The enclosing block ends the writer's lifetime before the file is removed or renamed,
        // which Windows refuses for a file still held open in the usual way.
        CWVideoWriter writer;
        ok = writer.Open(temp, o.codec == "raw" ? EVideoCodec::Raw : EVideoCodec::MsVideo1, o.width, o.height,
                         o.fps, o.keyint, error);
        std::vector<uint8_t> rgb;
        for (int i = 0; ok && i < o.frames; ++i) {
            Generate(o, i, rgb);
            ok = writer.WriteFrame(rgb.data(), error);
        }
        // Finish is skipped once a call has failed, so the first error text is the one reported.
        ok = ok && writer.Finish(error);
    }
    if (!ok) {
        std::remove(temp.c_str());
        return Fail(error);
    }
    if (std::rename(temp.c_str(), o.out.c_str()) != 0) {
        std::remove(temp.c_str());
        return Fail("cannot write " + o.out);
    }
    return 0;
}
