#pragma once
// Statement compiler of the script language: the top level (declarations, typedef, import, export)
// and the statements of function bodies, with the code position protocol for forward jumps.
//
// Statements start before their first word (the reader takes it with lexNext on scSrc) and end
// after their last one. Every error leaves the compile (sciCompileError).
#include "Dict.h"

// The function whose body is being compiled (null at the top level) and the head of scSymbols
// before its parameters were entered (what return destroys down to).
extern scSymbol* sciCurrentFunction;
extern scSymbol* sciFunctionHead;

// No function being compiled, no dry run (compile start and end).
void sciResetStatements();

// Statements until "}" (consumed) inside a function, or until the end of the text at the top level
// (fn null).
void sciReadBlock(scSymbol* fn);
void sciReadStatement(scSymbol* fn);
// Reads the next word and compiles an expression into v with an empty register table; with
// required false an empty expression is allowed (v then holds nothing and the answer is false).
// The separator after it is the current word.
bool sciReadFullExpression(scValue* v, bool required);
// The same, keeping the registers in use as they were.
bool sciReadNestedExpression(scValue* v, bool required);
// After "switch".
void sciReadSwitch(scSymbol* fn);
