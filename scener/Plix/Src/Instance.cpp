// Engine set-up, host symbols and headers, instances, calls, the running list, forks, priorities,
// the kernel functions and the run-time error report.
#include "Engine.h"
#include "HostBinding.h"
#include "Image.h"
#include "ScriptMemory.h"

#include "Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

// Manages script instances from creation to release and sets up the engine's tables. Each instance
// is a record plus one block of script memory, with 1024 bytes in front of the data and the stack;
// a fork's block leaves out the data. Creation resolves imports, applies the data records and runs
// the initialisation code. A host call goes through sciVCall and sciRun into scvcpuExecute, while
// a launch just links the instance into the list behind scRunning. Freeing waits while an instance
// has a run on the host stack. scActual, scRunning and the handle and memory maps in sciState are
// shared by all of this.
scInstance* scActual = nullptr;
// Points to the cell that holds the list head, so scSet_Running_List can swap whole lists by
// changing one pointer. Null until scInit_Engine has run.
scInstance** scRunning = nullptr;
bool g_scHostFault = false;
uint32_t g_scHiddenResult = 0;
scDispatcher scDispatchers[16] = {};
// scInit_Engine writes this default and the one below again, so a value stored directly before the
// first set-up is lost; scSet_Option runs the set-up first and then stores.
int scStackSize = 4000;
int scTimeSliceWords = 0;
int scOptimiseCode = 1;
scProgressCallback scProgress = nullptr;

namespace {

// Atomic so that another thread can ask for a stop; relaxed order is enough because no other data
// is published through the flag.
std::atomic<bool> g_stopRequest{false};
scPollHook g_pollHook = nullptr;
void* g_pollContext = nullptr;
int g_runNesting = 0; // host-to-script calls on the host stack

// The scstatus values must equal the host's constants, because scGet_Forked_Status hands the
// host's value straight to the script. The imported names must match those registered in
// scInit_Engine. The closing define makes a second inclusion empty.
const char kInstancesHeader[] = "#ifndef Plix_Internal_Instances\n"
                                "#define scstatus_FREE    0\n"
                                "#define scstatus_RUNNING 1\n"
                                "#define scstatus_PAUSED  2\n"
                                "import void scKill_My_Forked_Instances();\n"
                                "import void scKill_Forked(int);\n"
                                "import int scGet_Forked_Status(int);\n"
                                "import int scGet_Actual_Priority();\n"
                                "#define Plix_Internal_Instances\n"
                                "#endif\n";

// Raises the running instance's priority to the top for the duration of a kernel function.
struct TopPriority {
    scInstance* instance;
    int32_t saved;
    // With no running instance there is nothing to raise, and the saved priority reads as the top
    // one.
    explicit TopPriority(scInstance* i) : instance(i), saved(i ? i->priority : scrights_TOP) {
        if (instance) instance->priority = scrights_TOP;
    }
    ~TopPriority() {
        if (instance) instance->priority = saved;
    }
};

void KernelKillMyForkedInstances() {
    TopPriority top(scActual);
    scKill_Forked_Instances(scActual);
}

void KernelKillForked(int id) {
    TopPriority top(scActual);
    scInstance* fork = scGet_Forked(scActual, id);
    if (!fork) return;
    // Stopping comes first: a fork with a run in progress gets its stop request here, since
    // scFree_Instance would merely mark it for release.
    scStop_Instance(fork);
    scFree_Instance(fork);
}

int KernelGetForkedStatus(int id) {
    TopPriority top(scActual);
    // An unknown id gives a null fork, which reports scstatus_FREE just like a fork that is no
    // longer on the running list.
    return scGet_Instance_Status(scGet_Forked(scActual, id));
}

int KernelGetActualPriority() {
    TopPriority top(scActual);
    // The guard has already raised the instance's own field, so the caller's real priority is the
    // saved copy.
    return top.saved;
}

// Only an instance that was linked walks the list, so launching a new fork takes no search.
void UnlinkRunning(scInstance* instance) {
    if (!scRunning || !instance->on_running) return;
    // Walks the links instead of the nodes, so removing the first instance rewrites the list cell
    // with no special case. After a removal the same link is tested again, because it now holds
    // the successor.
    for (scInstance** link = scRunning; *link;) {
        if (*link == instance) {
            *link = instance->next_running;
            instance->on_running = false;
        } else {
            link = &(*link)->next_running;
        }
    }
    instance->next_running = nullptr;
}

// Searches the current list and ignores on_running, so an instance linked into a list that has
// since been swapped out does not count as running.
bool OnRunningList(const scInstance* instance) {
    if (!scRunning) return false;
    for (scInstance* i = *scRunning; i; i = i->next_running)
        if (i == instance) return true;
    return false;
}

// The count drops only when the fork is found. scKill_Forked_Instances empties the root's list and
// zeroes the count before freeing, so the call made from there finds nothing and cannot push the
// count below zero.
void UnlinkFork(scInstance* fork) {
    scInstance* root = fork->parent;
    if (!root) return;
    for (scInstance** link = &root->forks; *link; link = &(*link)->next_fork) {
        if (*link == fork) {
            *link = fork->next_fork;
            --root->live_forks;
            break;
        }
    }
    fork->next_fork = nullptr;
}

scInstance* NewRecord(scScript* script, const scScriptHeader& header) {
    auto* instance = new scInstance{};
    instance->script = script;
    // The record keeps its own copy of the header; stack size, clean-up entry and table bounds are
    // read from this copy from now on.
    instance->header = header;
    instance->slices = -1;
    scEngineState& st = sciState();
    // Handles count upwards and are not taken back on release, so a stale handle does not soon
    // name a new instance.
    instance->handle = st.nextHandle++;
    st.handles[instance->handle] = instance;
    return instance;
}

// Releases the memory block and the record (nothing runs).
void Release(scInstance* instance) {
    // The texts go before the memory block, because finding them needs the registers. A fork
    // releases by its stack pointer, a root releases all that belongs to it.
    if (instance->parent)
        sciFreeUnwoundTexts(instance, scRegisters(instance)[screg_SP]);
    else
        sciFreeTextsOf(instance);
    // Erasing a handle that scFree_Instance has already erased does nothing, so both ways of
    // getting here work.
    sciState().handles.erase(instance->handle);
    sciState().byMemory.erase(instance->memory_address);
    UnlinkRunning(instance);
    if (scActual == instance) scActual = nullptr;
    scspaceFree(instance->memory_address);
    delete instance;
}

} // namespace

