// Hostile scripts: damaged in-space headers, endless nesting, failed runs that leave texts behind,
// forks in clean-up code and without end, scripts that never return.
#include "Engine.h"
#include "HostBinding.h"
#include "ScriptMemory.h"
#include "support/PlixProgram.h"
#include "support/PlixTestRun.h"

#include <chrono>
#include <string>
#include <vector>

using namespace plixasm;

namespace {

// ---- The header a script can write ------------------------------------------------------------

struct HeaderDamage {
    const char* name;
    int field; // word index in the 72-byte header
    int32_t value;
    bool refused; // a new instance of the damaged image is refused
};

class DamagedHeader : public ::testing::TestWithParam<HeaderDamage> {};

// "damage" writes one header word through its constant base (the header lies below the constants
// in the same block); "seven" returns 7. Both must keep working from the checked copy.
TEST_P(DamagedHeader, RunsFromTheCheckedCopy) {
    const HeaderDamage d = GetParam();
    scInit_Engine();
    auto build = [&](int32_t constsAt) {
        Image img;
        img.code.Ret();
        const uint32_t damage = img.code.Pos();
        img.code.Mov(Const(uint32_t(d.field * 4 - constsAt)), Imm(uint32_t(d.value)));
        img.code.Mov(Reg(0), Imm(1));
        img.code.Ret();
        const uint32_t seven = img.code.Pos();
        img.code.Mov(Reg(0), Imm(7));
        img.code.Ret();
        img.AddExport("damage", int32_t(damage), 0);
        img.AddExport("seven", int32_t(seven), 0);
        img.consts = {1, 2, 3, 4};
        img.Bytes();
        return img;
    };
    Image img = build(build(0).constsAt);
    scScript* s = img.Build();
    ASSERT_TRUE(s);
    scInstance* i = scCreate_Instance(s);
    ASSERT_TRUE(i) << Msg();
    scErrorNo = 0;
    EXPECT_EQ(scCall_Instance(i, scGet_Symbol(i, "damage")), 1);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(s)[d.field], d.value);
    EXPECT_EQ(scCall_Instance(i, scGet_Symbol(i, "seven")), 7) << Msg();
    EXPECT_EQ(scErrorNo, 0) << Msg();
    // A new instance checks the damaged image again: refused, or its runs fail cleanly.
    scErrorNo = 0;
    scInstance* second = scCreate_Instance(s);
    if (d.refused) {
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(Msg().find("damaged script image"), std::string::npos) << Msg();
    } else {
        ASSERT_TRUE(second);
        scErrorNo = 0;
        scFree_Instance(second);
        EXPECT_EQ(scErrorNo, 101);
    }
    scErrorNo = 0;
    scFree_Instance(i); // the clean-up routine runs from the copy
    EXPECT_EQ(scErrorNo, 0) << Msg();
    scFree_Script(s);
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedHeader,
                         ::testing::Values(HeaderDamage{"size", 3, 0x7FFFFFF0, true},
                                           HeaderDamage{"exports", 5, -4000000, true},
                                           HeaderDamage{"code", 6, 0x7FFFFF00, true},
                                           HeaderDamage{"code_size", 10, 0x7FFFFF00, true},
                                           HeaderDamage{"stack_size", 13, 0x7FFFFFF0, true},
                                           HeaderDamage{"imports", 14, -100000000, true},
                                           HeaderDamage{"exit_code", 16, 0x40000000, false}),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Nesting of host-to-script calls ----------------------------------------------------------

scScript* g_selfScript = nullptr;
std::vector<scInstance*> g_made;
void MakeAnother() {
    if (scInstance* i = scCreate_Instance(g_selfScript)) g_made.push_back(i);
}

// A script whose initialisation creates another instance of itself.
TEST(RunNesting, SelfCreatingInitialisationStopsAtTheBound) {
    scInit_Engine();
    scAdd_External_Symbol("robust_make_another", &MakeAnother);
    Image img;
    const uint32_t slot = img.AddImport("robust_make_another", 0);
    img.code.Callex(slot, scimp_VOID);
    img.code.Ret();
    g_selfScript = img.Build();
    g_made.clear();
    scErrorNo = 0;
    scInstance* first = scCreate_Instance(g_selfScript);
    ASSERT_TRUE(first);
    EXPECT_EQ(int(g_made.size()), kMaxRunNesting); // the innermost one made, its initialisation refused
    EXPECT_NE(Msg().find("script calls nested too deeply"), std::string::npos) << Msg();
    for (auto it = g_made.rbegin(); it != g_made.rend(); ++it)
        scFree_Instance(*it);
    scFree_Instance(first);
    g_made.clear();
    // The engine goes on: a new instance runs its initialisation as always.
    scErrorNo = 0;
    scInstance* again = scCreate_Instance(g_selfScript);
    EXPECT_TRUE(again);
    EXPECT_EQ(int(g_made.size()), kMaxRunNesting); // the innermost one made, its initialisation refused
    for (auto it = g_made.rbegin(); it != g_made.rend(); ++it)
        scFree_Instance(*it);
    scFree_Instance(again);
    g_made.clear();
    scFree_Script(g_selfScript);
}

// ---- Texts left by failed runs and freed instances --------------------------------------------

class LeftTexts : public PlixProgram {};

TEST_F(LeftTexts, AFailingHandlerGivesItsLocalStringsBack) {
    ASSERT_TRUE(Load("#include stdlib\n"
                     "string keep;\n"
                     "int fail(int n) { string big = \"0123456789\"; int i = 0;\n"
                     "  while (i < 12) { big += big; i++; }\n"
                     "  string other = big; keep = \"kept\"; return 1 / n; }\n"
                     "int length() { return keep.length(); }\n"
                     "export fail; export length;"))
        << scErrorMsg;
    EXPECT_EQ(Int("fail", {1}), 1);
    const uint64_t before = scspaceUsed();
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(Int("fail", {0}), 0);
        EXPECT_EQ(scErrorNo, 101);
    }
    EXPECT_EQ(scspaceUsed(), before);
    EXPECT_EQ(Int("length"), 4); // the global's text stays
}

