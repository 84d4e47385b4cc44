#pragma once
// Types, symbols and values of the script compiler, shared by every compiler stage.
//
// scType   kind and modifiers, a type string and the base: a value class (typPREDEFINED), the
//          symbol that names a typedef, structure or script (typUSERDEFINED), or the first member
//          (typSTRUCT, typSCRIPT: the own type of a structure or script name symbol).
// scSymbol one declared name: variable, parameter, function, member, type name, temporary.
// scValue  one operand under compilation; copied freely.
//
// Type strings, read from the left, each element applying to the rest: "*" pointer to, "&"
// reference to, "[N]" array of N, "(p,p=d,...)" function returning. Parameters are record ids
// (lower-case hexadecimal) of parameter symbols, "=" the id of a value record with the default.
// Record ids come from screcSymbolId / screcValueId and are valid for the running compile only.
//
// Every failure is a compile error (sciCompileError), which leaves the compile at once.
// All records and strings are compile memory.
#include "Parser.h"

#include <cstdint>
#include <string>

struct scSymbol;

// ---- Type records ------------------------------------------------------------------------------

enum : uint32_t {
    typTYPE = 0x0F, // kind mask
    typPREDEFINED = 0,
    typUSERDEFINED = 1,
    typSTRUCT = 2,
    typSCRIPT = 8,
    typCONST = 0x10,
    typUNSIGNED = 0x20,
    typSTATIC = 0x40,
    typREGISTER = 0x80,
};

// Value classes; 0 to 8 are also the predefined type names in search order.
enum {
    valINT = 0,
    valLONG = 1,
    valCHAR = 2,
    valFIXED = 3,
    valFLOAT = 4,
    valDOUBLE = 5,
    valSHORT = 6,
    valREGISTER = 7,
    valVOID = 8,
    valPOINTER = 9,
    valSTRUCT = 10,
    valSCRIPT = 11,
};

struct scType {
    uint32_t flags;     // kind (typTYPE) and modifier bits
    const char* params; // type string; null or "" for the plain base type
    scSymbol* main;     // typUSERDEFINED: the named symbol; typSTRUCT/typSCRIPT: first member
    int32_t cls;        // typPREDEFINED: the value class
};

// The predefined type names: "int", "long", "char", "fixed", "float", "double", "short",
// "register", "void", then an entry without a name.
extern const char* const sctypPredefinedNames[10];

// ---- Address part and value records ------------------------------------------------------------

enum : uint32_t {
    adrPOINTER = 0x07, // base field
    adrCONST = 1,
    adrDATA = 2,
    adrFRAME = 3,
    adrABSOLUTE = 4,
    adrCODE = 5,
    adrIMMEDIATE = 0x08,
    adrREGISTER = 0x10,
    adrIMPORT = 0x20,
    adrTYPENAME = 0x40,
    adrSCRIPT = 0x80,
    adrADDRESS = 0x100,
};

// Registers of the code: results, the general ones and the base registers.
enum {
    screg_FIRST_GENERAL = 2,
    screg_LAST_GENERAL = 239,
    screg_BASE_CODE = 240,
    screg_BASE_DATA = 241,
    screg_BASE_CONST = 242,
    screg_BASE_FP = 246,
};

struct scAdr {
    int32_t address;     // offset, register number, or -1 for a constant
    uint32_t flags;      // adr... bits
    uint32_t payload[2]; // a constant's value (int in word 0, double in both); dispatcher number
};

struct scValue {
    scAdr adr;
    scType type;
    scSymbol* sym; // where the value came from, or null
};

struct scSymbol {
    scAdr adr;
    char* name;       // null for anonymous records
    char* importName; // null: the name itself
    int32_t paramBytes;
    scType type;
    scSymbol* next;      // next of the dictionary or member list
    scSymbol* enclosing; // structure or script that holds a member or nested structure
    char* text;          // macro text or internal header
    scSymbol* inStruct;  // the this symbol only: the structure whose body is being read
    uint32_t id;         // record id in type strings, 0 until asked for
};

// Payload helpers.
double scadrDouble(const scAdr& adr);
void scadrSetDouble(scAdr* adr, double d);

inline uint32_t scadrBase(const scAdr& adr) {
    return adr.flags & adrPOINTER;
}

// ---- Record ids ---------------------------------------------------------------------------------

// Forgets every id (compile start).
void screcReset();
uint32_t screcSymbolId(scSymbol* sym);
uint32_t screcValueId(scValue* value);
// The record of an id; an unknown id or one of the other kind is an internal error.
scSymbol* screcSymbol(uint32_t id);
scValue* screcValue(uint32_t id);

// ---- New records ------------------------------------------------------------------------------

