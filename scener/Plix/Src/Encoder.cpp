// Instruction encoder and register use.
#include "Encoder.h"

#include "Dict.h"
#include "Plix.h"

#include <cstring>

// Turns opcodes and operand values into instruction bytes in scCode and tracks which registers are
// taken. scvcpuEmit is the usual way in: scvcpuSelectOpcode converts the operands and picks the
// typed opcode, which can emit further instructions first, and sccodeEmitRaw then writes the final
// one. Writing happens at scCodePos, which patching moves back for a while to overwrite an earlier
// instruction. The register table and scFrameOffset mirror the run-time registers and stack, so
// they must change in step with the emitted code. sccodeBegin has to run before the first
// instruction.
scbuf scCode = {};
scbuf scConsts = {};
scbuf scInits = {};
scbuf scImports = {};
int32_t scCodePos = 0;
int32_t scLastInstrPos = 0;
// An entry is free exactly when its owner is null.
scRegisterEntry scRegisterTable[256] = {};
// Code offset of the latest skip jump, 0 for none; offset 0 is free to mean that because the
// driver emits ENTER before anything else.
int32_t scSkipJump = 0;
int32_t scSkipLanded = 0;
int32_t scFrameOffset = 0;

namespace {

const char* kModule = "Encoder.cpp";

// Owner of registers taken without a value.
scValue g_anonymousOwner = {};

const char* Name(int op) {
    return op >= 0 && op < 62 ? scOpcodes[op].name : "?";
}

void Append(const void* bytes, int32_t n) {
    scbufAppend(&scCode, n, bytes);
}

void AppendWord(uint32_t w) {
    scbufAppendInt(&scCode, int32_t(w));
}

// Any base bit makes a value memory. This and IsRegister can both hold: the memory is then reached
// through a register, and no address word follows the instruction.
bool IsMemory(const scValue* v) {
    return (v->adr.flags & adrPOINTER) != 0;
}
bool IsRegister(const scValue* v) {
    return (v->adr.flags & adrREGISTER) != 0;
}

// The 2-bit base field of the encoding. Code-based memory has no encoding (it would read as the
// constants area), so it never reaches an instruction.
uint32_t EncodedBase(const scValue* v) {
    uint32_t base = v->adr.flags & adrPOINTER;
    if (base > adrABSOLUTE) sciInternalError(scSrc, kModule, "scvcpuEmit:base", int(base));
    return base & 3;
}

uint32_t RegisterByte(const scValue* v) {
    return uint32_t(v->adr.address) & 0xFF;
}

bool UnsignedCapable(int op) {
    return op == scop_DIV || op == scop_CMPG || op == scop_CMPL || op == scop_CMPNG || op == scop_CMPNL ||
           op == scop_MOD || op == scop_SHR;
}

bool IsUnsigned(const scValue* v) {
    return v && (v->type.flags & typUNSIGNED);
}

bool IsDoubleCompare(int op) {
    return op >= scop_DCMPE && op <= scop_DCMPNL;
}

// Loads a memory value into an int register.
void LoadInt(scValue* v) {
    scvalPutToRegister(v, false);
    // The modifier bits outlive the change of type, so an unsigned char is still seen as unsigned
    // when the operation on its register copy is emitted.
    uint32_t modifiers = v->type.flags & ~typTYPE;
    v->type = sctypOfClass(valINT);
    v->type.flags |= modifiers;
}

// Value 1 is a char, short, float or int in memory and op is not a plain store: the operation is
// applied to a register copy, which becomes the value to store back.
void ComputeInRegister(int op, scValue* v1, scValue* v2, bool floating) {
    // v1 stays untouched as the destination and v2 ends up as the result. Adding 5 to a char
    // holding 10 loads 10 into a register, adds 5 there and leaves the register with 15 in v2 for
    // the caller's store.
    scValue tmp = *v1;
    if (floating)
        scvalPutToRegister(&tmp, false); // a float loads as a double
    else
        LoadInt(&tmp);
    scvcpuEmit(op, &tmp, v2);
    // A floating v2 has turned the copy into a double: an int 7 multiplied by 1.5 gives 10.5,
    // which is cut to 10 before it is stored back.
    if (!floating && scvalIsFloatClass(scvalGetValType(&tmp))) scvalConvToInt(&tmp);
    *v2 = tmp;
}

} // namespace

