/*
 * Follows instances through their life: creation from an image, calls from the host, nested calls,
 * launching, forking and freeing. Creation resolves the imports, applies the initialisation
 * records and runs the main code; exported functions are then called through handles from
 * scGet_Symbol. A register other than zero in screg_RETURN marks an instance as being inside a
 * call, and several refusals depend on it. Launched instances and forks sit on a running list
 * shared by the whole process, so tests that fill it also empty it.
 */
#include "HostBinding.h"
#include "ScriptMemory.h"
#include "support/PlixTestRun.h"

#include <stdexcept>

using namespace plixasm;

namespace {

uint32_t Slot(Image& i, const char* name) {
    return i.AddImport(name, 0);
}

TEST(Instance, CreationSetsTheRegistersAndZeroesMemory) {
    // The 40 is the size of the data area, which the checks on the stack register and on the
    // zeroed globals below rely on.
    Body b([](Asm&, Image& i) { i.consts = {1, 2, 3, 4}; }, 40);
    ASSERT_TRUE(b.Create());
    uint32_t* R = b.R();
    const scScriptHeader& h = b.script->header;
    EXPECT_EQ(R[screg_CODE], uint32_t(h.code));
    EXPECT_EQ(h.code % 4, 1); // code starts right after the import table's zero byte
    EXPECT_EQ(R[screg_DATA], b.instance->memory_address + 1024);
    EXPECT_EQ(R[screg_CONST], scspaceAddressOf(b.script) + uint32_t(h.consts));
    // The stack lies directly behind the globals. The stack pointer is an offset into it and
    // starts at the full 4000 because pushes move it down.
    EXPECT_EQ(R[screg_STACK], R[screg_DATA] + 40);
    EXPECT_EQ(R[screg_SP], 4000u);
    EXPECT_EQ(R[screg_RETURN], 0u);
    EXPECT_EQ(R[screg_CLI], 0u);
    EXPECT_EQ(R[screg_OPTIONS], 0u);
    EXPECT_EQ(b.instance->fork_id, 0);
    EXPECT_EQ(b.instance->slices, -1);
    EXPECT_EQ(b.instance->priority, 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(b.instance->memory[1024 + i], 0);
}

TEST(Instance, RefusesNullAndForeignBlocks) {
    EXPECT_EQ(scCreate_Instance(nullptr), nullptr);
    Image img;
    img.code.Ret();
    std::vector<uint8_t> bytes = img.Bytes();
    // Changes the first byte of the header, which is enough for the block not to be accepted as a
    // script.
    bytes[0] = 'X';
    scScript* s = scNew_Script(bytes.data(), bytes.size());
    EXPECT_EQ(scCreate_Instance(s), nullptr);
    scFree_Script(s);
    // A host block outside the script space is never taken.
    std::vector<uint8_t> good = img.Bytes();
    EXPECT_EQ(scCreate_Instance(reinterpret_cast<scScript*>(good.data())), nullptr);
}

TEST(Instance, DamagedImageFailsSafely) {
    Image img;
    img.code.Ret();
    std::vector<uint8_t> bytes = img.Bytes();
    int32_t huge = 0x7FFFFFF0;
    // A code size far larger than the block; creation must notice it from the header before
    // following it, and report the image as damaged.
    std::memcpy(&bytes[40], &huge, 4); // code_size
    scScript* s = scNew_Script(bytes.data(), bytes.size());
    scErrorNo = 0;
    EXPECT_EQ(scCreate_Instance(s), nullptr);
    EXPECT_EQ(std::string(scErrorMsg), "Runtime error  in :damaged script image");
    scFree_Script(s);
}

TEST(Instance, UnresolvedImportLeavesNothingBehind) {
    Image img;
    img.code.Ret();
    img.AddImport("nothere_at_all", 0);
    scScript* s = img.Build();
    scInit_Engine(); // its first-use allocations are not the instance's
    // Measured after the script and the engine's own allocations exist, so the later comparison
    // covers just what the failed creation took and gave back.
    uint64_t used = scspaceUsed();
    scErrorNo = 0;
    EXPECT_EQ(scCreate_Instance(s), nullptr);
    EXPECT_EQ(scErrorNo, 101);
    EXPECT_EQ(std::string(scErrorMsg), "Runtime error  in :Unresolved reference to `nothere_at_all'");
    EXPECT_EQ(scspaceUsed(), used);
    scFree_Script(s);
}

int g_initCount = 0;
void CountInit() {
    ++g_initCount;
}

TEST(Instance, TwoInstancesShareSlotsAndHaveOwnGlobals) {
    scAdd_External_Symbol("inst_count_init", &CountInit);
    g_initCount = 0;
    Image img;
    img.dataSize = 8;
    uint32_t slot = img.AddImport("inst_count_init", 0);
    // This call is in the main code, which runs as part of creation; two instances therefore bring
    // the counter to 2.
    img.code.Callex(slot, scimp_VOID);
    img.code.Ret();
    // The exported function starts behind the main code's return and is reached only through its
    // handle.
    uint32_t f = img.code.Pos();
    img.code.Op2(scop_ADD, Data(4), Imm(1));
    img.code.Mov(Reg(0), Data(4));
    img.code.Ret();
    img.AddExport("inc", int32_t(f), 0);
    scScript* s = img.Build();
    scInstance* a = scCreate_Instance(s);
    scInstance* b = scCreate_Instance(s);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(g_initCount, 2);
    int h = scGet_Symbol(a, "inc");
    EXPECT_EQ(scCall_Instance(a, h), 1);
    // The count at data offset 4 goes on from 1 to 2 in the same instance, while the other
    // instance starts again at 1, so the globals are separate.
    EXPECT_EQ(scCall_Instance(a, h), 2);
    EXPECT_EQ(scCall_Instance(b, h), 1);
    uint32_t word;
    // Reads the import's word in the script block itself. It holds the resolved value of the
    // symbol, so both instances call through the same slot.
    std::memcpy(&word, reinterpret_cast<uint8_t*>(s) + img.importsAt + slot, 4);
    EXPECT_EQ(word, sciState().externals["inst_count_init"].value);
    scFree_Instance(a);
    scFree_Instance(b);
    scFree_Script(s);
}

// For an exported variable, marked by the byte count -1, the result is its offset in the data
// area; for a function it is a position in the export table.
TEST(Instance, GetSymbolGivesHandlesAndDataOffsets) {
    Body b([](Asm&, Image& i) {
        i.AddExport("self", 4, -1);
        i.AddExport("second", 8, -1);
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(scGet_Symbol(b.instance, "self"), 4);
    EXPECT_EQ(scGet_Symbol(b.instance, "second"), 8);
    EXPECT_EQ(scGet_Symbol(b.instance, "missing"), -1);
    EXPECT_EQ(scGet_Symbol(nullptr, "f"), -1);
    int h = scGet_Symbol(b.instance, "f");
    // An entry is the padded name followed by 8 bytes, and a handle points just past the name. The
    // handle of "f" is therefore the table's start plus two whole entries and the padded name of
    // its own.
    EXPECT_EQ(h, b.image.exportsAt + int(Image::Padded("self")) + 8 + int(Image::Padded("second")) + 8 +
                     int(Image::Padded("f")));
    // A variable's entry has no code: calling it with its own byte count returns -1.
    EXPECT_EQ(scVCall_Instance(b.instance, b.image.exportsAt + int(Image::Padded("self")), -1), -1);
}

TEST(Instance, HostWritesAGlobalThroughTheDataOffset) {
    Body b([](Asm& a, Image& i) {
        i.AddExport("self", 4, -1);
        a.Mov(Reg(0), Data(4));
    });
    ASSERT_TRUE(b.Create());
    uint32_t v = 4242;
    // The host adds the variable's offset to the start of the globals, 1024 bytes into the
    // instance's memory.
    std::memcpy(b.instance->memory + 1024 + scGet_Symbol(b.instance, "self"), &v, 4);
    EXPECT_EQ(b.Call(), 4242);
}

TEST(Instance, InitialisationRecords) {
    Body b([](Asm& a, Image& i) {
        i.dataSize = 40;
        i.consts = {'h', 'i', 0, 0};
        // Eight literal bytes for data offset 4, which are the two words 5 and 6 at offsets 4 and
        // 8.
        i.InitBytes(4, {5, 0, 0, 0, 6, 0, 0, 0});
        // A record starts with the destination offset and the kind, followed by the value. Here
        // the word at 12 is to hold the address of data offset 8, which is known only once the
        // instance has its memory.
        i.InitWord(12); // data pointer
        i.InitWord(scinit_DATA_POINTER);
        i.InitWord(8);
        i.InitWord(16); // constants pointer
        i.InitWord(scinit_CONST_POINTER);
        i.InitWord(0);
        i.InitWord(20); // copy of offset 4
        i.InitWord(scinit_DATA_COPY);
        // Source offset 4 and a length of 8 bytes: the words 5 and 6 appear again at 20 and 24.
        // The copy needs the source filled already, so its record comes after the literal bytes.
        i.InitWord(4);
        i.InitWord(8);
        a.Mov(Reg(0), Imm(0));
    });
    ASSERT_TRUE(b.Create()) << Msg();
    auto word = [&](int off) {
        uint32_t v;
        std::memcpy(&v, b.instance->memory + 1024 + off, 4);
        return v;
    };
    EXPECT_EQ(word(4), 5u);
    EXPECT_EQ(word(8), 6u);
    EXPECT_EQ(word(12), b.R()[screg_DATA] + 8);
    EXPECT_EQ(word(16), b.R()[screg_CONST]);
    EXPECT_STREQ(reinterpret_cast<const char*>(scspaceAt(word(16))), "hi");
    EXPECT_EQ(word(20), 5u);
    EXPECT_EQ(word(24), 6u);
}

// The variable is copied into the globals while the instance is created, so the script reads 314
// from its own data area and needs no access through the import.
TEST(Instance, ImportCopyRecordReadsTheHostVariable) {
    int* cell = scNew_Host<int>();
    *cell = 314;
    scAdd_External_Symbol("inst_host_cell", cell);
    Body b([](Asm& a, Image& i) {
        i.dataSize = 16;
        uint32_t slot = i.AddImport("inst_host_cell", -1);
        i.InitWord(8);
        i.InitWord(scinit_IMPORT_COPY);
        i.InitWord(int32_t(slot));
        i.InitWord(4);
        a.Mov(Reg(0), Data(8));
    });
    ASSERT_TRUE(b.Create()) << Msg();
    EXPECT_EQ(b.Call(), 314);
}

TEST(Instance, BadInitialisationRecordsFailCreation) {
    // With a data area of 64 bytes, each record breaks one rule: an unknown kind, 8 bytes at 60
    // that would end at 68, a copy of 100 bytes, and a 4-byte pointer at 62 that would end at 66.
    struct Case {
        int32_t offset, kind, value, count;
    } cases[] = {
        {4, -7, 0, 0}, {60, 8, 0, 0}, {4, scinit_DATA_COPY, 0, 100}, {62, scinit_CONST_POINTER, 0, 0}};
    for (const Case& c : cases) {
        Image img;
        img.dataSize = 64;
        img.code.Ret();
        img.InitWord(c.offset);
        img.InitWord(c.kind);
        img.InitWord(c.value);
        img.InitWord(c.count);
        scScript* s = img.Build();
        scInit_Engine(); // its first-use allocations are not the instance's
        uint64_t used = scspaceUsed();
        scErrorNo = 0;
        EXPECT_EQ(scCreate_Instance(s), nullptr) << c.kind;
        EXPECT_EQ(std::string(scErrorMsg), "Runtime error  in :invalid initialisation record");
        // A creation that fails in the middle must give back what it had allocated, so the byte
        // count is the same as before.
        EXPECT_EQ(scspaceUsed(), used);
        scFree_Script(s);
    }
}

TEST(Instance, ArgumentsAreCopiedAndMissingWordsReadZero) {
    Body b([](Asm& a, Image& i) {
        // Adds a second name for the code at offset 4, this time declared with 8 parameter bytes,
        // so that calls can pass two ints.
        i.exports.push_back({"sub2", 4, 8}); // two int parameters
        a.Enter();
        // After Enter the first parameter is at Frame(8) and the second at Frame(12). The sum 100
        // * first + second shows which word went where: 3 and 4 give 304, and 7 alone gives 700.
        a.Mov(Reg(0), Frame(8));
        a.Op2(scop_MUL, Reg(0), Imm(100));
        a.Op2(scop_ADD, Reg(0), Frame(12));
        a.Packed(scop_LEAVE);
    });
    ASSERT_TRUE(b.Create());
    int h = scGet_Symbol(b.instance, "sub2");
    EXPECT_EQ(scCall_Instance(b.instance, h, {3, 4}), 304);
    EXPECT_EQ(scCall_Instance(b.instance, h, {7}), 700);
    uint32_t words[2] = {1, 2};
    // The array has two words but the byte count says 4, so only the 1 may be copied; the second
    // parameter reads zero and the result is 100.
    EXPECT_EQ(scVCall_Instance(b.instance, h, 4, words), 100);
}

// Messages are appended to the earlier text with a comma and a line feed between them, while the
// error number shows the latest state. The order of the calls here is therefore part of the
// expected text.
TEST(Instance, CallErrorsAndAccumulatingText) {
    Body b([](Asm&, Image&) {});
    ASSERT_TRUE(b.Create());
    scErrorNo = 0;
    EXPECT_EQ(scCall_Instance(b.instance, -1), 0);
    EXPECT_EQ(scErrorNo, 101);
    EXPECT_EQ(Msg(), "Runtime error  in :Function not found in `Test'!");
    EXPECT_EQ(scCall_Instance(nullptr, 4), 0);
    EXPECT_EQ(Msg(),
              "Runtime error  in :Function not found in `Test'!,\nRuntime error  in :Invalid instance!");
    // A handle outside the export table is not followed.
    EXPECT_EQ(scCall_Instance(b.instance, 100000), 0);
    // Enough repeated errors to overrun the text buffer: it must stop at 1023 characters and keep
    // the oldest message at the front.
    for (int i = 0; i < 100; ++i)
        scCall_Instance(b.instance, -1);
    EXPECT_EQ(std::strlen(scErrorMsg), 1023u);
    EXPECT_EQ(Msg().substr(0, 20), "Runtime error  in :F");
    // A successful call resets the number.
    EXPECT_EQ(b.Call(), 0);
    EXPECT_EQ(scErrorNo, 0);
}

// ---- Calls from host functions back into scripts -----------------------------------------------

scInstance* g_target = nullptr;
// CallTarget has no parameters, so the test hands it the instance and the function's handle
// through these globals before the outer call.
int g_targetHandle = -1;
scInstance* g_seenActual = nullptr;

int CallTarget() {
    int r = scCall_Instance(g_target, g_targetHandle);
    // Recorded after the nested call has returned, when scActual must again be the instance that
    // called this host function.
    g_seenActual = scActual;
    return r;
}
void Throw() {
    throw std::runtime_error("host failure");
}

// Exports "f" (calls the host function at slot `name` and adds 1 to its result) and "ten".
std::unique_ptr<Body> Caller(const char* name) {
    // The lambda keeps only the pointer to the name, so the text must live until the body has been
    // built; the callers pass literals.
    return std::make_unique<Body>([name](Asm& a, Image& i) {
        uint32_t slot = Slot(i, name);
        a.Callex(slot, 0);
        a.Op2(scop_ADD, Reg(0), Imm(1));
        a.Ret();
        i.AddExport("ten", int32_t(a.Pos()), 0);
        a.Mov(Reg(0), Imm(10));
    });
}

TEST(InstanceNested, HostFunctionCallsAnotherInstance) {
    scAdd_External_Symbol("inst_call_target", &CallTarget);
    auto a = Caller("inst_call_target");
    auto b = Caller("inst_call_target");
    ASSERT_TRUE(a->Create() && b->Create());
    g_target = b->instance;
    g_targetHandle = scGet_Symbol(b->instance, "ten");
    // The nested run returns 10 and the calling script adds 1, which gives 11.
    EXPECT_EQ(a->Call(), 11);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_EQ(g_seenActual, a->instance); // restored after the nested run
    EXPECT_EQ(scActual, nullptr);
}

TEST(InstanceNested, CallingTheRunningInstanceIsRefused) {
    scAdd_External_Symbol("inst_call_target", &CallTarget);
    auto a = Caller("inst_call_target");
    ASSERT_TRUE(a->Create());
    // The target is the very instance that makes the call, so the nested call finds it already
    // inside a run.
    g_target = a->instance;
    g_targetHandle = scGet_Symbol(a->instance, "ten");
    EXPECT_EQ(a->Call(), 1); // the nested call returned 0; the error does not stop the caller
    // The outer call succeeds and resets the number, but the text of the refused inner call is
    // kept, and that is where the refusal can still be seen.
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_NE(Msg().find("Runtime error  in `Test':Instance already running!"), std::string::npos) << Msg();
}

TEST(InstanceNested, ExceptionLeavesTheInstanceCallable) {
    scAdd_External_Symbol("inst_throw", &Throw);
    auto a = Caller("inst_throw");
    ASSERT_TRUE(a->Create());
    // The host's exception passes through the interpreter to the test. On the way the return
    // register and scActual must be reset, or the next call would be refused as already running.
    EXPECT_THROW(a->Call(), std::runtime_error);
    EXPECT_EQ(a->R()[screg_RETURN], 0u);
    EXPECT_EQ(scActual, nullptr);
    EXPECT_EQ(scCall_Instance(a->instance, scGet_Symbol(a->instance, "ten")), 10);
}

// ---- Freeing -----------------------------------------------------------------------------------

int g_exitCount = 0;
void CountExit() {
    ++g_exitCount;
}
// The instance that FreeIt releases, set by the test because the host function takes no arguments.
scInstance* g_toFree = nullptr;
void FreeIt() {
    scFree_Instance(g_toFree);
}

TEST(InstanceFree, RootRunsItsCleanUpRoutine) {
    scAdd_External_Symbol("inst_count_exit", &CountExit);
    Image img;
    uint32_t slot = img.AddImport("inst_count_exit", 0);
    img.code.Ret();
    // The clean-up code starts behind the main code's return, so creation does not run it; only
    // freeing the instance does.
    img.exitCode = int32_t(img.code.Pos());
    img.code.Callex(slot, scimp_VOID);
    img.code.Ret();
    scScript* s = img.Build();
    scInstance* i = scCreate_Instance(s);
    ASSERT_TRUE(i);
    g_exitCount = 0;
    scFree_Instance(i);
    EXPECT_EQ(g_exitCount, 1);
    // Freeing a null instance is allowed and does nothing.
    scFree_Instance(nullptr);
    scFree_Script(s);
}

TEST(InstanceFree, FreeingTheCallerFromAHostFunctionIsDeferred) {
    scAdd_External_Symbol("inst_free_it", &FreeIt);
    scAdd_External_Symbol("inst_count_exit", &CountExit);
    Image img;
    uint32_t freeSlot = img.AddImport("inst_free_it", 0);
    uint32_t exitSlot = img.AddImport("inst_count_exit", 0);
    img.code.Ret();
    uint32_t f = img.code.Pos();
    img.code.Callex(freeSlot, scimp_VOID);
    img.code.Mov(Reg(0), Imm(77)); // still runs: the instance lives until the call returns
    img.code.Mov(Data(4), Imm(1));
    img.code.Ret();
    img.exitCode = int32_t(img.code.Pos());
    img.code.Callex(exitSlot, scimp_VOID);
    img.code.Ret();
    img.AddExport("f", int32_t(f), 0);
    img.dataSize = 8;
    scScript* s = img.Build();
    scInstance* i = scCreate_Instance(s);
    ASSERT_TRUE(i);
    // The handle is taken beforehand because the pointer is dead once the call returns; the handle
    // can still be asked about and must then give null.
    uint32_t handle = scGet_Instance_Handle(i);
    g_toFree = i;
    g_exitCount = 0;
    // The free was requested in the middle of this call, yet the rest of the function runs and its
    // 77 is delivered. The instance is released afterwards, with its clean-up code run once.
    EXPECT_EQ(scCall_Instance(i, scGet_Symbol(i, "f")), 77);
    EXPECT_EQ(g_exitCount, 1);
    EXPECT_EQ(scGet_Handle_Instance(handle), nullptr);
    scFree_Script(s);
}

// A root belongs to its host: FORK -1 only ends its run, the host still holds it.
TEST(InstanceFree, ForkMinusOneInARootEndsTheRunOnly) {
    Image img;
    img.code.Ret();
    uint32_t f = img.code.Pos();
    img.code.Mov(Reg(0), Imm(5));
    // The run ends here with r0 still 5; the 6 below would show that execution went on.
    img.code.Op2(scop_FORK, Imm(-1), Imm(0));
    img.code.Mov(Reg(0), Imm(6));
    img.code.Ret();
    img.AddExport("f", int32_t(f), 0);
    scScript* s = img.Build();
    scInstance* i = scCreate_Instance(s);
    ASSERT_TRUE(i);
    uint32_t handle = scGet_Instance_Handle(i);
    EXPECT_EQ(scCall_Instance(i, scGet_Symbol(i, "f")), 5);
    EXPECT_EQ(scGet_Handle_Instance(handle), i);
    EXPECT_EQ(scCall_Instance(i, scGet_Symbol(i, "f")), 5); // and can be called again
    scFree_Instance(i);
    EXPECT_EQ(scGet_Handle_Instance(handle), nullptr);
    scFree_Script(s);
}

// ---- Launching, running list, forks ------------------------------------------------------------

TEST(InstanceLaunch, LaunchStopAndStatus) {
    Body b([](Asm&, Image&) {});
    ASSERT_TRUE(b.Create());
    scInstance* i = b.instance;
    EXPECT_EQ(scGet_Instance_Status(i), scstatus_FREE);
    EXPECT_EQ(scGet_Instance_Status(nullptr), scstatus_FREE);
    scErrorNo = 0;
    // A launch that is refused returns 0 and leaves the instance free, so the valid launch that
    // follows can succeed.
    EXPECT_EQ(scLaunch_Instance(i, 3, -1), 0);
    EXPECT_EQ(Msg(), "Runtime error  in :Function not found in `Test'!");
    EXPECT_EQ(scLaunch_Instance(i, 3, 4), 1);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_EQ(*scGet_Running_List(), i);
    EXPECT_EQ(i->slices, 3);
    // The 4 passed to the launch is found unchanged in the instruction pointer; nothing has been
    // executed yet.
    EXPECT_EQ(b.R()[screg_IP], 4u);
    // The return register holds the full stack offset, which is not zero. That alone makes the
    // instance count as inside a call, so b.Call() below is refused.
    EXPECT_EQ(b.R()[screg_RETURN], 4000u);
    EXPECT_EQ(scGet_Instance_Status(i), scstatus_RUNNING);
    i->paused = 1;
    EXPECT_EQ(scGet_Instance_Status(i), scstatus_PAUSED);
    // A paused instance is still launched, so a second launch is refused like for a running one.
    EXPECT_EQ(scLaunch_Instance(i, 3, 4), 0);
    EXPECT_NE(Msg().find("Instance already running!"), std::string::npos);
    EXPECT_EQ(b.Call(), 0); // a launched instance is inside a call
    // Stopping clears the return register and takes the instance off the running list, which
    // leaves the shared list empty for the tests that follow.
    scStop_Instance(i);
    EXPECT_EQ(scGet_Instance_Status(i), scstatus_FREE);
    EXPECT_EQ(b.R()[screg_RETURN], 0u);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
}

TEST(InstanceLaunch, RunningListCells) {
    scInstance** original = scGet_Running_List();
    scInstance** fresh = nullptr;
    // Passing null asks for a new, empty list cell; the result is the cell that was in use until
    // then.
    EXPECT_EQ(scSet_Running_List(nullptr), original);
    fresh = scGet_Running_List();
    EXPECT_NE(fresh, original);
    EXPECT_EQ(*fresh, nullptr);
    // The original cell must be put back, since other tests look for their instances on the
    // current list.
    EXPECT_EQ(scSet_Running_List(original), fresh);
    EXPECT_EQ(scGet_Running_List(), original);
}

// Forks at the FORK in "f"; the parent stores the fork number in r0 and jumps past the fork's part.
std::unique_ptr<Body> Forker() {
    return std::make_unique<Body>([](Asm& a, Image&) {
        a.Push(Imm(123)); // something on the stack for the fork to copy
        a.Op2(scop_FORK, Reg(0), Imm(0));
        // The jump target is the last word of the FORK instruction, so its place is 4 bytes before
        // the current position. It is filled in once the end of the fork's part is known.
        uint32_t targetAt = a.Pos() - 4;
        a.Mov(Reg(0), Imm(999)); // the fork's part
        a.Ret();
        a.Patch(targetAt, a.Pos());
        // Only the parent gets here. It takes the 123 off again, so the stack is balanced when the
        // function ends.
        a.Pop(Reg(2));
    });
}

TEST(InstanceFork, NumbersCopyAndKill) {
    auto b = Forker();
    ASSERT_TRUE(b->Create());
    scInstance* root = b->instance;
    EXPECT_EQ(b->Call(), 1);
    EXPECT_EQ(b->Call(), 2);
    // The root counts its forks with a negative number: -2 after two forks, and 0 again once they
    // are killed.
    EXPECT_EQ(root->fork_id, -2);
    scInstance* f2 = scGet_Forked(root, 2);
    scInstance* f1 = scGet_Forked(root, 1);
    ASSERT_TRUE(f1 && f2);
    // The family list has the newest fork first, so the second fork is the head and links to the
    // first.
    EXPECT_EQ(root->forks, f2);
    EXPECT_EQ(f2->next_fork, f1);
    EXPECT_EQ(f1->parent, root);
    EXPECT_EQ(scGet_Forked(f1, 2), f2); // the family of a fork is its root's
    EXPECT_EQ(scGet_Forked(root, 3), nullptr);
    EXPECT_EQ(scGet_Instance_Status(f1), scstatus_RUNNING);
    // The fork has its own stack, a copy of the parent's, and the parent's globals.
    uint32_t* F = scRegisters(f1);
    // A fork's memory has no data area of its own: the stack begins straight after the first 1024
    // bytes, while the data register keeps pointing at the parent's globals.
    EXPECT_EQ(F[screg_STACK], f1->memory_address + 1024);
    EXPECT_EQ(F[screg_DATA], b->R()[screg_DATA]);
    EXPECT_EQ(F[screg_RETURN], 4000u);
    uint32_t top;
    // The one pushed word is 4 bytes below the stack's end, at 4000 - 4 = 3996, and must be in the
    // fork's own copy.
    std::memcpy(&top, f1->memory + 1024 + 3996, 4);
    EXPECT_EQ(top, 123u);
    // Running the fork (nothing in the engine does) continues after the FORK.
    EXPECT_EQ(scvcpuExecute(f1, -1), 1);
    EXPECT_EQ(F[0], 999u);

    scKill_Forked_Instances(root);
    EXPECT_EQ(root->forks, nullptr);
    EXPECT_EQ(root->fork_id, 0);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
    // The numbering starts over after all forks are gone, so this fork is number 1 again.
    EXPECT_EQ(b->Call(), 1);
    // Freeing a root with forks takes them along.
    scFree_Instance(root);
    // Cleared so that Body does not go on using the instance freed above.
    b->instance = nullptr;
    EXPECT_EQ(*scGet_Running_List(), nullptr);
}

TEST(InstanceFork, FreeingAForkTakesItOffTheRunningList) {
    auto b = Forker();
    ASSERT_TRUE(b->Create());
    b->Call();
    scInstance* f = scGet_Forked(b->instance, 1);
    ASSERT_EQ(*scGet_Running_List(), f);
    // Freeing a fork must unlink it in two places, the running list and its parent's family list;
    // a leftover link in either would point to released memory.
    scFree_Instance(f);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
    EXPECT_EQ(b->instance->forks, nullptr);
}

TEST(InstanceFork, ScriptsSeeForkStatusAndPriorityThroughKernelFunctions) {
    // f: fork, then r0 = status(1) * 100 + status(5) * 10 + priority
    Body b([](Asm& a, Image& i) {
        uint32_t status = i.AddImport("scGet_Forked_Status", 4);
        uint32_t prio = i.AddImport("scGet_Actual_Priority", 0);
        a.Op2(scop_FORK, Reg(0), Imm(0));
        uint32_t targetAt = a.Pos() - 4;
        a.Ret();
        a.Patch(targetAt, a.Pos());
        a.Push(Imm(1));
        a.Callex(status, 4);
        // The first status is kept in r3 while r0 is reused for the next calls. Fork 1 is running
        // and gives 1 * 100, fork 5 does not exist and gives 0, and the priority adds 7, which
        // makes 107.
        a.Mov(Reg(3), Reg(0));
        a.Op2(scop_MUL, Reg(3), Imm(100));
        a.Push(Imm(5));
        a.Callex(status, 4);
        a.Op2(scop_MUL, Reg(0), Imm(10));
        a.Op2(scop_ADD, Reg(3), Reg(0));
        a.Callex(prio, 0);
        a.Op2(scop_ADD, Reg(0), Reg(3));
    });
    ASSERT_TRUE(b.Create());
    scSet_Priority(b.instance, 7);
    EXPECT_EQ(b.Call(), 107);
    EXPECT_EQ(scGet_Priority(b.instance), 7);
    // Without an instance the caller counts as having the top priority, and setting a priority on
    // null gives null back.
    EXPECT_EQ(scGet_Priority(nullptr), scrights_TOP);
    EXPECT_EQ(scSet_Priority(nullptr, 3), nullptr);
}

TEST(InstanceFork, ForkKillingItselfIsDeferred) {
    // The fork's part calls scKill_Forked with its own number (in r0 of the parent, 1).
    Body b([](Asm& a, Image& i) {
        uint32_t kill = i.AddImport("scKill_Forked", 4);
        a.Op2(scop_FORK, Reg(0), Imm(0));
        uint32_t targetAt = a.Pos() - 4;
        // This part is executed by the fork alone, and 1 is the fork's own number, so it asks for
        // its own release while it is still running.
        a.Push(Imm(1));
        a.Callex(kill, 4 | scimp_VOID);
        // The fork must still be able to execute this after the kill, because its memory is given
        // up only when the run returns.
        a.Mov(Reg(0), Imm(55));
        a.Ret();
        a.Patch(targetAt, a.Pos());
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 1);
    scInstance* f = scGet_Forked(b.instance, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(scvcpuExecute(f, -1), 1) << Msg(); // released on return; ASan watches for use after free
    EXPECT_EQ(b.instance->forks, nullptr);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
}

// Each of the two calls creates one fork and kills it again before it ends, so neither a fork nor
// a used number may remain.
TEST(InstanceKernel, KillMyForkedInstancesFromTheScript) {
    Body b([](Asm& a, Image& i) {
        uint32_t kill = i.AddImport("scKill_My_Forked_Instances", 0);
        a.Op2(scop_FORK, Reg(0), Imm(0));
        uint32_t targetAt = a.Pos() - 4;
        a.Ret();
        a.Patch(targetAt, a.Pos());
        a.Callex(kill, scimp_VOID);
    });
    ASSERT_TRUE(b.Create());
    b.Call();
    b.Call();
    EXPECT_EQ(b.instance->forks, nullptr);
    EXPECT_EQ(b.instance->fork_id, 0);
}

TEST(Engine, InstancesHeaderAndOptions) {
    scInit_Engine();
    const char* h = scGet_Internal_Header("Instances");
    ASSERT_TRUE(h);
    EXPECT_STREQ(h,
                 "#ifndef Plix_Internal_Instances\n#define scstatus_FREE    0\n#define scstatus_RUNNING 1\n"
                 "#define scstatus_PAUSED  2\nimport void scKill_My_Forked_Instances();\n"
                 "import void scKill_Forked(int);\nimport int scGet_Forked_Status(int);\n"
                 "import int scGet_Actual_Priority();\n#define Plix_Internal_Instances\n#endif\n");
    static const char text[] = "x";
    scAdd_Internal_Header("mine", text);
    // Compares addresses and not texts: the table keeps the pointer it was given. The registered
    // text therefore has to outlive its use, which the static array ensures.
    EXPECT_EQ(scGet_Internal_Header("mine"), text);
    EXPECT_EQ(scGet_Internal_Header("absent"), nullptr);
    // An option call answers 1 when it was accepted and 0 when the option or its value is unknown.
    EXPECT_EQ(scSet_Option(1001), 1);
    EXPECT_EQ(scSet_Option(1002, 5), 1);
    EXPECT_EQ(scSet_Option(1003), 1);
    EXPECT_EQ(scSet_Option(1999, 1), 0);
    // Index 16 is refused as out of range, while 5 is accepted and can be read back from the
    // table.
    EXPECT_EQ(scSet_Option(1004, 16, &scDispatch_Native), 0);
    EXPECT_EQ(scSet_Option(1004, 5, &scDispatch_Native), 1);
    EXPECT_EQ(scDispatchers[5], &scDispatch_Native);
    // Empties the entry again so that the global dispatcher table is left as it was for that
    // index.
    EXPECT_EQ(scSet_Option(1004, 5, nullptr), 1);
    EXPECT_EQ(scSet_Option(1100, 1), 1);
    EXPECT_EQ(scTimeSliceWords, 1);
    EXPECT_EQ(scSet_Option(1100, 0), 1);
    EXPECT_EQ(scStackSize, 4000);
    EXPECT_EQ(scSet_Option(1101, 9000), 1);
    EXPECT_EQ(scStackSize, 9000);
    // Restores the default size, because other tests expect a fresh stack pointer of exactly 4000.
    scSet_Option(1101, 4000);
    // The cast gives the null its callback type, so that the option receives a function pointer
    // and not a plain null constant.
    EXPECT_EQ(scSet_Option(1005, static_cast<scProgressCallback>(nullptr)), 1);
    EXPECT_EQ(scDispatchers[0], &scDispatch_Native);
    EXPECT_EQ(scDispatchers[1], &scDispatch_CImport);
}

} // namespace
