#pragma once
// The built-in script library: the classes `string` (a text in one block of the script address
// space) and `vector` (three doubles), declared by the internal header "stdlib" and implemented by
// host functions bound to their import names. Every member is a c_import: the object's address is
// the first argument, after the hidden result address of a result returned by value.
#include "HostBinding.h"

#include <cstdint>

// The script-side layouts. Script objects need not be aligned for the host, hence packed.
struct __attribute__((packed)) scString {
    uint32_t cstr; // script address of the zero-terminated text, 0 for none
};
struct __attribute__((packed)) scVector {
    double x, y, z;
};
static_assert(sizeof(scString) == 4 && sizeof(scVector) == 24);

// The text of the internal header "stdlib".
extern const char scStdLib_Header[];

// Registers the header "stdlib" and the host functions of `string` and `vector`. The engine calls
// it once from scInit_Engine through scCompiler.registerStdLib; calling it again rebinds the same
// names.
void scRegister_StdLib();

// The host functions, also callable from host code. Texts they make are blocks of the script
// address space owned by the object; a bad text address from a script ends the script's run with
// a run-time error.
namespace scstdlib {

void StringNew(scString& s);
void StringFromText(scString& s, scText x);
void StringFromInt(scString& s, int x);
void StringCopy(scString& s, scString& f);
void StringDestroy(scString& s);
int StringLength(scString& s);
scString* StringAssignInt(scString& s, int x);
scString* StringAssign(scString& s, scString& x);
scString* StringAssignText(scString& s, scText x);
scString StringAdd(scString& s, scString& x);
scString StringAddText(scString& s, const char* x);
scString StringSub(scString& s, int start, int len);
int StringCmp(scString& s, scString& x);
bool StringEqual(scString& s, scString& x);
bool StringNotEqual(scString& s, scString& x);
bool StringEqualText(scString& s, const char* x);
bool StringGreater(scString& s, scString& x);
bool StringLess(scString& s, scString& x);
bool StringGreaterEqual(scString& s, scString& x);
bool StringLessEqual(scString& s, scString& x);
void StringAppend(scString& s, scString& x);
void StringAppendText(scString& s, const char* x);
void StringDel(scString& s, int start, int len);
void StringInsert(scString& s, int start, scString& x);
int StringFind(scString& s, scString& x);
int StringReplace(scString& s, scString& what, scString& with, bool global);
int StringToInt(scString& s);
char* StringAt(scString& s, int idx);
void StringReconstruct();

void VectorNew(scVector& v);
void VectorSet(scVector& v, double x, double y, double z);
scVector* VectorCopy(scVector& v, scVector& from);
void VectorDestroy();
scVector VectorAdd(scVector& a, scVector& b);
scVector VectorSub(scVector& a, scVector& b);
scVector VectorCross(scVector& a, scVector& b);
void VectorAddTo(scVector& a, scVector& b);
void VectorSubFrom(scVector& a, scVector& b);
void VectorCrossWith(scVector& a, scVector& b);
bool VectorEqual(scVector& a, scVector& b);
bool VectorNotEqual(scVector& a, scVector& b);
bool VectorLess(scVector& a, scVector& b);
bool VectorGreater(scVector& a, scVector& b);
bool VectorLessEqual(scVector& a, scVector& b);
bool VectorGreaterEqual(scVector& a, scVector& b);
void VectorNormalize(scVector& v);
double VectorLength(scVector& v);

// The text of a script string (null counts as empty); null when its address is bad.
const char* StringText(const scString& s);
// Text blocks made by the library and not yet freed (for leak checks).
size_t StringBlocks();

} // namespace scstdlib