// The final release of an instance: a root runs its clean-up routine first.
void sciFinalFree(scInstance* instance) {
    // Set before the clean-up code runs: a scFree_Instance from inside that code then returns at
    // once, and the end of sciRun does not start a second release.
    instance->releasing = true;
    if (!instance->parent) {
        instance->paused = 0;
        instance->slices = -1;
        sciRun(instance, uint32_t(instance->header.exit_code), 0, nullptr, 0);
        // Forks made by the clean-up code die with their root.
        if (instance->forks) scKill_Forked_Instances(instance);
    }
    Release(instance);
}

namespace {

// Undoes a failed creation: the instance never existed for anyone.
void Discard(scInstance* instance) {
    Release(instance);
}

// A handle is a byte offset into the export table, and sciVCall reads two 4-byte words there. With
// exports at 200 and imports at 240, 232 is the last accepted value. The sum is made in 64 bits so
// that a handle near the int limit cannot wrap round.
bool ValidHandle(const scInstance* instance, int handle) {
    const scScriptHeader& h = instance->header;
    return handle >= h.exports && int64_t(handle) + 8 <= h.imports;
}

// Keeps the call level and scActual right when an exception passes through a run.
struct RunGuard {
    scInstance* instance;
    scInstance* savedActual;
    int exceptions;
    explicit RunGuard(scInstance* i)
        : instance(i), savedActual(scActual), exceptions(std::uncaught_exceptions()) {
        ++instance->executing;
    }
    ~RunGuard() {
        // Compares counts because a run may itself be started while another exception is
        // unwinding; just a higher count means that one is leaving this run. After a normal end
        // this does nothing and sciRun does the bookkeeping.
        if (std::uncaught_exceptions() > exceptions) {
            scRegisters(instance)[screg_RETURN] = 0;
            --instance->executing;
            scActual = savedActual;
            // Uses Release, so no script code is started in the middle of unwinding.
            if (instance->executing == 0 && instance->free_pending && !instance->releasing) Release(instance);
        }
    }
};

} // namespace

