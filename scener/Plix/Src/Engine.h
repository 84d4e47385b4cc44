#pragma once
// Engine-wide state of the script language, gathered in one place, and the internal operations
// shared by the instance, virtual-CPU and binding stages.
#include "Arith.h"
#include "Plix.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct scHostCall;
using scHostThunk = void (*)(scHostCall& call, const void* target);

// One registered host function. Its id (index + 1) is what an import slot holds.
struct scHostFunction {
    std::string name;
    scHostThunk thunk = nullptr;
    alignas(16) unsigned char target[32] = {}; // the function or member-function pointer
};

// One entry of the external-symbol dictionary: a host-function id or a host variable's address.
struct scExternal {
    uint32_t value = 0;
    bool function = false;
};

struct scEngineState {
    bool initialised = false;
    bool initialising = false;
    std::unordered_map<std::string, scExternal> externals; // scExternals
    std::unordered_map<std::string, const char*> headers;  // scHeaders
    std::vector<scHostFunction> functions;
    std::unordered_map<uint32_t, scInstance*> handles;
    std::unordered_map<uint32_t, scInstance*> byMemory; // instances by memory block
    uint32_t nextHandle = 1;
    std::vector<scInstance**> runningCells; // cells made by the engine, released at exit
    uint32_t scratch = 0;                   // scratch cells in the script space (void results, temporaries)
    ~scEngineState();
};

scEngineState& sciState();

// The running list cell (never null after scInit_Engine).
extern scInstance** scRunning;
// Set by the host binding when a host call failed its checks: the calling script's run ends.
extern bool g_scHostFault;

// Address of 16 scratch bytes in the script space.
uint32_t sciScratch();

// Runs the instance synchronously at the code address with the given argument bytes (copied from
// args as far as it reaches, zero-filled after). Returns r0 and r1 as one 64-bit value; *freed is
// set when the instance was released during the run.
uint64_t sciRun(scInstance* instance, uint32_t code, int32_t bytes, const void* args, size_t supplied,
                bool* freed = nullptr);
// scVCall_Instance returning r0 and r1.
uint64_t sciVCall(scInstance* instance, int handle, int bytes, const void* args, size_t supplied);

// Runs the instance from its r244: 1 finished, 0 suspended, -1 failed. An instance freed during a
// direct call (no outer run on the host stack) is released before it returns.
int scvcpuExecute(scInstance* instance, int slices);
// The final release of an instance (a root runs its clean-up routine first).
void sciFinalFree(scInstance* instance);

// Host functions and variables (the binding's templates register through these).
uint32_t sciAddHostFunction(const char* name, scHostThunk thunk, const void* target, size_t targetSize);
void sciAddHostVariable(const char* name, uint32_t address);
const scHostFunction* sciHostFunction(uint32_t id);

// The virtual CPU calls the host's poll hook after this many backward jumps, calls and returns
// (and words of the general decoder): a few times a second in a script that never returns.
constexpr uint32_t kPollEvery = uint32_t(1) << 20;
// Host-to-script calls nested deeper than this fail (a constructor that creates its own kind).
constexpr int kMaxRunNesting = 100;
// Forks alive at once per root; a fork past it fails.
constexpr int kMaxForks = 4096;
void sciCallPollHook();

// String texts left behind. A text belongs to the root whose run made it. A root's release frees
// all its texts; a failed run (or a fork's release) frees the texts of the root that a word of the
// instance's stack from sp to its top holds and no word of the root's data area does.
void sciFreeTextsOf(scInstance* root);
// The instance whose memory block holds the address, or null.
scInstance* sciInstanceOfMemory(uint32_t address);
// The hidden result address of the host call in progress (0 when it returns no object).
extern uint32_t g_scHiddenResult;
void sciFreeUnwoundTexts(scInstance* instance, uint32_t sp);

// Double to float as the hardware converts: out-of-range values become infinities.
inline float sciToFloat(double d) {
    return scarithToFloat(d);
}
