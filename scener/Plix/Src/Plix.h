#pragma once
// Public interface of the Plix script engine: compiled scripts, instances, forks, host symbols.
#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

// ---- Compiled script ---------------------------------------------------------------------------

// The 72-byte header that begins every compiled script. All words little-endian.
struct scScriptHeader {
    char magic[4]; // "Plix"
    char cpu[4];   // "VCPU"
    int32_t version;
    int32_t size;
    int32_t sections;
    int32_t exports;
    int32_t code;
    int32_t data_at;
    int32_t consts;
    int32_t inits;
    int32_t code_size;
    int32_t data_size;
    int32_t consts_size;
    int32_t stack_size;
    int32_t imports;
    int32_t init_code;
    int32_t exit_code;
    char eoh[4]; // "EOH!"
};
static_assert(sizeof(scScriptHeader) == 72);

constexpr int32_t scscript_VERSION = 94;

// A compiled script: one block in the script address space, header first, the image bytes after it.
struct scScript {
    scScriptHeader header;
};

// Data-initialisation record kinds (a positive size-or-kind word is a byte count).
enum {
    scinit_DATA_POINTER = -1,
    scinit_CONST_POINTER = -2,
    scinit_DATA_COPY = -3,
    scinit_IMPORT_COPY = -4,
};

// Copies an image into a new block of the script address space; null when it does not fit.
scScript* scNew_Script(const void* bytes, size_t size);
// Releases a block made by scNew_Script or scCompile_Text (the caller frees no instance of it first).
void scFree_Script(scScript* script);

// Compiles a zero-terminated program; null on failure (scErrorNo, scErrorMsg, scErrorLine say why).
scScript* scCompile_Text(const char* text);
// The title inside a block (a pointer into it), or null.
const char* scGet_Title(const scScript* script);
// Offset of the content of the section with the 4-character tag, or 0.
int scFind_Section(const scScript* script, const char* tag);

// The compile stages, installed by the compiler. scCompile_Text calls begin, compile, end in this
// order; compile may throw scCompileAbort. registerStdLib is called once by scInit_Engine.
struct scCompilerHooks {
    void (*begin)();
    scScript* (*compile)(const char* text);
    void (*end)();
    void (*registerStdLib)();
};
extern scCompilerHooks scCompiler;

// ---- Instances ---------------------------------------------------------------------------------

// Registers of the virtual CPU (the first 1024 bytes of an instance's memory block).
enum {
    screg_CODE = 240,
    screg_DATA = 241,
    screg_CONST = 242,
    screg_STACK = 243,
    screg_IP = 244,
    screg_SP = 245,
    screg_FP = 246,
    screg_COPY = 247,
    screg_RETURN = 248,
    screg_CLI = 249,
    screg_OPTIONS = 251,
};

enum { scstatus_FREE = 0, scstatus_RUNNING = 1, scstatus_PAUSED = 2 };
constexpr int32_t scrights_TOP = 2147483647;

struct scInstance {
    scScript* script;
    uint8_t* memory; // host view of the memory block: registers, then (roots) data, then the stack
    int32_t priority;
    int32_t fork_id;
    int32_t slices;
    uint32_t paused;
    scInstance* forks;
    scInstance* next_fork;
    scInstance* parent;
    scInstance* next_running;

    // Engine bookkeeping.
    // The image header as checked when the root was created. The copy in the script space is
    // writable by scripts, so every run reads this one.
    scScriptHeader header;
    uint32_t memory_address; // script address of the memory block
    uint32_t handle;         // instance handle: word 1 of the script objects that refer to it
    int32_t executing;       // runs of this instance on the host stack
    bool free_pending;       // freed while executing: released when the outermost run returns
    bool releasing;          // its final release has begun
    bool stop_pending;       // stopped while executing: its call level is cleared when the run ends
    bool on_running;         // linked into a running list
    int32_t live_forks;      // (roots) forks on its fork list
    uint32_t text_blocks;    // (roots) string texts made by its runs and not yet freed
};