TEST_F(LeftTexts, FreeingTheInstanceFreesWhatItStillHolds) {
    const uint64_t base = scspaceUsed();
    // The script loses its global's text by overwriting the string object: no destructor can
    // find it again, but the text is still the instance's.
    ASSERT_TRUE(Load("#include stdlib\n"
                     "string g;\n"
                     "int lose() { g = \"abcdefghijklmnopqrstuvwxyz\"; g += g; int* p = (int*)&g; *p = 0;\n"
                     "  return g.length(); }\n"
                     "export lose;"))
        << scErrorMsg;
    const uint64_t loaded = scspaceUsed();
    EXPECT_EQ(Int("lose"), 0);
    EXPECT_GT(scspaceUsed(), loaded);
    // A text of a string in a block the host made is no instance's and stays.
    scString* host = reinterpret_cast<scString*>(scspaceAt(scspaceAlloc(4)));
    scstdlib::StringFromInt(*host, 12345);
    const uint32_t hostText = host->cstr;
    Release();
    EXPECT_EQ(scspaceUsed(), base + 8 + 8); // the host's string and its text
    EXPECT_EQ(host->cstr, hostText);
    EXPECT_STREQ(reinterpret_cast<const char*>(scspaceAt(hostText)), "12345");
    scstdlib::StringDestroy(*host);
    scspaceFree(scspaceAddressOf(host));
    EXPECT_EQ(scspaceUsed(), base);
}

// ---- Forks ------------------------------------------------------------------------------------

// The clean-up routine forks; the fork waits. Freeing the root takes the fork with it.
TEST(ForkInCleanUp, DiesWithItsRoot) {
    scInit_Engine();
    Image img;
    img.code.Ret();
    const uint32_t exitAt = img.code.Pos();
    img.code.Op2(scop_FORK, Reg(0), Imm(0));
    const uint32_t target = img.code.Pos() - 4;
    img.code.Packed(scop_WAIT, scop_RET);   // the fork
    img.code.Patch(target, img.code.Pos()); // the root goes on here
    img.code.Ret();
    img.exitCode = int32_t(exitAt);
    scScript* s = img.Build();
    const uint64_t before = scspaceUsed();
    scInstance* i = scCreate_Instance(s);
    ASSERT_TRUE(i);
    scFree_Instance(i);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
    EXPECT_EQ(scspaceUsed(), before);
    scFree_Script(s);
}

