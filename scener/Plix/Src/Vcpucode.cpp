// The interpreter of the virtual CPU. It decodes each word as it is fetched and works in place on
// the instance's registers and the script's code; every memory operand is checked against the
// committed script space by one compare, and the stack pointer against the stack's size.
#include "Vcpucode.h"

#include "Arith.h"
#include "Engine.h"
#include "HostBinding.h"
#include "ScriptMemory.h"

#include <bit>
#include <climits>
#include <cstring>

// The fast loop goes from one case to the next through a table of label addresses where the
// compiler offers them (GCC and Clang), and through its switch everywhere else; both run the same
// cases. WENDLOCH_PORTABLE_DISPATCH forces the switch.
#if defined(__GNUC__) && !defined(WENDLOCH_PORTABLE_DISPATCH)
#define SC_LABEL_DISPATCH 1
#else
// With 0, CASE_LABEL expands to nothing and NEXT is a plain continue, so each word goes back
// through the switch at the top of the loop in Run. The case bodies are shared with the label
// build, so a change to one case has to hold for both ways of dispatch.
#define SC_LABEL_DISPATCH 0
#endif

// The number beside each name is its operand count and follows the ranges that sciExecute tests:
// PUSH to CALL take one operand, MOV to FORK take two, and RET to NOP are the one-byte
// instructions that are packed four to a word. JTRUE and JFALSE count two because the tested value
// and the displacement are both operands.
const scOpcodeInfo scOpcodes[62] = {
    {"NAO", 0},    {"PUSH", 1},    {"PUSHADR", 1}, {"DPUSH", 1}, {"POP", 1},    {"NEG", 1},    {"DNEG", 1},
    {"NOT", 1},    {"OPTIONS", 1}, {"JMP", 1},     {"CALL", 1},  {"MOV", 2},    {"XCHG", 2},   {"CALLEX", 2},
    {"COPY", 2},   {"ADD", 2},     {"SUB", 2},     {"MUL", 2},   {"DIV", 2},    {"CMPE", 2},   {"CMPG", 2},
    {"CMPL", 2},   {"CMPNG", 2},   {"CMPNL", 2},   {"MOD", 2},   {"AND", 2},    {"OR", 2},     {"XOR", 2},
    {"ANDL", 2},   {"ORL", 2},     {"SHL", 2},     {"SHR", 2},   {"JTRUE", 2},  {"JFALSE", 2}, {"DADD", 2},
    {"DSUB", 2},   {"DMUL", 2},    {"DDIV", 2},    {"DCMPE", 2}, {"DCMPG", 2},  {"DCMPL", 2},  {"DCMPNG", 2},
    {"DCMPNL", 2}, {"FIXMUL", 2},  {"FIXDIV", 2},  {"CMOV", 2},  {"WMOV", 2},   {"DMOV", 2},   {"IDBL", 2},
    {"DINT", 2},   {"FDBL", 2},    {"DFLT", 2},    {"DFIX", 2},  {"FIXDBL", 2}, {"FORK", 2},   {"RET", 0},
    {"WAIT", 0},   {"CLI", 0},     {"STI", 0},     {"ENTER", 0}, {"LEAVE", 0},  {"NOP", 0},
};