void sccodeBegin() {
    scbufInit(&scCode, 4090);
    scbufInit(&scInits, 1023);
    scbufInit(&scConsts, 1023);
    scbufInit(&scImports, 4090);
    scCodePos = 0;
    scLastInstrPos = 0;
    std::memset(scRegisterTable, 0, sizeof(scRegisterTable));
    scSkipJump = 0;
    scSkipLanded = 0;
    scFrameOffset = 0;
}

// ---- Emission ---------------------------------------------------------------------------------------

void scvcpuAlign() {
    scCode.length = scCodePos;
    static const uint8_t nop = scop_NOP;
    // The padding is made of NOPs because execution runs through it: from position 13, three are
    // added to reach 16.
    while (scCode.length % 4)
        Append(&nop, 1);
    scCodePos = scCode.length;
}

void scvcpuEmitOperand(const scValue* v) {
    if (IsMemory(v)) {
        if (!IsRegister(v)) AppendWord(uint32_t(v->adr.address));
        return;
    }
    if (IsRegister(v)) return;
    // A double constant takes 8 bytes and any other constant one word, so the value's class must
    // already fit the opcode when this runs.
    if (scvalGetValType(v) == valDOUBLE)
        Append(v->adr.payload, 8);
    else
        AppendWord(v->adr.payload[0]);
}

void sccodeEmitRaw(int op, const scValue* v1, const scValue* v2) {
    if (op < 0 || op > scop_NOP) sciInternalError(scSrc, kModule, "scvcpuEmit:opcode", op);
    // Drops whatever lies beyond the write position, so the appends below land exactly at
    // scCodePos, also while patching.
    scCode.length = scCodePos;
    int operands = scOpcodes[op].operands;
    if (operands == 0) {
        scLastInstrPos = scCodePos;
        uint8_t b = uint8_t(op);
        Append(&b, 1);
    } else if (operands == 1) {
        if (!v1) sciInternalError(scSrc, kModule, "scvcpuEmit:operand", op);
        scvcpuAlign();
        scLastInstrPos = scCodePos;
        uint32_t b1 = 0, b2 = 0;
        // Second header byte for one operand: bit 0 memory, bit 1 register, bits 2 and 3 the base.
        // The third byte holds the register number.
        if (IsMemory(v1)) b1 |= 1u | (EncodedBase(v1) << 2);
        if (IsRegister(v1)) {
            b1 |= 2u;
            b2 = RegisterByte(v1);
        }
        AppendWord(uint32_t(op) | (b1 << 8) | (b2 << 16));
        if (!IsRegister(v1)) {
            if (op == scop_JMP && !IsMemory(v1)) {
                scValue d = *v1;
                // Callers pass absolute targets, but the code holds the distance from the end of
                // this 8-byte instruction: a JMP at 100 to 120 stores 12.
                d.adr.payload[0] = uint32_t(int32_t(v1->adr.payload[0]) - (scLastInstrPos + 8));
                scvcpuEmitOperand(&d);
            } else {
                scvcpuEmitOperand(v1);
            }
        }
    } else if (operands == 2) {
        if (!v1 || !v2) sciInternalError(scSrc, kModule, "scvcpuEmit:operands", op);
        scvcpuAlign();
        scLastInstrPos = scCodePos;
        uint32_t b0 = uint32_t(op), b1 = 0, b2 = 0, b3 = 0;
        // The opcode fits in the low 6 bits, which leaves bits 6 and 7 for the memory flags of v1
        // and v2. The next byte has v1's register flag in bit 0 and base in bits 1 and 2, and the
        // same for v2 in bits 4 to 6.
        if (IsMemory(v1)) b0 |= 0x40;
        if (IsMemory(v2)) b0 |= 0x80;
        if (IsRegister(v1)) {
            b1 |= 1u;
            b2 = RegisterByte(v1);
        }
        if (IsMemory(v1)) b1 |= EncodedBase(v1) << 1;
        if (IsRegister(v2)) {
            b1 |= 0x10u;
            b3 = RegisterByte(v2);
        }
        if (IsMemory(v2)) b1 |= EncodedBase(v2) << 5;
        AppendWord(b0 | (b1 << 8) | (b2 << 16) | (b3 << 24));
        if (!IsRegister(v1)) scvcpuEmitOperand(v1);
        if (!IsRegister(v2)) {
            if ((op == scop_JTRUE || op == scop_JFALSE) && !IsMemory(v2)) {
                scValue d = *v2;
                // The length now stands at the target word itself, after any operand of v1, so
                // adding 4 gives the end of the instruction. With a register condition at 100, the
                // word is at 104 and a target of 140 stores 32.
                d.adr.payload[0] = uint32_t(int32_t(v2->adr.payload[0]) - (scCode.length + 4));
                scvcpuEmitOperand(&d);
            } else {
                scvcpuEmitOperand(v2);
            }
        }
    } else {
        sciCompileError(scSrc, kModule, 1, 3, "Code generation error %s", "for more than 2 opcodes");
    }
    scCodePos = scCode.length;
}