// Deletes the list cells the engine allocated. Cells handed in by the host are not recorded here
// and stay the host's, and the instances on the lists are not freed.
scEngineState::~scEngineState() {
    for (scInstance** cell : runningCells)
        delete cell;
}

// Built on first use, so static initialisers in other places can call it whatever their order.
scEngineState& sciState() {
    static scEngineState state;
    return state;
}

uint32_t sciScratch() {
    scEngineState& st = sciState();
    // A failed allocation leaves 0, which is returned, and the next call tries again.
    if (!st.scratch) st.scratch = scspaceAlloc(16);
    return st.scratch;
}

// ---- Engine set-up -----------------------------------------------------------------------------

void scInit_Engine() {
    scEngineState& st = sciState();
    // The second flag stops recursion: scAdd_Internal_Header, called below, starts by calling this
    // function again.
    if (st.initialised || st.initialising) return;
    st.initialising = true;
    scspaceBase();
    for (scDispatcher& d : scDispatchers)
        d = nullptr;
    scDispatchers[0] = &scDispatch_Native;
    scDispatchers[1] = &scDispatch_CImport;
    scTimeSliceWords = 0;
    scStackSize = 4000;
    if (!scRunning) {
        scRunning = new scInstance*(nullptr);
        st.runningCells.push_back(scRunning);
    }
    sciScratch();
    scAdd_Internal_Header("Instances", kInstancesHeader);
    if (scCompiler.registerStdLib) scCompiler.registerStdLib();
    scAdd_External_Symbol("scKill_My_Forked_Instances", &KernelKillMyForkedInstances);
    scAdd_External_Symbol("scKill_Forked", &KernelKillForked);
    scAdd_External_Symbol("scGet_Forked_Status", &KernelGetForkedStatus);
    scAdd_External_Symbol("scGet_Actual_Priority", &KernelGetActualPriority);
    st.initialising = false;
    st.initialised = true;
}

int scSet_Option(int code) {
    scInit_Engine();
    return code == 1001 || code == 1003;
}

int scSet_Option(int code, int value) {
    scInit_Engine();
    switch (code) {
    // These three codes are accepted without storing the value.
    case 1001:
    case 1002:
    case 1003:
        return 1;
    case 1100:
        scTimeSliceWords = value != 0;
        return 1;
    case 1101:
        scStackSize = value;
        return 1;
    case 1102:
        scOptimiseCode = value != 0;
        return 1;
    default:
        return 0;
    }
}

int scSet_Option(int code, int n, scDispatcher dispatcher) {
    scInit_Engine();
    // The bounds match the 16 slots of the table. A null dispatcher empties its slot.
    if (code != 1004 || n < 0 || n > 15) return 0;
    scDispatchers[n] = dispatcher;
    return 1;
}

int scSet_Option(int code, scProgressCallback callback) {
    scInit_Engine();
    if (code != 1005) return 0;
    scProgress = callback;
    return 1;
}

void scAdd_Internal_Header(const char* name, const char* text) {
    scInit_Engine();
    if (!name) return;
    // Keeps the pointer, not a copy, so the text must outlive its use. A second header of the same
    // name replaces the first.
    sciState().headers[name] = text;
}

const char* scGet_Internal_Header(const char* name) {
    scInit_Engine();
    if (!name) return nullptr;
    auto& headers = sciState().headers;
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : it->second;
}

// Takes any address inside the block, not just its start. Gives null for an address outside every
// block and for a block that belongs to no instance, such as the scratch block.
scInstance* sciInstanceOfMemory(uint32_t address) {
    uint32_t start = 0;
    if (!scspaceBlockOf(address, &start, nullptr)) return nullptr;
    auto& byMemory = sciState().byMemory;
    auto it = byMemory.find(start);
    return it == byMemory.end() ? nullptr : it->second;
}

// ---- Poll hook and stop request ----------------------------------------------------------------

void scSet_Poll_Hook(scPollHook hook, void* context) {
    g_pollHook = hook;
    g_pollContext = context;
}