// A cleared symbol with address -1 (compile memory); name copied when given.
scSymbol* scsymNew(const char* name);
// A cleared value (compile memory).
scValue* scvalNew();
// A compile-memory copy of a text; null stays null.
char* scstrdup(const char* text);
// prefix + type string (the type string may be null); a new string.
const char* sctypPrefixed(const char* prefix, const char* params);

// ---- Type queries -------------------------------------------------------------------------------

int sctypGetValType(const scType* type);
int32_t sctypSizeOf(const scType* type);
int sctypInsistsAlignment(const scType* type);
bool sctypIsReference(const scType* type);
bool sctypIsFunction(const scType* type);
bool sctypHasString(const scType* type);
void sctypResolveTypedef(scType* type);
scSymbol* sctypGetStruct(const scType* type);
const char* sctypValTypeName(int cls);
// The element after the first one of a type string (start of the rest); "" at the end.
const char* sctypSkipElement(const char* params);
// The type without its first string element, same base.
scType sctypRest(const scType* type);
// Whether two types are exactly equal (kind, modifiers, base and string).
bool sctypEqual(const scType* a, const scType* b);
// Whether two function types have the same parameter list (defaults not compared).
bool sctypSameParameters(const scType* a, const scType* b);

// Walks a function type's parameter list: calls fn(param symbol, default value or null) for
// each parameter; returns true when the list ends with "...". A string that is not a function
// type is an internal error.
template <class F> bool sctypForEachParameter(const scType* type, F fn);
// Implementation detail of sctypForEachParameter: parses one entry at *at.
bool sctypNextParameter(const char** at, scSymbol** param, scValue** def, bool* ellipsis);

// Layout of a member list: the structure's size (final offset rounded up to the largest
// alignment that a data member needs) and that alignment; a script's size is 12 + 4 per member
// that is not a type name.
int32_t sctypMembersSize(const scSymbol* first);
int sctypMembersAlignment(const scSymbol* first);
int32_t sctypScriptSize(const scSymbol* first);
// The offset at which a data member of that type goes when the running offset is at.
int32_t sctypPlaceMember(int32_t at, const scType* type);
// Whether a member takes room in a structure (not a function, not a type name).
bool sctypIsDataMember(const scSymbol* member);

// ---- Type texts and names ------------------------------------------------------------------------

// The type as text, with the name placed as in a declaration when one is given; cut to size.
void scvalTypeOfStr(const scType* type, const char* name, char* buffer, size_t size);
std::string sctypText(const scType* type, const char* name);
// Resolves A.B.f: *out is the structure that owns the last part; name keeps the last part.
void getStructMemberFromName(char* name, scSymbol** out);
bool scsIsValidIdentifier(const char* text);

// ---- Value operations --------------------------------------------------------------------------

int scvalGetValType(const scValue* v);
int32_t scvalSizeOf(const scValue* v);
bool scvalIsValType(const scValue* v, int cls);
bool scvalIsImmediate(const scValue* v);
bool scvalIsImmediateOf(const scValue* v, int cls);
bool scvalIsFloatClass(int cls);
bool scvalIsRegister(const scValue* v);
bool scvalIsMemory(const scValue* v);

// Null v makes a new record.
scValue* scvalMakeImmediate(scValue* v, int cls, int32_t n, double d);
scValue* scvalMakeInt(scValue* v, int32_t n);
scValue* scvalMakeRegister(scValue* v, int reg);
scValue* scvalFromSymbol(scValue* v, scSymbol* sym);
// Plain predefined type of a class.
scType sctypOfClass(int cls);

double scvalImmidiateValue(const scValue* v);
void scvalFreeValue(scValue* v);
void scvalPutToRegister(scValue* v, bool free);
// situation: 0 unary &, 1 object of a member call, 2 binding of a reference, 3 an adrADDRESS value.
void scvalGetAddress(scValue* v, int situation);
void scvalGoDeeper(scType* type);
void scvalLoadReference(scValue* v);
void ArrayToPointer(scValue* v);
void scvalCheckNotConst(const scValue* v);
// Places the text in the constants area (or reuses an equal stored string).
void scvalAddString(scValue* v, char* text);

void scvalConvToInt(scValue* v);
void scvalConvToFixed(scValue* v);
void scvalConvToFloat(scValue* v);
void scvalConvToDouble(scValue* v);
bool scvalCompatible(scValue* v, const scSymbol* formal);
void scvalConvToType(scValue* v, const scSymbol* sym);
void scvalPromoteDouble(scValue* a, scValue* b);

// Current source of the compile: errors report its line. Set by the compile driver.
extern scSource* scSrc;

// ---- Template body ---------------------------------------------------------------------------

template <class F> bool sctypForEachParameter(const scType* type, F fn) {
    const char* at = type->params;
    scSymbol* param = nullptr;
    scValue* def = nullptr;
    bool ellipsis = false;
    while (sctypNextParameter(&at, &param, &def, &ellipsis))
        fn(param, def);
    return ellipsis;
}