void scvcpuEmit(int opcode, scValue* v1, scValue* v2) {
    scCode.length = scCodePos;
    // An opcode with a zero low byte is written as one whole aligned word, upper bits included,
    // and its operands are ignored.
    if ((opcode & 0xFF) == 0) {
        scvcpuAlign();
        scLastInstrPos = scCodePos;
        AppendWord(uint32_t(opcode));
        scCodePos = scCode.length;
        return;
    }
    int op = scvcpuSelectOpcode(opcode, v1, v2);
    // A negative result means the selection has already emitted all that is needed.
    if (op < 0) return;
    sccodeEmitRaw(op, v1, v2);
}

int scvcpuDoubleOpcode(int op) {
    switch (op) {
    case scop_MOV:
        return scop_DMOV;
    case scop_ADD:
        return scop_DADD;
    case scop_SUB:
        return scop_DSUB;
    case scop_MUL:
        return scop_DMUL;
    case scop_DIV:
        return scop_DDIV;
    case scop_CMPE:
        return scop_DCMPE;
    case scop_CMPG:
        return scop_DCMPG;
    case scop_CMPL:
        return scop_DCMPL;
    case scop_CMPNG:
        return scop_DCMPNG;
    case scop_CMPNL:
        return scop_DCMPNL;
    case scop_DMOV:
    case scop_DADD:
    case scop_DSUB:
    case scop_DMUL:
    case scop_DDIV:
    case scop_DCMPE:
    case scop_DCMPG:
    case scop_DCMPL:
    case scop_DCMPNG:
    case scop_DCMPNL:
        return op; // already the double variant
    default:
        sciCompileError(scSrc, kModule, 2, 3, "Invalid `%s' operand for floating", Name(op));
    }
}

int scvcpuFixedOpcode(int op) {
    // Sums and comparisons of two fixed values work on the raw integers; only a product or
    // quotient changes the scale and needs its own opcode.
    if (op == scop_MUL) return scop_FIXMUL;
    if (op == scop_DIV) return scop_FIXDIV;
    return op;
}

namespace {

// MOV into a float: a constant becomes a float word (the operand stays 4 bytes), a double is
// narrowed by DFLT, the integer classes go through double.
int MoveIntoFloat(scValue* v2) {
    int c2 = scvalGetValType(v2);
    if (c2 == valFLOAT) return scop_MOV;
    // This must come before the double test: a double constant is narrowed here at compile time,
    // so it takes the 4-byte operand of MOV and not an 8-byte one.
    if (scvalIsImmediate(v2)) {
        scvalConvToFloat(v2);
        return scop_MOV;
    }
    if (c2 == valDOUBLE) return scop_DFLT;
    if (c2 == valINT || c2 == valCHAR || c2 == valFIXED || c2 == valSHORT) {
        scvalConvToDouble(v2);
        return scop_DFLT;
    }
    return scop_MOV;
}

} // namespace