// The request stays set until scCancel_Stop; the end of a run does not clear it.
void scRequest_Stop() {
    g_stopRequest.store(true, std::memory_order_relaxed);
}

void scCancel_Stop() {
    g_stopRequest.store(false, std::memory_order_relaxed);
}

bool scStop_Requested() {
    return g_stopRequest.load(std::memory_order_relaxed);
}

void sciCallPollHook() {
    if (g_pollHook) g_pollHook(g_pollContext);
}

// ---- Run-time errors ---------------------------------------------------------------------------

void scRuntimeError(const char* format, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof(message), format, ap);
    va_end(ap);

    // An error already pending is kept in front of the new one. The text is built apart from
    // scErrorMsg because that buffer is both source and destination. In fork 2 of `Demo', "stack
    // overflow" alone gives "Runtime error  in `Demo'(2):stack overflow".
    std::string text =
        scErrorNo ? std::string(scErrorMsg) + ",\nRuntime error " : std::string("Runtime error ");
    char where[600];
    if (scActual) {
        const char* title = scGet_Instance_Title(scActual);
        if (!title) title = "";
        if (scActual->parent)
            std::snprintf(where, sizeof(where), " in `%.500s'(%d):", title, scActual->fork_id);
        else
            std::snprintf(where, sizeof(where), " in `%.500s':", title);
    } else {
        std::snprintf(where, sizeof(where), " in :");
    }
    text += where;
    text += message;
    // Cuts a long report so that the closing zero still fits.
    size_t n = text.size() < sizeof(scErrorMsg) - 1 ? text.size() : sizeof(scErrorMsg) - 1;
    std::memcpy(scErrorMsg, text.data(), n);
    scErrorMsg[n] = 0;
    scErrorNo = 101;
}

// ---- Instances ---------------------------------------------------------------------------------

uint32_t scGet_Instance_Handle(const scInstance* instance) {
    return instance ? instance->handle : 0;
}

// Gives null for an instance whose release is pending, because scFree_Instance drops the handle
// before the run has ended.
scInstance* scGet_Handle_Instance(uint32_t handle) {
    auto& handles = sciState().handles;
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second;
}

const char* scGet_Instance_Title(const scInstance* instance) {
    return instance ? scGet_Title(instance->script) : nullptr;
}

// Returns null on each failure; a pointer without the script mark is refused without an error
// report, the other failures leave one.
scInstance* scCreate_Instance(scScript* script, const char*) {
    scInit_Engine();
    if (!sciHasMagic(script)) return nullptr;
    if (!sciCheckImage(script)) {
        scRuntimeError("damaged script image");
        return nullptr;
    }
    const scScriptHeader h = script->header; // nothing runs between the check and this copy
    const uint32_t scriptAddress = scspaceAddressOf(script);
    // Added in 64 bits so the sum itself cannot wrap. With 200 bytes of data and a stack of 4000
    // the block takes 5224.
    uint64_t total = 1024 + uint64_t(h.data_size) + uint64_t(h.stack_size);
    uint32_t block = scspaceAlloc(uint32_t(total));
    if (!block) {
        scRuntimeError("out of script memory");
        return nullptr;
    }
    scInstance* instance = NewRecord(script, h);
    instance->memory_address = block;
    instance->memory = scspaceAt(block);
    sciState().byMemory[block] = instance;
    uint32_t* R = scRegisters(instance);
    // The code register holds an offset within the image, while data, constants and stack are
    // script addresses. The stack pointer is an offset from the stack's base and starts at its
    // full size, meaning empty. With a block at 8192, data_at 0, 200 data bytes and a 4000-byte
    // stack: data 9216, stack 9416, SP 4000.
    R[screg_CODE] = uint32_t(h.code);
    R[screg_DATA] = block + 1024 + uint32_t(h.data_at);
    R[screg_CONST] = scriptAddress + uint32_t(h.consts);
    R[screg_STACK] = R[screg_DATA] + uint32_t(h.data_size);
    R[screg_SP] = uint32_t(h.stack_size);

    // Imports resolve into the script's own slots, shared by all its instances.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(script);
    for (sciTableEntry e; sciNextEntry(script, h.imports, h.code, &e);) {
        auto& externals = sciState().externals;
        auto it = externals.find(e.name);
        if (it == externals.end()) {
            scRuntimeError("Unresolved reference to `%s'", e.name);
            Discard(instance);
            return nullptr;
        }
        std::memcpy(bytes + e.wordOffset, &it->second.value, 4);
    }

    if (!sciApplyInits(script, R)) {
        Discard(instance);
        return nullptr;
    }

    // The initialisation code may free its own instance. sciRun then releases it on the way out,
    // and this flag is the one sign that the pointer is dead.
    bool freed = false;
    sciRun(instance, uint32_t(h.init_code), 0, nullptr, 0, &freed);
    return freed ? nullptr : instance;
}

