// Keyframe animations.
#include "Jxa.h"

// Nothing is checked after the parse: a refused input is a normal run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWJxaData jxa;
    ParseJxa(data, size, jxa);
    return 0;
}
