// Instruction encoder: words and immediates, opcode selection, skip jumps and registers.
#include "CompileMemory.h"
#include "Dict.h"
#include "Encoder.h"
#include "Preproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the instruction encoder by building operand values by hand, passing them to scvcpuEmit
// and comparing the words that land in scCode. The encoder works on global state: the code buffer,
// the register table and the error fields. The fixture therefore resets this state before each
// test, and a test calls sccodeBegin again when its next expectation should start from an empty
// buffer. Refusals arrive as scCompileAbort, with the class in scErrorNo and the text in
// scErrorMsg. Later tests go beyond single instructions to patching, skip jumps, register
// allocation and stack temporaries.
class EncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scmemForgetAll();
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        scSrc = scsrcFromText("x");
        scdicBegin();
        sccodeBegin();
    }
    void TearDown() override {
        scSrc = nullptr;
        scmemFreeAll();
    }

    // The length counts bytes, so one to three bytes behind the last full word are left out of the
    // result.
    static std::vector<uint32_t> Words() {
        std::vector<uint32_t> w(size_t(scCode.length / 4));
        std::memcpy(w.data(), scCode.data, w.size() * 4);
        return w;
    }
    // Takes a plain function pointer, so the lambdas passed in cannot capture and have to build
    // their own operands. An empty result means that nothing was thrown.
    static std::string ErrorOf(void (*fn)()) {
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        try {
            fn();
        } catch (const scCompileAbort&) {
            // The search is case-sensitive and skips the seven characters of the prefix. A text
            // without it, such as one starting with "Compiler error :", comes back whole.
            const char* m = std::strstr(scErrorMsg, "Error :");
            return m ? m + 7 : scErrorMsg;
        }
        return "";
    }
    // Marks the register as taken, so that temporaries allocated by the encoder land elsewhere. A
    // double fills the pair r and r + 1, and both need an owner.
    static scValue Reg(int r, int cls = valINT, bool owned = true) {
        scValue v;
        scvalMakeRegister(&v, r);
        v.type = sctypOfClass(cls);
        if (owned) {
            scRegisterTable[r].owner = &v; // any non-null owner
            if (cls == valDOUBLE) scRegisterTable[r + 1].owner = &v;
        }
        return v;
    }
    static scValue Int(int32_t n) {
        scValue v;
        scvalMakeInt(&v, n);
        return v;
    }
    // A global variable of a class at a data offset.
    static scValue Global(int cls, int32_t offset) {
        scValue v{};
        v.adr.address = offset;
        // Together the flags mean memory at a fixed data address. In the expected words this shows
        // as operand kind 4 plus the memory bit, with the offset in a word of its own.
        v.adr.flags = adrDATA | adrIMMEDIATE;
        v.type = sctypOfClass(cls);
        return v;
    }
};

// Builds the first word of a two-operand instruction. The low byte is the opcode, plus 0x40 or
// 0x80 when the first or second operand is in memory. In b1 the low nibble gives the kind of the
// first operand and the high nibble that of the second: 0x01 is a register and a constant, 0x11
// two registers, 0x14 an address and a register.
constexpr uint32_t W2(int op, uint32_t b1, uint32_t r1, uint32_t r2, bool m1 = false, bool m2 = false) {
    return uint32_t(op) | (m1 ? 0x40u : 0u) | (m2 ? 0x80u : 0u) | b1 << 8 | r1 << 16 | r2 << 24;
}

TEST_F(EncoderTest, OneByteInstructionsShareAWord) {
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
    scValue r = Reg(2), five = Int(5);
    scvcpuEmit(scop_MOV, &r, &five);
    // LEAVE and RET take bytes 0 and 1. MOV has to start on a word boundary, so bytes 2 and 3 are
    // filled with 0x3D and the instruction begins at 4.
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x3D3D373Cu, W2(scop_MOV, 0x01, 2, 0), 5}));
    EXPECT_EQ(scLastInstrPos, 4);
    scvcpuEmit(int(scvcpu_TIMESLICE));
    EXPECT_EQ(Words().back(), scvcpu_TIMESLICE);
}