void scFree_Instance(scInstance* instance) {
    // Null, a release already pending and a release in progress are all ignored, so repeated calls
    // do no harm.
    if (!instance || instance->free_pending || instance->releasing) return;
    UnlinkRunning(instance);
    if (instance->parent)
        UnlinkFork(instance);
    else if (instance->forks)
        scKill_Forked_Instances(instance);
    if (instance->executing > 0) {
        // Its code is on the host stack: released when the outermost run returns.
        instance->free_pending = true;
        sciState().handles.erase(instance->handle);
        return;
    }
    sciFinalFree(instance);
}

// Returns -1 when the name is missing. An entry with negative bytes gives its value itself;
// another gives its byte offset in the image, which sciVCall takes as a handle.
int scGet_Symbol(scInstance* instance, const char* name) {
    scInit_Engine();
    if (!instance || !name) return -1;
    const scScript* script = instance->script;
    for (sciTableEntry e; sciNextEntry(script, instance->header.exports, instance->header.imports, &e);) {
        if (std::strcmp(e.name, name) != 0) continue;
        if (e.bytes < 0) return int(e.value);
        return int(e.wordOffset);
    }
    return -1;
}

uint64_t sciRun(scInstance* instance, uint32_t code, int32_t bytes, const void* args, size_t supplied,
                bool* freed) {
    uint32_t* R = scRegisters(instance);
    const uint32_t stackSize = uint32_t(instance->header.stack_size);
    R[screg_SP] = stackSize;
    R[screg_IP] = code;
    // Arguments lie at the top of the stack with one more word kept below them. With a 4000-byte
    // stack and 8 bytes, they start at offset 3992 and SP becomes 3988.
    if (bytes > 0) {
        uint8_t* dst = uint64_t(bytes) + 4 <= stackSize
                           ? scspacePtr(R[screg_STACK] + stackSize - uint32_t(bytes), uint32_t(bytes))
                           : nullptr;
        if (!dst) {
            // Made current for a moment so that the report names this instance and not its caller.
            scInstance* saved = scActual;
            scActual = instance;
            scRuntimeError("stack overflow");
            scActual = saved;
            return 0;
        }
        R[screg_SP] -= uint32_t(bytes) + 4;
        // Surplus arguments are cut off and absent ones read as zero: 4 bytes supplied for 8
        // leaves the second word 0.
        size_t n = supplied < size_t(bytes) ? supplied : size_t(bytes);
        if (n) std::memcpy(dst, args, n);
        std::memset(dst + n, 0, size_t(bytes) - n);
    }
    // Marks the stack level at which this run ends. Any value but 0 also means "running" to
    // sciVCall and scLaunch_Instance, so every way out from here must clear it.
    R[screg_RETURN] = R[screg_SP];
    // Each nested run takes host stack, so the depth is limited before the interpreter is entered
    // again.
    if (g_runNesting >= kMaxRunNesting) {
        scInstance* saved = scActual;
        scActual = instance;
        scRuntimeError("script calls nested too deeply");
        scActual = saved;
        WriteLogF("%s", scErrorMsg);
        R[screg_RETURN] = 0;
        return 0;
    }
    // The low word comes from register 0 and the high word from register 1: 5 and 1 give
    // 4294967301. It is read before the release below, which frees the registers.
    uint64_t result;
    {
        // Counts through a destructor so that the level drops even when an exception leaves the
        // run.
        struct Nesting {
            Nesting() { ++g_runNesting; }
            ~Nesting() { --g_runNesting; }
        } nesting;
        RunGuard guard(instance);
        const int rc = scvcpuExecute(instance, -1);
        R[screg_RETURN] = 0;
        // A failed run returns 0 to the host.
        result = rc < 0 ? 0 : uint64_t(R[0]) | uint64_t(R[1]) << 32;
        --instance->executing;
        // A stop request is used up by the run it ended; left set, it would carry over into the
        // next call.
        instance->stop_pending = false;
        scActual = guard.savedActual;
    }
    if (instance->executing == 0 && instance->free_pending && !instance->releasing) {
        sciFinalFree(instance);
        if (freed) *freed = true;
    }
    return result;
}

