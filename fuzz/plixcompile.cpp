// The Plix preprocessor and compiler on any text, with the engine's headers and symbols as the
// game registers them.
#include "Error.h"
#include "Plix.h"
#include "ScriptApi.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RegisterScriptApi();
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    scScript* script = scCompile_Text(text.c_str());
    if (script) scFree_Script(script);
    scErrorNo = 0;
    return 0;
}
