// The scripted input of headless runs.
#include "HeadlessInput.h"

#include <string>
#include <vector>

// The bytes go in as a string of explicit length, so zero bytes inside the input reach the parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<CWHeadlessEvent> events;
    std::string error;
    ParseHeadlessInput(std::string(reinterpret_cast<const char*>(data), size), events, error);
    return 0;
}
