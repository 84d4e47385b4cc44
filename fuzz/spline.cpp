// Spline paths.
#include "Spline.h"

// The parsed path is dropped; only a fault in the parser matters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWSpline spline;
    ParseSpline(data, size, spline);
    return 0;
}
