/*
 * Assembles small routines, runs them with and without the optimiser and compares what a caller
 * can notice: r0 and the error text. A case in kCases holds a builder and the number of bytes it
 * should lose; RunBoth turns the builder into an Outcome, which the parameterised test checks. The
 * byte count shows that the intended rewrite happened and nothing more, the run that it did no
 * harm. A last test covers code that scoptOptimise must refuse and leave as it was.
 */
#include "Optimiser.h"
#include "support/PlixTestRun.h"

#include <functional>
#include <string>
#include <vector>

using namespace plixasm;

namespace {

// The plain fields come from the first pass and the others from the second, so a pair that differs
// means that the optimiser changed the behaviour.
struct Outcome {
    bool optimised = false;
    int32_t removed = 0; // bytes (below 0: the code grew)
    uint32_t plain = 0, r0 = 0;
    std::string plainError, error;
};

// Runs the body "f" as assembled and again after the optimiser (the exit routine and "f" are
// its entries), and tells how many bytes went.
Outcome RunBoth(const std::function<void(Asm&)>& build) {
    Outcome o;
    for (int pass = 0; pass < 2; ++pass) {
        // Built anew for each pass, so that cells written by the first run do not reach the
        // second.
        Body b([&](Asm& a, Image&) { build(a); });
        const uint32_t exitAt = b.image.code.Pos();
        b.image.code.Ret();
        b.image.exitCode = int32_t(exitAt);
        if (pass == 1) {
            std::vector<uint8_t> code = b.image.code.code;
            std::vector<uint32_t> moved;
            const size_t before = code.size();
            // The entries are offsets at which code is entered from outside, "f" being at 4. On
            // success moved gives the new offset for an old one.
            o.optimised = scoptOptimise(&code, {0, 4, exitAt}, &moved);
            if (o.optimised) {
                o.removed = int32_t(before) - int32_t(code.size());
                b.image.code.code = code;
                // The code before an entry may have shrunk, so the export and the exit routine
                // must follow, or the call would start at a stale offset.
                b.image.exports[0].word = int32_t(moved[4]);
                b.image.exitCode = int32_t(moved[exitAt]);
            }
        }
        EXPECT_TRUE(b.Create()) << Msg();
        // An error number found after the call then belongs to this run.
        scErrorNo = 0;
        const uint32_t r = uint32_t(b.Call());
        (pass ? o.r0 : o.plain) = r;
        (pass ? o.error : o.plainError) = scErrorNo ? Msg() : "";
    }
    return o;
}

// r0 = 1, then 2 unless "NOT r2; jump on r2" jumps, with r2 = value.
std::function<void(Asm&)> NotThenJump(uint32_t value, int jump) {
    // Captures by copy, because the function returned lives on in kCases after the parameters are
    // gone.
    return [=](Asm& a) {
        a.Mov(Reg(0), Imm(1));
        a.Mov(Reg(2), Imm(value));
        // Dropping the NOT is right only if the jump is turned round as well. With 0 and JFALSE,
        // NOT gives 1, the jump is not taken and r0 is 2; JFALSE on the bare 0 would jump and
        // leave 1. The value 9 with JTRUE tests the opposite pair.
        a.Op1(scop_NOT, Reg(2));
        const uint32_t j = a.JumpIf(jump, Reg(2));
        a.Mov(Reg(0), Imm(2));
        a.Land(j);
    };
}

// The builder runs once per pass and has to emit the same code both times, or the two results
// could not be compared.
struct Case {
    const char* name;
    std::function<void(Asm&)> build;
    int32_t removed; // bytes the optimiser takes out
};

// Sizes behind the counts: an instruction is one word of 4 bytes, an immediate, Data or Frame
// operand adds 4, a Dbl adds 8, and a plain register adds nothing. In the first case a dead load
// (8) goes and the second load is forwarded into its reader (4), which makes 12.
const Case kCases[] = {
    {"LoadOverwrittenBeforeUse",
     [](Asm& a) {
         a.Mov(Reg(2), Data(8));
         a.Mov(Reg(2), Imm(5));
         a.Mov(Reg(0), Reg(2));
     },
     12},
    {"LoadReadLaterStays",
     [](Asm& a) {
         a.Mov(Data(8), Imm(3));
         a.Mov(Reg(2), Data(8));
         // Stands between the load and its reader, so the load is not forwarded.
         // LoadTakenByItsOnlyReader has the two side by side and saves 4.
         a.Mov(Reg(0), Imm(1));
         a.Op2(scop_ADD, Reg(0), Reg(2));
     },
     0},
    {"LoadDeadAtReturn",
     [](Asm& a) {
         a.Mov(Reg(0), Imm(4));
         a.Mov(Reg(7), Reg(0));
     },
     4},
    {"LoadDeadAcrossAJump",
     [](Asm& a) {
         a.Mov(Reg(3), Imm(1));
         const uint32_t j = a.Jmp();
         a.Mov(Reg(0), Imm(99));
         a.Land(j);
         a.Mov(Reg(3), Imm(2));
         a.Mov(Reg(0), Reg(3));
     },
     12},
    {"LoadReadOnOneBranchStays",
     [](Asm& a) {
         a.Mov(Reg(0), Imm(1));
         // The jump is taken and skips the second load, so this 1 ends up in r0. That the other
         // path overwrites it does not make it dead.
         a.Mov(Reg(3), Imm(1));
         const uint32_t j = a.JumpIf(scop_JTRUE, Reg(0));
         a.Mov(Reg(3), Imm(2));
         a.Land(j);
         a.Mov(Reg(0), Reg(3));
     },
     0},
    {"LoadBeforeACallStays", // the one after it is forwarded
     [](Asm& a) {
         a.Mov(Reg(3), Imm(6));
         const uint32_t c = a.Call(0);
         a.Mov(Reg(3), Imm(1));
         a.Op2(scop_ADD, Reg(0), Reg(3));
         const uint32_t j = a.Jmp();
         a.Patch(c, a.Pos());
         a.Enter();
         a.Mov(Reg(0), Reg(3));
         a.LeaveRet();
         a.Land(j);
     },
     4},
    {"LoadOfAPointedCellStays", // its address may fail
     [](Asm& a) {
         a.Mov(Reg(5), Imm(4));
         a.Mov(Reg(2), MemR(5));
         a.Mov(Reg(0), Imm(1));
     },
     0},
    {"CellStoredAndReloaded",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(7));
         a.Mov(Data(8), Reg(2));
         a.Mov(Reg(2), Data(8));
         a.Mov(Reg(0), Reg(2));
     },
     8},
    {"RegisterCopiedAndCopiedBack",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(7));
         a.Mov(Reg(5), Reg(2));
         a.Mov(Reg(2), Reg(5));
         a.Mov(Reg(0), Reg(2));
         a.Op2(scop_ADD, Reg(0), Reg(5));
     },
     8}, // and both loads of r2 are forwarded: "MOV r5, 7; MOV r0, r5; ADD r0, r5"
    {"ReloadAtAJumpTargetIsNotDropped", // only forwarded to its reader
     [](Asm& a) {
         a.Mov(Data(8), Imm(4));
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Imm(7));
         const uint32_t j = a.JumpIf(scop_JTRUE, Reg(0));
         a.Mov(Data(8), Reg(2));
         a.Land(j);
         a.Mov(Reg(2), Data(8));
         a.Mov(Reg(0), Reg(2));
     },
     4},
    {"NotBeforeAJumpOnAZero", NotThenJump(0, scop_JFALSE), 4},
    {"NotBeforeAJumpOnAValue", NotThenJump(9, scop_JTRUE), 4},
    {"NotWhoseValueIsReadStays",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(9));
         a.Op1(scop_NOT, Reg(2));
         const uint32_t j = a.JumpIf(scop_JFALSE, Reg(2));
         a.Land(j);
         a.Mov(Reg(0), Reg(2));
     },
     0},
    {"ConstantAdditionsFold",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(1));
         a.Op2(scop_ADD, Reg(2), Imm(4));
         a.Op2(scop_SUB, Reg(2), Imm(1));
         // Adds -16 in 32-bit arithmetic. The four steps sum to 4 - 1 - 16 + 0 = -13, so one
         // 8-byte addition replaces 32 bytes, and r2 ends as 1 - 13 = -12.
         a.Op2(scop_ADD, Reg(2), Imm(0xFFFFFFF0u));
         a.Op2(scop_ADD, Reg(2), Imm(0));
         a.Mov(Reg(0), Reg(2));
     },
     24},
    {"JumpsToJumpsGoStraightOn",
     [](Asm& a) {
         a.Mov(Reg(0), Imm(1));
         const uint32_t j1 = a.Jmp();
         a.Mov(Reg(0), Imm(2));
         a.Land(j1);
         const uint32_t j2 = a.Jmp(); // lands on the next word: goes
         a.Land(j2);
         const uint32_t j3 = a.JumpIf(scop_JTRUE, Reg(0));
         a.Mov(Reg(0), Imm(3));
         a.Land(j3);
         a.Op2(scop_ADD, Reg(0), Imm(10));
     },
     8},
    {"CallsAndJumpsBackMove",
     [](Asm& a) {
         a.Mov(Reg(4), Imm(3));
         // The loop starts at a load that is taken out, so the jump back has to land on the
         // instruction after it, over a distance 8 bytes shorter.
         const uint32_t top = a.Pos();
         a.Mov(Reg(2), Data(8)); // dead: overwritten below
         a.Mov(Reg(2), Imm(1));
         const uint32_t c = a.Call(0);
         a.Op2(scop_SUB, Reg(4), Reg(2));
         const uint32_t back = a.JumpIf(scop_JTRUE, Reg(4));
         a.Land(back, top);
         a.Mov(Reg(0), Data(12));
         const uint32_t j = a.Jmp();
         a.Patch(c, a.Pos());
         a.Enter();
         a.Mov(Reg(3), Data(12)); // dead
         a.Op2(scop_ADD, Data(12), Imm(5));
         a.LeaveRet();
         a.Land(j);
     },
     16},
    {"LocalsKeptInRegisters", // the push also sets the register (8 in), three accesses (16 out)
     [](Asm& a) {
         a.Enter(); // "f" is a function of its own
         a.Push(Imm(0));
         a.Mov(Reg(3), Imm(2));
         const uint32_t top = a.Pos();
         a.Op2(scop_ADD, Frame(-4), Imm(2));
         // Doubles the local, so both operands become registers. Two rounds from 0 give 2, 4, then
         // 6, 12.
         a.Op2(scop_ADD, Frame(-4), Frame(-4));
         a.Op2(scop_SUB, Reg(3), Imm(1));
         a.Land(a.JumpIf(scop_JTRUE, Reg(3)), top);
         a.Mov(Reg(0), Frame(-4));
         a.LeaveRet();
     },
     8},
    {"DoubleLocalsKeptInRegisterPairs", // 12 in for the push, 16 out
     [](Asm& a) {
         a.Enter();
         a.Op1(scop_DPUSH, Dbl(1.5));
         a.Mov(Reg(3), Imm(2));
         const uint32_t top = a.Pos();
         a.Op2(scop_DADD, Frame(-8), Dbl(1.0));
         // The rounds give 2.5 and 6.25, then 7.25 and 52.5625, which DINT turns into the result.
         a.Op2(scop_DMUL, Frame(-8), Frame(-8));
         a.Op2(scop_SUB, Reg(3), Imm(1));
         a.Land(a.JumpIf(scop_JTRUE, Reg(3)), top);
         a.Op2(scop_DINT, Reg(0), Frame(-8));
         a.LeaveRet();
     },
     4},
    {"HalfOfADoubleReadAsAWordStaysInMemory",
     [](Asm& a) {
         a.Enter();
         a.Op1(scop_DPUSH, Dbl(-2.0));
         // The double at -8 also covers the word at -4. Kept in registers, it would leave that
         // word out of date for the read below.
         a.Op2(scop_DADD, Frame(-8), Frame(-8));
         a.Op2(scop_DADD, Frame(-8), Dbl(1.0));
         a.Mov(Reg(0), Frame(-4)); // the high word
         a.LeaveRet();
     },
     0},
    {"LocalsOfAFunctionThatReadsItsFramePointerStay",
     [](Asm& a) {
         a.Enter();
         a.Push(Imm(0));
         a.Mov(Reg(5), Reg(screg_FP));
         a.Op2(scop_SUB, Reg(5), Imm(4)); // the local's address
         a.Mov(Reg(3), Imm(2));
         const uint32_t top = a.Pos();
         a.Op2(scop_ADD, Frame(-4), Imm(2));
         a.Op2(scop_ADD, MemR(5), MemR(5)); // the local through its address
         a.Op2(scop_SUB, Reg(3), Imm(1));
         a.Land(a.JumpIf(scop_JTRUE, Reg(3)), top);
         a.Mov(Reg(0), Frame(-4));
         a.Op2(scop_ADD, Reg(0), Reg(5));
         // Takes the stack position out of the result again: 12 + (FP - 4) - FP = 8, wherever the
         // frame lies.
         a.Op2(scop_SUB, Reg(0), Reg(screg_FP));
         a.LeaveRet();
     },
     0},
    {"LoopTestCopiedToItsEnd", // the closing jump becomes the test: 8 bytes out, 24 in
     [](Asm& a) {
         a.Mov(Data(8), Imm(0));
         a.Mov(Reg(0), Imm(0));
         const uint32_t top = a.Pos();
         a.Mov(Reg(2), Data(8));
         a.Op2(scop_CMPL, Reg(2), Imm(5));
         // Load, comparison and jump take 8 bytes each, hence the 24 of the copy. A round then
         // needs one jump instead of two.
         const uint32_t out = a.JumpIf(scop_JFALSE, Reg(2));
         a.Op2(scop_ADD, Reg(0), Imm(3));
         a.Op2(scop_ADD, Data(8), Imm(1));
         a.Land(a.Jmp(), top);
         a.Land(out);
     },
     -16},
    {"LoopWhoseExitIsElsewhereKeepsItsJump",
     [](Asm& a) {
         a.Mov(Data(8), Imm(0));
         a.Mov(Reg(0), Imm(0));
         const uint32_t top = a.Pos();
         a.Mov(Reg(2), Data(8));
         a.Op2(scop_CMPL, Reg(2), Imm(5));
         const uint32_t out = a.JumpIf(scop_JFALSE, Reg(2));
         a.Op2(scop_ADD, Reg(0), Imm(3));
         a.Op2(scop_ADD, Data(8), Imm(1));
         // If a copy of the test stood here, leaving the loop would fall into the addition of 100
         // below.
         a.Land(a.Jmp(), top);
         a.Op2(scop_ADD, Reg(0), Imm(100)); // not run: the exit lies past it
         a.Land(out);
     },
     0},
    {"LoadTakenByItsOnlyReader", // the load goes (8), the reader takes an immediate (4)
     [](Asm& a) {
         a.Mov(Data(8), Imm(6));
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Data(8));
         a.Op2(scop_ADD, Reg(0), Reg(2));
     },
     4},
    {"PushOfALoadedRegister",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(5));
         // Becomes a push of the immediate: 8 + 4 bytes shrink to 8.
         a.Push(Reg(2));
         a.Pop(Reg(0));
     },
     4},
    {"JumpOnALoadedCell",
     [](Asm& a) {
         a.Mov(Data(8), Imm(0));
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Data(8));
         const uint32_t j = a.JumpIf(scop_JFALSE, Reg(2));
         a.Mov(Reg(0), Imm(2));
         a.Land(j);
     },
     4},
    {"LoadReadTwiceStays",
     [](Asm& a) {
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Imm(3));
         a.Op2(scop_ADD, Reg(0), Reg(2));
         // Putting the 3 into both readers would add 4 bytes to each, as much as dropping the load
         // saves.
         a.Op2(scop_MUL, Reg(0), Reg(2));
     },
     0},
    {"LoadBeforeATimeSliceStays", // the last load is forwarded
     [](Asm& a) {
         a.Mov(Reg(3), Imm(1));
         // Without this, the first load would be dead and go, as in LoadOverwrittenBeforeUse.
         a.TimeSlice();
         a.Mov(Reg(3), Imm(2));
         a.Mov(Reg(0), Reg(3));
     },
     4},
    {"RunTimeErrorsStay",
     [](Asm& a) {
         a.Mov(Reg(2), Imm(0));
         a.Mov(Reg(3), Data(8));
         a.Mov(Reg(0), Imm(5));
         // Divides by the 0 in r2. Only the unused load of r3 goes, and both runs must report the
         // same error.
         a.Op2(scop_DIV, Reg(0), Reg(2));
     },
     8},
};

