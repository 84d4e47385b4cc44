// Sound files (WAV and Ogg Vorbis, told apart by their first bytes): the header, every sample in
// chunks, then back to the start and a second read.
#include "SampleSource.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWSampleSourcePtr source =
        OpenSampleSource(std::make_shared<CWMemoryFile>(std::vector<uint8_t>(data, data + size)));
    if (!source) return 0;
    source->Length();
    float samples[2 * 1024];
    for (int pass = 0; pass < 2; ++pass) {
        // A file of 64 KB at most holds no more than a few million frames: the bound only stops a
        // reader that would never end.
        for (int chunks = 0; chunks < 20000 && source->Read(samples, 1024) > 0; ++chunks) {
        }
        if (!source->Reset()) break;
    }
    return 0;
}
