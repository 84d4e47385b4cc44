#pragma once
// Dictionaries of the script compiler: singly linked symbol lists chained through scSymbol::next.
// New symbols usually go to the front, so a later declaration hides an earlier one; lookup is a
// linear, exact, case-sensitive search and the first match wins. A structure's or script's member
// list is the same kind of list, headed by the type.main of its name symbol.
//
// scTypes        typedef names and top-level structure, class and script names
// scSymbols      globals and functions; parameters and locals in front while a body compiles
// scExports      names given to export
// scTemporaries  structure temporaries of the current statement
// scThis         the symbol "this": user type, string "*", naming the structure or script being
//                declared or whose member function is compiled (scCurrentStruct); inStruct is set
//                while a structure body is read. Saved and restored around every body.
#include "Vars.h"

struct scDict {
    scSymbol* first;
};

extern scDict* scTypes;
extern scDict* scSymbols;
extern scDict* scExports;
extern scDict* scTemporaries;
extern scSymbol scThis;

// The structure named by scThis (null outside structures and member functions).
inline scSymbol* scCurrentStruct() {
    return scThis.type.main;
}
// Whether a structure or script body is being read.
inline bool scInsideStruct() {
    return scThis.inStruct != nullptr;
}

// Makes the compile's dictionaries empty and resets scThis and the record ids (compile start).
void scdicBegin();
// scThis pointing to nothing, no inside-a-structure flag.
void scdicResetThis();

scDict* scdicNew();
scSymbol* scdicAdd(scDict* dict, const char* name, int32_t address, uint32_t kind, const char* text);
void scdicAddFront(scDict* dict, scSymbol* sym);
void scdicAddBack(scDict* dict, scSymbol* sym);
scSymbol* scdicFind(scSymbol* first, const char* name);
scSymbol* scdicFirst(const scDict* dict);
scSymbol* scdicUnlink(scDict* dict, const char* name);
void scdicPopUntil(scDict* dict, scSymbol* stop, void (*fn)(scSymbol*));
void scdicFreeSymbol(scSymbol* sym);
void scdicFree(scDict* dict);
