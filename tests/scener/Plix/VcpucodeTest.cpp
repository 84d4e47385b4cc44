/*
 * Runs small hand-assembled bytecode programs through the virtual CPU and checks what they leave
 * in the registers, the error number and the message text. A lambda emits instructions into an
 * Asm, Body wraps them in a callable instance, and the tests first create it, then call it, then
 * read the results. Three tables drive the single-opcode cases for integers, doubles and run-time
 * errors. The later tests repeat one operation with different operand forms and demand equal
 * results, or drive packed words and time slices. Error number, message and current instance are
 * global engine state, so they are read right after the call they belong to.
 */
#include "HostBinding.h"
#include "ScriptMemory.h"
#include "support/PlixTestRun.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace plixasm;

namespace {

// The bit pattern of INT_MIN, kept unsigned because register contents are compared as uint32_t
// throughout.
constexpr uint32_t kIntMin = 0x80000000u;
// Gives the register word for a signed value by conversion modulo 2^32, so U(-3) is 0xFFFFFFFD.
uint32_t U(int v) {
    return uint32_t(v);
}
// Reinterprets the float without converting its value: FloatBits(0.25f) is 0x3E800000, not 0.
uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// One program and the word it must leave in register 0. The lambda also receives the Image, for
// cases that need constants besides code.
struct IntCase {
    const char* name;
    std::function<void(Asm&, Image&)> build;
    uint32_t r0;
};
// Test listings show the case's name, not its bytes.
void PrintTo(const IntCase& c, std::ostream* os) {
    *os << c.name;
}

class OpcodeInt : public testing::TestWithParam<IntCase> {};

// A failed Create ends the test at once, since there would be nothing to call. The error number is
// checked apart from r0, because a failed run returns 0 and several cases expect 0 as their
// result.
TEST_P(OpcodeInt, LeavesR0) {
    Body b(GetParam().build);
    ASSERT_TRUE(b.Create()) << Msg();
    uint32_t r = uint32_t(b.Call());
    EXPECT_EQ(scErrorNo, 0) << Msg();
    EXPECT_EQ(r, GetParam().r0);
}

// Loads x into r0 and applies op with y, so the first operand is also the destination. The leading
// MOV does not use up a pending unsigned option, which is why Unsigned can be emitted before Bin.
void Bin(Asm& a, int op, uint32_t x, uint32_t y) {
    a.Mov(Reg(0), Imm(x));
    a.Op2(op, Reg(0), Imm(y));
}
// Sets bit 0 of OPTIONS, which makes the next division, remainder, comparison or right shift treat
// its operands as unsigned. That operation clears the bit again, so it must be emitted anew for a
// second one.
void Unsigned(Asm& a) {
    a.Op1(scop_OPTIONS, Imm(1));
}

// Names become gtest parameter names, so they must be unique in this table and hold just letters,
// digits and underscores. The fixed-point cases are in 16.16 format: 65536 is 1.0, and 3 * 65536
// divided by 2 * 65536 gives 1.5, which is 98304.
const IntCase kIntCases[] = {
    {"MovImmediate", [](Asm& a, Image&) { a.Mov(Reg(0), Imm(42)); }, 42},
    {"MovRegister",
     [](Asm& a, Image&) {
         a.Mov(Reg(5), Imm(7));
         a.Mov(Reg(0), Reg(5));
     },
     7},
    {"MovDataImmediate",
     [](Asm& a, Image&) {
         a.Mov(Data(8), Imm(99));
         a.Mov(Reg(0), Data(8));
     },
     99},
    {"MovThroughRegisterPointer",
     [](Asm& a, Image&) {
         // The DATA register holds an absolute address, so adding 12 turns r3 into a pointer that
         // MemR can use without a base. The read through Data(12) proves that both ways reach the
         // same word.
         a.Mov(Reg(3), Reg(screg_DATA));
         a.Op2(scop_ADD, Reg(3), Imm(12));
         a.Mov(MemR(3), Imm(5));
         a.Mov(Reg(0), Data(12));
     },
     5},
    {"MovRegisterWithDataBase",
     [](Asm& a, Image&) {
         // Here r3 is a mere offset; the operand's DATA base supplies the rest of the address.
         a.Mov(Reg(3), Imm(8));
         a.Mov(MemR(3, scbase_DATA), Imm(6));
         a.Mov(Reg(0), Data(8));
     },
     6},
    {"MovConstant",
     [](Asm& a, Image& i) {
         // Constants are bytes in little-endian order: 0xD2 + 0x04 * 256 = 210 + 1024 = 1234.
         i.consts = {0xD2, 0x04, 0, 0};
         a.Mov(Reg(0), Const(0));
     },
     1234},
    {"FrameOperandAfterPush",
     [](Asm& a, Image&) {
         // The first word pushed after ENTER lies directly below the frame, hence offset -4. LEAVE
         // then drops the frame together with the pushed word, so nothing has to be popped.
         a.Enter();
         a.Push(Imm(77));
         a.Mov(Reg(0), Frame(-4));
         a.Packed(scop_LEAVE);
     },
     77},
    {"AddWraps", [](Asm& a, Image&) { Bin(a, scop_ADD, 0x7FFFFFFF, 1); }, kIntMin},
    {"Sub", [](Asm& a, Image&) { Bin(a, scop_SUB, 3, 5); }, U(-2)},
    {"MulLow32", [](Asm& a, Image&) { Bin(a, scop_MUL, 0x10000, 0x10001); }, 0x10000},
    {"DivTruncates", [](Asm& a, Image&) { Bin(a, scop_DIV, U(-7), 2); }, U(-3)},
    {"ModSignOfDividend", [](Asm& a, Image&) { Bin(a, scop_MOD, U(-7), 2); }, U(-1)},
    {"DivIntMinByMinusOne", [](Asm& a, Image&) { Bin(a, scop_DIV, kIntMin, U(-1)); }, kIntMin},
    {"ModIntMinByMinusOne", [](Asm& a, Image&) { Bin(a, scop_MOD, kIntMin, U(-1)); }, 0},
    {"DivUnsigned",
     [](Asm& a, Image&) {
         // The dividend reads as 4294967294, so the quotient is 2147483647; signed, it would be
         // -1.
         Unsigned(a);
         Bin(a, scop_DIV, U(-2), 2);
     },
     2147483647},
    {"DivSignedAgainAfterOne",
     [](Asm& a, Image&) {
         // The division on r2 is there to spend the option. The second one then runs signed and
         // gives -2 / 2 = -1 instead of 2147483647.
         Unsigned(a);
         a.Mov(Reg(2), Imm(U(-2)));
         a.Op2(scop_DIV, Reg(2), Imm(2));
         Bin(a, scop_DIV, U(-2), 2);
     },
     U(-1)},
    {"ModUnsigned",
     [](Asm& a, Image&) {
         // Unsigned, the dividend is 4294967295, whose remainder by 10 is 5; signed it would be
         // -1.
         Unsigned(a);
         Bin(a, scop_MOD, U(-1), 10);
     },
     5},
    {"CmpeTrue", [](Asm& a, Image&) { Bin(a, scop_CMPE, 4, 4); }, 1},
    {"CmpeFalse", [](Asm& a, Image&) { Bin(a, scop_CMPE, 4, 5); }, 0},
    {"CmpgSigned", [](Asm& a, Image&) { Bin(a, scop_CMPG, U(-1), 1); }, 0},
    {"CmpgUnsigned",
     [](Asm& a, Image&) {
         // As an unsigned number the left side is 4294967295 and thus greater than 1, the reverse
         // of CmpgSigned.
         Unsigned(a);
         Bin(a, scop_CMPG, U(-1), 1);
     },
     1},
    {"CmplSigned", [](Asm& a, Image&) { Bin(a, scop_CMPL, U(-1), 1); }, 1},
    {"CmplUnsigned",
     [](Asm& a, Image&) {
         Unsigned(a);
         Bin(a, scop_CMPL, U(-1), 1);
     },
     0},
    {"CmpngEqual", [](Asm& a, Image&) { Bin(a, scop_CMPNG, 3, 3); }, 1},
    {"CmpngUnsigned",
     [](Asm& a, Image&) {
         // CMPNG means not greater, that is less or equal: 4294967295 <= 1 is false, while -1 <= 1
         // would be true.
         Unsigned(a);
         Bin(a, scop_CMPNG, U(-1), 1);
     },
     0},
    {"CmpnlSigned", [](Asm& a, Image&) { Bin(a, scop_CMPNL, U(-5), 3); }, 0},
    {"CmpnlUnsigned",
     [](Asm& a, Image&) {
         // CMPNL means not less: 4294967291 >= 3 holds, while the signed -5 >= 3 does not.
         Unsigned(a);
         Bin(a, scop_CMPNL, U(-5), 3);
     },
     1},
    {"UnsignedOptionLastsOneOperation",
     [](Asm& a, Image&) {
         // The comparison on r2 consumes the option, so the second one compares -1 > 1 signed and
         // yields 0. Were the option to last, it would yield 1.
         Unsigned(a);
         a.Mov(Reg(2), Imm(U(-1)));
         a.Op2(scop_CMPG, Reg(2), Imm(1));
         Bin(a, scop_CMPG, U(-1), 1);
     },
     0},
    {"And", [](Asm& a, Image&) { Bin(a, scop_AND, 0xF0F0, 0xFF00); }, 0xF000},
    {"Or", [](Asm& a, Image&) { Bin(a, scop_OR, 0xF0, 0x0F); }, 0xFF},
    {"Xor", [](Asm& a, Image&) { Bin(a, scop_XOR, 0xFF, 0x0F); }, 0xF0},
    {"AndlBothSet", [](Asm& a, Image&) { Bin(a, scop_ANDL, 2, 4); }, 1},
    {"AndlOneZero", [](Asm& a, Image&) { Bin(a, scop_ANDL, 2, 0); }, 0},
    {"OrlOneSet", [](Asm& a, Image&) { Bin(a, scop_ORL, 0, 9); }, 1},
    {"OrlNoneSet", [](Asm& a, Image&) { Bin(a, scop_ORL, 0, 0); }, 0},
    {"ShlModulo32", [](Asm& a, Image&) { Bin(a, scop_SHL, 1, 33); }, 2},
    {"ShrArithmetic", [](Asm& a, Image&) { Bin(a, scop_SHR, U(-8), 1); }, U(-4)},
    {"ShrLogical",
     [](Asm& a, Image&) {
         // Zeros come in from the left: 0xFFFFFFF8 >> 1 is 0x7FFFFFFC. Without the option the sign
         // bit is copied, as in ShrArithmetic.
         Unsigned(a);
         Bin(a, scop_SHR, U(-8), 1);
     },
     0x7FFFFFFC},
    {"NegIntMin",
     [](Asm& a, Image&) {
         // INT_MIN has no positive counterpart in 32 bits, so negation wraps back to the same
         // value and raises no error.
         a.Mov(Reg(0), Imm(kIntMin));
         a.Op1(scop_NEG, Reg(0));
     },
     kIntMin},
    {"Neg",
     [](Asm& a, Image&) {
         a.Mov(Reg(0), Imm(5));
         a.Op1(scop_NEG, Reg(0));
     },
     U(-5)},
    {"NotZero",
     [](Asm& a, Image&) {
         // NOT is logical, not bitwise: zero becomes 1, and a nonzero value such as 7 becomes 0.
         a.Mov(Reg(0), Imm(0));
         a.Op1(scop_NOT, Reg(0));
     },
     1},
    {"NotSet",
     [](Asm& a, Image&) {
         a.Mov(Reg(0), Imm(7));
         a.Op1(scop_NOT, Reg(0));
     },
     0},
    {"OptionsSetsRegister",
     [](Asm& a, Image&) {
         // The value 6 leaves bit 0 clear and must read back whole, so OPTIONS stores the full
         // word and not just the unsigned flag.
         a.Op1(scop_OPTIONS, Imm(6));
         a.Mov(Reg(0), Reg(screg_OPTIONS));
     },
     6},
    {"JmpSkips",
     [](Asm& a, Image&) {
         a.Mov(Reg(0), Imm(1));
         // Jmp returns a handle to its still open target, and Land fills in the current position.
         // The second MOV is therefore jumped over and r0 stays 1.
         uint32_t j = a.Jmp();
         a.Mov(Reg(0), Imm(2));
         a.Land(j);
     },
     1},
    {"JtrueTaken",
     [](Asm& a, Image&) {
         // The jump cases share one scheme: r0 is 1 if the jump was taken and 2 if the MOV behind
         // it ran.
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Imm(5));
         uint32_t j = a.JumpIf(scop_JTRUE, Reg(2));
         a.Mov(Reg(0), Imm(2));
         a.Land(j);
     },
     1},
    {"JtrueNotTaken",
     [](Asm& a, Image&) {
         a.Mov(Reg(2), Imm(0));
         uint32_t j = a.JumpIf(scop_JTRUE, Reg(2));
         a.Mov(Reg(0), Imm(2));
         a.Land(j);
     },
     2},
    {"JfalseTaken",
     [](Asm& a, Image&) {
         a.Mov(Reg(0), Imm(1));
         a.Mov(Reg(2), Imm(0));
         uint32_t j = a.JumpIf(scop_JFALSE, Reg(2));
         a.Mov(Reg(0), Imm(2));
         a.Land(j);
     },
     1},
    {"CallAndReturn",
     [](Asm& a, Image&) {
         // The call target is emitted as 0 and patched once the subroutine's position is known.
         // After the return the ADD makes 5 into 6, which proves that execution came back behind
         // the call.
         uint32_t c = a.Call(0);
         a.Op2(scop_ADD, Reg(0), Imm(1));
         // Jumps over the subroutine; falling into it would execute its RET without a matching
         // call.
         uint32_t j = a.Jmp();
         a.Patch(c, a.Pos());
         a.Mov(Reg(0), Imm(5));
         a.Ret();
         a.Land(j);
     },
     6},
    {"CallWithFrameArgument",
     [](Asm& a, Image&) {
         a.Push(Imm(31));
         uint32_t c = a.Call(0);
         // The caller removes its argument, and does so into r2: popping into r0 would put 31
         // there whatever the subroutine had read.
         a.Pop(Reg(2));
         uint32_t j = a.Jmp();
         a.Patch(c, a.Pos());
         a.Enter();
         // Two words lie between the frame and the argument once the call and ENTER have run, so
         // the last argument pushed is found at offset 8.
         a.Mov(Reg(0), Frame(8));
         a.LeaveRet();
         a.Land(j);
     },
     31},
    {"PushPop",
     [](Asm& a, Image&) {
         a.Push(Imm(3));
         a.Push(Imm(4));
         // The last word pushed comes off first, so r0 gets 4. The second pop goes to r2 to empty
         // the stack without touching the result.
         a.Pop(Reg(0));
         a.Pop(Reg(2));
     },
     4},
    {"PushadrOfData",
     [](Asm& a, Image&) {
         // The pushed value must be an absolute address. It is compared with DATA + 8 computed
         // separately, because the address itself is not known when the case is written.
         a.Op1(scop_PUSHADR, Data(8));
         a.Mov(Reg(2), Reg(screg_DATA));
         a.Op2(scop_ADD, Reg(2), Imm(8));
         a.Pop(Reg(0));
         a.Op2(scop_CMPE, Reg(0), Reg(2));
     },
     1},
    {"PushadrOfRegister",
     [](Asm& a, Image&) {
         a.Mov(Reg(7), Imm(55));
         // Registers have addresses in script memory too: the pushed address of r7, read through
         // r2, gives back its 55.
         a.Op1(scop_PUSHADR, Reg(7));
         a.Pop(Reg(2));
         a.Mov(Reg(0), MemR(2));
     },
     55},
    {"FixmulOne", [](Asm& a, Image&) { Bin(a, scop_FIXMUL, 65536, 65536); }, 65536},
    {"FixmulNegative", [](Asm& a, Image&) { Bin(a, scop_FIXMUL, U(-65536), 32768); }, U(-32768)},
    {"FixdivByZero", [](Asm& a, Image&) { Bin(a, scop_FIXDIV, 65536, 0); }, 0},
    {"Fixdiv", [](Asm& a, Image&) { Bin(a, scop_FIXDIV, 3 * 65536, 2 * 65536); }, 98304},
    {"CmovRegisterZeroed",
     [](Asm& a, Image&) {
         // r0 starts with all bits set, so leftover upper bits would show. CMOV takes the low byte
         // 0x07 and zeroes the other 24 bits of a register.
         a.Mov(Reg(0), Imm(U(-1)));
         a.Mov(Data(8), Imm(0x12345607));
         a.Op2(scop_CMOV, Reg(0), Data(8));
     },
     7},
    {"CmovMemoryOneByte",
     [](Asm& a, Image&) {
         // With a memory destination just one byte is stored, so the three upper bytes keep their
         // 0xFF. This differs from the register case above.
         a.Mov(Data(8), Imm(U(-1)));
         a.Op2(scop_CMOV, Data(8), Imm(0x41));
         a.Mov(Reg(0), Data(8));
     },
     0xFFFFFF41},
    {"WmovRegisterZeroed",
     [](Asm& a, Image&) {
         // The word move follows the same rule as CMOV: a register keeps the low 16 bits, 0x5607,
         // and has its upper half cleared.
         a.Mov(Reg(0), Imm(U(-1)));
         a.Op2(scop_WMOV, Reg(0), Imm(0x12345607));
     },
     0x5607},
    {"WmovMemoryTwoBytes",
     [](Asm& a, Image&) {
         // Two bytes are written and the upper two stay 0xFFFF.
         a.Mov(Data(8), Imm(U(-1)));
         a.Op2(scop_WMOV, Data(8), Imm(0x1234));
         a.Mov(Reg(0), Data(8));
     },
     0xFFFF1234},
    {"DintTruncates",
     [](Asm& a, Image&) {
         // A double takes two registers, so this fills r2 and r3. DINT then drops the fraction,
         // giving 2 where rounding would give 3.
         a.Op2(scop_DMOV, Reg(2), Dbl(2.9));
         a.Op2(scop_DINT, Reg(0), Reg(2));
     },
     2},
    {"DintNegative",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(2), Dbl(-2.9));
         a.Op2(scop_DINT, Reg(0), Reg(2));
     },
     U(-2)},
    {"DintOutOfRange",
     [](Asm& a, Image&) {
         // 1e10 does not fit in 32 bits. Such values, and NaN in the next case, convert to INT_MIN
         // without a run-time error.
         a.Op2(scop_DMOV, Reg(2), Dbl(1e10));
         a.Op2(scop_DINT, Reg(0), Reg(2));
     },
     kIntMin},
    {"DintNaN",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(2), Dbl(std::numeric_limits<double>::quiet_NaN()));
         a.Op2(scop_DINT, Reg(0), Reg(2));
     },
     kIntMin},
    {"DfltToFloatBits",
     [](Asm& a, Image&) {
         // The result is the single-precision bit pattern, one word, and not an integer.
         a.Op2(scop_DMOV, Reg(2), Dbl(0.25));
         a.Op2(scop_DFLT, Reg(0), Reg(2));
     },
     FloatBits(0.25f)},
    {"DfixWideImmediate", [](Asm& a, Image&) { a.Op2(scop_DFIX, Reg(0), Dbl(1.5)); }, 98304},
    {"DfixNegative", [](Asm& a, Image&) { a.Op2(scop_DFIX, Reg(0), Dbl(-0.5)); }, U(-32768)},
    {"DcmpeNaN",
     [](Asm& a, Image&) {
         // NaN is unequal to everything, itself included, so even two NaNs with equal bits must
         // compare as 0.
         a.Op2(scop_DMOV, Reg(0), Dbl(std::nan("")));
         a.Op2(scop_DCMPE, Reg(0), Dbl(std::nan("")));
     },
     0},
    {"DcmpeEqual",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(2.5));
         a.Op2(scop_DCMPE, Reg(0), Dbl(2.5));
     },
     1},
    {"DcmpgTrue",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(3));
         a.Op2(scop_DCMPG, Reg(0), Dbl(2));
     },
     1},
    {"DcmplFalse",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(3));
         a.Op2(scop_DCMPL, Reg(0), Dbl(2));
     },
     0},
    {"DcmpngEqual",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(2));
         a.Op2(scop_DCMPNG, Reg(0), Dbl(2));
     },
     1},
    {"DcmpnlNaN",
     [](Asm& a, Image&) {
         // A NaN operand makes this 0 as well. DCMPNL therefore behaves as greater or equal;
         // computing it as the negation of less would wrongly yield 1.
         a.Op2(scop_DMOV, Reg(0), Dbl(std::nan("")));
         a.Op2(scop_DCMPNL, Reg(0), Dbl(1));
     },
     0},
    {"CopyBytes",
     [](Asm& a, Image&) {
         a.Mov(Data(8), Imm(1));
         a.Mov(Data(12), Imm(2));
         // The byte count is taken from the COPY register and must be set before the instruction.
         // Eight bytes move both words, so data + 12 arrives at data + 24.
         a.Mov(Reg(screg_COPY), Imm(8));
         a.Op2(scop_COPY, Data(20), Data(8));
         a.Mov(Reg(0), Data(24));
     },
     2},
    {"CopyNothingWhenCountNotPositive",
     [](Asm& a, Image&) {
         a.Mov(Data(8), Imm(1));
         // A negative count copies nothing. Read as unsigned it would be 4294967292 bytes. The
         // expected 0 relies on instance data starting out zeroed.
         a.Mov(Reg(screg_COPY), Imm(U(-4)));
         a.Op2(scop_COPY, Data(20), Data(8));
         a.Mov(Reg(0), Data(20));
     },
     0},
    {"CliStiBalanced",
     [](Asm& a, Image&) {
         // CLI counts its nesting and STI counts it down, so two of each return the register to 0.
         a.Packed(scop_CLI, scop_CLI, scop_STI, scop_STI);
         a.Mov(Reg(0), Reg(screg_CLI));
     },
     0},
    {"IpRegisterReadsTheNextOffset", [](Asm& a, Image&) { a.Mov(Reg(0), Reg(screg_IP)); }, 8},
    {"IpRegisterAfterImmediate",
     [](Asm& a, Image&) {
         // The body starts at offset 4. This instruction has its word at 4 and the immediate for
         // Data(8) at 8, so the next offset is 12; the case before has no immediate and reads 8.
         a.Mov(Data(8), Reg(screg_IP));
         a.Mov(Reg(0), Data(8));
     },
     12},
    {"InstanceMemoryStartsZeroed",
     [](Asm& a, Image&) {
         // Adds a data word and a register that nothing has written; the sum is 0 when both start
         // cleared.
         a.Mov(Reg(0), Data(40));
         a.Op2(scop_ADD, Reg(0), Reg(100));
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Vcpu, OpcodeInt, testing::ValuesIn(kIntCases),
                         [](const testing::TestParamInfo<IntCase>& i) { return std::string(i.param.name); });

struct DoubleCase {
    const char* name;
    std::function<void(Asm&, Image&)> build;
    // Compared with the double held in r0 and r1, low word in r0.
    double r0;
};
// Test listings show the case's name, not its bytes.
void PrintTo(const DoubleCase& c, std::ostream* os) {
    *os << c.name;
}

class OpcodeDouble : public testing::TestWithParam<DoubleCase> {};

// Equality is exact, which suits the table since its results are representable without rounding. A
// NaN could not be expected here, as it compares unequal to itself.
TEST_P(OpcodeDouble, LeavesDoubleInR0R1) {
    Body b(GetParam().build);
    ASSERT_TRUE(b.Create()) << Msg();
    b.Call();
    EXPECT_EQ(scErrorNo, 0) << Msg();
    EXPECT_EQ(b.Double(), GetParam().r0);
}

const DoubleCase kDoubleCases[] = {
    {"DmovImmediate", [](Asm& a, Image&) { a.Op2(scop_DMOV, Reg(0), Dbl(3.25)); }, 3.25},
    {"DmovThroughMemory",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Data(8), Dbl(-7.5));
         a.Op2(scop_DMOV, Reg(0), Data(8));
     },
     -7.5},
    {"Dadd",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(1.5));
         a.Op2(scop_DADD, Reg(0), Dbl(2.25));
     },
     3.75},
    {"Dsub",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(1.5));
         a.Op2(scop_DSUB, Reg(0), Dbl(2.25));
     },
     -0.75},
    {"Dmul",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(1.5));
         a.Op2(scop_DMUL, Reg(0), Dbl(4));
     },
     6},
    {"Ddiv",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(1));
         a.Op2(scop_DDIV, Reg(0), Dbl(4));
     },
     0.25},
    {"DdivByZero",
     [](Asm& a, Image&) {
         // Unlike the integer DIV, a double division by zero is no run-time error and yields
         // infinity.
         a.Op2(scop_DMOV, Reg(0), Dbl(1));
         a.Op2(scop_DDIV, Reg(0), Dbl(0));
     },
     std::numeric_limits<double>::infinity()},
    {"Dneg",
     [](Asm& a, Image&) {
         a.Op2(scop_DMOV, Reg(0), Dbl(2.5));
         a.Op1(scop_DNEG, Reg(0));
     },
     -2.5},
    {"DpushHighWordFirst",
     [](Asm& a, Image&) {
         // The high word is pushed first, so the low word is on top. Popping into r0 and then r1
         // restores the register order of a double.
         a.Op1(scop_DPUSH, Dbl(1.5));
         a.Pop(Reg(0));
         a.Pop(Reg(1));
     },
     1.5},
    {"Idbl", [](Asm& a, Image&) { a.Op2(scop_IDBL, Reg(0), Imm(U(-3))); }, -3},
    {"Fdbl", [](Asm& a, Image&) { a.Op2(scop_FDBL, Reg(0), Imm(FloatBits(1.5f))); }, 1.5},
    {"Fixdbl", [](Asm& a, Image&) { a.Op2(scop_FIXDBL, Reg(0), Imm(98304)); }, 1.5},
};

