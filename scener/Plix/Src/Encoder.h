#pragma once
// Instruction encoder and register use of the script compiler.
//
// Every stage emits code through scvcpuEmit (opcode, value, value): it chooses the opcode variant
// for the values' classes (inserting conversions and the unsigned prefix) and appends the words
// to scCode at scCodePos. Patching: save scCodePos, set it to the instruction's position, emit the
// same instruction with its final operands, then restore scCodePos and scCode.length to the saved
// position (sccodePatchBegin / sccodePatchEnd do that).
//
// Registers r2..r239 are handed out per expression (scvalAllocRegister, scvalAllocDoubleRegister)
// and owned by a value until scvalFreeValue; sccodeClearRegisters empties the table (start of an
// expression statement).
#include "CompileMemory.h"
#include "Vars.h"
#include "Vcpucode.h"

// ---- State of the code generator (reset by sccodeBegin) ----------------------------------------

struct scRegisterEntry {
    scValue* owner; // null when free
    int32_t word;
};

extern scbuf scCode;           // the code
extern scbuf scConsts;         // the constants area
extern scbuf scInits;          // data-initialisation records
extern scbuf scImports;        // the import table
extern int32_t scCodePos;      // where the next instruction goes
extern int32_t scLastInstrPos; // where the last one began
extern scRegisterEntry scRegisterTable[256];
extern int32_t scSkipJump;    // position of the pending skip jump, 0 for none
extern int32_t scSkipLanded;  // where its last patch jumped to
extern int32_t scFrameOffset; // lowest frame offset in use by the function being compiled

// Resets the code generator and makes the work buffers (code 4090, inits 1023, consts 1023,
// imports 4090 bytes).
void sccodeBegin();

// Opcodes with the low byte 0 are emitted as raw words (the time-slice word).
void scvcpuEmit(int opcode, scValue* v1 = nullptr, scValue* v2 = nullptr);
int scvcpuSelectOpcode(int opcode, scValue* v1, scValue* v2);
int scvcpuDoubleOpcode(int opcode);
int scvcpuFixedOpcode(int opcode);
void scvcpuEmitOperand(const scValue* v);
void scvcpuAlign();
// Appends the instruction exactly as given (no variant selection, no conversions).
void sccodeEmitRaw(int opcode, const scValue* v1, const scValue* v2);
// Shorthands: an instruction with an int constant or a register operand.
void scvcpuEmitRegInt(int opcode, int reg, int32_t n);
void scvcpuEmitRegReg(int opcode, int reg1, int reg2);

// Patching at an earlier position.
struct sccodeMark {
    int32_t pos;
};
sccodeMark sccodePatchBegin(int32_t at);
void sccodePatchEnd(sccodeMark mark);

// Skip jumps around function bodies: 0 opens, 1 closes.
void sciReturnJump(int close);

// Registers.
int scvalAllocRegister(scValue* owner);
int scvalAllocDoubleRegister(scValue* owner);
void scvalReleaseRegister(int reg);
void sccodeClearRegisters();

struct scSavedRegisters {
    bool pushed[240];
};
scSavedRegisters* scvalSaveRegisters();
void scvalRestoreRegisters(scSavedRegisters* set);

// Reserves a stack temporary for a structure value; returns the type's size in bytes.
int32_t scvalPushValue(const scType* structType, scValue* out, const scType* type, bool keep);

inline int32_t scAlign4(int32_t n) {
    return int32_t((uint32_t(n) + 3u) & ~3u);
}

// Reads a little-endian word of the code buffer (tests, patches).
int32_t sccodeWord(int32_t at);
