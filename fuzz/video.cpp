// Video files: the container, then the first, a middle and the last frame in every pixel format.
#include "VideoFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWVideoFile video;
    if (!video.OpenMemory(std::vector<uint8_t>(data, data + size))) return 0;
    const uint32_t count = video.GetFrameCount();
    for (uint32_t n : {0u, count / 2, count ? count - 1 : 0u, count})
        for (EVideoPixels format : {EVideoPixels::BGR24, EVideoPixels::BGRA32})
            video.GetFrame(n, format);
    return 0;
}