TEST_F(EncoderTest, JumpDisplacements) {
    for (int i = 0; i < 16; ++i)
        scvcpuEmit(scop_NOP);
    scValue to40 = Int(40);
    // The JMP occupies 16 to 23, so reaching 40 takes a displacement of 40 - 24 = 16.
    scvcpuEmit(scop_JMP, &to40);
    EXPECT_EQ(sccodeWord(16), scop_JMP);
    EXPECT_EQ(sccodeWord(20), 16);
    // JFALSE r2, 100 at 24: the displacement is counted from the end of the instruction (32).
    scValue r = Reg(2), to100 = Int(100);
    scvcpuEmit(scop_JFALSE, &r, &to100);
    EXPECT_EQ(uint32_t(sccodeWord(24)), W2(scop_JFALSE, 0x01, 2, 0));
    EXPECT_EQ(sccodeWord(28), 68);
}

TEST_F(EncoderTest, ConstantConditionsDecideTheJump) {
    scValue zero = Int(0), one = Int(1), target = Int(64);
    // A constant zero makes JFALSE certain, so a plain JMP replaces it: 64 - 8 = 56. The next two
    // jumps can never be taken and emit nothing, which keeps the length at 8.
    scvcpuEmit(scop_JFALSE, &zero, &target);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{scop_JMP, 56}));
    scvcpuEmit(scop_JFALSE, &one, &target);
    scvcpuEmit(scop_JTRUE, &zero, &target);
    EXPECT_EQ(scCode.length, 8);
    scvcpuEmit(scop_JTRUE, &one, &target);
    EXPECT_EQ(scCode.length, 16);
}

TEST_F(EncoderTest, UnsignedOperationsArePrefixed) {
    scValue a = Reg(2), b = Reg(3);
    a.type.flags |= typUNSIGNED;
    b.type.flags |= typUNSIGNED;
    // DIV and SHR give different results for signed and unsigned operands, so each gets its own
    // OPTIONS prefix. Equality compares the same bits either way and goes without.
    scvcpuEmit(scop_DIV, &a, &b);
    scvcpuEmit(scop_CMPE, &a, &b);
    scvcpuEmit(scop_SHR, &a, &b);
    EXPECT_EQ(Words(),
              (std::vector<uint32_t>{scop_OPTIONS, 1, W2(scop_DIV, 0x11, 2, 3), W2(scop_CMPE, 0x11, 2, 3),
                                     scop_OPTIONS, 1, W2(scop_SHR, 0x11, 2, 3)}));
}

TEST_F(EncoderTest, IntAddedToADoubleRegisterBecomesDadd) {
    scValue d = Reg(2, valDOUBLE), i = Reg(4);
    // The double holds registers 2 and 3 and the int holds 4, so the converted copy goes to the
    // next free pair, 5 and 6.
    scvcpuEmit(scop_ADD, &d, &i);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_IDBL, 0x11, 5, 4), W2(scop_DADD, 0x11, 2, 5)}));
    // A double constant operand carries 8 bytes.
    sccodeBegin();
    scValue d2 = Reg(2, valDOUBLE), c;
    scvalMakeImmediate(&c, valDOUBLE, 0, 1.5);
    scvcpuEmit(scop_MUL, &d2, &c);
    auto w = Words();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], W2(scop_DMUL, 0x01, 2, 0));
    double back;
    std::memcpy(&back, &w[1], 8);
    EXPECT_EQ(back, 1.5);
}

TEST_F(EncoderTest, DoubleComparisonLeavesAnInt) {
    scValue d = Reg(2, valDOUBLE), e = Reg(4, valDOUBLE);
    // The result replaces the left operand: its type changes from double to int, and the upper
    // register of its pair is given back.
    scvcpuEmit(scop_CMPL, &d, &e);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_DCMPL, 0x11, 2, 4)}));
    EXPECT_EQ(scvalGetValType(&d), valINT);
    EXPECT_EQ(scRegisterTable[3].owner, nullptr);
}