uint64_t sciVCall(scInstance* instance, int handle, int bytes, const void* args, size_t supplied) {
    scInit_Engine();
    if (!instance) {
        scRuntimeError("Invalid instance!");
        return 0;
    }
    uint32_t* R = scRegisters(instance);
    // A launched instance also has this register set, so it cannot be called until it ends or is
    // stopped.
    if (R[screg_RETURN] != 0 || instance->executing > 0) {
        scRuntimeError("Instance already running!");
        return 0;
    }
    if (handle == -1 || !ValidHandle(instance, handle)) {
        scRuntimeError("Function not found in `%s'!",
                       scGet_Instance_Title(instance) ? scGet_Instance_Title(instance) : "");
        return 0;
    }
    // Cleared after the checks, so an error during this call is not joined to an older one.
    scErrorNo = 0;
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(instance->script) + handle;
    int32_t code, parameterBytes;
    std::memcpy(&code, entry, 4);
    std::memcpy(&parameterBytes, entry + 4, 4);
    // A negative size asks for the one recorded in the export table. If that is negative too,
    // nothing runs and all bits set is returned.
    if (bytes < 0) {
        if (parameterBytes < 0) return uint64_t(-1);
        bytes = parameterBytes;
    }
    instance->paused = 0;
    instance->slices = -1;
    return sciRun(instance, uint32_t(code), bytes, args, supplied);
}

int scVCall_Instance(scInstance* instance, int handle, int bytes, std::span<const uint32_t> args) {
    return int(uint32_t(sciVCall(instance, handle, bytes, args.data(), args.size_bytes())));
}

int scCall_Instance(scInstance* instance, int handle, std::span<const uint32_t> args) {
    return scVCall_Instance(instance, handle, -1, args);
}

// Prepares a run but executes nothing. The address goes straight into the instruction pointer;
// unlike a sciVCall handle, it is not looked up in the export table.
int scLaunch_Instance(scInstance* instance, int slices, int codeAddress) {
    scInit_Engine();
    if (!instance) {
        scRuntimeError("Invalid instance!");
        return 0;
    }
    uint32_t* R = scRegisters(instance);
    if (R[screg_RETURN] != 0) {
        scRuntimeError("Instance already running!");
        return 0;
    }
    if (codeAddress == -1) {
        scRuntimeError("Function not found in `%s'!",
                       scGet_Instance_Title(instance) ? scGet_Instance_Title(instance) : "");
        return 0;
    }
    // An instance already at the head would otherwise be linked to itself and the list would never
    // end.
    UnlinkRunning(instance);
    instance->next_running = *scRunning;
    *scRunning = instance;
    instance->on_running = true;
    instance->slices = slices;
    instance->paused = 0;
    scErrorNo = 0;
    R[screg_SP] = uint32_t(instance->header.stack_size);
    R[screg_RETURN] = R[screg_SP];
    R[screg_IP] = uint32_t(codeAddress);
    return 1;
}

// Takes the instance off the list but frees nothing; once its return level is 0 it can be called
// or launched again.
void scStop_Instance(scInstance* instance) {
    if (!instance) return;
    UnlinkRunning(instance);
    // A run in progress keeps its own level until it ends.
    if (instance->executing > 0)
        instance->stop_pending = true;
    else
        scRegisters(instance)[screg_RETURN] = 0;
}

// Reports the list and not the processor: an instance running just through sciVCall was never
// linked and shows as free.
int scGet_Instance_Status(scInstance* instance) {
    if (!instance || !OnRunningList(instance)) return scstatus_FREE;
    return instance->paused ? scstatus_PAUSED : scstatus_RUNNING;
}

