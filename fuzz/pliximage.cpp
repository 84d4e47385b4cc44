// Compiled script images as the engine loads them: the header, sections and tables. With
// WENDLOCH_FUZZ_SEEDS=DIR the program instead writes the images of a few compiled programs
// into DIR (the seeds of this reader) and ends.
#include "Driver.h"
#include "Engine.h"
#include "Error.h"
#include "Plix.h"
#include "Stdlib.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kSeedPrograms[] = {
    "",
    "int x = 5; int f() { return x; } export f;",
    "#include stdlib\nstring s = \"text\"; int f(int a) { string t = s + a; return t.length(); } export f;",
    "double d[4]; int f(int a) { int i; for (i = 0; i < 4; i++) d[i] = a * i; return (int)d[3]; } export f;",
};

void WriteSeeds(const char* folder) {
    int n = 0;
    for (const char* text : kSeedPrograms) {
        scScript* script = scCompile_Text(text);
        if (!script || scErrorNo) std::abort();
        const std::string path = std::string(folder) + "/seed" + std::to_string(n++) + ".img";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(script, 1, size_t(script->header.size), f);
        std::fclose(f);
        scFree_Script(script);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scInstall_Compiler();
    scInit_Engine();
    scRegister_StdLib();
    if (const char* seeds = std::getenv("WENDLOCH_FUZZ_SEEDS")) {
        WriteSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scScript* script = scNew_Script(data, size);
    scErrorNo = 0;
    if (!script) return 0;
    scFree_Script(script);
    scErrorNo = 0;
    return 0;
}