TEST_F(EncoderTest, CharAndShortDestinations) {
    scValue c = Global(valCHAR, 8), r = Reg(2);
    scvcpuEmit(scop_MOV, &c, &r);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_CMOV, 0x14, 0, 2, true), 8}));
    // c += 1: loaded with CMOV, added, stored back with CMOV.
    sccodeBegin();
    scValue c2 = Global(valCHAR, 8), one = Int(1);
    // The addition is done on a full register, because the char operand has to pass through CMOV
    // on its way in and out.
    scvcpuEmit(scop_ADD, &c2, &one);
    EXPECT_EQ(Words(),
              (std::vector<uint32_t>{W2(scop_CMOV, 0x41, 2, 0, false, true), 8, W2(scop_ADD, 0x01, 2, 0), 1,
                                     W2(scop_CMOV, 0x14, 0, 2, true), 8}));
    // Reading a short into a register is WMOV.
    sccodeBegin();
    scValue s = Global(valSHORT, 12), to = Reg(3);
    scvcpuEmit(scop_MOV, &to, &s);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_WMOV, 0x41, 3, 0, false, true), 12}));
}

TEST_F(EncoderTest, FloatAndFixedDestinations) {
    // float f = int register: to double, then DFLT.
    scValue f = Global(valFLOAT, 4), r = Reg(2);
    // With register 2 taken, the intermediate double uses the pair starting at 3.
    scvcpuEmit(scop_MOV, &f, &r);
    EXPECT_EQ(Words(),
              (std::vector<uint32_t>{W2(scop_IDBL, 0x11, 3, 2), W2(scop_DFLT, 0x14, 0, 3, true), 4}));
    // float f = constant: the constant becomes a float word.
    sccodeBegin();
    scValue f2 = Global(valFLOAT, 4), two = Int(2);
    // 0x40000000 is 2.0 as a single-precision float, so the conversion costs no instruction at run
    // time.
    scvcpuEmit(scop_MOV, &f2, &two);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_MOV, 0x04, 0, 0, true), 4, 0x40000000u}));
    // fixed x *= 3: FIXMUL by the fixed constant.
    sccodeBegin();
    scValue x = Global(valFIXED, 16), three = Int(3);
    // A fixed value keeps 16 fractional bits, so the constant 3 is scaled to 3 << 16 before it is
    // used. The product is formed directly in memory, with no load or store.
    scvcpuEmit(scop_MUL, &x, &three);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_FIXMUL, 0x04, 0, 0, true), 16, 3u << 16}));
}

TEST_F(EncoderTest, FloatingValueStoredIntoAnIntIsTruncated) {
    scValue i = Global(valINT, 4), c;
    scvalMakeImmediate(&c, valDOUBLE, 0, 1.5);
    scvcpuEmit(scop_MOV, &i, &c);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_MOV, 0x04, 0, 0, true), 4, 1}));
    // i += d: computed in double and stored back truncated.
    sccodeBegin();
    scValue i2 = Global(valINT, 4), d = Reg(2, valDOUBLE);
    // The int is loaded into register 4, widened into the pair at 5, added to the double in 2,
    // then truncated back into 4 and stored. Converting d first would lose its fraction before the
    // addition.
    scvcpuEmit(scop_ADD, &i2, &d);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_MOV, 0x41, 4, 0, false, true), 4,
                                              W2(scop_IDBL, 0x11, 5, 4), W2(scop_DADD, 0x11, 5, 2),
                                              W2(scop_DINT, 0x11, 4, 5), W2(scop_MOV, 0x14, 0, 4, true), 4}));
    EXPECT_EQ(ErrorOf([] {
                  scValue p = Global(valINT, 4);
                  p.type.params = "*";
                  scValue dd;
                  scvalMakeImmediate(&dd, valDOUBLE, 0, 2.0);
                  scvcpuEmit(scop_MOV, &p, &dd);
              }),
              "Illegal cast from floating to pointer");
}

