#pragma once
// Declaration readers of the script compiler: type specifiers (predefined types and modifiers,
// typedef names, struct, class and script bodies), declarators, parameter lists, operator names,
// the import attribute and import table entries.
//
// Every reader starts at the position before its first word (it reads the word itself with
// lexNext on scSrc) and leaves a terminator it does not consume unread. A reader that answers
// "not here" (null) puts the position back where it started.
//
// The readers need three services of later stages, reached through hooks:
//   scsConstantExpression  reads an expression without the comma operator up to its terminator
//                          (left unread) into a value; the reader then checks that no code was
//                          emitted. Until the expression stage installs it, an internal error.
//   scsMemberBody          compiles an inline member function body (called with "{" read).
//   scsParameterBytes      the argument bytes of a function (default: scsDefaultParameterBytes).
#include "Dict.h"

extern void (*scsConstantExpression)(scValue* out);
extern void (*scsMemberBody)(scSymbol* fn, scSymbol* structSym);
extern int32_t (*scsParameterBytes)(scSymbol* fn, scSymbol* structSym);

// this (4 for a member) plus each parameter's size rounded up to a multiple of 4 (defaults and
// "..." add nothing; the hidden result address is not counted).
int32_t scsDefaultParameterBytes(scSymbol* fn, scSymbol* structSym);

// A type specifier: a new nameless symbol whose type is the type read, or null.
scSymbol* scsGetTypeDeli();
// A declarator: the name (or null) into *name, the type string (null when empty).
const char* scsReadDeclarator(char** name);
// After "(": the parameter part of a type string, or null (position put back before the "(").
const char* scsReadParameterList();
// Type specifier and declarator: a symbol with name and full type, or null when no type stands here.
scSymbol* scsymReadDeclaration();
// A new symbol (address -1, flags 0) with the base type and the next declarator's name and string.
scSymbol* scsymFromDeclarator(const scType* base);
// After "operator": "operator" followed by the operator.
char* scsReadOperatorName();
// After "import": the dispatcher number (0 when none was given) and the import name or null.
int scsReadImportSpec(char** importName);
// Gives an imported symbol its import table entry the first time it is used.
void scsymAddImport(scSymbol* sym, scSymbol* owner);

// The structure or script name symbol that a type holds by value (arrays of it included), or null.
scSymbol* scsByValueStruct(const scType* type);