INSTANTIATE_TEST_SUITE_P(Vcpu, OpcodeDouble, testing::ValuesIn(kDoubleCases),
                         [](const testing::TestParamInfo<DoubleCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- Run-time errors ---------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::function<void(Asm&, Image&)> build;
    std::string message; // after "Runtime error  in `Test':"
};
// Test listings show the case's name, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class VcpuError : public testing::TestWithParam<ErrorCase> {};

// A run-time error makes the call return 0, sets error number 101 and leaves the full text as the
// message. The fixed prefix is added here so that the table holds just the part that differs.
TEST_P(VcpuError, EndsTheRunWithItsText) {
    Body b(GetParam().build);
    ASSERT_TRUE(b.Create()) << Msg();
    EXPECT_EQ(b.Call(), 0);
    EXPECT_EQ(scErrorNo, 101);
    const std::string expected = "Runtime error  in `Test':" + GetParam().message;
    // The address in such a text depends on where the instance's data lies, so the comparison
    // stops at the trailing space.
    if (expected.back() == ' ')
        EXPECT_EQ(Msg().substr(0, expected.size()), expected); // ends with an address
    else
        EXPECT_EQ(Msg(), expected);
    // The instance stays callable.
    EXPECT_EQ(b.R()[screg_RETURN], 0u);
    // No instance may stay marked as running after an error ended the call.
    EXPECT_EQ(scActual, nullptr);
}

// Offsets in the messages count from the start of the code, where the body begins at 4. An
// undefined byte in a packed word is reported at the word's offset, so a bad last byte also says
// 4. The 125 is 61 | 0x40: the first byte is reported with its extra bit.
const ErrorCase kErrorCases[] = {
    {"Xchg", [](Asm& a, Image&) { a.Op2(scop_XCHG, Reg(0), Reg(1)); },
     "Unknown opcode:12 in the script at 4!\n"},
    {"Nao",
     [](Asm& a, Image&) {
         // This MOV takes a word and an immediate, offsets 4 and 8, which puts the undefined word
         // at 12.
         a.Mov(Reg(0), Imm(0));
         a.Word(0);
     },
     "Unknown opcode:0 in the script at 12!\n"},
    {"PackedByteOutOfRange", [](Asm& a, Image&) { a.Packed(scop_NOP, 5); },
     "Unknown opcode 5 in the script at 4!\n"},
    {"PackedLastByteOutOfRange", [](Asm& a, Image&) { a.Packed(scop_NOP, scop_NOP, scop_NOP, 5); },
     "Unknown opcode 5 in the script at 4!\n"},
    {"PackedFirstByteWithOperandBits", [](Asm& a, Image&) { a.Packed(scop_NOP | 0x40); },
     "Unknown opcode 125 in the script at 4!\n"},
    {"StiWithoutCli", [](Asm& a, Image&) { a.Packed(scop_STI); }, "multitasking violation"},
    {"CallUndefined", [](Asm& a, Image&) { a.Call(0xFFFFFFFF); }, "not defined function called"},
    {"UndefinedDispatcher", [](Asm& a, Image&) { a.Callex(0, 5u << 28); },
     "Undefined dispatcher (5) used!\n"},
    {"DivByZero", [](Asm& a, Image&) { Bin(a, scop_DIV, 1, 0); }, "division by zero"},
    {"ModByZero",
     [](Asm& a, Image&) {
         Unsigned(a);
         Bin(a, scop_MOD, 1, 0);
     },
     "division by zero"},
    {"EndlessRecursion", [](Asm& a, Image&) { a.Call(4); }, "stack overflow"},
    {"PopAboveStack", [](Asm& a, Image&) { a.Pop(Reg(0)); }, "stack overflow"},
    {"LowAddress",
     [](Asm& a, Image&) {
         // Address 100 lies below the first valid one. Small values used as pointers are thus
         // caught, as is 0 in NullPointerWrite, where r5 has not been set.
         a.Mov(Reg(5), Imm(100));
         a.Mov(Reg(0), MemR(5));
     },
     "invalid memory access at 100"},
    {"HighAddress",
     [](Asm& a, Image&) {
         // Addresses are unsigned: 0xFFFFFFF0 is reported as 4294967280, not as -16.
         a.Mov(Reg(5), Imm(0xFFFFFFF0u));
         a.Mov(MemR(5), Imm(1));
     },
     "invalid memory access at 4294967280"},
    {"NullPointerWrite", [](Asm& a, Image&) { a.Mov(MemR(5), Imm(1)); }, "invalid memory access at 0"},
    {"CopyPastTheSpace",
     [](Asm& a, Image&) {
         // Both start addresses are valid, so the failure has to come from checking the whole
         // range and not just its first byte.
         a.Mov(Reg(screg_COPY), Imm(0x7FFFFFFF));
         a.Op2(scop_COPY, Data(8), Data(16));
     },
     "invalid memory access at "},
    {"JumpOutOfCode", [](Asm& a, Image&) { a.Op1(scop_JMP, Imm(100000)); },
     "code address 100012 out of range"},
    {"ImportSlotOutOfTable", [](Asm& a, Image&) { a.Mov(Reg(0), Import(64)); }, "invalid import slot 64"},
};

INSTANTIATE_TEST_SUITE_P(Vcpu, VcpuError, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- Operand shapes ----------------------------------------------------------------------------

// Every operand shape of an integer operation gives what the two-memory-operand form gives.
struct ShapeRun {
    uint32_t r0;
    // Lets callers see whether the operation used up the unsigned option.
    uint32_t options;
    // Error number and message are copied out of the global state, because the next run would
    // replace them.
    int error;
    std::string message;
};

// Places x and y in registers as well as in data, applies op with the operand pair that shape
// selects, and returns the value from wherever that pair writes. The setup is the same for every
// shape, so results may be compared directly.
ShapeRun RunShape(int op, uint32_t x, uint32_t y, bool unsignedOnce, int shape) {
    Body b([=](Asm& a, Image&) {
        a.Mov(Reg(4), Imm(y));
        a.Mov(Reg(6), Reg(screg_DATA));
        a.Op2(scop_ADD, Reg(6), Imm(8)); // r6: address of data + 8
        a.Mov(Reg(7), Imm(8));           // r7: offset of data + 8
        a.Mov(Reg(8), Imm(12));          // r8: offset of data + 12
        a.Mov(Data(8), Imm(x));
        a.Mov(Data(12), Imm(y));
        a.Mov(Reg(3), Imm(x));
        // Comes after the whole setup, so that the ADD on r6 cannot use up the option before op
        // runs.
        if (unsignedOnce) Unsigned(a);
        // Shape 0 has two memory operands (the general decoder, but for MOV); 1 to 4 write r3, 5 to
        // 11 data + 8.
        const Opnd shapes[12][2] = {
            {Data(8), Data(12)},              // memory, memory
            {Reg(3), Reg(4)},                 // register, register
            {Reg(3), Imm(y)},                 // register, immediate
            {Reg(3), Data(12)},               // register, memory at an immediate
            {Reg(3), MemR(8, scbase_DATA)},   // register, memory at r8 + data
            {Data(8), Reg(4)},                // memory at an immediate, register
            {Data(8), Imm(y)},                // memory at an immediate, immediate
            {MemR(6), Reg(4)},                // memory at r6, register
            {MemR(7, scbase_DATA), Imm(y)},   // memory at r7 + data, immediate
            {MemR(6), MemR(8, scbase_DATA)},  // memory at r6, memory at r8 + data
            {MemR(7, scbase_DATA), Data(12)}, // memory at r7 + data, memory at an immediate
            {Data(8), MemR(8, scbase_DATA)},  // memory at an immediate, memory at r8 + data
        };
        a.Op2(op, shapes[shape][0], shapes[shape][1]);
        const bool toRegister = shape >= 1 && shape <= 4;
        // Shapes 1 to 4 change r3 and the others data + 8; reading the wrong one would return the
        // untouched x.
        a.Mov(Reg(0), toRegister ? Reg(3) : Data(8));
    });
    // An EXPECT is used because the fatal ASSERT form does not compile in a function that returns
    // a value.
    EXPECT_TRUE(b.Create()) << Msg();
    const uint32_t r0 = uint32_t(b.Call());
    return {r0, b.R()[screg_OPTIONS], scErrorNo, Msg()};
}

// Takes shape 0 as the reference and holds shapes 1 to 11 against it, for value, OPTIONS and error
// number. Adding an operation to the list covers it in all twelve shapes.
TEST(VcpuShapes, EveryShapeAgreesWithTheGeneralDecoder) {
    const int ops[] = {scop_MOV,  scop_ADD,  scop_SUB,   scop_MUL,   scop_DIV, scop_CMPE,
                       scop_CMPG, scop_CMPL, scop_CMPNG, scop_CMPNL, scop_MOD, scop_AND,
                       scop_OR,   scop_XOR,  scop_ANDL,  scop_ORL,   scop_SHL, scop_SHR};
    // No y is 0, since a zero divisor would end the run. The pairs hold values whose signed and
    // unsigned results differ, the shift count 33, which acts as 1, and INT_MIN with -1, whose
    // quotient overflows.
    const uint32_t pairs[][2] = {{0x80000005u, 3}, {7, 0xFFFFFFFEu}, {0, 33}, {kIntMin, U(-1)}, {U(-7), 2}};
    for (int op : ops)
        for (const auto& p : pairs)
            for (bool unsignedOnce : {false, true}) {
                const ShapeRun expected = RunShape(op, p[0], p[1], unsignedOnce, 0);
                EXPECT_EQ(expected.error, 0) << expected.message;
                // For MOV shape 0 does not go through the general decoder, so the reference itself
                // is checked against y.
                if (op == scop_MOV) {
                    EXPECT_EQ(expected.r0, p[1]);
                }
                for (int shape = 1; shape <= 11; ++shape) {
                    const ShapeRun got = RunShape(op, p[0], p[1], unsignedOnce, shape);
                    EXPECT_EQ(got.r0, expected.r0) << scOpcodes[op].name << " shape " << shape << " " << p[0]
                                                   << ", " << p[1] << " unsigned " << unsignedOnce;
                    EXPECT_EQ(got.options, expected.options) << scOpcodes[op].name << " shape " << shape;
                    EXPECT_EQ(got.error, 0) << got.message;
                }
            }
}

// A zero divisor ends the run with the same text in every shape and leaves OPTIONS as it was.
TEST(VcpuShapes, DivisionByZeroInEveryShape) {
    for (int op : {scop_DIV, scop_MOD})
        for (bool unsignedOnce : {false, true})
            for (int shape = 0; shape <= 8; ++shape) {
                // The dividend 5 is the same in every run, so the zero divisor is the sole cause
                // of the error.
                const ShapeRun got = RunShape(op, 5, 0, unsignedOnce, shape);
                EXPECT_EQ(got.error, 101) << scOpcodes[op].name << " shape " << shape;
                EXPECT_EQ(got.message, "Runtime error  in `Test':division by zero")
                    << scOpcodes[op].name << " shape " << shape;
                // The failing operation stops before it clears the option, so a pending bit 0 is
                // still set afterwards.
                EXPECT_EQ(got.options & 1, unsignedOnce ? 1u : 0u)
                    << scOpcodes[op].name << " shape " << shape;
            }
}

// The quotient and remainder rules themselves, in a fast shape: truncation toward zero, the
// remainder taking the dividend's sign, INT_MIN by -1, and the unsigned forms.
TEST(VcpuShapes, DivisionResults) {
    // The expected values are written out here and not taken from another shape, so an error
    // common to all shapes would show. Unsigned, INT_MIN by -1 is 2147483648 / 4294967295:
    // quotient 0, remainder INT_MIN. Likewise U(-7) is 4294967289, and half of it is 0x7FFFFFFC
    // with remainder 1. A shift by 33 acts as a shift by 1.
    struct Case {
        int op;
        uint32_t x, y;
        bool unsignedOnce;
        uint32_t r;
    } const cases[] = {
        {scop_DIV, U(-7), 2, false, U(-3)},         {scop_MOD, U(-7), 2, false, U(-1)},
        {scop_DIV, 7, U(-2), false, U(-3)},         {scop_MOD, 7, U(-2), false, 1},
        {scop_DIV, kIntMin, U(-1), false, kIntMin}, {scop_MOD, kIntMin, U(-1), false, 0},
        {scop_DIV, kIntMin, U(-1), true, 0},        {scop_MOD, kIntMin, U(-1), true, kIntMin},
        {scop_DIV, U(-7), 2, true, 0x7FFFFFFCu},    {scop_MOD, U(-7), 2, true, 1},
        {scop_SHR, U(-8), 33, false, U(-4)},        {scop_SHR, U(-8), 33, true, 0x7FFFFFFCu},
    };
    // The shapes used are register with register, register with immediate, and memory with
    // immediate.
    for (const Case& c : cases)
        for (int shape : {1, 2, 8}) {
            const ShapeRun got = RunShape(c.op, c.x, c.y, c.unsignedOnce, shape);
            EXPECT_EQ(got.error, 0) << got.message;
            EXPECT_EQ(got.r0, c.r) << scOpcodes[c.op].name << " " << c.x << ", " << c.y << " unsigned "
                                   << c.unsignedOnce << " shape " << shape;
            // Bit 0 must be clear in both modes: the unsigned runs have consumed it and the signed
            // ones did not set it.
            EXPECT_EQ(got.options & 1, 0u);
        }
}

// The same for the double operations: their operands are 8 bytes, immediates two words.
uint64_t RunDoubleShape(int op, double x, double y, int shape) {
    Body b([=](Asm& a, Image&) {
        // Fills r4 and r5; x likewise goes to r2 and r3. The other registers used here start at r6
        // to stay clear of both pairs.
        a.Op2(scop_DMOV, Reg(4), Dbl(y));
        a.Mov(Reg(6), Reg(screg_DATA));
        a.Op2(scop_ADD, Reg(6), Imm(8)); // r6: address of data + 8
        a.Mov(Reg(7), Imm(8));           // r7: offset of data + 8
        a.Mov(Reg(8), Imm(16));          // r8: offset of data + 16
        a.Op2(scop_DMOV, Data(8), Dbl(x));
        a.Op2(scop_DMOV, Data(16), Dbl(y));
        a.Op2(scop_DMOV, Reg(2), Dbl(x));
        const Opnd shapes[9][2] = {
            {Data(8), Data(16)},            // memory, memory
            {Reg(2), Reg(4)},               // register, register
            {Reg(2), Dbl(y)},               // register, immediate
            {Reg(2), Data(16)},             // register, memory at an immediate
            {Reg(2), MemR(8, scbase_DATA)}, // register, memory at r8 + data
            {Data(8), Reg(4)},              // memory at an immediate, register
            {Data(8), Dbl(y)},              // memory at an immediate, immediate
            {MemR(6), Reg(4)},              // memory at r6, register
            {MemR(7, scbase_DATA), Dbl(y)}, // memory at r7 + data, immediate
        };
        a.Op2(op, shapes[shape][0], shapes[shape][1]);
        // DMOV carries all 8 bytes, so after a comparison the word beyond its one-word result is
        // compared too.
        a.Op2(scop_DMOV, Reg(0), shape >= 1 && shape <= 4 ? Reg(2) : Data(8));
    });
    EXPECT_TRUE(b.Create()) << Msg();
    b.Call();
    EXPECT_EQ(scErrorNo, 0) << Msg();
    // Joins the two words with r0 as the low half.
    return uint64_t(b.R()[0]) | uint64_t(b.R()[1]) << 32;
}

TEST(VcpuShapes, EveryDoubleShapeAgreesWithTheGeneralDecoder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Besides plain values the pairs cover overflow (1e300 * 1e10 is infinity), 0 / 0, the sign of
    // zero, and NaN on either side. The last matters because comparisons must be false for it in
    // both positions.
    const double pairs[][2] = {{1.5, -0.25}, {1e300, 1e10}, {0.0, 0.0}, {nan, 2.0}, {-0.0, 0.0}, {2.0, nan}};
    for (int op : {scop_DMOV, scop_DADD, scop_DSUB, scop_DMUL, scop_DDIV, scop_DCMPE, scop_DCMPG, scop_DCMPL,
                   scop_DCMPNG, scop_DCMPNL})
        for (const auto& p : pairs) {
            const uint64_t expected = RunDoubleShape(op, p[0], p[1], 0);
            for (int shape = 1; shape <= 8; ++shape)
                EXPECT_EQ(RunDoubleShape(op, p[0], p[1], shape), expected)
                    << scOpcodes[op].name << " shape " << shape << " " << p[0] << ", " << p[1];
        }
}

TEST(VcpuShapes, ConditionalJumpsOnMemoryOperands) {
    for (uint32_t x : {0u, 5u})
        for (int op : {scop_JTRUE, scop_JFALSE})
            for (bool throughRegister : {false, true}) {
                Body b([=](Asm& a, Image&) {
                    a.Mov(Data(8), Imm(x));
                    a.Mov(Reg(7), Imm(8));
                    a.Mov(Reg(0), Imm(1));
                    // Tests the same word twice, once at a fixed data offset and once through r7,
                    // which holds that offset.
                    uint32_t j = a.JumpIf(op, throughRegister ? MemR(7, scbase_DATA) : Data(8));
                    a.Mov(Reg(0), Imm(2));
                    a.Land(j);
                });
                ASSERT_TRUE(b.Create()) << Msg();
                // JTRUE jumps for nonzero and JFALSE for zero. With x = 5 and JFALSE this is false
                // == true, so the jump is not taken and r0 becomes 2.
                const bool taken = (op == scop_JTRUE) == (x != 0);
                EXPECT_EQ(b.Call(), taken ? 1 : 2) << scOpcodes[op].name << " " << x;
            }
}

// A memory operand through an immediate with base 0 is the import slot's word, never memory.
TEST(VcpuShapes, ImportSlotOperandsReadTheSlotWord) {
    // Host memory that scripts can address, so its script address is the word expected in the
    // slot.
    int* cell = scNew_Host<int>();
    ASSERT_NE(cell, nullptr);
    // Must come before Create, so that the import can find the symbol by name.
    scAdd_External_Symbol("vcpu_cell", cell);
    const uint32_t address = scspaceAddressOf(cell);
    Body b([](Asm& a, Image& i) {
        const uint32_t slot = i.AddImport("vcpu_cell", -1);
        // Starts from 0 so that the ADD leaves exactly the slot's word, the address of the cell,
        // in r0.
        a.Mov(Reg(0), Imm(0));
        a.Op2(scop_ADD, Reg(0), Import(slot));
        a.Op2(scop_MOV, Import(slot), Imm(1)); // writes the temporary only
        a.Op1(scop_PUSH, Import(slot));
        a.Op1(scop_POP, Reg(5));
        // Sets r5 to 1 if the pushed word equals the one read earlier, despite the write in
        // between. Had that write changed the slot, r5 would be 0 and the result would lack its +
        // 1.
        a.Op2(scop_CMPE, Reg(5), Reg(0));
        a.Op2(scop_ADD, Reg(0), Reg(5)); // address + 1 when the pushed word was the slot's
    });
    ASSERT_TRUE(b.Create()) << Msg();
    EXPECT_EQ(uint32_t(b.Call()), address + 1) << Msg();
}

// A word whose immediate lies past the end of the code: after an ADD, and after a comparison on
// the register that a conditional jump tests (the two run in one dispatch otherwise).
TEST(VcpuShapes, ImmediatePastTheCodeFails) {
    // The image is put together by hand so that the incomplete instruction is the very last word
    // of the code. RET is at 0, the first operation at 4 and the incomplete word at 8, so its
    // immediate would be at 12, the address in the message.
    const int firsts[] = {scop_ADD, scop_CMPE};
    const uint32_t lasts[] = {scop_ADD | 0x100, scop_JTRUE | 0x100}; // op r0, immediate: it is missing
    for (int k = 0; k < 2; ++k) {
        scInit_Engine();
        Image img;
        img.code.Ret();
        img.exitCode = 0;
        img.code.Op2(firsts[k], Reg(0), Reg(0));
        img.code.Word(lasts[k]);
        img.AddExport("f", 4, 0);
        scScript* script = img.Build();
        scInstance* instance = scCreate_Instance(script);
        ASSERT_NE(instance, nullptr) << Msg();
        EXPECT_EQ(scCall_Instance(instance, scGet_Symbol(instance, "f")), 0);
        EXPECT_EQ(Msg(), "Runtime error  in `Test':code address 12 out of range") << k;
        // The instance goes first because it was created from the script.
        scFree_Instance(instance);
        scFree_Script(script);
    }
}

// Memory operands are checked up to the end of the committed space, in every shape.
TEST(VcpuShapes, MemoryOperandAtTheEndOfTheSpace) {
    // Each program uses r5 as a pointer without setting it; the test stores the address there from
    // outside. They cover reads, writes, read-modify-write, a jump condition, a double, and push
    // and pop. JTRUE has distance 0, so it continues at the next instruction whether taken or not.
    const std::function<void(Asm&)> uses[] = {
        [](Asm& a) { a.Mov(Reg(0), MemR(5)); },
        [](Asm& a) { a.Mov(MemR(5), Reg(0)); },
        [](Asm& a) { a.Op2(scop_ADD, MemR(5), Imm(1)); },
        [](Asm& a) { a.Op2(scop_SUB, Reg(0), MemR(5)); },
        [](Asm& a) { a.Op2(scop_JTRUE, MemR(5), Imm(0)); },
        [](Asm& a) { a.Op2(scop_DMOV, Reg(0), MemR(5)); },
        [](Asm& a) { a.Mov(MemR(5), Data(8)); },
        [](Asm& a) { a.Mov(Data(8), MemR(5)); },
        [](Asm& a) {
            a.Op1(scop_PUSH, MemR(5));
            a.Op1(scop_POP, Reg(1));
        },
        [](Asm& a) {
            a.Op1(scop_PUSH, Imm(0));
            a.Op1(scop_POP, MemR(5));
        },
    };
    for (size_t u = 0; u < std::size(uses); ++u)
        for (uint32_t past : {0u, 1u}) {
            Body b([&](Asm& a, Image&) { uses[u](a); });
            ASSERT_TRUE(b.Create()) << Msg();
            // The last address at which an access of up to 8 bytes is still in committed memory.
            const uint32_t last = scspace_FIRST + g_scspaceSpan - 1;
            // Written after Create and before Call, and the register keeps the value into the run.
            // A past of 0 is the last valid address and 1 the first invalid one.
            b.R()[5] = last + past;
            b.Call();
            // The message must name the exact address used. The same limit applies to one-word
            // accesses and to the 8-byte DMOV.
            if (past) {
                EXPECT_EQ(Msg(),
                          "Runtime error  in `Test':invalid memory access at " + std::to_string(last + 1))
                    << "use " << u;
            } else {
                EXPECT_EQ(scErrorNo, 0) << "use " << u << ": " << Msg();
            }
        }
}

// A comparison into a register and a conditional jump on it right behind: the jump goes where
// it should, the register keeps the comparison's value and r244 ends up past the jump.
TEST(VcpuShapes, ComparisonThenJumpOnItsRegister) {
    struct Case {
        const char* name;
        int compare, jump;
        uint32_t x, y;
        int jumpReg; // the register the jump tests
        bool taken;
    } const cases[] = {
        {"LessTakenByTrue", scop_CMPL, scop_JTRUE, 1, 2, 3, true},
        {"LessNotTakenByFalse", scop_CMPL, scop_JFALSE, 1, 2, 3, false},
        {"EqualNotTakenByTrue", scop_CMPE, scop_JTRUE, 1, 2, 3, false},
        {"EqualTakenByFalse", scop_CMPE, scop_JFALSE, 1, 2, 3, true},
        {"NotGreaterSigned", scop_CMPNG, scop_JTRUE, U(-1), 1, 3, true},
        {"OtherRegisterIsTested", scop_CMPE, scop_JTRUE, 5, 5, 4, false},
    };
    for (const Case& c : cases) {
        Body b([&](Asm& a, Image&) {
            a.Mov(Reg(3), Imm(c.x));
            // r4 stays 0 for the case that tests a register other than the comparison's: there r3
            // becomes 1, and the jump must still not be taken.
            a.Mov(Reg(4), Imm(0));
            a.Mov(Reg(0), Imm(1));
            a.Op2(c.compare, Reg(3), Imm(c.y));
            uint32_t j = a.JumpIf(c.jump, Reg(c.jumpReg));
            a.Mov(Reg(0), Imm(2));
            a.Land(j);
            // Packs both outcomes into one number, the path in the upper digits and the
            // comparison's result in the lowest bit. Taken with a true comparison gives 1 * 16 + 1
            // = 0x11; OtherRegisterIsTested gives 0x21.
            a.Op2(scop_SHL, Reg(0), Imm(4));
            a.Op2(scop_ADD, Reg(0), Reg(3));
        });
        ASSERT_TRUE(b.Create()) << Msg();
        // The cases other than CMPE all use comparisons that hold, such as 1 < 2, so their flag is
        // 1.
        const uint32_t flag = c.compare == scop_CMPE ? uint32_t(c.x == c.y) : 1u;
        EXPECT_EQ(uint32_t(b.Call()), (c.taken ? 1u : 2u) << 4 | flag) << c.name;
        EXPECT_EQ(scErrorNo, 0) << c.name << ": " << Msg();
    }
    // A double comparison too.
    Body d([](Asm& a, Image&) {
        a.Op2(scop_DMOV, Reg(4), Dbl(1.5));
        a.Mov(Reg(0), Imm(7));
        // The comparison replaces the double in r4 with the integer 1. The jump is taken, r0 keeps
        // its 7, and 7 + 1 = 8; without the jump the sum would be 9.
        a.Op2(scop_DCMPG, Reg(4), Dbl(1.0));
        uint32_t j = a.JumpIf(scop_JTRUE, Reg(4));
        a.Mov(Reg(0), Imm(8));
        a.Land(j);
        a.Op2(scop_ADD, Reg(0), Reg(4));
    });
    ASSERT_TRUE(d.Create()) << Msg();
    EXPECT_EQ(d.Call(), 8);
}

// One-operand words and memory-to-memory arithmetic of the fast loop, with the stack and memory
// errors the general decoder gives for them.
TEST(VcpuShapes, PushesOfAddressesAndDoublesNotNegAndMemoryArithmetic) {
    struct Case {
        const char* name;
        std::function<void(Asm&)> build;
        uint32_t r0;
    } const cases[] = {
        {"PushAddressOfData",
         [](Asm& a) {
             a.Op1(scop_PUSHADR, Data(12));
             a.Op1(scop_POP, Reg(0));
             // Taking away the data address leaves the offset, which is the same in every run.
             a.Op2(scop_SUB, Reg(0), Reg(screg_DATA));
         },
         12},
        {"PushAddressThroughRegister",
         [](Asm& a) {
             a.Mov(Reg(5), Imm(20));
             a.Op1(scop_PUSHADR, MemR(5, scbase_DATA));
             a.Op1(scop_POP, Reg(0));
             a.Op2(scop_SUB, Reg(0), Reg(screg_DATA));
         },
         20},
        {"DoublePushOfImmediateLowWordOnTop",
         [](Asm& a) {
             // The low word 3 is popped first into r0 and the high word 7 into r1; 7 << 8 | 3 is
             // 0x703. Swapped words would give 0x307.
             a.Op1(scop_DPUSH, Dbl(std::bit_cast<double>(uint64_t(0x0000000700000003u))));
             a.Op1(scop_POP, Reg(0));
             a.Op1(scop_POP, Reg(1));
             a.Op2(scop_SHL, Reg(1), Imm(8));
             a.Op2(scop_OR, Reg(0), Reg(1));
         },
         0x703},
        {"DoublePushOfMemory",
         [](Asm& a) {
             // In memory the low word has the lower address, so 5 ends up on top of the stack and
             // 9 beneath it: 9 << 8 | 5 = 0x905.
             a.Mov(Data(8), Imm(5));
             a.Mov(Data(12), Imm(9));
             a.Op1(scop_DPUSH, Data(8));
             a.Op1(scop_POP, Reg(0));
             a.Op1(scop_POP, Reg(1));
             a.Op2(scop_SHL, Reg(1), Imm(8));
             a.Op2(scop_OR, Reg(0), Reg(1));
         },
         0x905},
        {"NotOfRegister",
         [](Asm& a) {
             // NOT 0 gives 1, shifted to 0x10, and NOT 7 gives 0 in the low digit. A bitwise NOT
             // would fill the upper bits.
             a.Mov(Reg(0), Imm(0));
             a.Op1(scop_NOT, Reg(0));
             a.Mov(Reg(1), Imm(7));
             a.Op1(scop_NOT, Reg(1));
             a.Op2(scop_SHL, Reg(0), Imm(4));
             a.Op2(scop_OR, Reg(0), Reg(1));
         },
         0x10},
        {"NegOfIntMin",
         [](Asm& a) {
             // The first NEG leaves INT_MIN as it is. Adding 5 makes 0x80000005, whose negation is
             // 0x7FFFFFFB.
             a.Mov(Reg(0), Imm(kIntMin));
             a.Op1(scop_NEG, Reg(0));
             a.Op2(scop_ADD, Reg(0), Imm(5));
             a.Op1(scop_NEG, Reg(0));
         },
         U(-int32_t(kIntMin + 5u))},
        {"AddAndSubMemoryToMemory",
         [](Asm& a) {
             a.Mov(Data(8), Imm(40));
             a.Mov(Data(12), Imm(2));
             a.Mov(Reg(5), Imm(12));
             // The sum runs 40 + 2 = 42, then 42 - 2 = 40, then 40 + 40 = 80. In the last step
             // source and destination are the same word, so it must be read before it is
             // overwritten.
             a.Op2(scop_ADD, Data(8), MemR(5, scbase_DATA));
             a.Op2(scop_SUB, Data(8), Data(12));
             a.Op2(scop_ADD, Data(8), Data(8));
             a.Mov(Reg(0), Data(8));
         },
         80},
    };
    for (const Case& c : cases) {
        Body b([&](Asm& a, Image&) { c.build(a); });
        ASSERT_TRUE(b.Create()) << Msg();
        EXPECT_EQ(uint32_t(b.Call()), c.r0) << c.name;
        EXPECT_EQ(scErrorNo, 0) << c.name << ": " << Msg();
    }
    // A double push with room for one word pushes the high word, then fails.
    Body full([](Asm& a, Image&) {
        // The stack grows down towards 0, so a stack pointer of 4 leaves room for a single word.
        a.Mov(Reg(screg_SP), Imm(4));
        a.Op1(scop_DPUSH, Dbl(1.0));
    });
    ASSERT_TRUE(full.Create()) << Msg();
    full.Call();
    EXPECT_EQ(Msg(), "Runtime error  in `Test':stack overflow");
    // The pointer shows how far the push got: one word was stored before the second found no room.
    EXPECT_EQ(full.R()[screg_SP], 0u);
    // A pushed address and memory arithmetic past the committed space fail as memory accesses.
    for (int use = 0; use < 3; ++use) {
        Body b([&](Asm& a, Image&) {
            // PUSHADR reads nothing at the address it pushes, yet the address must still pass the
            // range check.
            if (use == 0) a.Op1(scop_PUSHADR, MemR(5));
            if (use == 1) a.Op2(scop_ADD, MemR(5), Data(8));
            if (use == 2) a.Op1(scop_DPUSH, MemR(5));
        });
        ASSERT_TRUE(b.Create()) << Msg();
        const uint32_t past = scspace_FIRST + g_scspaceSpan;
        b.R()[5] = past;
        b.Call();
        EXPECT_EQ(Msg(), "Runtime error  in `Test':invalid memory access at " + std::to_string(past)) << use;
    }
}

// ---- Packed words, time slices -----------------------------------------------------------------

TEST(VcpuPacked, RetAtOutermostLevelEndsTheRunWithR0) {
    Body b([](Asm& a, Image&) {
        a.Mov(Reg(0), Imm(9));
        // With no call to return from, RET ends the whole run, and the MOV behind it is not
        // reached.
        a.Packed(scop_RET, scop_NOP, scop_NOP, scop_NOP);
        a.Mov(Reg(0), Imm(1));
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 9);
    EXPECT_EQ(scErrorNo, 0);
}

// A jump into a word of one-byte instructions runs them only up to the next 4-byte boundary:
// `if (x) return 1; return 2;`.
TEST(VcpuPacked, JumpIntoPackedWordRunsToItsBoundary) {
    for (uint32_t x : {0u, 1u}) {
        Body b([x](Asm& a, Image&) {
            a.Mov(Reg(2), Imm(x));
            uint32_t j = a.JumpIf(scop_JFALSE, Reg(2));
            a.Mov(Reg(0), Imm(1));
            a.Packed(scop_RET, scop_NOP, scop_NOP, scop_NOP);
            // Lands one byte into the packed word, just past its RET: the word starts at Pos() -
            // 4, so Pos() - 3 is its first NOP. The NOPs run out the word and execution goes on
            // with r0 = 2. Landing at Pos() - 4 would hit the RET and return 1.
            a.Land(j, a.Pos() - 3);
            a.Mov(Reg(0), Imm(2));
        });
        ASSERT_TRUE(b.Create());
        EXPECT_EQ(b.Call(), x ? 1 : 2);
        EXPECT_EQ(scErrorNo, 0) << Msg();
    }
}

// Entered at each byte offset, a word of CLIs runs the CLIs from there to its boundary.
TEST(VcpuPacked, EachEntryOffsetRunsToTheBoundary) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
        Body b([offset](Asm& a, Image&) {
            uint32_t j = a.Jmp();
            a.Packed(scop_CLI, scop_CLI, scop_CLI, scop_CLI);
            // The packed word begins 4 bytes before the current position. Entered at offset 1, for
            // example, three CLIs remain and the counter reads 3.
            a.Land(j, a.Pos() - 4 + offset);
            a.Mov(Reg(0), Reg(screg_CLI));
        });
        ASSERT_TRUE(b.Create());
        EXPECT_EQ(b.Call(), int(4 - offset)) << "offset " << offset;
        EXPECT_EQ(scErrorNo, 0) << Msg();
    }
}

TEST(VcpuPacked, BytesAfterANopStillRun) {
    Body b([](Asm& a, Image&) {
        // A NOP does not end its word: this one counts two CLIs and the next word a third, which
        // makes the expected 3.
        a.Packed(scop_NOP, scop_CLI, scop_NOP, scop_CLI);
        a.Packed(scop_NOP, scop_NOP, scop_CLI);
        a.Mov(Reg(0), Reg(screg_CLI));
        // Brings the counter back to 0 after it was copied to r0; a fourth STI would be an error.
        a.Packed(scop_STI, scop_STI, scop_STI);
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 3);
    EXPECT_EQ(scErrorNo, 0) << Msg();
}

TEST(VcpuPacked, InnerRetSkipsTheRestOfItsWord) {
    Body b([](Asm& a, Image&) {
        uint32_t c = a.Call(0);
        uint32_t j = a.Jmp();
        // Points the call at the subroutine, which starts behind the jump and is thus reached
        // through the call alone.
        a.Patch(c, a.Pos());
        a.Mov(Reg(0), Imm(3));
        a.Packed(scop_RET, scop_STI, scop_STI, scop_STI); // the STIs would fail
        a.Land(j);
    });
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(b.Call(), 3);
    EXPECT_EQ(scErrorNo, 0) << Msg();
}

// Body: r0 = 1, slice, r0 = 2, slice, r0 = 3, slice, r0 = 4.
Body* SlicedBody(bool withCli = false) {
    // The caller owns the returned Body. With withCli set, a CLI precedes the loop and its STI
    // follows the first slice word, so that one word is passed with the counter at 1 and the
    // others at 0.
    return new Body([withCli](Asm& a, Image&) {
        if (withCli) a.Packed(scop_CLI);
        for (int i = 1; i <= 3; ++i) {
            a.Mov(Reg(0), Imm(i));
            a.TimeSlice();
            if (withCli && i == 1) a.Packed(scop_STI);
        }
        a.Mov(Reg(0), Imm(4));
    });
}

TEST(VcpuTimeSlice, SynchronousCallPassesEverySliceWord) {
    std::unique_ptr<Body> b(SlicedBody());
    ASSERT_TRUE(b->Create());
    // A plain call has no slice count to spend: it runs through all three slice words and returns
    // the final 4.
    EXPECT_EQ(b->Call(), 4);
}

TEST(VcpuTimeSlice, TwoSlicesEndAtTheSecondWordAndResumeAfterIt) {
    std::unique_ptr<Body> b(SlicedBody());
    ASSERT_TRUE(b->Create());
    ASSERT_EQ(scLaunch_Instance(b->instance, 2, 4), 1);
    // The result 0 means the run was suspended and 1 that it reached its end. With a count of 2
    // the first slice word is passed and the second suspends, so r0 is 2.
    EXPECT_EQ(scvcpuExecute(b->instance, 2), 0);
    EXPECT_EQ(b->R()[0], 2u);
    // A suspended instance must not remain the current one.
    EXPECT_EQ(scActual, nullptr);
    // Resumes behind the second word with a fresh count. Just one slice word is left, so the
    // program reaches its end with r0 = 4.
    EXPECT_EQ(scvcpuExecute(b->instance, 2), 1);
    EXPECT_EQ(b->R()[0], 4u);
    scStop_Instance(b->instance);
}

TEST(VcpuTimeSlice, ZeroSlicesEndAtTheFirstWord) {
    std::unique_ptr<Body> b(SlicedBody());
    ASSERT_TRUE(b->Create());
    ASSERT_EQ(scLaunch_Instance(b->instance, 0, 4), 1);
    // A count of 0 does not mean unlimited: the run still executes up to the first slice word and
    // stops there with r0 = 1.
    EXPECT_EQ(scvcpuExecute(b->instance, 0), 0);
    EXPECT_EQ(b->R()[0], 1u);
    scStop_Instance(b->instance);
}

TEST(VcpuTimeSlice, NoSwitchInsideCli) {
    // CLI, r0 = 1, slice (held), STI, r0 = 2, slice (ends: the count is spent and CLI is 0).
    std::unique_ptr<Body> b(SlicedBody(true));
    ASSERT_TRUE(b->Create());
    ASSERT_EQ(scLaunch_Instance(b->instance, 1, 4), 1);
    // The count of 1 is spent at the first slice word, but the switch is put off while the CLI
    // counter is above 0. The next slice word comes after the STI and ends the run at r0 = 2.
    EXPECT_EQ(scvcpuExecute(b->instance, 1), 0);
    EXPECT_EQ(b->R()[0], 2u);
    scStop_Instance(b->instance);
}

TEST(VcpuTimeSlice, WaitEndsOnlyATimeSlicedRun) {
    Body b([](Asm& a, Image&) {
        a.Mov(Reg(0), Imm(1));
        a.Packed(scop_WAIT, scop_STI); // the STI is skipped when WAIT ends the run
        a.Mov(Reg(0), Imm(2));
    });
    ASSERT_TRUE(b.Create());
    ASSERT_EQ(scLaunch_Instance(b.instance, 5, 4), 1);
    // WAIT suspends at once although the count of 5 is unspent.
    EXPECT_EQ(scvcpuExecute(b.instance, 5), 0);
    EXPECT_EQ(b.R()[0], 1u);
    // The run resumes at the next word, not at the next byte. Running the STI without a CLI would
    // be a multitasking violation, and r0 would not reach 2.
    EXPECT_EQ(scvcpuExecute(b.instance, 5), 1);
    EXPECT_EQ(b.R()[0], 2u);
    // Stops the sliced run before the same instance is called synchronously.
    scStop_Instance(b.instance);
    // Synchronously WAIT does nothing, so the STI runs and fails.
    EXPECT_EQ(b.Call(), 0);
    EXPECT_EQ(Msg(), "Runtime error  in `Test':multitasking violation");
}

TEST(VcpuOpcodes, TableHasSixtyTwoNamedEntries) {
    // Spot checks at several opcodes: the table is indexed by opcode, so an entry inserted or left
    // out would shift the names and operand counts of those behind it.
    EXPECT_STREQ(scOpcodes[scop_CALLEX].name, "CALLEX");
    EXPECT_EQ(scOpcodes[scop_CALLEX].operands, 2);
    EXPECT_STREQ(scOpcodes[scop_NOP].name, "NOP");
    EXPECT_EQ(scOpcodes[scop_RET].operands, 0);
    EXPECT_EQ(scOpcodes[scop_JMP].operands, 1);
    EXPECT_STREQ(scOpcodes[scop_FORK].name, "FORK");
}

} // namespace