TEST_F(EncoderTest, OneOperandVariantsAndRefusals) {
    scValue s;
    scvalAddString(&s, scmemStrdup("hi"));
    // A string operand is an address, so PUSH becomes PUSHADR. MOV has no such variant and refuses
    // the same kind of operand further down.
    scvcpuEmit(scop_PUSH, &s);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{scop_PUSHADR | 0x0500u, 0}));
    sccodeBegin();
    scValue d = Reg(2, valDOUBLE);
    scvcpuEmit(scop_PUSH, &d);
    scvcpuEmit(scop_NEG, &d);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{scop_DPUSH | 0x020200u, scop_DNEG | 0x020200u}));
    EXPECT_EQ(ErrorOf([] {
                  scValue dd = Reg(2, valDOUBLE);
                  scvcpuEmit(scop_NOT, &dd);
              }),
              "Code generation error for NOT with double");
    EXPECT_EQ(ErrorOf([] {
                  scValue a;
                  scvalAddString(&a, scmemStrdup("x"));
                  scValue r = Reg(2);
                  scvcpuEmit(scop_MOV, &r, &a);
              }),
              "Code generation error for MOV with ADDRESS value");
    EXPECT_EQ(ErrorOf([] {
                  scValue a = Reg(2), b = Reg(4, valDOUBLE);
                  scvcpuEmit(scop_AND, &a, &b);
              }),
              "Invalid `AND' operand for floating");
    // Dividing two scaled values needs a rescaling opcode, while adding them keeps the scale, so
    // ADD maps to itself.
    EXPECT_EQ(scvcpuFixedOpcode(scop_DIV), scop_FIXDIV);
    EXPECT_EQ(scvcpuFixedOpcode(scop_ADD), scop_ADD);
}

TEST_F(EncoderTest, PatchingKeepsTheBytesBehind) {
    scValue r = Reg(2), target = Int(0);
    scvcpuEmit(scop_JFALSE, &r, &target);
    scValue five = Int(5);
    scvcpuEmit(scop_MOV, &r, &five);
    std::vector<uint32_t> before = Words();
    // Moves the write position back to 0 so that the jump can be emitted again over itself. The
    // new form has to take the same 8 bytes, or it would run into the MOV behind it. The
    // displacement becomes 16 - 8 = 8, and sccodePatchEnd puts the position back to 16.
    sccodeMark mark = sccodePatchBegin(0);
    scValue final = Int(16);
    scvcpuEmit(scop_JFALSE, &r, &final);
    sccodePatchEnd(mark);
    std::vector<uint32_t> after = Words();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[1], 8u);
    EXPECT_EQ(std::vector<uint32_t>(after.begin() + 2, after.end()),
              std::vector<uint32_t>(before.begin() + 2, before.end()));
    EXPECT_EQ(scCodePos, 16);
}

TEST_F(EncoderTest, SkipJumpsKeepTheInitialisationTogether) {
    scvcpuEmit(scop_ENTER);
    // ENTER is one byte, so the jump is aligned to 4, its displacement word sits at 8 and it ends
    // at 12. Argument 0 opens a skip jump over function code, and 1 sets its target.
    sciReturnJump(0); // JMP placeholder at 4
    EXPECT_EQ(scSkipJump, 4);
    scvcpuEmit(scop_ENTER);
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
    sciReturnJump(1); // lands at 15
    EXPECT_EQ(sccodeWord(8), 15 - 12);
    sciReturnJump(0); // nothing emitted since: reused
    EXPECT_EQ(scSkipJump, 4);
    EXPECT_EQ(scCodePos, 16);
    // This RET takes byte 16, so closing the jump again moves its target from 15 to 17 and one
    // jump covers both functions.
    scvcpuEmit(scop_RET);
    sciReturnJump(1);
    EXPECT_EQ(sccodeWord(8), 17 - 12);
    scValue r = Reg(2), one = Int(1);
    // The MOV is aligned from 17 to 20 and ends at 28. It must not be skipped, so the old jump
    // cannot be extended and a new one starts at 28.
    scvcpuEmit(scop_MOV, &r, &one); // top-level code
    sciReturnJump(0);               // a new skip jump after it
    EXPECT_EQ(scSkipJump, 28);
}

