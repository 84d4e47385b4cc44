// sndc: makes an Ogg Vorbis file from a tune written as text (see SynthesizeTune).
//   sndc TUNE.txt OUT.ogg
#include "SoundWriter.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sndc TUNE.txt OUT.ogg\n");
        return 2;
    }
    std::string text, error;
    if (!ReadWholeFile(argv[1], text, error)) {
        fprintf(stderr, "sndc: %s\n", error.c_str());
        return 1;
    }
    std::vector<float> samples;
    int rate = 0;
    ToolBytes ogg;
    if (!SynthesizeTune(text, samples, rate, error) || !EncodeOggVorbis(samples, 1, rate, 0.3f, ogg, error) ||
        !WriteWholeFile(argv[2], ogg, error)) {
        fprintf(stderr, "sndc: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