// A loop that forks without end: it stops at the bound with a run-time error, quickly.
TEST(ForkBound, EndlessForkingStopsAtTheBound) {
    Body b([](Asm& a, Image&) {
        a.Mov(Reg(1), Imm(0));
        const uint32_t loop = a.Pos();
        a.Op2(scop_FORK, Reg(0), Imm(0));
        const uint32_t target = a.Pos() - 4;
        a.Ret(); // each fork ends at once when run
        a.Patch(target, a.Pos());
        a.Op2(scop_ADD, Reg(1), Imm(1));
        a.Land(a.Jmp(), loop);
    });
    ASSERT_TRUE(b.Create());
    const auto start = std::chrono::steady_clock::now();
    scErrorNo = 0;
    b.Call();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(Msg().find("too many forks"), std::string::npos) << Msg();
    EXPECT_EQ(b.R()[1], uint32_t(kMaxForks));
    EXPECT_LT(seconds, 5.0);
    int listed = 0;
    for (scInstance* f = *scGet_Running_List(); f; f = f->next_running)
        ++listed;
    EXPECT_EQ(listed, kMaxForks);
    scKill_Forked_Instances(b.instance);
    EXPECT_EQ(*scGet_Running_List(), nullptr);
}

// ---- Polling the host from a script that never returns ----------------------------------------

int g_polls = 0;
int g_stopAt = 0;
void CountPoll(void*) {
    if (++g_polls == g_stopAt) scRequest_Stop();
}

struct EndlessLoop {
    const char* name;
    void (*build)(Asm& a);
};

class PollHook : public ::testing::TestWithParam<EndlessLoop> {
  protected:
    void TearDown() override {
        scSet_Poll_Hook(nullptr);
        scCancel_Stop();
    }
};

TEST_P(PollHook, AStopRequestEndsTheRun) {
    Body b([](Asm& a, Image&) { GetParam().build(a); });
    ASSERT_TRUE(b.Create());
    g_polls = 0;
    g_stopAt = 3;
    scSet_Poll_Hook(&CountPoll);
    scErrorNo = 0;
    b.Call();
    EXPECT_EQ(g_polls, 3);
    EXPECT_EQ(scErrorNo, 101);
    EXPECT_NE(Msg().find("script stopped: the program is ending"), std::string::npos) << Msg();
    // While the request stands, the next run that reaches a poll point ends too, without the hook.
    b.Call();
    EXPECT_EQ(g_polls, 3);
    scCancel_Stop();
    EXPECT_FALSE(scStop_Requested());
}

INSTANTIATE_TEST_SUITE_P(Loops, PollHook,
                         ::testing::Values(EndlessLoop{"JumpToItself",
                                                       [](Asm& a) {
                                                           const uint32_t at = a.Pos();
                                                           a.Land(a.Jmp(), at);
                                                       }},
                                           EndlessLoop{"ConditionalJumpBack",
                                                       [](Asm& a) {
                                                           a.Mov(Reg(2), Imm(1));
                                                           const uint32_t loop = a.Pos();
                                                           a.Op2(scop_ADD, Reg(3), Imm(1));
                                                           a.Land(a.JumpIf(scop_JTRUE, Reg(2)), loop);
                                                       }},
                                           EndlessLoop{"FusedCompareAndJump",
                                                       [](Asm& a) {
                                                           const uint32_t loop = a.Pos();
                                                           a.Op2(scop_ADD, Reg(3), Imm(1));
                                                           a.Mov(Reg(2), Reg(3));
                                                           a.Op2(scop_CMPNL, Reg(2), Imm(0x7FFFFFFF));
                                                           a.Land(a.JumpIf(scop_JFALSE, Reg(2)), loop);
                                                       }},
                                           EndlessLoop{"JumpThroughMemory",
                                                       [](Asm& a) {
                                                           const uint32_t loop = a.Pos();
                                                           a.Mov(Data(0),
                                                                 Imm(uint32_t(-20))); // back to the MOV
                                                           a.Op1(scop_JMP, Data(0));
                                                           (void)loop;
                                                       }}),
                         [](const auto& c) { return std::string(c.param.name); });

// Nothing limits a script that is not asked to stop: a long loop runs to its end.
TEST(PollHookNoLimit, ALongLoopFinishes) {
    Body b([](Asm& a, Image&) {
        a.Mov(Reg(0), Imm(0));
        const uint32_t loop = a.Pos();
        a.Op2(scop_ADD, Reg(0), Imm(1));
        a.Mov(Reg(2), Reg(0));
        a.Op2(scop_CMPL, Reg(2), Imm(5000000));
        a.Land(a.JumpIf(scop_JTRUE, Reg(2)), loop);
    });
    ASSERT_TRUE(b.Create());
    g_polls = 0;
    g_stopAt = -1;
    scSet_Poll_Hook(&CountPoll);
    scErrorNo = 0;
    EXPECT_EQ(b.Call(), 5000000);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_EQ(g_polls, int(5000000 / kPollEvery));
    scSet_Poll_Hook(nullptr);
}

} // namespace
