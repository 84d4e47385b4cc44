#pragma once
// Calls of the script compiler: argument lists, overload resolution, pushing arguments, CALL and
// CALLEX with the import word, operator members of structures and conversion by constructor.
//
// An argument list is an array of values in source order ended by a record whose adr.flags is 0
// and whose type.flags is 0x0F (scargEnd); at most 255 arguments.
#include "Encoder.h"
#include "Vars.h"

#include <cstdint>

constexpr int scargMAX = 255;

// Import word bits (second operand of CALLEX).
enum : uint32_t {
    scimp_VOID = 0x00200000,
    scimp_STRUCT_SHIFT = 22, // 1 other sizes, 2 size 1, 3 size 2, 4 size 4, 5 size 8
    scimp_SCRIPT = 0x02000000,
    scimp_FLOATING = 0x04000000,
    scimp_OWNER = 0x08000000,
    scimp_DISPATCHER_SHIFT = 28,
};

// While above 0 the code being emitted will be thrown away: calls of functions without code do
// not join their function's chain of calls.
extern int scNoForwardChain;

bool scargIsEnd(const scValue* v);
int scargCount(const scValue* args);
// A list of n values (copied) with its end record.
scValue* scargMake(const scValue* const* values, int n);

// At "(": reads the arguments up to ")" (the ")" stays current) and returns the list.
scValue* scvalReadParameters();

// The exact and the looser comparison of a parameter type with an argument type.
bool scsTypesEqual(const scType* param, const scType* arg);
bool scsTypesConvertible(const scType* param, const scType* arg);
// Whether a structure parameter has a constructor that accepts one argument of that type.
bool scsCanClassCast(const scType* param, const scType* arg);
bool scsSameParameters(const scType* a, const scType* b);

using scsComparison = bool (*)(const scType* param, const scType* arg);
bool scsFunctionOK(const scSymbol* fn, const scValue* args, scsComparison cmp);
// Collects the functions of that name that accept the arguments, from first and then second (each
// a symbol list; null for none), into out (up to max); returns how many there are.
int scsFindCandidates(const char* name, scSymbol** out, int max, scSymbol* first, scSymbol* second,
                      const scValue* args, scsComparison cmp);
// Overload resolution. notFound is a text with two "%s" (the call description and the candidate
// list); null answers null when nothing fits.
scSymbol* scsFindFunction(const char* name, scSymbol* first, scSymbol* second, const scValue* args,
                          const char* notFound);
// The function of that name with the same parameter list as type, or null.
scSymbol* scsFindSameFunction(const char* name, scSymbol* first, scSymbol* second, const scType* type);

// Compiles a call of fn. owner: the symbol through which the function was reached (null for a
// plain function); object: the value that becomes this; scriptObject: the script value through
// which a member of another script is called. discard: the caller does not use the result.
void scvalCallFunction(scSymbol* fn, scValue* result, scSymbol* owner, scValue* object, scValue* scriptObject,
                       scValue* args, bool discard);
// Pushes the arguments of a call of fnValue's function; *bytes receives the pushed byte count and
// *resultType the part of the type string after the parameter list (null when empty).
void scvalPushParameters(scValue* fnValue, scValue* args, int32_t* bytes, const char** resultType);
// Converts v by a constructor of the parameter's structure into a new stack object (a statement
// temporary when temporary is true); false when no constructor accepts v.
bool scsDoClassCast(const scType* param, scValue* v, bool temporary);
// Calls the operator member name of left's structure with the given operands (null for none); the
// result replaces left. False when the structure has no member of that name.
bool scsCallOperator(const char* name, scValue* left, scValue* right, scValue* third, scValue* fourth,
                     bool discard);

// The destructor member of a structure temporary's type, or null.
scSymbol* scsFindDestructor(const scType* type);

// Register saving around calls, counting the bytes it keeps on the stack.
scSavedRegisters* sciSaveRegisters();
void sciRestoreRegisters(scSavedRegisters* set);
// Reserves a structure temporary of the statement (entered into scTemporaries) at the real top of
// the stack, also while registers are saved for a call under compilation; returns the type's size.
int32_t sciPushTemporary(const scType* type, scValue* out);
// Forgets the call state of an earlier compile (part of sciInstallExpressionHooks).
void sciCallsBegin();