// Besides choosing the opcode, this rewrites the caller's v1 and v2 and may emit code, so their
// class and register can differ afterwards. It returns -1 when nothing is left to emit.
int scvcpuSelectOpcode(int op, scValue* v1, scValue* v2) {
    if (op < 0 || op > scop_NOP) sciInternalError(scSrc, kModule, "scvcpuSelectOpcode:opcode", op);
    int operands = scOpcodes[op].operands;
    if (operands == 0) return op;
    if (operands == 1) {
        if (v1->adr.flags & adrADDRESS) {
            if (op == scop_PUSH) return scop_PUSHADR;
            sciCompileError(scSrc, kModule, 3, 3, "Code generation error for %s with ADDRESS value",
                            Name(op));
        }
        int cls = scvalGetValType(v1);
        // One-operand instructions work on a full word, so a char or short is widened in a
        // register first.
        if (IsMemory(v1) && (cls == valSHORT || cls == valCHAR)) LoadInt(v1);
        if (scvalSizeOf(v1) == 8) {
            if (op == scop_PUSH) return scop_DPUSH;
            if (op == scop_NEG) return scop_DNEG;
            sciCompileError(scSrc, kModule, 4, 3, "Code generation error for %s with double", Name(op));
        }
        return op;
    }
    if (operands != 2) return op; // the emitter refuses it
    if ((v1->adr.flags & adrADDRESS) || (v2->adr.flags & adrADDRESS))
        sciCompileError(scSrc, kModule, 5, 3, "Code generation error for %s with ADDRESS value", Name(op));
    // The test comes before the conversions below, while both operands still have the type flags
    // the caller gave them.
    if ((IsUnsigned(v1) || IsUnsigned(v2)) && UnsignedCapable(op)) {
        scValue one;
        scvalMakeInt(&one, 1);
        scvcpuEmit(scop_OPTIONS, &one);
    }
    // These opcodes take their operands as they stand; the conversions below are skipped for them.
    bool direct = op == scop_CMOV || op == scop_WMOV || (op >= scop_IDBL && op <= scop_FIXDBL);
    if (!direct && IsMemory(v1)) {
        int c1 = scvalGetValType(v1);
        int c2 = scvalGetValType(v2);
        switch (c1) {
        case valCHAR:
        case valSHORT: {
            int store = c1 == valCHAR ? scop_CMOV : scop_WMOV;
            // A plain store needs only an int source. Any other operation is done on a register
            // copy, and the opcode then becomes the narrow store that writes the result back.
            if (op == scop_MOV)
                scvalConvToInt(v2);
            else
                ComputeInRegister(op, v1, v2, false);
            op = store;
            break;
        }
        case valFIXED:
            scvalConvToFixed(v2);
            op = scvcpuFixedOpcode(op);
            break;
        case valFLOAT:
            if (op == scop_MOV) {
                op = MoveIntoFloat(v2);
            } else {
                // The float is computed on as a double in a register, so the write back has to be
                // the narrowing DFLT.
                ComputeInRegister(op, v1, v2, true);
                op = scop_DFLT;
            }
            break;
        case valDOUBLE:
            scvalConvToDouble(v2);
            op = scvcpuDoubleOpcode(op);
            break;
        case valINT:
            // A floating value stored into an int is truncated as by a conversion to int.
            if (scvalIsFloatClass(c2)) {
                if (op == scop_MOV) {
                    scvalConvToInt(v2);
                } else {
                    ComputeInRegister(op, v1, v2, false);
                    op = scop_MOV;
                }
            }
            break;
        case valPOINTER:
            if (op == scop_MOV && scvalIsFloatClass(c2))
                sciCompileError(scSrc, kModule, 6, 4, "Illegal cast %s", "from floating to pointer");
            break;
        default:
            break;
        }
    } else if (!direct && op == scop_MOV && scvalIsRegister(v1) && scvalGetValType(v1) == valFLOAT) {
        // A float register (a float result) takes the 4-byte value; it is the destination, so it
        // is not widened like an operand.
        op = MoveIntoFloat(v2);
    } else if (!direct) {
        int c2 = scvalGetValType(v2);
        if (IsMemory(v2) && c2 == valSHORT) {
            // A plain move can fetch the narrow value itself; other operations would read a whole
            // word, so the value is loaded as an int first. The same goes for char below.
            if (op == scop_MOV)
                op = scop_WMOV;
            else
                LoadInt(v2);
        } else if (IsMemory(v2) && c2 == valCHAR) {
            if (op == scop_MOV)
                op = scop_CMOV;
            else
                LoadInt(v2);
        }
        // The classes are read again because LoadInt may have changed v2.
        int c1 = scvalGetValType(v1);
        c2 = scvalGetValType(v2);
        // A fixed v1 wins even over a floating v2: v2 is fixed by the time the floating test below
        // runs. An int v1 is raised to fixed only when v2 is fixed.
        if (c1 == valFIXED) {
            scvalConvToFixed(v2);
            op = scvcpuFixedOpcode(op);
        } else if (c1 == valINT && c2 == valFIXED) {
            scvalConvToFixed(v1);
            op = scvcpuFixedOpcode(op);
        }
        // The double opcodes read 8 bytes from memory, but a float has 4, so it is loaded, and
        // thereby widened, first.
        if (IsMemory(v2) && scvalGetValType(v2) == valFLOAT) scvalPutToRegister(v2, false);
        c1 = scvalGetValType(v1);
        c2 = scvalGetValType(v2);
        if (scvalIsFloatClass(c1) || scvalIsFloatClass(c2)) {
            scvalConvToDouble(v1);
            scvalConvToDouble(v2);
            op = scvcpuDoubleOpcode(op);
            // The outcome of a double comparison is an int in the first register of v1's pair, so
            // v1 is retyped and the second register given back: of the pair 10 and 11, 11 becomes
            // free.
            if (IsDoubleCompare(op) && scvalIsRegister(v1)) {
                int reg = v1->adr.address;
                uint32_t modifiers = v1->type.flags & ~typTYPE;
                v1->type = sctypOfClass(valINT);
                v1->type.flags |= modifiers;
                if (reg >= 0 && reg + 1 < 240) scvalReleaseRegister(reg + 1);
            }
        }
    }
    if ((op == scop_JTRUE || op == scop_JFALSE) && scvalIsImmediate(v1)) {
        // A constant condition is settled now: JTRUE on 1 and JFALSE on 0 become a plain JMP,
        // while JTRUE on 0 and JFALSE on 1 emit nothing.
        bool nonZero = scvalImmidiateValue(v1) != 0;
        if (nonZero == (op == scop_JTRUE)) scvcpuEmit(scop_JMP, v2);
        return -1;
    }
    return op;
}

