#pragma once
// Declarations with storage and function definitions: globals, locals and static locals, the
// stack frame of a script function, forward-call chains, destructor calls at the end of a scope.
//
// Frame of a function (offsets from r246): locals below 0; 0 the caller's frame pointer, +4 the
// return position, +8 the hidden result address of a structure result, then this of a member
// function, then the parameters in order, each in whole words.
#include "Dict.h"

// Next free offset of the global data (offsets 0 to 3 are never given out).
extern int32_t scDataSize;

// A declaration whose type specifier (base) and first declarator (first) are read; the word after
// the declarator is next. structSym: the structure of a member definition, or null.
void sciReadDefinition(scSymbol* fn, scSymbol* base, scSymbol* first, scSymbol* structSym);
// A function definition with "{" read. chainHead: the symbol's address before its definition.
void sciReadFunctionBody(scSymbol* fn, scSymbol* sym, int32_t chainHead, scSymbol* structSym);
// Frame offsets of this and the parameters; the parameter bytes. When defining, they enter
// scSymbols.
int32_t scsPlaceParameters(scSymbol* fn, scSymbol* structSym, bool defining);
// Adds the symbol's size (whole words) to *total and calls its destructor when it is a structure
// object with one.
void scsymCountAndDestruct(scSymbol* sym, int32_t* total);
// Destructor calls for the symbols from the head of scSymbols down to stop (not included); static
// locals are skipped. Returns the bytes they take on the stack.
int32_t sciDestructScope(scSymbol* stop);
// Takes the symbols of a scope that began at head out of scSymbols.
void sciPopScope(scSymbol* head);
// A non-static local's place was reserved by the code just emitted: it takes the next frame offset.
void sciLocalPlaced(scSymbol* sym);
// Inline member function bodies (the declaration readers' hook).
void sciMemberBody(scSymbol* fn, scSymbol* structSym);
