// The widths table of bitmap fonts.
#include "FontCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t widths[256];
    ReadFontWidths(data, size, widths);
    return 0;
}