void scvcpuEmitRegInt(int opcode, int reg, int32_t n) {
    scValue a, b;
    scvalMakeRegister(&a, reg);
    scvalMakeInt(&b, n);
    scvcpuEmit(opcode, &a, &b);
}

void scvcpuEmitRegReg(int opcode, int reg1, int reg2) {
    scValue a, b;
    scvalMakeRegister(&a, reg1);
    scvalMakeRegister(&b, reg2);
    scvcpuEmit(opcode, &a, &b);
}

sccodeMark sccodePatchBegin(int32_t at) {
    // The position to return to is also the end of the code, and the bytes after the patch stay in
    // the buffer. The replacement must therefore be exactly as long as the instruction at that
    // offset, or it runs into the next one.
    sccodeMark mark{scCodePos};
    scCodePos = at;
    return mark;
}

void sccodePatchEnd(sccodeMark mark) {
    scCodePos = mark.pos;
    scCode.length = mark.pos;
}

int32_t sccodeWord(int32_t at) {
    if (at < 0 || at + 4 > scCode.length) sciInternalError(scSrc, kModule, "sccodeWord:at", at);
    uint32_t w;
    std::memcpy(&w, scCode.data + at, 4);
    return int32_t(w);
}

// ---- Skip jumps ---------------------------------------------------------------------------------------

void sciReturnJump(int close) {
    if (!close) {
        scvcpuAlign();
        // Only padding lies between the last landing point and here, so the earlier jump is used
        // again; closing will simply move its target further on.
        if (scSkipJump && scCodePos == scAlign4(scSkipLanded)) return; // it already lands here
        scValue target;
        // Until it is closed, the jump leads to the instruction right after it, a distance of 0,
        // so it has no effect.
        scvalMakeInt(&target, scCodePos + 8);
        scvcpuEmit(scop_JMP, &target);
        scSkipJump = scLastInstrPos;
        return;
    }
    if (!scSkipJump) return;
    // The landing point is noted before the position moves back. A jump at 100 closed at 160 is
    // rewritten in its own 8 bytes with a distance of 52.
    scSkipLanded = scCodePos;
    sccodeMark mark = sccodePatchBegin(scSkipJump);
    scValue target;
    scvalMakeInt(&target, scSkipLanded);
    scvcpuEmit(scop_JMP, &target);
    sccodePatchEnd(mark);
}