class Optimiser : public testing::TestWithParam<Case> {};

TEST_P(Optimiser, RemovesOnlyWorkNobodySees) {
    const Outcome o = RunBoth(GetParam().build);
    // Refused code would run unchanged and satisfy the cases that expect 0, so this has to be
    // checked first.
    ASSERT_TRUE(o.optimised);
    EXPECT_EQ(o.removed, GetParam().removed);
    EXPECT_EQ(o.r0, o.plain);
    EXPECT_EQ(o.error, o.plainError);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Plix, Optimiser, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Code the optimiser does not take on stays as it is.
TEST(OptimiserRefuses, CodeWhoseOffsetsAScriptCouldSee) {
    // Removing bytes shifts offsets. Here the code reads its own base or position, takes a target
    // from a register or cell, or jumps into the middle of an instruction, so the targets cannot
    // be corrected.
    const std::function<void(Asm&)> builds[] = {
        [](Asm& a) { a.Mov(Reg(2), Reg(screg_CODE)); },
        [](Asm& a) { a.Mov(Reg(2), Reg(screg_IP)); },
        [](Asm& a) { a.Op1(scop_JMP, Reg(2)); },
        [](Asm& a) { a.Op1(scop_CALL, Data(8)); },
        [](Asm& a) { a.Op2(scop_JTRUE, Reg(0), Reg(2)); },
        [](Asm& a) {
            a.Op1(scop_JMP, Imm(uint32_t(-6))); // into its own immediate
        },
        [](Asm& a) { a.Op2(scop_XCHG, Reg(0), Reg(1)); },
    };
    for (size_t i = 0; i < std::size(builds); ++i) {
        Asm a;
        // Fills the first word, so the body starts at 4, the second entry given below.
        a.Ret();
        a.Mov(Reg(3), Imm(1)); // something it would otherwise take out
        builds[i](a);
        a.Ret();
        std::vector<uint8_t> code = a.code, before = a.code;
        std::vector<uint32_t> moved;
        // A refusal must leave the bytes untouched, because the caller goes on with the same
        // vector.
        EXPECT_FALSE(scoptOptimise(&code, {0, 4}, &moved)) << i;
        EXPECT_EQ(code, before) << i;
    }
}

} // namespace
