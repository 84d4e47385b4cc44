// sndc: a mono Ogg Vorbis file from a tune written as text.
#include "SoundWriter.h"
#include "ToolMain.h"

#include <vector>

// Turns tune text into float samples and a sample rate, then encodes them as one channel; the
// runner gets the result through the callback's out bytes, and false reports a failure.
int main(int argc, char** argv) {
    return RunTextTool(
        argc, argv, "sndc", "sndc TUNE.txt OUT.ogg",
        "Makes a mono Ogg Vorbis file from a tune written as text.", kTuneTextHelp,
        [](const std::string& text, const std::string& inName, ToolBytes& out, std::string& error) {
            std::vector<float> samples;
            int rate = 0;
            if (!SynthesizeTune(text, samples, rate, error)) {
                // Only synthesis errors get the input name in front.
                error = inName + ": " + error;
                return false;
            }
            return EncodeOggVorbis(samples, 1, rate, 0.3f, out, error);
        });
}