// ---- Registers --------------------------------------------------------------------------------------

namespace {

[[noreturn]] void Overuse() {
    sciCompileError(scSrc, kModule, 7, 255, "Compiler error : expression too complex (register overuse)!");
}

} // namespace

int scvalAllocRegister(scValue* owner) {
    for (int r = screg_FIRST_GENERAL; r <= screg_LAST_GENERAL; ++r) {
        if (!scRegisterTable[r].owner) {
            // The owner doubles as the in-use mark, so a request without a value still needs a
            // non-null one.
            scRegisterTable[r].owner = owner ? owner : &g_anonymousOwner;
            return r;
        }
    }
    Overuse();
}

int scvalAllocDoubleRegister(scValue* owner) {
    // The loop stops one short of the last register because a double needs r + 1 as well.
    for (int r = screg_FIRST_GENERAL; r < screg_LAST_GENERAL; ++r) {
        if (!scRegisterTable[r].owner && !scRegisterTable[r + 1].owner) {
            scRegisterTable[r].owner = scRegisterTable[r + 1].owner = owner ? owner : &g_anonymousOwner;
            return r;
        }
    }
    Overuse();
}

void scvalReleaseRegister(int reg) {
    // Frees a single entry, so both halves of a double have to be released one by one. Numbers
    // outside 0 to 239 are ignored.
    if (reg >= 0 && reg < 240) scRegisterTable[reg] = scRegisterEntry{};
}

void sccodeClearRegisters() {
    std::memset(scRegisterTable, 0, sizeof(scRegisterTable));
}

scSavedRegisters* scvalSaveRegisters() {
    scSavedRegisters* set = static_cast<scSavedRegisters*>(scmemAlloc(sizeof(scSavedRegisters)));
    std::memset(set, 0, sizeof(*set));
    for (int r = 0; r < 240; ++r) {
        // Each half of a double has its own entry and is pushed on its own. The entries stay
        // owned, so the saved registers are not handed out again unless the table is cleared.
        if (!scRegisterTable[r].owner) continue;
        scValue reg;
        scvalMakeRegister(&reg, r);
        scvcpuEmit(scop_PUSH, &reg);
        set->pushed[r] = true;
    }
    return set;
}

void scvalRestoreRegisters(scSavedRegisters* set) {
    if (!set) return;
    // Pops run from high to low, the reverse of the pushes, so each register gets its own word
    // back. The set is freed at the end and serves for one restore only.
    for (int r = 239; r >= 0; --r) {
        if (!set->pushed[r]) continue;
        scValue reg;
        scvalMakeRegister(&reg, r);
        scvcpuEmit(scop_POP, &reg);
    }
    scmemFree(set);
}

int32_t scvalPushValue(const scType* structType, scValue* out, const scType* type, bool keep) {
    int32_t size = sctypSizeOf(structType);
    int32_t rounded = scAlign4(size);
    // One word is reserved by pushing a zero; any other size just lowers SP and leaves the
    // contents of the block undefined.
    if (rounded == 4) {
        scValue zero;
        scvalMakeInt(&zero, 0);
        scvcpuEmit(scop_PUSH, &zero);
    } else {
        scvcpuEmitRegInt(scop_SUB, screg_SP, rounded);
    }
    // The stack grows downwards, so the new offset is the block's lowest address: 6 bytes round up
    // to 8, and an offset of -12 becomes -20, where the value starts.
    scFrameOffset -= rounded;
    // Clears out before type is read, so type must not point into out.
    std::memset(out, 0, sizeof(*out));
    out->adr.address = scFrameOffset;
    out->adr.flags = adrFRAME | adrIMMEDIATE;
    out->type = *type;
    scSymbol* sym = scsymNew(nullptr);
    sym->adr = out->adr;
    sym->type = *type;
    out->sym = sym;
    // With keep set, the symbol is on no list and is reachable only through out->sym.
    if (!keep) scdicAddFront(scTemporaries, sym);
    return size;
}