inline uint32_t* scRegisters(scInstance* instance) {
    return reinterpret_cast<uint32_t*>(instance->memory);
}

void scInit_Engine();

// Options: 1001, 1003 (none), 1002 (one ignored word), 1100 (time-slice words), 1101 (stack size),
// 1102 (the code optimiser, on unless set to 0).
int scSet_Option(int code);
int scSet_Option(int code, int value);
// 1004: dispatcher n becomes the function.
using scDispatcher = void (*)(uint32_t result, uint32_t function, uint32_t args, int32_t bytes,
                              uint32_t importWord);
int scSet_Option(int code, int n, scDispatcher dispatcher);
// 1005: compile-progress callback (null switches it off).
using scProgressCallback = void (*)(int percent);
int scSet_Option(int code, scProgressCallback callback);

// Internal headers for the include directive; the text is not copied and must stay alive.
void scAdd_Internal_Header(const char* name, const char* text);
const char* scGet_Internal_Header(const char* name); // null when absent

scInstance* scCreate_Instance(scScript* script, const char* text = nullptr);
void scFree_Instance(scInstance* instance);
int scGet_Symbol(scInstance* instance, const char* name);

// Calls an exported function. bytes < 0 takes the parameter bytes of the export entry; the host's
// argument words are copied up to that count, missing ones read 0.
int scVCall_Instance(scInstance* instance, int handle, int bytes, std::span<const uint32_t> args = {});
int scCall_Instance(scInstance* instance, int handle, std::span<const uint32_t> args);
inline int scCall_Instance(scInstance* instance, int handle, std::initializer_list<uint32_t> args = {}) {
    return scCall_Instance(instance, handle, std::span<const uint32_t>(args.begin(), args.size()));
}

int scLaunch_Instance(scInstance* instance, int slices, int codeAddress);
void scStop_Instance(scInstance* instance);
int scGet_Instance_Status(scInstance* instance);
const char* scGet_Instance_Title(const scInstance* instance);

scInstance** scGet_Running_List();
scInstance** scSet_Running_List(scInstance** cell);

scInstance* scFork_Instance(scInstance* instance);
scInstance* scGet_Forked(scInstance* instance, int id);
scInstance* scGet_Actual_Forked(int id);
void scKill_Forked_Instances(scInstance* instance);
scInstance* scSet_Priority(scInstance* instance, int priority);
int scGet_Priority(scInstance* instance);

// Instance handles (never reused); null for an unknown or freed handle.
uint32_t scGet_Instance_Handle(const scInstance* instance);
scInstance* scGet_Handle_Instance(uint32_t handle);

// The instance being interpreted (null outside the interpreter).
extern scInstance* scActual;

// Run-time error report: appends to scErrorMsg and sets scErrorNo to 101.
void scRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Virtual CPU -------------------------------------------------------------------------------

// Called now and then while a script runs (roughly every million backward jumps, calls and
// returns), so that a host stuck in a script that never returns can still look at its events.
// The hook, called with the context given here, must not run scripts. Null switches it off.
using scPollHook = void (*)(void* context);
void scSet_Poll_Hook(scPollHook hook, void* context = nullptr);
// Asks every script to stop: at its next poll point the running script's run ends with a run-time
// error, and so does every later run that reaches one, until scCancel_Stop. Safe to call from a
// signal handler or another thread.
void scRequest_Stop();
void scCancel_Stop();
bool scStop_Requested();

extern scDispatcher scDispatchers[16];
void scDispatch_Native(uint32_t result, uint32_t function, uint32_t args, int32_t bytes, uint32_t importWord);
void scDispatch_CImport(uint32_t result, uint32_t function, uint32_t args, int32_t bytes,
                        uint32_t importWord);

// ---- Compile options read by the compiler ------------------------------------------------------

extern int scStackSize;               // option 1101
extern int scTimeSliceWords;          // option 1100
extern int scOptimiseCode;            // option 1102
extern scProgressCallback scProgress; // option 1005