TEST_F(EncoderTest, RegisterAllocation) {
    EXPECT_EQ(scvalAllocRegister(nullptr), 2);
    EXPECT_EQ(scvalAllocDoubleRegister(nullptr), 3);
    scvalReleaseRegister(2);
    EXPECT_EQ(scvalAllocRegister(nullptr), 2);
    // Register 2 is taken again and 3 and 4 belong to the first double, so the next free pair
    // starts at 5.
    EXPECT_EQ(scvalAllocDoubleRegister(nullptr), 5);
    sccodeClearRegisters();
    // Fills registers 2 to 238 and leaves only 239. A pair no longer fits, yet a single register
    // still does, which also shows that the failed request did not keep 239.
    for (int r = 2; r < 239; ++r)
        scvalAllocRegister(nullptr);
    int cls = 0;
    try {
        scvalAllocDoubleRegister(nullptr);
    } catch (const scCompileAbort&) {
        cls = scErrorNo;
    }
    EXPECT_EQ(cls, 255);
    EXPECT_NE(std::strstr(scErrorMsg, "Compiler error : expression too complex (register overuse)!"),
              nullptr);
    EXPECT_EQ(scvalAllocRegister(nullptr), 239);
}

TEST_F(EncoderTest, RegistersSavedAroundCalls) {
    scRegisterTable[0].owner = scvalNew();
    scRegisterTable[7].owner = scvalNew();
    // Registers are pushed in ascending order, so the restore has to pop them in descending order
    // to give each its own value back.
    scSavedRegisters* set = scvalSaveRegisters();
    scvalRestoreRegisters(set);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{scop_PUSH | 0x0200u, scop_PUSH | 0x070200u,
                                              scop_POP | 0x070200u, scop_POP | 0x0200u}));
}

TEST_F(EncoderTest, StackTemporaries) {
    scType t = sctypOfClass(valINT);
    t.params = "[3]";
    scValue v;
    // Three ints need 12 bytes, reserved by subtracting from the stack pointer, register 245.
    EXPECT_EQ(scvalPushValue(&t, &v, &t, false), 12);
    scType one = sctypOfClass(valCHAR);
    scValue w;
    // A char still takes a whole 4-byte stack cell, which moves the frame offset from -12 to -16.
    scvalPushValue(&one, &w, &one, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{W2(scop_SUB, 0x01, 245, 0), 12, scop_PUSH, 0}));
    EXPECT_EQ(v.adr.address, -12);
    EXPECT_EQ(v.adr.flags, 11u);
    EXPECT_EQ(w.adr.address, -16);
    EXPECT_EQ(scFrameOffset, -16);
    EXPECT_EQ(scdicFirst(scTemporaries), v.sym);
    EXPECT_EQ(v.sym->next, nullptr);
}

TEST_F(EncoderTest, CodeBasedMemoryHasNoEncoding) {
    scValue r = Reg(2), m{};
    m.adr.address = 0;
    m.adr.flags = adrCODE | adrIMMEDIATE;
    m.type = sctypOfClass(valINT);
    int cls = 0;
    try {
        scvcpuEmit(scop_MOV, &r, &m);
    } catch (const scCompileAbort&) {
        cls = scErrorNo;
    }
    EXPECT_EQ(cls, 255);
}

} // namespace
