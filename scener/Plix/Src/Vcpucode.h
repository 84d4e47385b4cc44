#pragma once
// The virtual CPU's instruction set.
#include <cstdint>

enum scOpcode {
    scop_NAO = 0,
    scop_PUSH,
    scop_PUSHADR,
    scop_DPUSH,
    scop_POP,
    scop_NEG,
    scop_DNEG,
    scop_NOT,
    scop_OPTIONS,
    scop_JMP,
    scop_CALL, // 10
    scop_MOV,
    scop_XCHG,
    scop_CALLEX,
    scop_COPY,
    scop_ADD,
    scop_SUB,
    scop_MUL,
    scop_DIV,
    scop_CMPE,
    scop_CMPG, // 20
    scop_CMPL,
    scop_CMPNG,
    scop_CMPNL,
    scop_MOD,
    scop_AND,
    scop_OR,
    scop_XOR,
    scop_ANDL,
    scop_ORL,
    scop_SHL, // 30
    scop_SHR,
    scop_JTRUE,
    scop_JFALSE,
    scop_DADD,
    scop_DSUB,
    scop_DMUL,
    scop_DDIV,
    scop_DCMPE,
    scop_DCMPG,
    scop_DCMPL, // 40
    scop_DCMPNG,
    scop_DCMPNL,
    scop_FIXMUL,
    scop_FIXDIV,
    scop_CMOV,
    scop_WMOV,
    scop_DMOV,
    scop_IDBL,
    scop_DINT,
    scop_FDBL, // 50
    scop_DFLT,
    scop_DFIX,
    scop_FIXDBL,
    scop_FORK,
    scop_RET,
    scop_WAIT,
    scop_CLI,
    scop_STI,
    scop_ENTER,
    scop_LEAVE, // 60
    scop_NOP,
};

struct scOpcodeInfo {
    const char* name;
    int operands;
};
extern const scOpcodeInfo scOpcodes[62];

// May stand wherever an instruction word may; ends a time slice.
constexpr uint32_t scvcpu_TIMESLICE = 0x12345600;

// Operand fields of the instruction words.
enum {
    scop1_MEMORY = 1, // one-operand word, byte 1
    scop1_REGISTER = 2,
    scop2_MEMORY1 = 0x40, // two-operand word, byte 0
    scop2_MEMORY2 = 0x80,
    scop2_REGISTER1 = 1, // two-operand word, byte 1
    scop2_REGISTER2 = 0x10,
};
enum { scbase_NONE = 0, scbase_CONST = 1, scbase_DATA = 2, scbase_FRAME = 3 };