scInstance** scGet_Running_List() {
    scInit_Engine();
    return scRunning;
}

// Returns the former cell so the caller can put it back. A null cell asks for a new empty list,
// whose cell the engine owns.
scInstance** scSet_Running_List(scInstance** cell) {
    scInit_Engine();
    scInstance** previous = scRunning;
    if (!cell) {
        cell = new scInstance*(nullptr);
        sciState().runningCells.push_back(cell);
    }
    scRunning = cell;
    return previous;
}

// ---- Forks and priorities ----------------------------------------------------------------------

scInstance* scFork_Instance(scInstance* instance) {
    if (!instance) return nullptr;
    // A fork of a fork hangs on the root too, so the family is one flat list with one limit.
    scInstance* root = instance->parent ? instance->parent : instance;
    if (root->live_forks >= kMaxForks) {
        scRuntimeError("too many forks (%d)", kMaxForks);
        WriteLogF("%s", scErrorMsg);
        return nullptr;
    }
    const uint32_t stackSize = uint32_t(instance->header.stack_size);
    uint32_t* R = scRegisters(instance);
    const uint8_t* stack = scspacePtr(R[screg_STACK], stackSize);
    // The block has no room for data: the copied data register still points at the original's
    // data, which all forks share.
    uint32_t block = stack ? scspaceAlloc(1024 + stackSize) : 0;
    if (!block) {
        scRuntimeError(stack ? "out of script memory" : "stack overflow");
        return nullptr;
    }
    scInstance* fork = NewRecord(instance->script, instance->header);
    fork->priority = instance->priority;
    fork->slices = instance->slices;
    fork->paused = instance->paused;
    // The root's own number counts down from 0 and the fork takes its opposite: -1 gives fork 1,
    // -2 gives fork 2.
    root->fork_id--;
    fork->fork_id = -root->fork_id;
    fork->parent = root;
    fork->next_fork = root->forks;
    root->forks = fork;
    ++root->live_forks;
    fork->memory_address = block;
    fork->memory = scspaceAt(block);
    sciState().byMemory[block] = fork;
    std::memcpy(fork->memory, instance->memory, 1024);
    std::memcpy(fork->memory + 1024, stack, stackSize);
    uint32_t* F = scRegisters(fork);
    uint32_t oldBase = R[screg_STACK];
    F[screg_STACK] = block + 1024;
    // The frame pointer is an address and moves with the stack; SP is an offset and stays. With
    // the stack moved from 9416 to 21000, 13000 becomes 24584. Unsigned wrapping gives the right
    // result for a lower block too.
    F[screg_FP] = R[screg_FP] + (F[screg_STACK] - oldBase);
    // The fork is neither running nor linked yet; starting it is left to the caller.
    F[screg_RETURN] = 0;
    return fork;
}

// Works from the root or from any of its forks, so forks can find one another.
scInstance* scGet_Forked(scInstance* instance, int id) {
    if (!instance) return nullptr;
    scInstance* root = instance->parent ? instance->parent : instance;
    for (scInstance* f = root->forks; f; f = f->next_fork)
        if (f->fork_id == id) return f;
    return nullptr;
}

scInstance* scGet_Actual_Forked(int id) {
    return scGet_Forked(scActual, id);
}

void scKill_Forked_Instances(scInstance* instance) {
    if (!instance) return;
    scInstance* f = instance->forks;
    // The list is detached before anything is freed, so UnlinkFork has nothing to edit while this
    // loop walks it.
    instance->forks = nullptr;
    instance->live_forks = 0;
    while (f) {
        // Read first, because scFree_Instance may delete the record.
        scInstance* next = f->next_fork;
        f->next_fork = nullptr;
        UnlinkRunning(f);
        scFree_Instance(f);
        f = next;
    }
    // Numbering starts over, so the root's next fork is 1 again.
    instance->fork_id = 0;
}

scInstance* scSet_Priority(scInstance* instance, int priority) {
    if (instance) instance->priority = priority;
    return instance;
}

int scGet_Priority(scInstance* instance) {
    return instance ? instance->priority : scrights_TOP;
}
