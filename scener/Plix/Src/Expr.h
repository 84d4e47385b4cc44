#pragma once
// Expression compiler of the script language: a recursive-descent reader over fifteen levels
// (level 1 binds loosest). Every two-operand level groups to the right except the additive one,
// so a / b / c is a / (b / c) while a - b - c is (a - b) - c.
//
// The readers start at the current word (scSrc->lexeme) and leave the word after the expression
// current. The result is described by a value record: a constant, a register or a memory operand.
// Calls, operator members and conversions by constructor are in Calls.cpp.
#include "Vars.h"

#include <string>

// Reads an expression of the given level into v. Only level 15 can answer false: no name,
// constant or type stands at the current word and the value is not wanted. wanted false: the
// caller drops the result, so called operators are not loaded and increments load nothing.
bool sciReadSubExp(int level, scValue* v, bool wanted);
// An expression of level 1 followed by a separator (";" ")" "," "]" ":" "}"); "," is the comma
// operator: the next expression goes into the same record.
// Answers false when no expression stood there (the value not wanted).
bool sciReadExpression(scValue* v, bool wanted);

// A constant expression at the current word (array sizes, default values, dispatcher numbers):
// reads a level-1 expression and answers whether it emitted no code (the code, if any, is taken
// back). The current word after it is the separator.
bool sciReadConstExpression(scValue* v);
// The same in the declaration readers' convention: starts before its first word and leaves the
// terminator unread (the declaration stage's scsConstantExpression hook).
void sciConstantExpression(scValue* out);
// Compile start: installs the expression stage's hooks in the declaration readers and forgets
// the state an earlier (possibly failed) compile left.
void sciInstallExpressionHooks();

// The next word; "Parse error" (error 1) at the end of the text.
void sciNextWord();
// Whether the current word is text.
bool sciIs(const char* text);

// Levels 13 (unary operators, casts, sizeof, typeof), 14 (parentheses, members, indexing) and
// 15 (constants, names, calls, temporaries).
bool sciReadUnary(scValue* v, bool wanted);
bool sciReadPostfix(scValue* v, bool wanted);
bool sciReadPrimary(scValue* v, bool wanted);

// ---- Look-ahead readers (types in expressions) -------------------------------------------------

// At "(": a declaration after it; otherwise the position is put back to the "(" (null).
scSymbol* scsTryReadTypeName();
// A type specifier at the current word, or null with the position put back.
scSymbol* scsTryReadTypeSpecifier();
// A declaration followed by ")" (the ")" stays current); otherwise null, position put back.
scSymbol* scsTryReadCastType();

// ---- Structure temporaries of a statement ------------------------------------------------------

struct sciTempMark {
    scSymbol* head;      // first entry of scTemporaries when the mark was taken
    int32_t frameOffset; // scFrameOffset then
    int32_t absorbed;    // register save areas that had become frame space by then
};
// Taken where a statement (or a discarded stretch of code) begins.
sciTempMark sciTemporariesMark();
// End of a statement: calls the destructors of the structure temporaries made since the mark
// (newest first), removes them from scTemporaries and gives their stack space back when no other
// frame space was taken below the mark in the meantime (a local declared in the same statement).
void sciReleaseTemporaries(sciTempMark mark);
// Code since the mark was thrown away: its temporaries are forgotten without destructor calls
// and scFrameOffset goes back to the mark.
void sciDropTemporaries(sciTempMark mark);