namespace {

// Script addresses are tested for range but not for alignment, so a word may start at an odd
// address. Copying through memcpy makes such a load valid, and also lets the same helper read
// registers, script memory and code bytes without breaking the aliasing rules.
inline uint32_t Ld(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Stores exactly four bytes, at an address that may be unaligned. For a register destination that
// is the one register; the neighbours keep their values.
inline void St(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// Reads eight bytes, so a pointer to register n gives the pair n and n + 1. The same layout is
// used in script memory and for 8-byte immediates in the code, where the low word comes first.
inline double LdD(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
// Writes eight bytes: with a register as destination, the register after it is overwritten too.
inline void StD(uint8_t* p, double v) {
    std::memcpy(p, &v, 8);
}
// The width follows T. Run uses it with uint32_t for the integer words, double for the arithmetic,
// and uint64_t for DMOV, which moves the bits without passing them through a floating-point value.
template <class T> inline T LdT(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
// The type of v decides how many bytes are written. A double operation may yield a double or a
// word, and DOUBLE_OP relies on T being deduced here: DADD then stores eight bytes, DCMPE four.
template <class T> inline void StT(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}
// The bits of an immediate of type T from its words.
template <class T> constexpr auto MakeBits(uint32_t lo, uint32_t hi) {
    // The high word has to be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. Example for a double: lo = 0 and hi = 0x3FF00000 give 0x3FF0000000000000, the
    // bits of 1.0. For a 4-byte T, hi is ignored.
    if constexpr (sizeof(T) == 8)
        return uint64_t(hi) << 32 | lo;
    else
        return lo;
}

// OPTIONS bit 0 makes the next division, remainder, shift right or ordering unsigned; taking it
// clears it.
inline bool TakeUnsigned(uint32_t* R) {
    // The bit is read first and then cleared, while the other option bits stay: a register value
    // of 5 returns true and leaves 4. Operations that do not ask for it, such as ADD or CMPE,
    // leave the bit pending for a later word, so a call here must happen exactly once per
    // operation that honours it.
    const bool u = R[screg_OPTIONS] & 1;
    R[screg_OPTIONS] &= ~1u;
    return u;
}
// Quotient and remainder by a divisor that is not zero (the callers report zero first).
inline uint32_t Quotient(uint32_t* R, uint32_t a, uint32_t b) {
    // TakeUnsigned is an argument of the call, so the option is used up by the division itself.
    // When b is zero the callers turn away before they get here, and the option bit is then still
    // set.
    int32_t r = 0;
    scarithDiv(int32_t(a), int32_t(b), TakeUnsigned(R), &r);
    return uint32_t(r);
}
inline uint32_t Remainder(uint32_t* R, uint32_t a, uint32_t b) {
    // Uses up the unsigned option in the same way as Quotient. A script that wants both an
    // unsigned quotient and an unsigned remainder therefore has to set the option before each of
    // the two words.
    int32_t r = 0;
    scarithMod(int32_t(a), int32_t(b), TakeUnsigned(R), &r);
    return uint32_t(r);
}
inline uint32_t ShiftRight(uint32_t* R, uint32_t a, uint32_t b) {
    // The option chooses what fills the top bits. It is taken for the shift right but not for SHL,
    // whose result does not depend on the sign.
    return uint32_t(scarithShr(int32_t(a), int32_t(b), TakeUnsigned(R)));
}

// The integer operations of two-operand words, one definition for the fast loop and the
// general decoder. The division cases take a divisor that is not zero (callers report zero).
template <int OP> inline uint32_t IntOp(uint32_t* R, uint32_t a, uint32_t b) {
    // The codes for want are 1 greater, 2 less, 3 not greater and 4 not less. The unsigned option
    // is taken inside, so the lambda may run only once per operation. Example with a = 0xFFFFFFFF
    // and b = 1: signed, a is -1 and "less" gives 1; with the option set, a is 4294967295 and
    // "less" gives 0.
    [[maybe_unused]] const auto ordered = [&](int want) {
        const int c = scarithCompare(int32_t(a), int32_t(b), TakeUnsigned(R));
        return want == 1 ? c > 0 : want == 2 ? c < 0 : want == 3 ? c <= 0 : c >= 0;
    };
    // The chain is resolved at compile time, so an instance holds just the code of its own
    // operation, and the static_assert at the end fires when the template is used with an opcode
    // that has no branch. ANDL and ORL work on truth values, unlike AND and OR: 2 ANDL 4 is 1,
    // while 2 AND 4 is 0.
    if constexpr (OP == scop_MOV)
        return b;
    else if constexpr (OP == scop_ADD)
        return uint32_t(scarithAdd(int32_t(a), int32_t(b)));
    else if constexpr (OP == scop_SUB)
        return uint32_t(scarithSub(int32_t(a), int32_t(b)));
    else if constexpr (OP == scop_MUL)
        return uint32_t(scarithMul(int32_t(a), int32_t(b)));
    else if constexpr (OP == scop_AND)
        return a & b;
    else if constexpr (OP == scop_OR)
        return a | b;
    else if constexpr (OP == scop_XOR)
        return a ^ b;
    else if constexpr (OP == scop_CMPE)
        return a == b;
    else if constexpr (OP == scop_CMPG)
        return ordered(1);
    else if constexpr (OP == scop_CMPL)
        return ordered(2);
    else if constexpr (OP == scop_CMPNG)
        return ordered(3);
    else if constexpr (OP == scop_CMPNL)
        return ordered(4);
    else if constexpr (OP == scop_ANDL)
        return a != 0 && b != 0;
    else if constexpr (OP == scop_ORL)
        return a != 0 || b != 0;
    else if constexpr (OP == scop_SHL)
        return uint32_t(scarithShl(int32_t(a), int32_t(b)));
    else if constexpr (OP == scop_SHR)
        return ShiftRight(R, a, b);
    else if constexpr (OP == scop_DIV)
        return Quotient(R, a, b);
    else if constexpr (OP == scop_MOD)
        return Remainder(R, a, b);
    else if constexpr (OP == scop_FIXMUL)
        return uint32_t(scarithFixMul(int32_t(a), int32_t(b)));
    else if constexpr (OP == scop_FIXDIV)
        return uint32_t(scarithFixDiv(int32_t(a), int32_t(b)));
    else
        static_assert(OP < 0, "not an integer operation");
}
// The double operations; comparisons give a word.
template <int OP> inline auto DoubleOp(double a, double b) {
    // The return type differs by instance: arithmetic gives a double, a comparison gives a
    // uint32_t, and the callers choose the store width from that. DCMPNG and DCMPNL are written as
    // <= and >=, not as negations of > and <. With a NaN operand both give 0, just as DCMPG and
    // DCMPL do.
    if constexpr (OP == scop_DADD)
        return a + b;
    else if constexpr (OP == scop_DSUB)
        return a - b;
    else if constexpr (OP == scop_DMUL)
        return a * b;
    else if constexpr (OP == scop_DDIV)
        return a / b;
    else if constexpr (OP == scop_DCMPE)
        return uint32_t(a == b);
    else if constexpr (OP == scop_DCMPG)
        return uint32_t(a > b);
    else if constexpr (OP == scop_DCMPL)
        return uint32_t(a < b);
    else if constexpr (OP == scop_DCMPNG)
        return uint32_t(a <= b);
    else if constexpr (OP == scop_DCMPNL)
        return uint32_t(a >= b);
    else
        static_assert(OP < 0, "not a double operation");
}

// Second operands whose immediate is 8 bytes.
constexpr uint64_t kWide2 =
    (uint64_t(1) << scop_DADD) | (uint64_t(1) << scop_DSUB) | (uint64_t(1) << scop_DMUL) |
    (uint64_t(1) << scop_DDIV) | (uint64_t(1) << scop_DCMPE) | (uint64_t(1) << scop_DCMPG) |
    (uint64_t(1) << scop_DCMPL) | (uint64_t(1) << scop_DCMPNG) | (uint64_t(1) << scop_DCMPNL) |
    (uint64_t(1) << scop_DMOV) | (uint64_t(1) << scop_DFIX);

// Indexed by the two-bit base field of an operand. Entry 0 is a filler and no register to be
// added, because field value 0 means "no base"; code that may see 0 has to test it first, as BASE
// does. The shapes with an immediate address index the table directly, since ShapeOf lets them
// through only with a base that is not 0.
constexpr uint8_t kBaseRegister[4] = {0, screg_CONST, screg_DATA, screg_FP};

// CALLEX: 2 continue, 0 suspend (paused), -1 fail.
int CallExternal(scInstance* instance, uint32_t* R, uint32_t v, uint32_t w, const uint8_t* imports,
                 uint32_t importsSize, uint32_t stackSize) {
    // Cleared first so that the test after sciVCall sees errors of this call and not one left over
    // from earlier work.
    scErrorNo = 0;
    // The import word packs three things: the dispatcher number in the bits from
    // scimp_DISPATCHER_SHIFT up, the argument size in bytes under scimp_BYTES, and flags that say
    // whether the callee is a script, returns nothing or returns a double.
    const uint32_t dispatcher = w >> scimp_DISPATCHER_SHIFT;
    const uint32_t bytes = w & scimp_BYTES;
    // A dispatcher number whose table entry is null ends the run with an error before the stack or
    // the arguments are looked at.
    if (!scDispatchers[dispatcher]) {
        scRuntimeError("Undefined dispatcher (%d) used!\n", int(dispatcher));
        return -1;
    }
    const uint32_t sp = R[screg_SP];
    // The sum is made in 64 bits: with sp = 0xFFFFFFF0 and 32 argument bytes, a 32-bit sum would
    // wrap to 16 and pass the test.
    if (uint64_t(sp) + bytes > stackSize) {
        scRuntimeError("stack overflow");
        return -1;
    }
    // The stack grows downwards, so the arguments start at the stack pointer and run upwards, with
    // the word pushed last at the lowest address. The size was tested against the stack above;
    // scspacePtr then tests the whole range against the script space.
    const uint32_t args = R[screg_STACK] + sp;
    const uint8_t* argp = scspacePtr(args, bytes);
    if (!argp) {
        scRuntimeError("invalid memory access at %u", args);
        return -1;
    }
    // A call of a member of another script. The first argument word is the address of a script
    // object: the word at object + 4 holds the handle of its instance, and the word at object + v
    // holds what sciVCall needs to find the member function. With fewer than four argument bytes
    // there is no object word, and address 0 is looked up instead.
    if (w & scimp_SCRIPT) {
        const uint32_t object = bytes >= 4 ? Ld(argp) : 0;
        const uint8_t* o = scspacePtr(object, 8);
        const uint8_t* member = o ? scspacePtr(object + v, 4) : nullptr;
        if (!member) {
            // Names the address that failed: the object itself when its first eight bytes are out
            // of range, otherwise the member's word inside it.
            scRuntimeError("invalid memory access at %u", o ? object + v : object);
            return -1;
        }
        scInstance* target = scGet_Handle_Instance(Ld(o + 4));
        // The object word is for this function alone and is not handed on. With 12 argument bytes
        // the callee gets 8, starting at argp + 4.
        uint32_t rest = bytes >= 4 ? bytes - 4 : 0;
        uint64_t result = sciVCall(target, int(Ld(member)), int(rest), argp + 4, rest);
        // A run of the interpreter leaves scActual null when it ends, so it has to be pointed back
        // at this instance after the nested call, on the error path as well.
        scActual = instance;
        if (scErrorNo) return -1;
        // The low word goes to register 0. Register 1 is written only for a result of eight bytes,
        // so for the other calls it keeps what the script had in it.
        R[0] = uint32_t(result);
        if (w & scimp_FLOAT) R[1] = uint32_t(result >> 32);
    } else {
        // v is a byte offset into the import table, and the whole four-byte slot must lie inside.
        // The 64-bit sum keeps a v near the top of the range from wrapping to a small number.
        if (uint64_t(v) + 4 > importsSize) {
            scRuntimeError("invalid import slot %u", v);
            return -1;
        }
        const uint32_t function = Ld(imports + v);
        // A callee without a result is given the scratch cells, so whatever its dispatcher stores
        // there does not land in the instance's own memory.
        const uint32_t result = (w & scimp_VOID) ? sciScratch() : instance->memory_address;
        // The fault flag is global, so it is cleared just before the call and tested right after
        // it. When it was set it is cleared again, which keeps this fault from being charged to a
        // later call.
        g_scHostFault = false;
        scDispatchers[dispatcher](result, function, args, int32_t(bytes), w);
        // The host function may itself have run scripts, and such a run ends with scActual null.
        scActual = instance;
        if (g_scHostFault) {
            g_scHostFault = false;
            return -1;
        }
    }
    // The called side's arguments are removed here and not by the calling script. This happens
    // only after success; on the error returns above, the stack pointer still includes them.
    R[screg_SP] += bytes;
    scErrorNo = 0;
    // A callee may have paused the instance. The IP register already points past the CALLEX word
    // and the arguments are gone, so a later run goes on behind the call and does not repeat it.
    return instance->paused ? 0 : 2;
}

// Declared ahead because scvcpuExecute, which has external linkage, stands between the two halves
// of the unnamed namespace. The definition has to stay in that namespace as well, or this would
// name a different function.
int sciExecute(scInstance* instance, int slices);

} // namespace

// Runs an instance from its saved IP register until it ends (1), suspends (0) or fails (-1). The
// work is done by sciExecute; this wrapper counts nested runs of the same instance and carries out
// a stop or a release that had to wait until the last of them was over.
int scvcpuExecute(scInstance* instance, int slices) {
    // Counts the run for as long as the block lasts. As a destructor it also takes effect when the
    // block is left by an exception.
    struct Executing {
        scInstance* i;
        explicit Executing(scInstance* p) : i(p) { ++i->executing; }
        // Only the outermost run acts on a pending stop: while an inner one ends, the outer one
        // still depends on the return level. Clearing that register then lets a stop asked for
        // during the run take effect after it.
        ~Executing() {
            if (--i->executing == 0 && i->stop_pending) {
                i->stop_pending = false;
                scRegisters(i)[screg_RETURN] = 0;
            }
        }
    };
    int rc;
    {
        Executing executing(instance);
        rc = sciExecute(instance, slices);
        // The frames of a failed run are gone: what only they held is given back.
        if (rc < 0) sciFreeUnwoundTexts(instance, scRegisters(instance)[screg_SP]);
    }
    // This must come after the block above, because the destructor of Executing still writes to
    // the instance. The releasing flag keeps a run that was started by the release itself from
    // freeing the instance a second time. The result is held in a local, so returning it does not
    // touch the freed instance.
    if (instance->executing == 0 && instance->free_pending && !instance->releasing) sciFinalFree(instance);
    return rc;
}

namespace {

// Class of an instruction word by its low 16 bits (opcode, memory bits, register bits, bases):
// the fast loop's case for it, or c_GENERAL. Shapes of two-operand words: R register, I
// immediate, MR memory at a register (+ base), MI memory at an immediate + a base (not 0: that is
// an import slot, left to the general decoder).
// The classes that are one case each, in number order:
//   PUSH, POPR, JMP, CALL: register or immediate; PUSHM, POPM, PUSHADR, DPUSHM: memory;
//   CALLEX: two immediates; RET, LEAVERET, ENTER: packed words starting with RET (the rest is
//   never run), LEAVE RET, ENTER NOP; MOVMM, ADDMM, SUBMM: memory to memory, neither an import
//   slot (an array element copy); DPUSHI: immediate; NOTR, NEGR: register.
// clang-format off
#define SC_SINGLE_CLASSES(X)                                                                          \
    X(GENERAL) X(PACKED) X(TIMESLICE) X(PUSH) X(PUSHM) X(POPR) X(POPM) X(JMP) X(CALL) X(CALLEX)       \
    X(RET) X(LEAVERET) X(ENTER) X(MOVMM) X(ADDMM) X(SUBMM) X(PUSHADR) X(DPUSHM) X(DPUSHI) X(NOTR)     \
    X(NEGR)
// Integer operations with a case per shape, in case order; then the double operations (their
// immediates are 8 bytes; DMOV moves the bits); then JTRUE and JFALSE with a case for the shapes
// RR, RI, MRI and MII.
#define SC_BINARY_OPS(X)                                                                              \
    X(MOV) X(ADD) X(SUB) X(MUL) X(AND) X(OR) X(XOR) X(CMPE) X(CMPG) X(CMPL) X(CMPNG) X(CMPNL)         \
    X(ANDL) X(ORL) X(SHL) X(SHR) X(DIV) X(MOD)
// The list is expanded twice, into kDoubleOps and into the label table, so that both share one
// order. Each entry takes eight class numbers. With the present lists the last class is 252; one
// more operation would push the numbers past 255, beyond the uint8_t classes and the 256-entry
// table.
#define SC_DOUBLE_OPS(X)                                                                              \
    X(DMOV) X(DADD) X(DSUB) X(DMUL) X(DDIV) X(DCMPE) X(DCMPG) X(DCMPL) X(DCMPNG) X(DCMPNL)
// JTRUE has to stay in front of JFALSE: JumpClass gives the first four numbers to JTRUE and the
// next four to JFALSE, and the label table takes its order from here.
#define SC_JUMP_OPS(X) X(JTRUE) X(JFALSE)
// clang-format on

#define SC_CLASS_NAME(n) c_##n,
// c_GENERAL is 0 and serves as "no fast case" in the lookup functions below. The single classes
// take 0 to 20, so c_BINARY is 21 and everything after it is computed from that.
enum : uint8_t { SC_SINGLE_CLASSES(SC_CLASS_NAME) c_BINARY };
#undef SC_CLASS_NAME
// The destination comes first in the names. s_RMI is a register taking its source from memory at
// an immediate address, s_MRI is memory at a register taking an immediate, and s_MII needs two
// immediates, the address and then the value. SC_SHAPE_ADDRESSES lists its labels in this same
// order.
enum { s_RR, s_RI, s_RMR, s_RMI, s_MRR, s_MIR, s_MRI, s_MII, s_COUNT };

// The position of an opcode in these two arrays, not its number, fixes its class, so the opcode
// numbers may have gaps between the operations that have fast cases.
#define SC_OPCODE(n) scop_##n,
constexpr uint8_t kBinaryOps[] = {SC_BINARY_OPS(SC_OPCODE)};
constexpr uint8_t kDoubleOps[] = {SC_DOUBLE_OPS(SC_OPCODE)};
#undef SC_OPCODE
// Eight consecutive numbers per operation, one for each shape. Example: ADD is entry 1 and s_RI is
// 1, so its class is 21 + 1 * 8 + 1 = 30. An opcode that is not in the list gives c_GENERAL, which
// Classify takes as the sign to ask DoubleClass.
constexpr int BinaryClass(int op, int shape) {
    for (int i = 0; i < int(sizeof(kBinaryOps)); ++i)
        if (kBinaryOps[i] == op) return c_BINARY + i * s_COUNT + shape;
    return c_GENERAL;
}
// Continues the numbering behind the 18 integer operations. Example: DADD is entry 1 here, so with
// s_RR its class is 21 + (18 + 1) * 8 + 0 = 173.
constexpr int DoubleClass(int op, int shape) {
    for (int i = 0; i < int(sizeof(kDoubleOps)); ++i)
        if (kDoubleOps[i] == op) return c_BINARY + int(sizeof(kBinaryOps) + i) * s_COUNT + shape;
    return c_GENERAL;
}
// 28 operations with eight shapes each behind the 21 single classes: 21 + 224 = 245.
constexpr int c_JUMPS = c_BINARY + int(sizeof(kBinaryOps) + sizeof(kDoubleOps)) * s_COUNT;
// Jumps have cases for four shapes only, so the shape is first mapped to 0 to 3. Example: JFALSE
// with s_MRI gives 245 + 4 + 2 = 251. A displacement that lies in memory has no fast case and
// yields c_GENERAL.
constexpr int JumpClass(int op, int shape) {
    const int index = shape == s_RR ? 0 : shape == s_RI ? 1 : shape == s_MRI ? 2 : shape == s_MII ? 3 : -1;
    if (index < 0 || (op != scop_JTRUE && op != scop_JFALSE)) return c_GENERAL;
    return c_JUMPS + (op == scop_JFALSE ? 4 : 0) + index;
}
// The label table writes out three fillers for 253 to 255. A change to the lists moves this
// number, and the fillers must then be adjusted along with it.
static_assert(c_JUMPS + 8 == 253); // the dispatch table pads the rest

// Takes the low half of a two-operand word apart: the memory bits are in the opcode byte, the
// register bits and the two base fields in the byte above. It returns -1 for what has no shape
// here: an immediate as destination, memory on both sides, and memory at an immediate without a
// base.
constexpr int ShapeOf(uint32_t lo) {
    const bool m1 = lo & scop2_MEMORY1, m2 = lo & scop2_MEMORY2;
    const bool r1 = (lo >> 8) & scop2_REGISTER1, r2 = (lo >> 8) & scop2_REGISTER2;
    const uint32_t k1 = (lo >> 9) & 3, k2 = (lo >> 13) & 3;
    // The destination is a register. The source may then be a register, an immediate, memory at a
    // register with or without a base, or memory at an immediate that has a base.
    if (!m1 && r1) {
        if (!m2) return r2 ? s_RR : s_RI;
        if (r2) return s_RMR;
        return k2 ? s_RMI : -1;
    }
    // What is left must have a memory destination and a source that is not memory. The middle test
    // refuses an import slot as destination, which the general decoder replaces by a temporary.
    if (m2 || (m1 && !r1 && !k1) || !m1) return -1;
    if (r1) return r2 ? s_MRR : s_MRI;
    return r2 ? s_MIR : s_MII;
}

// The order of the tests matters. The time-slice word and the packed words are recognised before
// the operand bits are looked at, and CALLEX and the memory-to-memory words come before ShapeOf,
// which would turn them down. The low 16 bits do not show everything, so some cases in Run look at
// the upper half again.
constexpr uint8_t Classify(uint32_t lo) {
    const int op = int(lo & 63);
    if (lo == (scvcpu_TIMESLICE & 0xFFFF)) return c_TIMESLICE;
    if (op >= scop_RET) {
        // The opcode field is six bits wide, but a packed word uses whole bytes. A first byte with
        // one of its upper two bits set, or above NOP, is no one-byte instruction and goes to the
        // general decoder, which reports it.
        if ((lo & 255) > scop_NOP) return c_GENERAL;
        if ((lo & 255) == scop_RET) return c_RET;
        if (lo == (scop_LEAVE | scop_RET << 8)) return c_LEAVERET;
        // Only the first of the three fillers is visible in 16 bits; the case itself compares the
        // other two and falls back to the packed loop if they are something else.
        if (lo == (scop_ENTER | scop_NOP << 8)) return c_ENTER;
        return c_PACKED;
    }
    // Both operands are immediates, the form in which the slot and the import word stand directly
    // in the code. A CALLEX with an operand in a register or in memory is left to the general
    // decoder.
    if (op == scop_CALLEX && !(lo & (scop2_MEMORY1 | scop2_MEMORY2)) &&
        !((lo >> 8) & (scop2_REGISTER1 | scop2_REGISTER2)))
        return c_CALLEX;
    // Each side needs a register or a base that is not 0; an address without either would be an
    // import slot. Other operations between two memory operands fall through to ShapeOf, which
    // refuses them.
    if ((op == scop_MOV || op == scop_ADD || op == scop_SUB) && (lo & scop2_MEMORY1) &&
        (lo & scop2_MEMORY2) && (((lo >> 8) & scop2_REGISTER1) || ((lo >> 9) & 3)) &&
        (((lo >> 8) & scop2_REGISTER2) || ((lo >> 13) & 3)))
        return op == scop_MOV ? c_MOVMM : op == scop_ADD ? c_ADDMM : c_SUBMM;
    if (op >= scop_MOV && op <= scop_FORK) {
        const int shape = ShapeOf(lo);
        if (shape < 0) return c_GENERAL;
        if (op == scop_JTRUE || op == scop_JFALSE) return uint8_t(JumpClass(op, shape));
        // DoubleClass itself gives c_GENERAL for an opcode it does not know, so operations such as
        // COPY, CMOV or FORK end there.
        const int binary = BinaryClass(op, shape);
        return uint8_t(binary != c_GENERAL ? binary : DoubleClass(op, shape));
    }
    // One operand: byte 1 bit 0 memory, bit 1 register, bits 2 and 3 base.
    const bool memory = (lo >> 8) & scop1_MEMORY, reg = (lo >> 8) & scop1_REGISTER;
    // One-operand words keep their base in bits 10 and 11, unlike the two-operand words with bits
    // 9 and 10 for the first operand and 13 and 14 for the second.
    const bool slot = memory && !reg && !((lo >> 10) & 3); // an import slot's temporary
    switch (op) {
    case scop_PUSH:
        return slot ? c_GENERAL : memory ? c_PUSHM : c_PUSH;
    case scop_POP:
        // A register or a real memory location can take the popped word. An immediate as
        // destination is left to the general decoder, where the value goes into a temporary.
        return slot ? c_GENERAL : memory ? c_POPM : reg ? c_POPR : c_GENERAL;
    case scop_PUSHADR:
        return memory && !slot ? c_PUSHADR : c_GENERAL;
    case scop_DPUSH:
        // The eight bytes of a memory operand or of an immediate are handled by the fast cases;
        // the other two forms are rare shapes that only the general decoder resolves.
        if (slot || (reg && !memory)) return c_GENERAL; // an import slot, a register pair
        return memory ? c_DPUSHM : c_DPUSHI;
    case scop_NOT:
        return reg && !memory ? c_NOTR : c_GENERAL;
    case scop_NEG:
        return reg && !memory ? c_NEGR : c_GENERAL;
    case scop_JMP:
        // A jump distance that is read from memory goes to the general decoder, which counts it
        // against the poll counter like the fast jumps.
        return memory ? c_GENERAL : c_JMP;
    case scop_CALL:
        return memory ? c_GENERAL : c_CALL;
    default:
        return c_GENERAL;
    }
}

// Filled once when the program starts: evaluating all 65536 entries at compile time exceeds
// clang's constant-evaluation step limit, and reading the table costs the same either way.
struct ClassTable {
    // Indexed by the low half of an instruction word, one byte per entry, 64 KiB in all.
    uint8_t of[65536];
    ClassTable() {
        // The counter is 32 bits wide because a 16-bit one could not reach the limit of 65536 and
        // the loop would not end.
        for (uint32_t lo = 0; lo < 65536; ++lo)
            of[lo] = Classify(lo);
    }
};
// Filled by a constructor during static initialisation, so no script may run before this object
// has been built: until then its entries are 0, which is c_GENERAL.
const ClassTable kClasses;

// Masks and NOP fillers of the last 1 to 3 bytes of a packed word.
constexpr uint32_t kTailMask[4] = {0, 0xFF, 0xFFFF, 0xFFFFFF};
// Multiplying by 0x10101 repeats the NOP byte three times, by 0x101 twice. The index is the number
// of bytes still to run; index 0 does not come up, since the packed loop leaves first when none
// are left.
constexpr uint32_t kNopTail[4] = {0, scop_NOP * 0x1u, scop_NOP * 0x101u, scop_NOP * 0x10101u};

// What the fast loop hands back to the general decoder.
enum {
    // The first two values equal the results of scvcpuExecute (0 suspended, 1 finished), so
    // sciExecute returns them unchanged. The rest are requests between Run and sciExecute and must
    // not get out as a result.
    run_SUSPENDED = 0,
    run_FINISHED = 1,
    run_STEP,    // the word at ip needs the general decoder
    run_STACK,   // stack overflow inside a packed word
    run_MEMORY,  // invalid memory access at bad inside a packed word
    run_STI,     // multitasking violation
    run_UNKNOWN, // a byte of a packed word is no one-byte opcode: op, at
    run_CALLEX,  // CALLEX of the slot v with the import word iw; r244 is past it
    run_POLL,    // the poll counter ran out; ip is where the run goes on
};

// The state passed between sciExecute and Run. The pointers and limits go in; ip and slicesLeft go
// both ways; the remaining fields are filled by Run to explain why it stopped. sciExecute
// initialises it by position, so a new or moved field has to be matched there.
struct Machine {
    // Base of the script space in host memory: a script address a that has passed the range
    // compare is found at B + a.
    uint8_t* B;
    uint32_t* R;
    const uint8_t* code;
    // The last code offset at which a whole word can still be read, that is the code size minus
    // four. With 40 bytes of code it is 36.
    uint32_t codeLimit;
    // How many addresses, counted from scspace_FIRST, pass the range compare. It is set again
    // before each entry to Run, because a call to the host or to another script can change the
    // size of the script space.
    uint32_t span;
    uint32_t stackSize;
    uint32_t ip;
    int slicesLeft;
    // Details for an error message: bad belongs to run_MEMORY, op and at to run_UNKNOWN. They have
    // no meaning for the other stop codes.
    uint32_t bad, op, at;
    uint32_t v, iw;
};

// Jumps, calls and returns left before the host's poll. A global, not a field of the machine: the
// loop then needs no register for it.
uint32_t g_pollLeft = kPollEvery;

// The fast loop: the common shapes of the integer and double operations, pushes, pops, calls,
// jumps, packed words and time-slice words. It calls nothing, so its state stays in registers.
// While a case runs, ip stays at the start of its word (immediates are read after it), so a word
// that the loop does not take, or that would fail, goes back untouched to the general decoder,
// which runs it, or reports its error, exactly as always.
int Run(Machine& m) {
    // The working state is copied into locals. The fields ip and slicesLeft of m are stale while
    // the loop runs and are brought up to date at the out label, so every way out of this function
    // has to pass through it.
    uint8_t* const B = m.B;
    uint32_t* const R = m.R;
    const uint8_t* const code = m.code;
    const uint32_t codeLimit = m.codeLimit;
    const uint32_t span = m.span;
    const uint32_t stackSize = m.stackSize;
    uint32_t ip = m.ip;
    int slicesLeft = m.slicesLeft;
    uint32_t w;
    // Carries the number of the register that a comparison has just written from the FUSE macro to
    // the fuse block. It is declared out here because the two stand in different scopes.
    uint32_t fuseReg = 0;
    int rc;

// Immediate word k (1 to 3) after the instruction word.
#define IMM(v, k)                                                                                            \
    do {                                                                                                     \
        if (ip + 4 * (k) > codeLimit) goto step;                                                             \
        std::memcpy(&(v), code + ip + 4 * (k), 4);                                                           \
    } while (0)
// One unsigned compare covers both ends of the range. An address below scspace_FIRST wraps to a
// huge number: if the space began at 16 with a span of 100, address 8 would give 4294967288 and
// fail. The failing word goes to the general decoder, which repeats it and reports the address.
#define CHECK(address)                                                                                       \
    do {                                                                                                     \
        if ((address)-scspace_FIRST >= span) goto step;                                                      \
    } while (0)
// Field value 0 means that nothing is added. The parameter is evaluated twice, so it must not have
// side effects.
#define BASE(k) ((k) ? R[kBaseRegister[k]] : 0u)
// Stack words; on failure fail_stack, or fail_memory with m.bad.
#define PUSHW(value, fail_stack, fail_memory)                                                                \
    do {                                                                                                     \
        const uint32_t v_ = (value);                                                                         \
        uint32_t sp_ = R[screg_SP];                                                                          \
        if (sp_ < 4 || sp_ > stackSize) goto fail_stack;                                                     \
        sp_ -= 4;                                                                                            \
        const uint32_t a_ = R[screg_STACK] + sp_;                                                            \
        if (a_ - scspace_FIRST >= span) {                                                                    \
            m.bad = a_;                                                                                      \
            goto fail_memory;                                                                                \
        }                                                                                                    \
        St(B + a_, v_);                                                                                      \
        R[screg_SP] = sp_;                                                                                   \
    } while (0)
// An empty stack has its pointer equal to the stack size. With a size of 1024, a pop at 1020 is
// fine and leaves 1024; at 1024 it fails. The pointer register is written last, so after a failure
// it is unchanged, and the two labels let the caller choose between a retry by the general decoder
// and an immediate error.
#define POPW(out, fail_stack, fail_memory)                                                                   \
    do {                                                                                                     \
        const uint32_t sp_ = R[screg_SP];                                                                    \
        if (uint64_t(sp_) + 4 > stackSize) goto fail_stack;                                                  \
        const uint32_t a_ = R[screg_STACK] + sp_;                                                            \
        if (a_ - scspace_FIRST >= span) {                                                                    \
            m.bad = a_;                                                                                      \
            goto fail_memory;                                                                                \
        }                                                                                                    \
        (out) = Ld(B + a_);                                                                                  \
        R[screg_SP] = sp_ + 4;                                                                               \
    } while (0)

// Shapes of a two-operand operation: the destination p1 and the source value b are resolved in
// the general decoder's order (operand 1, then operand 2, then r244 is set past the word).
#define REG1 reinterpret_cast<uint8_t*>(&R[(w >> 16) & 255])
// Base field of operand 1, bits 9 and 10 of the word. The general decoder takes the same field
// from the second byte, as (b1 >> 1) & 3.
#define K1 ((w >> 9) & 3)
// Base field of operand 2, bits 13 and 14 of the word.
#define K2 ((w >> 13) & 3)
// Operand 2's immediate at word k: one word, or two (low word first) for the double operations.
#define IMMEDIATE(T, b, k)                                                                                   \
    uint32_t lo_, hi_ = 0;                                                                                   \
    IMM(lo_, k);                                                                                             \
    if constexpr (sizeof(T) == 8) IMM(hi_, (k) + 1);                                                         \
    const T b = std::bit_cast<T>(MakeBits<T>(lo_, hi_))
// Words of an operand 2 immediate.
#define WORDS(T) uint32_t(sizeof(T) / 4)
// The operands are T, the result S; a true guard leaves the word to the general decoder.
#define APPLY(T, S, guard, expr, immediates, tail)                                                           \
    {                                                                                                        \
        [[maybe_unused]] const T a = LdT<T>(p1);                                                             \
        if (guard) goto step;                                                                                \
        StT<S>(p1, S(expr));                                                                                 \
        ip += 4 + 4 * (immediates);                                                                          \
        tail;                                                                                                \
    }
// rtail ends the shapes whose destination is a register.
#define SHAPES_AS(classOf, opcode, T, S, guard, expr, rtail)                                                 \
    case classOf(opcode, s_RR):                                                                              \
        CASE_LABEL(opcode##_s_RR) {                                                                          \
            uint8_t* const p1 = REG1;                                                                        \
            R[screg_IP] = ip + 4;                                                                            \
            const T b = LdT<T>(reinterpret_cast<const uint8_t*>(&R[w >> 24]));                               \
            APPLY(T, S, guard, expr, 0, rtail)                                                               \
        }                                                                                                    \
    case classOf(opcode, s_RI):                                                                              \
        CASE_LABEL(opcode##_s_RI) {                                                                          \
            uint8_t* const p1 = REG1;                                                                        \
            IMMEDIATE(T, b, 1);                                                                              \
            R[screg_IP] = ip + 4 + 4 * WORDS(T);                                                             \
            APPLY(T, S, guard, expr, WORDS(T), rtail)                                                        \
        }                                                                                                    \
    case classOf(opcode, s_RMR):                                                                             \
        CASE_LABEL(opcode##_s_RMR) {                                                                         \
            uint8_t* const p1 = REG1;                                                                        \
            const uint32_t a2 = R[w >> 24] + BASE(K2);                                                       \
            CHECK(a2);                                                                                       \
            R[screg_IP] = ip + 4;                                                                            \
            const T b = LdT<T>(B + a2);                                                                      \
            APPLY(T, S, guard, expr, 0, rtail)                                                               \
        }                                                                                                    \
    case classOf(opcode, s_RMI):                                                                             \
        CASE_LABEL(opcode##_s_RMI) {                                                                         \
            uint8_t* const p1 = REG1;                                                                        \
            uint32_t a2;                                                                                     \
            IMM(a2, 1);                                                                                      \
            a2 += R[kBaseRegister[K2]];                                                                      \
            CHECK(a2);                                                                                       \
            R[screg_IP] = ip + 8;                                                                            \
            const T b = LdT<T>(B + a2);                                                                      \
            APPLY(T, S, guard, expr, 1, rtail)                                                               \
        }                                                                                                    \
    case classOf(opcode, s_MRR):                                                                             \
        CASE_LABEL(opcode##_s_MRR) {                                                                         \
            const uint32_t a1 = R[(w >> 16) & 255] + BASE(K1);                                               \
            CHECK(a1);                                                                                       \
            uint8_t* const p1 = B + a1;                                                                      \
            R[screg_IP] = ip + 4;                                                                            \
            const T b = LdT<T>(reinterpret_cast<const uint8_t*>(&R[w >> 24]));                               \
            APPLY(T, S, guard, expr, 0, NEXT)                                                                \
        }                                                                                                    \
    case classOf(opcode, s_MIR):                                                                             \
        CASE_LABEL(opcode##_s_MIR) {                                                                         \
            uint32_t a1;                                                                                     \
            IMM(a1, 1);                                                                                      \
            a1 += R[kBaseRegister[K1]];                                                                      \
            CHECK(a1);                                                                                       \
            uint8_t* const p1 = B + a1;                                                                      \
            R[screg_IP] = ip + 8;                                                                            \
            const T b = LdT<T>(reinterpret_cast<const uint8_t*>(&R[w >> 24]));                               \
            APPLY(T, S, guard, expr, 1, NEXT)                                                                \
        }                                                                                                    \
    case classOf(opcode, s_MRI):                                                                             \
        CASE_LABEL(opcode##_s_MRI) {                                                                         \
            const uint32_t a1 = R[(w >> 16) & 255] + BASE(K1);                                               \
            CHECK(a1);                                                                                       \
            uint8_t* const p1 = B + a1;                                                                      \
            IMMEDIATE(T, b, 1);                                                                              \
            R[screg_IP] = ip + 4 + 4 * WORDS(T);                                                             \
            APPLY(T, S, guard, expr, WORDS(T), NEXT)                                                         \
        }                                                                                                    \
    case classOf(opcode, s_MII):                                                                             \
        CASE_LABEL(opcode##_s_MII) {                                                                         \
            uint32_t a1;                                                                                     \
            IMM(a1, 1);                                                                                      \
            a1 += R[kBaseRegister[K1]];                                                                      \
            CHECK(a1);                                                                                       \
            uint8_t* const p1 = B + a1;                                                                      \
            IMMEDIATE(T, b, 2);                                                                              \
            R[screg_IP] = ip + 8 + 4 * WORDS(T);                                                             \
            APPLY(T, S, guard, expr, 1 + WORDS(T), NEXT)                                                     \
        }
// The operands are read and written as words, no guard holds the word back, and the next word is
// dispatched directly whatever the destination was.
#define BINARY(opcode) SHAPES_AS(BinaryClass, opcode, uint32_t, uint32_t, false, IntOp<opcode>(R, a, b), NEXT)
// A zero divisor goes to the general decoder, which reports it.
#define DIVIDING(opcode)                                                                                     \
    SHAPES_AS(BinaryClass, opcode, uint32_t, uint32_t, b == 0, IntOp<opcode>(R, a, b), NEXT)
// A comparison into a register goes on to a conditional jump on that register right behind it.
#define FUSE                                                                                                 \
    {                                                                                                        \
        fuseReg = (w >> 16) & 255;                                                                           \
        goto fuse;                                                                                           \
    }
// The result goes on to FUSE only when it went into a register. A comparison that stores to memory
// takes the ordinary way to the next word, even if a jump on that location follows.
#define COMPARE(opcode)                                                                                      \
    SHAPES_AS(BinaryClass, opcode, uint32_t, uint32_t, false, IntOp<opcode>(R, a, b), FUSE)
// Reads and writes eight bytes per operand, so a register operand means a register pair. An
// immediate takes two words, which makes the register-immediate form 12 bytes long.
#define DOUBLE(opcode) SHAPES_AS(DoubleClass, opcode, double, double, false, DoubleOp<opcode>(a, b), NEXT)
// Double comparisons store a word.
#define DCOMPARE(opcode) SHAPES_AS(DoubleClass, opcode, double, uint32_t, false, DoubleOp<opcode>(a, b), FUSE)
// A conditional jump on operand 1 (register or memory) by an immediate or register displacement.
#define BRANCH(opcode, taken)                                                                                \
    case JumpClass(opcode, s_RI):                                                                            \
        CASE_LABEL(opcode##_s_RI) {                                                                          \
            uint32_t b;                                                                                      \
            IMM(b, 1);                                                                                       \
            const uint32_t next = ip + 8;                                                                    \
            R[screg_IP] = next;                                                                              \
            const uint32_t a = R[(w >> 16) & 255];                                                           \
            ip = next + ((taken) ? b : 0u);                                                                  \
            COUNT_DOWN;                                                                                      \
            NEXT;                                                                                            \
        }                                                                                                    \
    case JumpClass(opcode, s_RR):                                                                            \
        CASE_LABEL(opcode##_s_RR) {                                                                          \
            const uint32_t next = ip + 4;                                                                    \
            R[screg_IP] = next;                                                                              \
            const uint32_t a = R[(w >> 16) & 255];                                                           \
            const uint32_t b = R[w >> 24];                                                                   \
            ip = next + ((taken) ? b : 0u);                                                                  \
            COUNT_DOWN;                                                                                      \
            NEXT;                                                                                            \
        }                                                                                                    \
    case JumpClass(opcode, s_MRI):                                                                           \
        CASE_LABEL(opcode##_s_MRI) {                                                                         \
            const uint32_t a1 = R[(w >> 16) & 255] + BASE(K1);                                               \
            CHECK(a1);                                                                                       \
            uint32_t b;                                                                                      \
            IMM(b, 1);                                                                                       \
            const uint32_t next = ip + 8;                                                                    \
            R[screg_IP] = next;                                                                              \
            const uint32_t a = Ld(B + a1);                                                                   \
            ip = next + ((taken) ? b : 0u);                                                                  \
            COUNT_DOWN;                                                                                      \
            NEXT;                                                                                            \
        }                                                                                                    \
    case JumpClass(opcode, s_MII):                                                                           \
        CASE_LABEL(opcode##_s_MII) {                                                                         \
            uint32_t a1;                                                                                     \
            IMM(a1, 1);                                                                                      \
            a1 += R[kBaseRegister[K1]];                                                                      \
            CHECK(a1);                                                                                       \
            uint32_t b;                                                                                      \
            IMM(b, 2);                                                                                       \
            const uint32_t next = ip + 12;                                                                   \
            R[screg_IP] = next;                                                                              \
            const uint32_t a = Ld(B + a1);                                                                   \
            ip = next + ((taken) ? b : 0u);                                                                  \
            COUNT_DOWN;                                                                                      \
            NEXT;                                                                                            \
        }
// The value of a one-operand word's operand that is not memory (byte 1 bit 1: a register), and
// the offset past the word.
#define VALUE1(v, next)                                                                                      \
    uint32_t v, next;                                                                                        \
    if (w & (scop1_REGISTER << 8)) {                                                                         \
        next = ip + 4;                                                                                       \
        R[screg_IP] = next;                                                                                  \
        v = R[(w >> 16) & 255];                                                                              \
    } else {                                                                                                 \
        IMM(v, 1);                                                                                           \
        next = ip + 8;                                                                                       \
        R[screg_IP] = next;                                                                                  \
    }
// The location of a one-operand word's memory operand (byte 1 bit 1 register, bits 2 and 3 base),
// and the offset past the word.
#define MEMORY1(address, next)                                                                               \
    uint32_t address, next;                                                                                  \
    {                                                                                                        \
        const uint32_t k_ = (w >> 10) & 3;                                                                   \
        if (w & (scop1_REGISTER << 8)) {                                                                     \
            address = R[(w >> 16) & 255] + BASE(k_);                                                         \
            next = ip + 4;                                                                                   \
        } else {                                                                                             \
            IMM(address, 1);                                                                                 \
            address += R[kBaseRegister[k_]];                                                                 \
            next = ip + 8;                                                                                   \
        }                                                                                                    \
        CHECK(address);                                                                                      \
    }
// Every jump (taken or not), call and return counts down the poll counter, so every loop and every
// recursion does; at zero the run leaves the loop with ip where it goes on. The counter is a global
// and nothing else is tested: one more register in the loop, or a test of the jump's direction,
// cost more than the decrement.
#define COUNT_DOWN                                                                                           \
    do {                                                                                                     \
        if (--g_pollLeft == 0) [[unlikely]]                                                                  \
            goto polled;                                                                                     \
    } while (0)
// One-byte instructions of packed words.
#define DO_RET                                                                                               \
    do {                                                                                                     \
        if (R[screg_SP] == R[screg_RETURN]) {                                                                \
            rc = run_FINISHED;                                                                               \
            goto out;                                                                                        \
        }                                                                                                    \
        POPW(ip, packed_stack, packed_memory);                                                               \
        COUNT_DOWN;                                                                                          \
    } while (0)
// The old frame pointer is saved as an offset from the stack base, not as an address, and DO_LEAVE
// adds the base again. Example with the stack at 1000, SP = 200 and FP = 1300: 300 is stored at
// offset 196, SP becomes 196 and FP 1196.
#define DO_ENTER                                                                                             \
    do {                                                                                                     \
        PUSHW(R[screg_FP] - R[screg_STACK], packed_stack, packed_memory);                                    \
        R[screg_FP] = R[screg_STACK] + R[screg_SP];                                                          \
    } while (0)
// Drops the locals by going back to the frame pointer and then takes the saved one off the stack.
// Continuing the example of DO_ENTER: FP = 1196 gives offset 196, the saved 300 becomes FP = 1300,
// and SP ends at 200, wherever it was before. Both tests come before the registers are changed.
#define DO_LEAVE                                                                                             \
    do {                                                                                                     \
        const uint32_t sp_ = R[screg_FP] - R[screg_STACK];                                                   \
        if (uint64_t(sp_) + 4 > stackSize) goto packed_stack;                                                \
        const uint32_t a_ = R[screg_STACK] + sp_;                                                            \
        if (a_ - scspace_FIRST >= span) {                                                                    \
            m.bad = a_;                                                                                      \
            goto packed_memory;                                                                              \
        }                                                                                                    \
        R[screg_SP] = sp_;                                                                                   \
        R[screg_FP] = Ld(B + a_) + R[screg_STACK];                                                           \
        R[screg_SP] += 4;                                                                                    \
    } while (0)

#if SC_LABEL_DISPATCH
// The address of the case label of one single class. Since the table is built from
// SC_SINGLE_CLASSES, its order matches the enum by construction.
#define SC_SINGLE_ADDRESS(n) &&L_c_##n,
// Has to list the shapes in the order of the s_ enum, because the class number is the operation's
// start plus the shape.
#define SC_SHAPE_ADDRESSES(n)                                                                                \
    &&L_scop_##n##_s_RR, &&L_scop_##n##_s_RI, &&L_scop_##n##_s_RMR, &&L_scop_##n##_s_RMI,                    \
        &&L_scop_##n##_s_MRR, &&L_scop_##n##_s_MIR, &&L_scop_##n##_s_MRI, &&L_scop_##n##_s_MII,
// Has to follow the order 0 to 3 that JumpClass gives to the four shapes: RR, RI, MRI, MII.
#define SC_JUMP_ADDRESSES(n)                                                                                 \
    &&L_scop_##n##_s_RR, &&L_scop_##n##_s_RI, &&L_scop_##n##_s_MRI, &&L_scop_##n##_s_MII,
    // Where each class's case starts, in class order; the classes past the last go to the general
    // decoder.
    static void* const kDispatch[256] = {
        SC_SINGLE_CLASSES(SC_SINGLE_ADDRESS) SC_BINARY_OPS(SC_SHAPE_ADDRESSES)
                SC_DOUBLE_OPS(SC_SHAPE_ADDRESSES) SC_JUMP_OPS(SC_JUMP_ADDRESSES) &&
            L_c_GENERAL,
        &&L_c_GENERAL, &&L_c_GENERAL};
#undef SC_SINGLE_ADDRESS
#undef SC_SHAPE_ADDRESSES
#undef SC_JUMP_ADDRESSES
// Puts a real label in front of a case so that its address can be taken for the table; the case
// label beside it stays and serves the first word of a run.
#define CASE_LABEL(name) L_##name:
// The next word: straight to its case.
#define NEXT                                                                                                 \
    do {                                                                                                     \
        if (ip > codeLimit) goto step;                                                                       \
        std::memcpy(&w, code + ip, 4);                                                                       \
        goto* kDispatch[kClasses.of[w & 0xFFFF]];                                                            \
    } while (0)
#else
#define CASE_LABEL(name)
// As a continue, NEXT binds to the innermost loop. It must therefore not be used inside a do-while
// wrapper or the inner loop of a packed word, where it would continue that one. This is why the
// macros that end in NEXT use bare braces.
#define NEXT continue
#endif

    // In the label build this head is passed once on entry, and the cases then jump from one to
    // the next. In the switch build every word comes through here.
    for (;;) {
        // ip is unsigned, so a jump to before the start of the code shows up as a very large
        // offset and is caught by the same compare. The general decoder then reports the offset in
        // its own fetch.
        if (ip > codeLimit) goto step;
        std::memcpy(&w, code + ip, 4);
        switch (kClasses.of[w & 0xFFFF]) {
            // Each of these lines expands into eight cases. Example, MOV of an immediate into
            // register 5 at offset 100: p1 is register 5, b the word at 104, the IP register
            // becomes 108 and so does ip. Writing to the IP register is not a jump, because the
            // loop goes by its local ip and sets the register anew with the next word.
            BINARY(scop_MOV)
            BINARY(scop_ADD)
            BINARY(scop_SUB)
            BINARY(scop_MUL)
            BINARY(scop_AND)
            BINARY(scop_OR)
            BINARY(scop_XOR)
            COMPARE(scop_CMPE)
            COMPARE(scop_CMPG)
            COMPARE(scop_CMPL)
            COMPARE(scop_CMPNG)
            COMPARE(scop_CMPNL)
            BINARY(scop_ANDL)
            BINARY(scop_ORL)
            BINARY(scop_SHL)
            BINARY(scop_SHR)
            DIVIDING(scop_DIV)
            DIVIDING(scop_MOD)
            BRANCH(scop_JTRUE, a != 0)
            BRANCH(scop_JFALSE, a == 0)
            SHAPES_AS(DoubleClass, scop_DMOV, uint64_t, uint64_t, false, b, NEXT)
            DOUBLE(scop_DADD)
            DOUBLE(scop_DSUB)
            DOUBLE(scop_DMUL)
            DOUBLE(scop_DDIV)
            DCOMPARE(scop_DCMPE)
            DCOMPARE(scop_DCMPG)
            DCOMPARE(scop_DCMPL)
            DCOMPARE(scop_DCMPNG)
            DCOMPARE(scop_DCMPNL)

#define MEMORY_MEMORY(opcode)                                                                                \
    {                                                                                                        \
        uint32_t a1, a2, next = ip + 4;                                                                      \
        if (w & (scop2_REGISTER1 << 8)) {                                                                    \
            a1 = R[(w >> 16) & 255] + BASE(K1);                                                              \
        } else {                                                                                             \
            IMM(a1, 1);                                                                                      \
            a1 += R[kBaseRegister[K1]];                                                                      \
            next += 4;                                                                                       \
        }                                                                                                    \
        CHECK(a1);                                                                                           \
        if (w & (scop2_REGISTER2 << 8)) {                                                                    \
            a2 = R[w >> 24] + BASE(K2);                                                                      \
        } else {                                                                                             \
            if (next > codeLimit) goto step;                                                                 \
            std::memcpy(&a2, code + next, 4);                                                                \
            a2 += R[kBaseRegister[K2]];                                                                      \
            next += 4;                                                                                       \
        }                                                                                                    \
        CHECK(a2);                                                                                           \
        R[screg_IP] = next;                                                                                  \
        St(B + a1, IntOp<opcode>(R, Ld(B + a1), Ld(B + a2)));                                                \
        ip = next;                                                                                           \
        NEXT;                                                                                                \
    }
        case c_MOVMM:
            // Memory-to-memory words are one to three words long, depending on how many of the two
            // addresses are immediates. If both are, the destination address is at ip + 4, the
            // source address at ip + 8, and the next word at ip + 12. Nothing is stored until both
            // addresses have passed the check.
            CASE_LABEL(c_MOVMM)
            MEMORY_MEMORY(scop_MOV)
        case c_ADDMM:
            // The first operand is both an input and the destination, so the word at a1 is
            // replaced by its sum with the word at a2.
            CASE_LABEL(c_ADDMM)
            MEMORY_MEMORY(scop_ADD)
        case c_SUBMM:
            // The order matters here: the word at a2 is subtracted from the word at a1, and the
            // difference goes to a1.
            CASE_LABEL(c_SUBMM)
            MEMORY_MEMORY(scop_SUB)
#undef MEMORY_MEMORY
        case c_PUSHADR:
            // Pushes the address of the operand and does not read what is there. The address is
            // range-checked all the same, so one that is out of range is reported here and not at
            // a later use.
            CASE_LABEL(c_PUSHADR) {
                MEMORY1(address, next)
                R[screg_IP] = next;
                // Both failure labels are step: ip still stands at the start of the word, so the
                // general decoder can run it again from the beginning and report the error.
                PUSHW(address, step, step);
                // Moved forward only after the push has succeeded. Doing it earlier would make the
                // general decoder continue with the following word after a failed push.
                ip = next;
                NEXT;
            }
// Both words or neither: a failing push is left to the general decoder.
#define DPUSH_WORDS(lo, hi, next)                                                                            \
    {                                                                                                        \
        const uint32_t sp_ = R[screg_SP];                                                                    \
        if (sp_ < 8 || sp_ > stackSize) goto step;                                                           \
        const uint32_t a_ = R[screg_STACK] + sp_ - 8;                                                        \
        if (a_ - scspace_FIRST >= span || a_ + 4 - scspace_FIRST >= span) goto step;                         \
        R[screg_IP] = next;                                                                                  \
        St(B + a_ + 4, hi);                                                                                  \
        St(B + a_, lo);                                                                                      \
        R[screg_SP] = sp_ - 8;                                                                               \
        ip = next;                                                                                           \
        NEXT;                                                                                                \
    }
        // Both words are loaded before either is stored, so an operand that overlaps the stack
        // cells about to be written is still copied correctly.
        case c_DPUSHM:
            CASE_LABEL(c_DPUSHM) {
                MEMORY1(address, next)
                const uint32_t lo = Ld(B + address), hi = Ld(B + address + 4);
                DPUSH_WORDS(lo, hi, next)
            }
        case c_DPUSHI:
            CASE_LABEL(c_DPUSHI) {
                // The low word comes first in the code and ends at the lower address, as LdD
                // expects it. With SP = 100, the high word goes to offset 96, the low word to 92,
                // and SP becomes 92.
                uint32_t lo, hi;
                IMM(lo, 1);
                IMM(hi, 2);
                DPUSH_WORDS(lo, hi, ip + 12)
            }
#undef DPUSH_WORDS
        case c_NOTR:
            // A logical not, not a bitwise one: 0 becomes 1, and 5 becomes 0. Nothing in this case
            // can fail, so ip is moved on at once.
            CASE_LABEL(c_NOTR) {
                uint32_t* const p = &R[(w >> 16) & 255];
                ip += 4;
                R[screg_IP] = ip;
                *p = *p == 0;
                NEXT;
            }
        case c_NEGR:
            // Works in place on one register and cannot leave the loop, so ip is advanced before
            // the operation.
            CASE_LABEL(c_NEGR) {
                uint32_t* const p = &R[(w >> 16) & 255];
                ip += 4;
                R[screg_IP] = ip;
                *p = uint32_t(scarithNeg(int32_t(*p)));
                NEXT;
            }
        case c_PUSH:
            // VALUE1 takes the value before the push touches the stack pointer, so pushing the SP
            // register stores its old value. It also sets the IP register first, so pushing that
            // one stores the offset of the next word.
            CASE_LABEL(c_PUSH) {
                VALUE1(v, next)
                PUSHW(v, step, step);
                ip = next;
                NEXT;
            }
        case c_PUSHM:
            // The address is worked out from the registers as they were before this word, and the
            // word is read before SP goes down. An operand addressed through SP therefore means
            // the stack as it was before the push.
            CASE_LABEL(c_PUSHM) {
                MEMORY1(address, next)
                R[screg_IP] = next;
                PUSHW(Ld(B + address), step, step);
                ip = next;
                NEXT;
            }
        case c_POPR:
            // The word is popped into a local and stored after SP has been raised. When the
            // destination is SP itself, it ends up with the popped value and not with that value
            // plus four.
            CASE_LABEL(c_POPR) {
                uint32_t* const p = &R[(w >> 16) & 255];
                R[screg_IP] = ip + 4;
                uint32_t v;
                POPW(v, step, step);
                *p = v;
                ip += 4;
                NEXT;
            }
        case c_POPM:
            // The destination address is computed before the pop, so one that is based on SP uses
            // the pointer as it was. The store follows the pop, and a failed pop leaves the
            // location unchanged.
            CASE_LABEL(c_POPM) {
                MEMORY1(address, next)
                R[screg_IP] = next;
                uint32_t v;
                POPW(v, step, step);
                St(B + address, v);
                ip = next;
                NEXT;
            }
        case c_JMP:
            // The distance counts from the end of the word, and unsigned wrap-around makes
            // backward jumps work. For an immediate jump at offset 100, next is 108; a distance of
            // 0xFFFFFFF8 (-8) leads back to 100. Such a loop is still interrupted, because the
            // jump counts down the poll counter.
            CASE_LABEL(c_JMP) {
                VALUE1(v, next)
                ip = next + v;
                COUNT_DOWN;
                NEXT;
            }
        case c_CALL:
            // The target is an offset from the start of the code, not a distance as in JMP. The
            // value 0xFFFFFFFF marks a function that is declared but not defined; the general
            // decoder gives the error for it.
            CASE_LABEL(c_CALL) {
                VALUE1(target, next)
                if (target == 0xFFFFFFFFu) goto step;
                // The offset behind the call is what RET later pops into ip. If the push fails, ip
                // has not moved, and the general decoder repeats the call to report it.
                PUSHW(next, step, step);
                ip = target;
                COUNT_DOWN;
                NEXT;
            }

        case c_CALLEX:
            // The call itself is made by sciExecute, since this loop calls no host code. Both
            // immediates are fetched before ip moves, so a word cut off by the end of the code
            // goes to the general decoder. After that ip is set past the word, because the call
            // must not be decoded a second time when the loop is entered again.
            CASE_LABEL(c_CALLEX) {
                uint32_t v, iw;
                IMM(v, 1);
                IMM(iw, 2);
                ip += 12;
                R[screg_IP] = ip;
                m.v = v;
                m.iw = iw;
                rc = run_CALLEX;
                goto out;
            }

        case c_RET:
            // A packed word is run only up to the next 4-byte boundary: from offset 8 as well as
            // from 10 the next word is at 12. RET is the first byte, so it lies before the
            // boundary in either case, and the bytes after it do not matter.
            CASE_LABEL(c_RET)
            ip = (ip + 4) & ~3u;
            R[screg_IP] = ip;
            DO_RET;
            NEXT;
        case c_LEAVERET:
            // From offset 7 only the byte at 7 belongs to this word, and the RET at 8 starts the
            // next one; the packed loop handles that. Otherwise both instructions run in one go,
            // LEAVE first, so that SP points at the return offset when RET pops it.
            CASE_LABEL(c_LEAVERET)
            if ((ip & 3) == 3) goto packed; // only the LEAVE lies before the boundary
            ip = (ip + 4) & ~3u;
            R[screg_IP] = ip;
            DO_LEAVE;
            DO_RET;
            NEXT;
        case c_ENTER:
            // The classification saw one NOP behind the ENTER; the last two bytes are compared
            // here. If one of them is another instruction, the packed loop runs the word byte by
            // byte.
            CASE_LABEL(c_ENTER)
            if ((w >> 16) != (scop_NOP | scop_NOP << 8)) goto packed;
            ip = (ip + 4) & ~3u;
            R[screg_IP] = ip;
            DO_ENTER;
            NEXT;

        case c_PACKED:
            // Also the target of the two shortcuts above when their pattern does not hold. They
            // jump here before they have changed ip or a register, so the word is run from its
            // first byte.
            CASE_LABEL(c_PACKED)
        packed : {
            // Four one-byte instructions, run up to the next 4-byte boundary of the code offset; a
            // tail of NOPs is skipped at once.
            const uint32_t at = ip;
            // Rounds up to the next multiple of four, and at least one byte further on: 8 gives 12
            // and four bytes to run, 10 gives 12 and two bytes, 11 gives 12 and one.
            const uint32_t next = (at + 4) & ~3u;
            uint32_t count = next - at;
            // Set before the bytes run, since RET replaces it with the popped offset. It also
            // means that a run suspended by WAIT resumes at the next word; bytes behind the WAIT
            // in the same word are not run.
            ip = next;
            R[screg_IP] = ip;
            uint32_t rest = w;
            for (;;) {
                switch (rest & 255) {
                case scop_RET:
                    DO_RET;
                    count = 1; // the rest of the word is skipped
                    break;
                // Gives up the rest of the time only while slices are left. With a budget of 0 or
                // below, WAIT does nothing and the run goes on.
                case scop_WAIT:
                    if (slicesLeft > 0) {
                        rc = run_SUSPENDED;
                        goto out;
                    }
                    break;
                // A counter and not a flag, so protected sections can nest: while it is above 0, a
                // time-slice word does not suspend the run.
                case scop_CLI:
                    R[screg_CLI]++;
                    break;
                // The counter must not drop below 0. Unsigned, it would wrap to 4294967295 and
                // block the time slicing for good, so an STI without its CLI ends the run instead.
                case scop_STI:
                    if (R[screg_CLI] == 0) {
                        rc = run_STI;
                        goto out;
                    }
                    R[screg_CLI]--;
                    break;
                case scop_ENTER:
                    DO_ENTER;
                    break;
                case scop_LEAVE:
                    DO_LEAVE;
                    break;
                case scop_NOP:
                    break;
                // The offset passed on is the start of the word, not that of the byte which
                // failed.
                default:
                    m.op = rest & 255;
                    m.at = at;
                    rc = run_UNKNOWN;
                    goto out;
                }
                // After a RET the count is 1, so the loop ends here whatever bytes follow.
                if (--count == 0) break;
                rest >>= 8;
                // Example with ENTER, CLI, NOP, NOP: after ENTER three bytes are left and do not
                // match; after CLI two are left, both NOP, and the loop ends without running them.
                if ((rest & kTailMask[count]) == kNopTail[count]) break;
            }
            NEXT;
        }

        case c_TIMESLICE:
            // The table sees only half of the word, so the full value is compared here. Another
            // word with the same low half goes to the general decoder.
            CASE_LABEL(c_TIMESLICE)
            if (w != scvcpu_TIMESLICE) goto step;
            ip += 4;
            R[screg_IP] = ip;
            // With a budget of 2 the first such word leaves 1 and the run goes on; the second
            // leaves 0 and suspends it, unless CLI is in force. In that case the budget stays at 0
            // and the first time-slice word after the matching STI suspends. A negative budget is
            // not counted and never reaches 0 here.
            if (slicesLeft > 0) --slicesLeft;
            if (slicesLeft == 0 && R[screg_CLI] == 0) {
                rc = run_SUSPENDED;
                goto out;
            }
            NEXT;

        default:
            CASE_LABEL(c_GENERAL)
            goto step;
        }
        NEXT;

    // Saves a dispatch for the common pair of a comparison and a jump on its result. The
    // comparison is complete at this point, so each NEXT in this block simply goes on with the
    // following word in the normal way.
    fuse : {
        // ip is past a comparison that wrote register fuseReg: a JTRUE or JFALSE on it by an
        // immediate runs in the same dispatch.
        if (ip > codeLimit - 4) NEXT;
        uint32_t j;
        std::memcpy(&j, code + ip, 4);
        // The jump word is judged by the same table as in the normal dispatch. Only the two
        // classes for a register tested with an immediate distance are accepted: 246 for JTRUE and
        // 250 for JFALSE.
        const uint8_t c = kClasses.of[j & 0xFFFF];
        constexpr uint8_t kJumpTrue = JumpClass(scop_JTRUE, s_RI), kJumpFalse = JumpClass(scop_JFALSE, s_RI);
        // A jump on a different register is not taken over, since its outcome has nothing to do
        // with the comparison. The compared register keeps its result in either case, as later
        // code may read it.
        if ((c != kJumpTrue && c != kJumpFalse) || ((j >> 16) & 255) != fuseReg) NEXT;
        uint32_t d;
        std::memcpy(&d, code + ip + 4, 4);
        const uint32_t next = ip + 8;
        R[screg_IP] = next;
        // Example, JFALSE with distance 20 at offset 100, so next is 108. If the comparison gave
        // 1, the two sides are true and false, and ip is 108. If it gave 0, both are false, which
        // is equal, and ip is 128.
        ip = next + (((R[fuseReg] != 0) == (c == kJumpTrue)) ? d : 0u);
        COUNT_DOWN;
        NEXT;
    }
    }

#undef CASE_LABEL
#undef NEXT
#undef IMM
#undef CHECK
#undef BASE
#undef PUSHW
#undef POPW
#undef REG1
#undef K1
#undef K2
#undef IMMEDIATE
#undef WORDS
#undef APPLY
#undef SHAPES
#undef BINARY
#undef DIVIDING
#undef FUSE
#undef COMPARE
#undef DOUBLE
#undef DCOMPARE
#undef BRANCH
#undef VALUE1
#undef MEMORY1
#undef DO_RET
#undef COUNT_DOWN
#undef DO_ENTER
#undef DO_LEAVE

// The word at ip has not been completed, and the general decoder starts it again from its first
// byte.
step:
    rc = run_STEP;
    goto out;
// The jump, call or return has been carried out and ip is already its target, so the run can go
// straight on after the host has been asked.
polled:
    rc = run_POLL;
    goto out;
// Used by the packed words, whose earlier bytes may already have had their effect. They cannot be
// repeated by the general decoder, so these two stops are reported as errors directly.
packed_stack:
    rc = run_STACK;
    goto out;
packed_memory:
    rc = run_MEMORY;
// The single way out: the two values that changed in locals go back to the machine for sciExecute.
out:
    m.ip = ip;
    m.slicesLeft = slicesLeft;
    return rc;
}

// Calls the host's poll hook; false (with a run-time error) when the host asked the scripts to stop.
bool PollHost() {
    // A stop that was already asked for skips the hook. The second test is needed because the
    // request may be made during the hook. On false the error is already reported, and the caller
    // only has to end the run.
    if (!scStop_Requested()) sciCallPollHook();
    if (!scStop_Requested()) return true;
    scRuntimeError("script stopped: the program is ending");
    return false;
}

// Alternates between Run and the general decoder until the script ends (1), suspends (0) or fails
// (-1). Run stops at a word it does not handle; that one word is decoded here in full, and the
// loop goes back to Run. Host calls, polls and error messages are also done at this level.
int sciExecute(scInstance* instance, int slices) {
    scActual = instance;
    uint8_t* const B = g_scspaceBase;
    uint32_t* const R = scRegisters(instance);
    const scScript* const script = instance->script;
    const scScriptHeader& h = instance->header;
    // The offsets in the header are relative to the start of the script, so the import table is
    // found from here, and the code through the CODE register.
    const uint8_t* const image = reinterpret_cast<const uint8_t*>(script);
    const uint32_t codeSize = uint32_t(h.code_size);
    const uint32_t stackSize = uint32_t(h.stack_size);
    const uint8_t* const imports = image + h.imports;
    // The import table ends where the code begins, so its size is the distance between the two
    // offsets.
    const uint32_t importsSize = uint32_t(h.code - h.imports);
    // A copy of a global that can change while other code runs. It is read again after each
    // external call and after a fork; with an old value, memory that was added meanwhile would be
    // refused.
    uint32_t span = g_scspaceSpan;
    int slicesLeft = slices;
    // The exit just below goes to done without setting a result, so the initial value has to stand
    // for failure.
    int rc = -1;
    uint32_t ip = R[screg_IP];
    uint32_t at = ip; // code offset of the word being executed
    uint32_t bad = 0; // the failing address
    uint32_t op = 0;  // the failing opcode

    // The CODE register is one that script code can write, so its value is tested on each entry
    // and not taken over from the load. The sum is 64 bits wide to keep a large register value
    // from wrapping. The code pointer is derived once, so a change during the run has no effect
    // until the next one.
    if (uint64_t(R[screg_CODE]) + codeSize > uint64_t(h.size)) {
        scRuntimeError("code address %u out of range", R[screg_CODE]);
        goto done;
    }
    {
        const uint8_t* const code = image + R[screg_CODE];
        const uint32_t codeLimit = codeSize - 4;

// Reads a word of code and steps over it, instruction words and immediates alike. On failure ip
// still is the offset that could not be read, which is the number in the error message.
#define FETCH(v)                                                                                             \
    do {                                                                                                     \
        if (ip > codeLimit) goto fail_ip;                                                                    \
        std::memcpy(&(v), code + ip, 4);                                                                     \
        ip += 4;                                                                                             \
    } while (0)
// Turns a script address into a host pointer after the range compare, or ends the run with the
// address kept in bad. The do-while form is needed, because the operand decoding uses the macro as
// the unbraced branch of an if with an else.
#define MEMORY(p, address)                                                                                   \
    do {                                                                                                     \
        uint32_t a_ = (address);                                                                             \
        if (a_ - scspace_FIRST >= span) {                                                                    \
            bad = a_;                                                                                        \
            goto fail_memory;                                                                                \
        }                                                                                                    \
        (p) = B + a_;                                                                                        \
    } while (0)
#define BASE(k) ((k) ? R[kBaseRegister[k]] : 0u)
// Copies the slot into a temporary of the caller. An operation whose destination is an import slot
// thus changes only the copy, and the table of the script, which the instances share, stays as it
// is.
#define IMPORT(t, v)                                                                                         \
    do {                                                                                                     \
        if (uint64_t(v) + 4 > importsSize) {                                                                 \
            bad = (v);                                                                                       \
            goto fail_import;                                                                                \
        }                                                                                                    \
        std::memcpy((t), imports + (v), 4);                                                                  \
    } while (0)
// Unlike the macro of the same name in Run, a failure here ends the run with an error. The pointer
// register is lowered only after the store has gone through.
#define PUSHW(value)                                                                                         \
    do {                                                                                                     \
        uint32_t v_ = (value);                                                                               \
        uint32_t sp_ = R[screg_SP];                                                                          \
        if (sp_ < 4 || sp_ > stackSize) goto fail_stack;                                                     \
        sp_ -= 4;                                                                                            \
        uint8_t* q_;                                                                                         \
        MEMORY(q_, R[screg_STACK] + sp_);                                                                    \
        St(q_, v_);                                                                                          \
        R[screg_SP] = sp_;                                                                                   \
    } while (0)
// An operation on the stack pointer in 64 bits, so that a value near the top of the range does not
// wrap past the size test.
#define POPW(out)                                                                                            \
    do {                                                                                                     \
        uint32_t sp_ = R[screg_SP];                                                                          \
        if (uint64_t(sp_) + 4 > stackSize) goto fail_stack;                                                  \
        uint8_t* q_;                                                                                         \
        MEMORY(q_, R[screg_STACK] + sp_);                                                                    \
        (out) = Ld(q_);                                                                                      \
        R[screg_SP] = sp_ + 4;                                                                               \
    } while (0)

        // Filled by position: base, registers, code, limit, span, stack size, ip and slices, then
        // zeros for the five fields that Run uses to explain a stop.
        Machine m{B, R, code, codeLimit, span, stackSize, ip, slicesLeft, 0, 0, 0, 0, 0};
        for (;;) {
            m.ip = ip;
            m.span = span;
            m.slicesLeft = slicesLeft;
            // Run works on copies, so ip and slicesLeft are handed in before the call and taken
            // back after it, whatever the reason for the stop.
            const int stop = Run(m);
            ip = m.ip;
            slicesLeft = m.slicesLeft;
            switch (stop) {
            case run_STEP:
                break;
            case run_SUSPENDED:
            case run_FINISHED:
                rc = stop;
                goto done;
            case run_STACK:
                goto fail_stack;
            case run_MEMORY:
                bad = m.bad;
                goto fail_memory;
            case run_STI:
                scRuntimeError("multitasking violation");
                goto fail;
            // The counter is refilled before the hook is called. It is global and counted down
            // before it is compared, so a script run from inside the hook would otherwise start at
            // 0 and wrap to 4294967295. Afterwards Run continues at the jump's target.
            case run_POLL:
                g_pollLeft = kPollEvery;
                if (!PollHost()) goto fail;
                continue;
            // ip is already past the word. A result other than 2 is passed on as the result of the
            // run: 0 when the instance was paused by the call, -1 when it failed.
            case run_CALLEX: {
                const int r = CallExternal(instance, R, m.v, m.iw, imports, importsSize, stackSize);
                span = g_scspaceSpan;
                if (r != 2) {
                    rc = r;
                    goto done;
                }
                continue;
            }
            default:
                scRuntimeError("Unknown opcode %d in the script at %d!\n", int(m.op), int(m.at));
                goto fail;
            }

            // The general decoder: one word that the fast loop did not take. Each counts as a
            // way back (it may be a jump through memory).
            if (--g_pollLeft == 0) {
                // Words run by the general decoder do not pass the countdown in Run, so they are
                // counted here, and a loop made up of such words still reaches the host.
                g_pollLeft = kPollEvery;
                if (!PollHost()) goto fail;
            }
            uint32_t w;
            // Keeps the start of the word for the error messages and for finding the boundary of a
            // packed word; ip moves on with each fetched immediate.
            at = ip;
            FETCH(w);
            op = w & 63;
            // The branches rely on the order of the opcode numbers: MOV to FORK have two operands,
            // RET and above are packed, PUSH to CALL have one, and what is below PUSH can only be
            // the time-slice word.
            if (op >= scop_MOV && op <= scop_FORK) {
                // Two operands.
                uint32_t t1[2], t2[2];
                // Each operand is reduced to a host pointer: into the registers, into the script
                // space, or to the temporaries t1 and t2 for immediates and import slots. The
                // operations then need not know where their operands are, and those that do care
                // compare the pointer with the temporary.
                uint8_t *p1, *p2;
                const uint32_t b1 = (w >> 8) & 255;
                if (b1 & scop2_REGISTER1) {
                    const uint32_t n = (w >> 16) & 255;
                    if (w & scop2_MEMORY1)
                        MEMORY(p1, R[n] + BASE((b1 >> 1) & 3));
                    else
                        p1 = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    const uint32_t k = (b1 >> 1) & 3;
                    if (!(w & scop2_MEMORY1)) {
                        // An immediate as first operand is legal, as for CALLEX or the tested
                        // value of a jump. If the operation writes to it, the result goes into the
                        // temporary and is lost.
                        t1[0] = v;
                        t1[1] = 0;
                        p1 = reinterpret_cast<uint8_t*>(t1);
                    } else if (k) {
                        MEMORY(p1, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t1, v);
                        t1[1] = 0;
                        p1 = reinterpret_cast<uint8_t*>(t1);
                    }
                }
                if (b1 & scop2_REGISTER2) {
                    const uint32_t n = w >> 24;
                    if (w & scop2_MEMORY2)
                        MEMORY(p2, R[n] + BASE((b1 >> 5) & 3));
                    else
                        p2 = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    const uint32_t k = (b1 >> 5) & 3;
                    if (!(w & scop2_MEMORY2)) {
                        // The second word is cleared so that an operation reading eight bytes
                        // finds a defined value there. Only the operations in kWide2 have a second
                        // immediate word in the code; fetching one for another opcode would skip
                        // an instruction.
                        t2[0] = v;
                        t2[1] = 0;
                        if ((kWide2 >> op) & 1) FETCH(t2[1]);
                        p2 = reinterpret_cast<uint8_t*>(t2);
                    } else if (k) {
                        MEMORY(p2, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t2, v);
                        t2[1] = 0;
                        p2 = reinterpret_cast<uint8_t*>(t2);
                    }
                }
                // Set once both operands are resolved and before the operation runs. An address
                // based on the IP register is therefore computed with the old value, while a
                // direct read of that register sees the offset of the next word. Run keeps the
                // same order.
                R[screg_IP] = ip;

                switch (op) {
                case scop_MOV:
                    St(p1, Ld(p2));
                    break;
                case scop_CALLEX: {
                    // Here the slot and the import word may come from registers or memory; the
                    // form with two immediates is handled through run_CALLEX.
                    const uint32_t v = Ld(p1), iw = Ld(p2);
                    const int r = CallExternal(instance, R, v, iw, imports, importsSize, stackSize);
                    span = g_scspaceSpan;
                    if (r != 2) {
                        rc = r;
                        goto done;
                    }
                    break;
                }
                case scop_COPY: {
                    // The length in bytes comes from a register and not from the word. Zero and
                    // negative lengths copy nothing and are not an error.
                    const int32_t n = int32_t(R[screg_COPY]);
                    if (n <= 0) break;
                    // Locations as script addresses; an immediate's temporary goes to the scratch cells.
                    uint32_t a1, a2;
                    if (p1 == reinterpret_cast<uint8_t*>(t1)) {
                        // Goes to the scratch cells, which have script addresses, so that one
                        // range check can serve both kinds of operand. The source uses the cells
                        // eight bytes further on and cannot overwrite the destination's.
                        a1 = sciScratch();
                        std::memcpy(B + a1, t1, 8);
                    } else {
                        // This holds for a register operand too, because it relies on the
                        // registers lying in the script space.
                        a1 = uint32_t(p1 - B);
                    }
                    if (p2 == reinterpret_cast<uint8_t*>(t2)) {
                        a2 = sciScratch() + 8;
                        std::memcpy(B + a2, t2, 8);
                    } else {
                        a2 = uint32_t(p2 - B);
                    }
                    // The decoding above tested only the start of each operand; here the whole
                    // length is tested on both sides, before the first byte is moved. If both
                    // fail, the destination's address is reported.
                    uint8_t* d = scspacePtr(a1, uint32_t(n));
                    const uint8_t* s = scspacePtr(a2, uint32_t(n));
                    if (!d || !s) {
                        bad = d ? a2 : a1;
                        goto fail_memory;
                    }
                    // memmove, since a script may copy between overlapping ranges, for instance to
                    // shift the elements of an array by one.
                    std::memmove(d, s, size_t(n));
                    break;
                }
#define INT_OP(o)                                                                                            \
    case o:                                                                                                  \
        St(p1, IntOp<o>(R, Ld(p1), Ld(p2)));                                                                 \
        break;
// The store takes its width from the result: eight bytes for arithmetic, four for a comparison. A
// comparison into a register therefore leaves the register behind it alone.
#define DOUBLE_OP(o)                                                                                         \
    case o:                                                                                                  \
        StT(p1, DoubleOp<o>(LdD(p1), LdD(p2)));                                                              \
        break;
                    // Words come here when Run has no case for their shape, such as an import slot
                    // as operand or memory on both sides. FIXMUL and FIXDIV have no fast case at
                    // all and are run here in each of their forms.
                    INT_OP(scop_ADD)
                    INT_OP(scop_SUB)
                    INT_OP(scop_MUL)
                    INT_OP(scop_CMPE)
                    INT_OP(scop_CMPG)
                    INT_OP(scop_CMPL)
                    INT_OP(scop_CMPNG)
                    INT_OP(scop_CMPNL)
                    INT_OP(scop_AND)
                    INT_OP(scop_OR)
                    INT_OP(scop_XOR)
                    INT_OP(scop_ANDL)
                    INT_OP(scop_ORL)
                    INT_OP(scop_SHL)
                    INT_OP(scop_SHR)
                    INT_OP(scop_FIXMUL)
                    INT_OP(scop_FIXDIV)
                    DOUBLE_OP(scop_DADD)
                    DOUBLE_OP(scop_DSUB)
                    DOUBLE_OP(scop_DMUL)
                    DOUBLE_OP(scop_DDIV)
                    DOUBLE_OP(scop_DCMPE)
                    DOUBLE_OP(scop_DCMPG)
                    DOUBLE_OP(scop_DCMPL)
                    DOUBLE_OP(scop_DCMPNG)
                    DOUBLE_OP(scop_DCMPNL)
#undef INT_OP
#undef DOUBLE_OP
                case scop_DIV:
                // Shared with DIV. The zero test comes before IntOp, so no division by zero is
                // tried, and the failing word leaves both the destination and the unsigned option
                // as they were.
                case scop_MOD: {
                    const uint32_t a = Ld(p1), b = Ld(p2);
                    if (b == 0) goto fail_division;
                    St(p1, op == scop_DIV ? IntOp<scop_DIV>(R, a, b) : IntOp<scop_MOD>(R, a, b));
                    break;
                }
                case scop_JTRUE:
                    // ip has passed the word and its immediates, so the distance counts from the
                    // next instruction, as in the fast loop.
                    if (Ld(p1) != 0) ip += Ld(p2);
                    break;
                case scop_JFALSE:
                    if (Ld(p1) == 0) ip += Ld(p2);
                    break;
                // Takes the first byte of the source. In a register the value fills the whole word
                // and is not sign-extended, so 0x80 becomes 128; in memory one byte is written and
                // its three neighbours are kept.
                case scop_CMOV: {
                    const uint8_t c = *p2;
                    if ((b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1))
                        St(p1, c);
                    else
                        *p1 = c;
                    break;
                }
                // The two-byte form with the same rule: 0xFFFF becomes 65535 in a register, while
                // in memory only two bytes change. The copies go through memcpy because the
                // address may be odd.
                case scop_WMOV: {
                    uint16_t c;
                    std::memcpy(&c, p2, 2);
                    if ((b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1))
                        St(p1, c);
                    else
                        std::memcpy(p1, &c, 2);
                    break;
                }
                case scop_DMOV:
                    // The ranges can overlap, for example when the pair at register 4 is moved to
                    // the pair at register 5, so memcpy would not do.
                    std::memmove(p1, p2, 8);
                    break;
                case scop_IDBL:
                    // The word is taken as signed, and each 32-bit integer has an exact double.
                    // The result takes eight bytes, so a register destination also fills the
                    // register behind it.
                    StD(p1, double(int32_t(Ld(p2))));
                    break;
                case scop_DINT:
                    St(p1, uint32_t(scarithTruncInt(LdD(p2))));
                    break;
                // The source is the bit pattern of a float in one word; it is copied into a float
                // and not converted from an integer.
                case scop_FDBL: {
                    float f;
                    std::memcpy(&f, p2, 4);
                    StD(p1, double(f));
                    break;
                }
                // Narrows a double to a float and stores its bits in a single word, the reverse of
                // FDBL.
                case scop_DFLT: {
                    const float f = scarithToFloat(LdD(p2));
                    std::memcpy(p1, &f, 4);
                    break;
                }
                case scop_DFIX:
                    St(p1, uint32_t(scarithDoubleToFixed(LdD(p2))));
                    break;
                case scop_FIXDBL:
                    StD(p1, scarithFixedToDouble(int32_t(Ld(p2))));
                    break;
                case scop_FORK: {
                    // A first operand that is the immediate 0xFFFFFFFF does not create a fork but
                    // ends the instance that runs it. The same value in a register or in memory
                    // does not count as this form.
                    if (!(b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1) && t1[0] == 0xFFFFFFFFu) {
                        // A fork ends itself; a root's instance belongs to its host, which still
                        // holds it, so a root only ends its run.
                        if (instance->parent)
                            scFree_Instance(instance);
                        else
                            scStop_Instance(instance);
                        rc = 1;
                        goto done;
                    }
                    scInstance* fork = scFork_Instance(instance);
                    if (!fork) goto fail;
                    // The new instance starts at the word behind the FORK, while this one
                    // continues at the second operand, an offset from the start of the code and
                    // not a distance. The first operand receives the id of the fork.
                    scLaunch_Instance(fork, slices, int(ip));
                    St(p1, uint32_t(fork->fork_id));
                    ip = Ld(p2);
                    // Creating and starting an instance can change the size of the script space,
                    // so the limit is read again before the next memory access.
                    span = g_scspaceSpan;
                    break;
                }
                default: // XCHG
                    goto fail_opcode;
                }
            } else if (op >= scop_RET) {
                // Four one-byte instructions, run up to the next 4-byte boundary of the code offset.
                const uint32_t next = (at + 4) & ~3u;
                // The bytes are counted as in the packed case of Run, and the two have to agree on
                // each instruction, since a word may be run by either.
                const uint32_t count = next - at;
                ip = next;
                R[screg_IP] = ip;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t b = (w >> (8 * i)) & 255;
                    switch (b) {
                    case scop_RET:
                        // The RETURN register holds the stack level at which the run is over. At
                        // that level nothing is popped and the script has finished; at a different
                        // one the word on the stack is the offset to return to.
                        if (R[screg_SP] == R[screg_RETURN]) {
                            rc = 1;
                            goto done;
                        }
                        POPW(ip);
                        i = count; // the rest of the word is skipped
                        break;
                    case scop_WAIT:
                        if (slicesLeft > 0) {
                            rc = 0;
                            goto done;
                        }
                        break;
                    case scop_CLI:
                        R[screg_CLI]++;
                        break;
                    case scop_STI:
                        if (R[screg_CLI] == 0) {
                            scRuntimeError("multitasking violation");
                            goto fail;
                        }
                        R[screg_CLI]--;
                        break;
                    case scop_ENTER:
                        PUSHW(R[screg_FP] - R[screg_STACK]);
                        R[screg_FP] = R[screg_STACK] + R[screg_SP];
                        break;
                    case scop_LEAVE: {
                        // The frame pointer is an address that the script can change, so the
                        // offset derived from it is tested against the stack before SP is set from
                        // it. An address below the stack wraps to a large offset and fails the
                        // same test.
                        const uint32_t sp = R[screg_FP] - R[screg_STACK];
                        if (uint64_t(sp) + 4 > stackSize) goto fail_stack;
                        uint8_t* q;
                        MEMORY(q, R[screg_STACK] + sp);
                        R[screg_SP] = sp;
                        R[screg_FP] = Ld(q) + R[screg_STACK];
                        R[screg_SP] += 4;
                        break;
                    }
                    case scop_NOP:
                        break;
                    default:
                        scRuntimeError("Unknown opcode %d in the script at %d!\n", int(b), int(at));
                        goto fail;
                    }
                }
            } else if (op >= scop_PUSH) {
                // One operand.
                uint32_t t[2];
                uint8_t* p;
                const uint32_t b1 = (w >> 8) & 255;
                // The base field of a one-operand word is in bits 2 and 3 of the second byte, one
                // place higher than that of the first operand in a two-operand word.
                const uint32_t k = (b1 >> 2) & 3;
                if (b1 & scop1_REGISTER) {
                    const uint32_t n = (w >> 16) & 255;
                    if (b1 & scop1_MEMORY)
                        MEMORY(p, R[n] + BASE(k));
                    else
                        p = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    if (!(b1 & scop1_MEMORY)) {
                        t[0] = v;
                        t[1] = 0;
                        // These two read eight bytes, so their immediate has a second word, which
                        // must be fetched to keep ip in step with the code.
                        if (op == scop_DPUSH || op == scop_DNEG) FETCH(t[1]);
                        p = reinterpret_cast<uint8_t*>(t);
                    } else if (k) {
                        MEMORY(p, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t, v);
                        t[1] = 0;
                        p = reinterpret_cast<uint8_t*>(t);
                    }
                }
                R[screg_IP] = ip;

                switch (op) {
                case scop_PUSH:
                    PUSHW(Ld(p));
                    break;
                case scop_PUSHADR: {
                    uint32_t a;
                    // An immediate or import slot has no script address of its own. Its value is
                    // copied to the scratch cells, and the address of those is pushed.
                    if (p == reinterpret_cast<uint8_t*>(t)) {
                        a = sciScratch();
                        std::memcpy(B + a, t, 8);
                    } else {
                        a = uint32_t(p - B);
                    }
                    PUSHW(a);
                    break;
                }
                case scop_DPUSH: {
                    // Both words are read before the first push, which could otherwise overwrite
                    // the operand if it lies just below the stack pointer. The high word goes
                    // first, so the low one ends at the lower address.
                    const uint32_t lo = Ld(p), hi = Ld(p + 4);
                    PUSHW(hi);
                    PUSHW(lo);
                    break;
                }
                case scop_POP: {
                    uint32_t v;
                    POPW(v);
                    St(p, v);
                    break;
                }
                case scop_NEG:
                    St(p, uint32_t(scarithNeg(int32_t(Ld(p)))));
                    break;
                case scop_DNEG:
                    StD(p, -LdD(p));
                    break;
                case scop_NOT:
                    St(p, Ld(p) == 0);
                    break;
                case scop_OPTIONS:
                    // Replaces the whole register. Bit 0 then holds for the next operation that
                    // asks for it, and TakeUnsigned clears it.
                    R[screg_OPTIONS] = Ld(p);
                    break;
                case scop_JMP:
                    ip += Ld(p);
                    break;
                case scop_CALL: {
                    const uint32_t target = Ld(p);
                    // Tested before the return offset is pushed, so the stack is unchanged when
                    // the error is reported.
                    if (target == 0xFFFFFFFFu) {
                        scRuntimeError("not defined function called");
                        goto fail;
                    }
                    PUSHW(ip);
                    ip = target;
                    break;
                }
                }
            } else if (w == scvcpu_TIMESLICE) {
                R[screg_IP] = ip;
                if (slicesLeft > 0) --slicesLeft;
                if (slicesLeft == 0 && R[screg_CLI] == 0) {
                    rc = 0;
                    goto done;
                }
            } else {
                goto fail_opcode;
            }
        }

#undef FETCH
#undef MEMORY
#undef BASE
#undef IMPORT
#undef PUSHW
#undef POPW
    }

// op is the six-bit opcode field, not the whole byte, and at is the start of the word.
fail_opcode:
    scRuntimeError("Unknown opcode:%d in the script at %d!\n", int(op), int(at));
    goto fail;
fail_ip:
    scRuntimeError("code address %u out of range", ip);
    goto fail;
fail_memory:
    scRuntimeError("invalid memory access at %u", bad);
    goto fail;
fail_import:
    scRuntimeError("invalid import slot %u", bad);
    goto fail;
// One message for both directions: a push without room and a pop from an empty stack arrive here.
fail_stack:
    scRuntimeError("stack overflow");
    goto fail;
fail_division:
    // Runs on into fail, as the last of the error labels; one added behind it would need a goto of
    // its own here.
    scRuntimeError("division by zero");
// The labels above come here after their message, so rc is set in one place for all of them.
fail:
    rc = -1;
// Saves the offset to resume at, also after an error. scActual is cleared because no script is
// running at this level any more; a caller that was itself in a script, such as CallExternal, sets
// it back.
done:
    R[screg_IP] = ip;
    scActual = nullptr;
    return rc;
}

} // namespace
