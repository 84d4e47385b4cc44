// Types, values and conversions of the script compiler.
#include "Vars.h"

#include "Arith.h"
#include "CompileMemory.h"
#include "Dict.h"
#include "Encoder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Models the types and values the script compiler works on. A type is a base kind plus a string of
// `*`, `&`, `[N]` and `(...)` elements, outermost first; queries peel that string, then fall back
// on the base. A value is an immediate, a memory operand or a register, and the value functions
// change it in place, folding constants where they can and otherwise emitting code and updating
// the register table. Function strings name their parameters by record id, so they can be read
// only until screcReset drops the record table.
scSource* scSrc = nullptr;

// Nine names in the same index order as kClassSize, then a null. scsIsValidIdentifier walks the
// first nine, so a name added here needs its size there and a new bound in that loop.
const char* const sctypPredefinedNames[10] = {"int",    "long",  "char",     "fixed", "float",
                                              "double", "short", "register", "void",  nullptr};

namespace {

const char* kModule = "Vars.cpp";

[[noreturn]] void Internal(const char* check, int line) {
    sciInternalError(scSrc, kModule, check, line);
}
// The do/while wrapper makes the check a single statement, so it can stand under an unbraced `if`
// as in scvalGetAddress. A failed check does not come back, so code after it may rely on the
// condition.
#define SC_CHECK(cond, what)                                                                                 \
    do {                                                                                                     \
        if (!(cond)) Internal(what, __LINE__);                                                               \
    } while (0)

// Bytes per predefined class, indexed by the class number; void has 0. sctypSizeOf checks the
// class against valVOID before it indexes this table.
const int32_t kClassSize[9] = {4, 8, 1, 4, 4, 8, 2, 4, 0};

bool Empty(const char* s) {
    return !s || !*s;
}

// Reads the decimal size of "[N]" at s (s at "["); returns the position after "]".
const char* ArraySize(const char* s, int64_t* n) {
    SC_CHECK(*s == '[', "ArraySize:'['");
    char* end = nullptr;
    // For "[12]*" this yields 12 and a return position at "*". An empty "[]" parses as 0 without
    // failing, so callers must deal with that form first, as sctypSizeOf does.
    long long v = std::strtoll(s + 1, &end, 10);
    SC_CHECK(end && *end == ']', "ArraySize:']'");
    *n = v;
    return end + 1;
}

// Sizing of nested structures: deeper than this only a self-containing layout goes.
int g_sizeDepth = 0;

// Counts the nested sizing, class and alignment queries together, so a structure that contains
// itself ends in an internal error instead of using up the host stack. In sctypSizeOf one level of
// named structure takes two guards, one for the name and one for its member list, so nesting is
// cut off near 500 levels there.
struct DepthGuard {
    DepthGuard() {
        if (++g_sizeDepth > 1000) {
            g_sizeDepth = 0;
            Internal("sctypSizeOf:depth", __LINE__);
        }
    }
    ~DepthGuard() { --g_sizeDepth; }
};

// ---- Record ids ----

struct Record {
    void* rec;
    // FindRecord compares this before its callers cast `rec`, so the id of a value can't be read
    // back as a symbol.
    int kind; // 1 symbol, 2 value
};
Record* g_records = nullptr;
uint32_t g_recordCount = 0, g_recordCapacity = 0;

// Ids are the index plus one, which leaves 0 free to mean "no id yet" in scSymbol::id. The table
// grows 64, 128, 256 and so on, and growing may move it, so hold ids rather than pointers to
// entries.
uint32_t AddRecord(void* rec, int kind) {
    if (g_recordCount == g_recordCapacity) {
        g_recordCapacity = g_recordCapacity ? g_recordCapacity * 2 : 64;
        g_records = static_cast<Record*>(scmemRealloc(g_records, sizeof(Record) * g_recordCapacity));
    }
    g_records[g_recordCount++] = Record{rec, kind};
    return g_recordCount;
}

void* FindRecord(uint32_t id, int kind) {
    SC_CHECK(id >= 1 && id <= g_recordCount && g_records[id - 1].kind == kind, "screc:id");
    return g_records[id - 1].rec;
}

} // namespace

// ---- Payload, records -------------------------------------------------------------------------------

double scadrDouble(const scAdr& adr) {
    double d;
    // The payload is an array of 32-bit words, so the double is copied bytewise; reading it
    // through a double pointer would break the aliasing rules and could be misaligned.
    std::memcpy(&d, adr.payload, 8);
    return d;
}

void scadrSetDouble(scAdr* adr, double d) {
    std::memcpy(adr->payload, &d, 8);
}

// Must run before a new compile adds records, or AddRecord would grow a block that went away with
// the earlier compile. Ids given out before the call mean nothing after it.
void screcReset() {
    g_records = nullptr; // compile memory: freed with the compile
    g_recordCount = g_recordCapacity = 0;
    g_sizeDepth = 0;
}

uint32_t screcSymbolId(scSymbol* sym) {
    SC_CHECK(sym, "screcSymbolId:sym");
    // A symbol is recorded once and keeps its id, so every function string that names it uses the
    // same number. screcValueId below differs: each call adds a new record, even for the same
    // value.
    if (!sym->id) sym->id = AddRecord(sym, 1);
    return sym->id;
}

uint32_t screcValueId(scValue* value) {
    SC_CHECK(value, "screcValueId:value");
    return AddRecord(value, 2);
}

scSymbol* screcSymbol(uint32_t id) {
    return static_cast<scSymbol*>(FindRecord(id, 1));
}

scValue* screcValue(uint32_t id) {
    return static_cast<scValue*>(FindRecord(id, 2));
}

scSymbol* scsymNew(const char* name) {
    scSymbol* sym = static_cast<scSymbol*>(scmemAlloc(sizeof(scSymbol)));
    std::memset(sym, 0, sizeof(*sym));
    // Offset 0 is a usable address, so -1 stands for a symbol that has no place yet.
    sym->adr.address = -1;
    sym->name = name ? scmemStrdup(name) : nullptr;
    return sym;
}

scValue* scvalNew() {
    scValue* v = static_cast<scValue*>(scmemAlloc(sizeof(scValue)));
    std::memset(v, 0, sizeof(*v));
    return v;
}

char* scstrdup(const char* text) {
    return text ? scmemStrdup(text) : nullptr;
}

// Builds a new string instead of editing `params`, because type strings are shared: sctypRest and
// scvalGoDeeper return pointers into the middle of them. "*" before "[4]" gives "*[4]", a pointer
// to an array of four; null params count as empty.
const char* sctypPrefixed(const char* prefix, const char* params) {
    std::string s = std::string(prefix) + (params ? params : "");
    return scmemStrdup(s.c_str());
}

// ---- Type queries ---------------------------------------------------------------------------------

const char* sctypSkipElement(const char* s) {
    // The end of the string is reported as "", not null, so callers can test the first character
    // directly. Those that store the result in `params` turn "" back into null.
    if (Empty(s)) return "";
    switch (*s) {
    case '*':
    case '&':
        return s + 1;
    case '[': {
        const char* e = std::strchr(s, ']');
        SC_CHECK(e, "sctypSkipElement:']'");
        return e + 1;
    }
    // A parameter list holds only hexadecimal ids, `=` defaults, commas and "...", so the first
    // ")" closes it and no nesting has to be counted.
    case '(': {
        const char* e = std::strchr(s, ')');
        SC_CHECK(e, "sctypSkipElement:')'");
        return e + 1;
    }
    default:
        Internal("sctypSkipElement:element", __LINE__);
    }
}

// Peels the outermost element: "*[4]" leaves "[4]", and "*" leaves null. The copy shares the
// string of the original type, so it must not outlive it.
scType sctypRest(const scType* type) {
    scType t = *type;
    t.params = sctypSkipElement(type->params);
    if (!*t.params) t.params = nullptr;
    return t;
}

// The class an expression of this type has once references are followed and functions called. "&"
// and "(...)" are skipped, so a function returning int yields valINT and "&*" yields valPOINTER;
// the first "*" or "[" settles the matter. With nothing left in the string the base decides, and
// names are followed through their symbols.
int sctypGetValType(const scType* type) {
    SC_CHECK(type, "sctypGetValType:type");
    const char* s = type->params;
    while (!Empty(s)) {
        if (*s == '&') {
            ++s;
        } else if (*s == '(') {
            s = sctypSkipElement(s);
        } else if (*s == '*' || *s == '[') {
            return valPOINTER;
        } else {
            Internal("sctypGetValType:string", __LINE__);
        }
    }
    switch (type->flags & typTYPE) {
    case typPREDEFINED:
        SC_CHECK(type->cls >= 0 && type->cls <= valSCRIPT, "sctypGetValType:class");
        return type->cls;
    case typUSERDEFINED: {
        SC_CHECK(type->main, "sctypGetValType:main");
        DepthGuard guard;
        return sctypGetValType(&type->main->type);
    }
    case typSTRUCT:
        return valSTRUCT;
    case typSCRIPT:
        return valSCRIPT;
    default:
        Internal("sctypGetValType:kind", __LINE__);
    }
}

// Type names and member functions take no room in a structure. A pointer to a function starts with
// "*" rather than "(", so it does count as data.
bool sctypIsDataMember(const scSymbol* m) {
    return !(m->adr.flags & adrTYPENAME) && !sctypIsFunction(&m->type);
}

int32_t sctypPlaceMember(int32_t at, const scType* type) {
    int a = sctypInsistsAlignment(type);
    // Rounds up to the next multiple: offset 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8.
    // Alignments 0 and 1 leave the offset alone, and the 64-bit sum can't overflow near INT32_MAX.
    if (a > 1) at = int32_t((int64_t(at) + a - 1) / a * a);
    return at;
}

// The strictest demand among the data members, 0 when none makes one. It sets both the padding at
// the end of the structure and the structure's own alignment inside another.
int sctypMembersAlignment(const scSymbol* first) {
    int most = 0;
    for (const scSymbol* m = first; m; m = m->next) {
        if (!sctypIsDataMember(m)) continue;
        int a = sctypInsistsAlignment(&m->type);
        if (a > most) most = a;
    }
    return most;
}

// Lays members out in list order. For char, int, short: the char ends at 1, the int moves to 4 and
// ends at 8, the short ends at 10, and the end is padded to 12 so that array elements stay
// aligned.
int32_t sctypMembersSize(const scSymbol* first) {
    DepthGuard guard;
    int64_t at = 0;
    for (const scSymbol* m = first; m; m = m->next) {
        if (!sctypIsDataMember(m)) continue;
        at = sctypPlaceMember(int32_t(at), &m->type) + int64_t(sctypSizeOf(&m->type));
        // Checked after every member, because the next round narrows `at` to 32 bits again.
        if (at > INT32_MAX) sciCompileError(scSrc, kModule, 1, 2, "Structure too large");
    }
    int a = sctypMembersAlignment(first);
    if (a > 1) at = (at + a - 1) / a * a;
    if (at > INT32_MAX) sciCompileError(scSrc, kModule, 2, 2, "Structure too large");
    return int32_t(at);
}

// A script takes 12 bytes plus one 4-byte word for each member that isn't a type name, whatever
// the member's own size. Functions count here, unlike in sctypMembersSize, so one int and two
// functions make 24.
int32_t sctypScriptSize(const scSymbol* first) {
    int32_t size = 12;
    for (const scSymbol* m = first; m; m = m->next)
        if (!(m->adr.flags & adrTYPENAME)) size += 4;
    return size;
}

int32_t sctypSizeOf(const scType* type) {
    SC_CHECK(type, "sctypSizeOf:type");
    const char* s = type->params;
    if (!Empty(s)) {
        // Pointers, references, functions and arrays without a size take one address word. "[]"
        // has to be caught here, since further down it would count as an array of 0 elements and
        // be refused.
        if (*s == '&' || *s == '(' || *s == '*' || (s[0] == '[' && s[1] == ']')) return 4;
        SC_CHECK(*s == '[', "sctypSizeOf:string");
        int64_t n = 0;
        const char* rest = ArraySize(s, &n);
        // The element type is what follows this "[N]", so dimensions multiply from the inside out:
        // "[3][4]" of short is 3 * (4 * 2) = 24.
        scType element = *type;
        element.params = *rest ? rest : nullptr;
        int64_t total = n * int64_t(sctypSizeOf(&element));
        if (n < 1 || total > INT32_MAX)
            sciCompileError(scSrc, kModule, 3, 2, "Constant integer array size expected");
        return int32_t(total);
    }
    switch (type->flags & typTYPE) {
    case typPREDEFINED:
        SC_CHECK(type->cls >= 0 && type->cls <= valVOID, "sctypSizeOf:class");
        return kClassSize[type->cls];
    // `main` has two meanings: for a user-defined type it is the symbol that names it, for a
    // structure or script it is the first symbol of the member list.
    case typUSERDEFINED: {
        SC_CHECK(type->main, "sctypSizeOf:main");
        DepthGuard guard;
        return sctypSizeOf(&type->main->type);
    }
    case typSTRUCT:
        return sctypMembersSize(type->main);
    case typSCRIPT:
        return sctypScriptSize(type->main);
    default:
        sciCompileError(scSrc, kModule, 4, 255, "internal compiler error");
    }
}

// Gives 4, 2 or 0, where 0 means no demand: char and fixed members go directly behind the one
// before. A double asks for 4, not 8. These numbers fix the layout of script structures, so a
// change here moves member offsets.
int sctypInsistsAlignment(const scType* type) {
    const char* s = type->params;
    switch (sctypGetValType(type)) {
    case valINT:
    case valFLOAT:
    case valDOUBLE:
    case valSCRIPT:
        return 4;
    case valSHORT:
        return 2;
    case valPOINTER:
        if (!Empty(s) && *s == '*') return 4;
        // An array is aligned like its element, found by peeling one dimension at a time.
        if (!Empty(s) && *s == '[') {
            scType element = sctypRest(type);
            return sctypInsistsAlignment(&element);
        }
        return 0;
    case valSTRUCT: {
        DepthGuard guard;
        return sctypMembersAlignment(sctypGetStruct(type)->type.main);
    }
    default:
        return 0;
    }
}

bool sctypHasString(const scType* type) {
    return !Empty(type->params);
}

bool sctypIsFunction(const scType* type) {
    return !Empty(type->params) && type->params[0] == '(';
}

// A function whose result is a reference counts too: the element right after its ")" is looked at.
// scvalLoadReference therefore tests for functions on its own first.
bool sctypIsReference(const scType* type) {
    const char* s = type->params;
    if (Empty(s)) return false;
    if (*s == '&') return true;
    if (*s == '(') return *sctypSkipElement(s) == '&';
    return false;
}

void sctypResolveTypedef(scType* type) {
    // Only typedef names resolve; a structure or script name is the type itself.
    int guard = 0;
    // Stops as soon as the type has elements of its own, since the outermost one is then known
    // without looking further.
    while (Empty(type->params) && (type->flags & typTYPE) == typUSERDEFINED) {
        SC_CHECK(type->main, "sctypResolveTypedef:main");
        if (type->main->adr.flags & adrTYPENAME) return;
        SC_CHECK(++guard < 1000, "sctypResolveTypedef:depth");
        // Modifiers written on the alias, such as const, have to survive the overwrite of `*type`
        // and are added to those of the aliased type. They pile up over a chain of typedefs.
        uint32_t modifiers = type->flags & ~typTYPE;
        *type = type->main->type;
        type->flags |= modifiers;
    }
}

// Follows names until it reaches the symbol that defines the structure or script. The element
// string is ignored, so a pointer to a structure finds that structure as well. A type that leads
// to no such symbol is an internal error, so the caller must know the class beforehand.
scSymbol* sctypGetStruct(const scType* type) {
    SC_CHECK(type, "sctypGetStruct:type");
    const scType* t = type;
    for (int guard = 0; guard < 1000; ++guard) {
        SC_CHECK((t->flags & typTYPE) == typUSERDEFINED && t->main, "sctypGetStruct:main");
        scSymbol* s = t->main;
        uint32_t kind = s->type.flags & typTYPE;
        if ((s->adr.flags & adrTYPENAME) && (kind == typSTRUCT || kind == typSCRIPT)) return s;
        t = &s->type;
    }
    Internal("sctypGetStruct:depth", __LINE__);
}

const char* sctypValTypeName(int cls) {
    static const char* const names[12] = {"int",   "union or enum", "char", "fixed",   "float",  "double",
                                          "short", "union or enum", "void", "pointer", "struct", "script"};
    if (cls < 0 || cls > 11) return "union or enum";
    return names[cls];
}

// One step through a parameter list, with `*at` first on "(" and then on the separator the last
// step stopped at. For "(1a,1b=1c)" the first call gives symbol 0x1a, the second symbol 0x1b with
// default value 0x1c, and the third returns false. `*ellipsis` is set but never cleared, so the
// caller starts it as false.
bool sctypNextParameter(const char** at, scSymbol** param, scValue** def, bool* ellipsis) {
    const char* s = *at;
    SC_CHECK(s && (*s == '(' || *s == ',' || *s == ')'), "sctypNextParameter:list");
    // A ")" is not stepped over, so calling again at the end of the list simply returns false
    // again.
    if (*s == '(' || *s == ',') ++s;
    if (*s == ')') {
        *at = s;
        return false;
    }
    if (std::strncmp(s, "...", 3) == 0) {
        *ellipsis = true;
        *at = s + 3;
        return false;
    }
    char* end = nullptr;
    unsigned long id = std::strtoul(s, &end, 16);
    SC_CHECK(end != s, "sctypNextParameter:id");
    *param = screcSymbol(uint32_t(id));
    *def = nullptr;
    s = end;
    if (*s == '=') {
        unsigned long d = std::strtoul(s + 1, &end, 16);
        SC_CHECK(end != s + 1, "sctypNextParameter:default");
        *def = screcValue(uint32_t(d));
        s = end;
    }
    SC_CHECK(*s == ',' || *s == ')', "sctypNextParameter:separator");
    *at = s;
    return true;
}

// Typedefs are not resolved: flags, modifiers included, and the named symbol must match exactly,
// so two structures with the same layout but different names are different types.
bool sctypEqual(const scType* a, const scType* b) {
    if (a->flags != b->flags || a->main != b->main) return false;
    if ((a->flags & typTYPE) == typPREDEFINED && a->cls != b->cls) return false;
    const char* x = a->params ? a->params : "";
    const char* y = b->params ? b->params : "";
    if (std::strcmp(x, y) == 0) return true;
    // Function strings name different parameter records: compare what they name.
    if (*x != '(' || *y != '(') return false;
    if (!sctypSameParameters(a, b)) return false;
    // The parameter lists agree, so what remains to compare is the result type behind the ")".
    scType ra = sctypRest(a), rb = sctypRest(b);
    return sctypEqual(&ra, &rb);
}

// Walks both lists in step; they must end together and agree on "...". Default values are read but
// not compared, so declarations that differ only in their defaults still match.
bool sctypSameParameters(const scType* a, const scType* b) {
    if (!sctypIsFunction(a) || !sctypIsFunction(b)) return false;
    const char* x = a->params;
    const char* y = b->params;
    for (;;) {
        scSymbol *pa = nullptr, *pb = nullptr;
        scValue *da = nullptr, *db = nullptr;
        bool ea = false, eb = false;
        bool more1 = sctypNextParameter(&x, &pa, &da, &ea);
        bool more2 = sctypNextParameter(&y, &pb, &db, &eb);
        if (!more1 || !more2) return more1 == more2 && ea == eb;
        if (!sctypEqual(&pa->type, &pb->type)) return false;
    }
}

// ---- Type texts ------------------------------------------------------------------------------------

std::string sctypText(const scType* type, const char* name) {
    std::string base;
    bool plain = Empty(type->params);
    switch (type->flags & typTYPE) {
    case typPREDEFINED:
        base = sctypValTypeName(type->cls);
        break;
    case typUSERDEFINED: {
        SC_CHECK(type->main, "scvalTypeOfStr:main");
        const scSymbol* s = type->main;
        // A named structure is written by name only. This also ends the recursion for a structure
        // that holds a pointer to itself; other names are replaced by the text of their type.
        if ((s->adr.flags & adrTYPENAME) && (s->type.flags & typTYPE) == typSTRUCT)
            base = std::string("struct ") + (s->name ? s->name : "");
        else
            base = sctypText(&s->type, nullptr);
        break;
    }
    case typSTRUCT:
    case typSCRIPT: {
        base = (type->flags & typTYPE) == typSTRUCT ? "struct{" : "script{";
        for (const scSymbol* m = type->main; m; m = m->next) {
            if (m->adr.flags & adrTYPENAME) continue;
            base += sctypText(&m->type, m->name);
            base += ";";
        }
        base += "}";
        if (plain) return base; // no name is written
        break;
    }
    default:
        Internal("scvalTypeOfStr:kind", __LINE__);
    }
    if (plain) {
        if (name && *name) base += std::string(" ") + name;
        return base;
    }
    // Builds the C declarator around the name: "*" and "&" go in front, "[N]" and parameter lists
    // behind. With the name p, int and "*(id)" for one int parameter, `part` grows from "*" to
    // "*p" to "(*p)" to "(*p)(int)", giving "int(*p)(int)".
    std::string part;         // what follows the base text
    bool pointerSeen = false; // a "*" or "&" came before
    const char* pending = name && *name ? name : nullptr;
    auto writeName = [&]() {
        if (!pending) return;
        if (!pointerSeen) part += ' ';
        part += pending;
        pending = nullptr;
    };
    for (const char* s = type->params; *s;) {
        if (*s == '*' || *s == '&') {
            part.insert(part.begin(), *s);
            pointerSeen = true;
            ++s;
        } else if (*s == '[') {
            const char* e = sctypSkipElement(s);
            writeName();
            part.append(s, size_t(e - s));
            s = e;
        } else if (*s == '(') {
            // Taken before the name is written, so a plain function stays "int f(int)" and only a
            // declarator that already has a part gets parentheses.
            bool something = !part.empty();
            writeName();
            if (something) {
                part += ')';
                part.insert(part.begin(), '(');
            }
            part += '(';
            bool first = true;
            const char* at = s;
            scSymbol* p = nullptr;
            scValue* d = nullptr;
            bool ellipsis = false;
            while (sctypNextParameter(&at, &p, &d, &ellipsis)) {
                if (!first) part += ',';
                first = false;
                part += sctypText(&p->type, nullptr);
            }
            if (ellipsis) {
                if (!first) part += ',';
                part += "...";
            }
            part += ')';
            s = sctypSkipElement(s);
        } else {
            Internal("scvalTypeOfStr:string", __LINE__);
        }
    }
    // Only pointers and references came, so no array or function placed the name yet: "**" with p
    // becomes "int** p".
    if (pending) part += std::string(" ") + pending;
    return base + part;
}

void scvalTypeOfStr(const scType* type, const char* name, char* buffer, size_t size) {
    if (!buffer || !size) return;
    std::string text = sctypText(type, name);
    // Cuts the text to size - 1 characters, which leaves room for the closing zero even when it
    // doesn't fit.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// Resolves the qualifiers of a dotted name: for "A.B.c" it finds A among the types and B among the
// members of A, sets `*out` to B and leaves "c" in `name`. Without a dot neither `name` nor `*out`
// changes, so the caller sets `*out` beforehand. The buffer must be writable, as each dot is a
// zero while its part is looked up.
void getStructMemberFromName(char* name, scSymbol** out) {
    scSymbol* list = scdicFirst(scTypes);
    char* part = name;
    for (char* dot = std::strchr(part, '.'); dot; dot = std::strchr(part, '.')) {
        *dot = 0;
        scSymbol* found = scdicFind(list, part);
        *dot = '.';
        SC_CHECK(found, "getStructMemberFromName:part");
        *out = found;
        list = (found->adr.flags & adrTYPENAME) ? found->type.main : nullptr;
        part = dot + 1;
    }
    // Source and target lie in the same buffer and may overlap, which rules out memcpy.
    std::memmove(name, part, std::strlen(part) + 1);
}

bool scsIsValidIdentifier(const char* text) {
    static const char* const reserved[] = {
        "break",  "case",   "continue", "default", "do",     "else",    "export",   "for",      "fork",
        "if",     "import", "return",   "secured", "switch", "typedef", "while",    "__vcpu",   "struct",
        "class",  "script", "union",    "enum",    "static", "const",   "signed",   "unsigned", "sizeof",
        "typeof", "new",    "delete",   "inherit", "public", "private", "protected"};
    if (!text || !*text) return false;
    if (*text >= '0' && *text <= '9') return false;
    // Comes before the punctuation test so that names like "operator+" are accepted. Anything
    // beginning with these eight letters passes.
    if (std::strncmp(text, "operator", 8) == 0) return true;
    for (const char* c = text; *c; ++c)
        if (lexIsPunct(static_cast<unsigned char>(*c)) || lexIsBlank(static_cast<unsigned char>(*c)))
            return false;
    for (const char* r : reserved)
        if (std::strcmp(text, r) == 0) return false;
    for (int i = 0; i < 9; ++i)
        if (std::strcmp(text, sctypPredefinedNames[i]) == 0) return false;
    return true;
}

// ---- Value predicates and makers -----------------------------------------------------------------

scType sctypOfClass(int cls) {
    scType t{};
    t.flags = typPREDEFINED;
    t.cls = cls;
    return t;
}

int scvalGetValType(const scValue* v) {
    // A missing value counts as an int here, and as 4 bytes in scvalSizeOf.
    if (!v) return valINT;
    scType t = v->type;
    sctypResolveTypedef(&t);
    return sctypGetValType(&t);
}

int32_t scvalSizeOf(const scValue* v) {
    if (!v) return kClassSize[valINT];
    scType t = v->type;
    sctypResolveTypedef(&t);
    return sctypSizeOf(&t);
}

bool scvalIsValType(const scValue* v, int cls) {
    return scvalGetValType(v) == cls;
}

bool scvalIsImmediate(const scValue* v) {
    // The flag alone isn't enough: a string constant from scvalAddString carries adrIMMEDIATE as
    // well, but it has a base and so is a memory operand.
    return (v->adr.flags & adrIMMEDIATE) && scadrBase(v->adr) == 0;
}

bool scvalIsImmediateOf(const scValue* v, int cls) {
    return scvalIsImmediate(v) && scvalGetValType(v) == cls;
}

bool scvalIsFloatClass(int cls) {
    return cls == valFLOAT || cls == valDOUBLE;
}

bool scvalIsRegister(const scValue* v) {
    // With a base present the register holds an address, and the value is the memory it points to.
    return (v->adr.flags & adrREGISTER) && scadrBase(v->adr) == 0;
}

bool scvalIsMemory(const scValue* v) {
    return scadrBase(v->adr) != 0;
}

// `n` is the raw word for every class but double: the bits of a float, the scaled word of a fixed.
// The old contents of `v` are wiped without releasing a register, so a value that owns one must go
// through scvalFreeValue first.
scValue* scvalMakeImmediate(scValue* v, int cls, int32_t n, double d) {
    if (!v) v = scvalNew();
    std::memset(v, 0, sizeof(*v));
    v->adr.address = -1;
    v->adr.flags = adrIMMEDIATE;
    v->type = sctypOfClass(cls);
    if (cls == valDOUBLE)
        scadrSetDouble(&v->adr, d);
    else
        v->adr.payload[0] = uint32_t(n);
    return v;
}

scValue* scvalMakeInt(scValue* v, int32_t n) {
    return scvalMakeImmediate(v, valINT, n, 0);
}

scValue* scvalMakeRegister(scValue* v, int reg) {
    if (!v) v = scvalNew();
    std::memset(v, 0, sizeof(*v));
    v->adr.address = reg;
    v->adr.flags = adrREGISTER;
    v->type = sctypOfClass(valINT);
    return v;
}

scValue* scvalFromSymbol(scValue* v, scSymbol* sym) {
    if (!v) v = scvalNew();
    std::memset(v, 0, sizeof(*v));
    // Address and type are copied, so loading or converting the value leaves the symbol as
    // declared.
    v->adr = sym->adr;
    v->type = sym->type;
    v->sym = sym;
    return v;
}

// Expects an immediate and doesn't check for one. The word 0xFFFFFFFF reads as -1, or as
// 4294967295 when the type is unsigned.
double scvalImmidiateValue(const scValue* v) {
    int32_t w = int32_t(v->adr.payload[0]);
    switch (scvalGetValType(v)) {
    case valINT:
        return (v->type.flags & typUNSIGNED) ? double(uint32_t(w)) : double(w);
    case valFIXED:
        return scarithFixedToDouble(w);
    case valFLOAT:
        return double(scarithBitsFloat(uint32_t(w)));
    case valDOUBLE:
        return scadrDouble(v->adr);
    default:
        Internal("scvalImmidiateValue:class", __LINE__);
    }
}

// ---- Registers of values ------------------------------------------------------------------------

namespace {

// The type with another class, its modifier bits kept.
void Retype(scValue* v, int cls) {
    uint32_t modifiers = v->type.flags & ~typTYPE;
    // Starting from a fresh type drops the named symbol and the element string, so a pointer or
    // typedef turns into the plain class.
    v->type = sctypOfClass(cls);
    v->type.flags |= modifiers;
}

// Does nothing for memory operands, even when a register holds their address. The width comes from
// the current type, so a value must be released before it is retyped, or the second half of a pair
// would stay taken.
void ReleaseRegisterValue(scValue* v) {
    if (!scvalIsRegister(v)) return;
    int reg = v->adr.address;
    if (reg < 0 || reg >= 240) return;
    scvalReleaseRegister(reg);
    if (scvalSizeOf(v) == 8 && reg + 1 < 240) scvalReleaseRegister(reg + 1);
}

scValue Register(int reg, int cls) {
    scValue r;
    scvalMakeRegister(&r, reg);
    r.type = sctypOfClass(cls);
    return r;
}

int BaseRegister(uint32_t base, const char* what) {
    switch (base) {
    case adrDATA:
        return screg_BASE_DATA;
    case adrCONST:
        return screg_BASE_CONST;
    case adrFRAME:
        return screg_BASE_FP;
    case adrCODE:
        return screg_BASE_CODE;
    // 0 tells AddBase that the offset already is the full address, so no addition is emitted.
    case adrABSOLUTE:
        return 0;
    default:
        Internal(what, __LINE__);
    }
}

// Moves v's address into a register value of its own and adds the base register.
void AddBase(scValue* v, int baseReg) {
    if (!baseReg) return;
    // The ADD leaves its sum in `v`, so `v` must first be in a register. A frame variable at
    // offset 8 becomes 8 in a register, then plus the frame base.
    scvalPutToRegister(v, true);
    scValue b = Register(baseReg, valINT);
    scvcpuEmit(scop_ADD, v, &b);
}

// Drops the base of a memory value: an offset becomes an int constant, a register its value.
void DropBase(scValue* v) {
    // The register already holds the address, so clearing the base bits makes that address the
    // value.
    if (v->adr.flags & adrREGISTER) {
        v->adr.flags = adrREGISTER;
    } else {
        v->adr.payload[0] = uint32_t(v->adr.address);
        v->adr.payload[1] = 0;
        v->adr.address = -1;
        v->adr.flags = adrIMMEDIATE;
    }
}

} // namespace

void scvalFreeValue(scValue* v) {
    if (v) ReleaseRegisterValue(v);
}

void scvalPutToRegister(scValue* v, bool free) {
    // Must come before the memory case: such a value has a base too, but stands for its address,
    // and would otherwise be loaded from. scvalGetAddress clears the flag before it can call back
    // here, so the two don't recurse without end.
    if (v->adr.flags & adrADDRESS) {
        scvalGetAddress(v, 3);
        return;
    }
    if (scvalIsMemory(v)) {
        // An import slot holds the address of the imported object. Only that address is loaded
        // here: `v` stays a memory operand, now reached through the new register, and a second
        // call is needed to fetch the value itself.
        if (v->adr.flags & adrIMPORT) {
            SC_CHECK(v->adr.address >= 0, "scvalPutToRegister:import slot");
            int r = scvalAllocRegister(v);
            scValue reg = Register(r, valINT);
            scValue slot{};
            slot.adr.address = v->adr.address;
            slot.adr.flags = adrABSOLUTE;
            slot.type = sctypOfClass(valINT);
            sccodeEmitRaw(scop_MOV, &reg, &slot);
            v->adr.flags =
                (v->adr.flags & ~(adrIMPORT | adrPOINTER | adrIMMEDIATE)) | adrABSOLUTE | adrREGISTER;
            v->adr.address = r;
            return;
        }
        int cls = scvalGetValType(v);
        int r;
        switch (cls) {
        // A float in memory is widened while it is loaded, so `v` ends as a double in a register
        // pair. The class in `cls` was read earlier, and the type changes only after the load that
        // needs the old one.
        case valFLOAT: {
            r = scvalAllocDoubleRegister(v);
            scValue pair = Register(r, valDOUBLE);
            scvcpuEmit(scop_FDBL, &pair, v);
            break;
        }
        case valDOUBLE: {
            r = scvalAllocDoubleRegister(v);
            scValue pair = Register(r, valDOUBLE);
            scvcpuEmit(scop_MOV, &pair, v);
            break;
        }
        case valINT:
        case valCHAR:
        case valFIXED:
        case valSHORT:
        case valPOINTER: {
            r = scvalAllocRegister(v);
            scValue reg = Register(r, cls == valFIXED ? valFIXED : valINT);
            scvcpuEmit(scop_MOV, &reg, v);
            break;
        }
        default:
            Internal("scvalPutToRegister:class", __LINE__);
        }
        // The load reads through this register, so it is given back only after the instruction is
        // emitted and the target register has been allocated.
        if (free && (v->adr.flags & adrREGISTER) && v->adr.address >= 0 && v->adr.address < 240)
            scvalReleaseRegister(v->adr.address);
        v->adr.flags = adrREGISTER;
        v->adr.address = r;
        if (cls == valFLOAT) Retype(v, valDOUBLE);
        return;
    }
    if (scvalIsImmediate(v)) {
        int cls = scvalGetValType(v);
        if (cls == valDOUBLE) {
            int r = scvalAllocDoubleRegister(v);
            scValue pair = Register(r, valDOUBLE);
            sccodeEmitRaw(scop_DMOV, &pair, v);
            v->adr.address = r;
        } else {
            // A float constant comes this way too: its bits go into one register and it stays a
            // float, unlike a float loaded from memory.
            int r = scvalAllocRegister(v);
            scValue reg = Register(r, cls == valFIXED ? valFIXED : valINT);
            sccodeEmitRaw(scop_MOV, &reg, v);
            v->adr.address = r;
        }
        v->adr.flags = adrREGISTER;
        return;
    }
    // Already in a register: only registers without an owner are claimed, an existing owner stays.
    // Registers from 240 up aren't tracked in the table here, so their contents are copied to an
    // allocated one and the value becomes a plain int.
    if (scvalIsRegister(v)) {
        int reg = v->adr.address;
        if (reg >= 0 && reg < 240) {
            if (!scRegisterTable[reg].owner) scRegisterTable[reg].owner = v;
            if (scvalSizeOf(v) == 8 && reg + 1 < 240 && !scRegisterTable[reg + 1].owner)
                scRegisterTable[reg + 1].owner = v;
        } else {
            int r = scvalAllocRegister(v);
            scValue to = Register(r, valINT);
            scvcpuEmit(scop_MOV, &to, v);
            scvalMakeRegister(&to, r);
            v->adr = to.adr;
            v->type = sctypOfClass(valINT);
        }
    }
}

// `situation` picks the error text for an operand without an address, and 3 also marks a value
// that already stands for an address. Then only the flag is cleared; in the other cases the type
// gains a leading "*", so an int becomes an int pointer.
void scvalGetAddress(scValue* v, int situation) {
    static const char* const refusals[4] = {"Not a lvalue to unary &", "this is invalid(?)",
                                            "Invalid reference initializer", "Invalid ADDRESS value"};
    SC_CHECK(situation >= 0 && situation <= 3, "scvalGetAddress:situation");
    if (situation == 3) SC_CHECK(v->adr.flags & adrADDRESS, "scvalGetAddress:ADDRESS");
    if (!scvalIsMemory(v)) sciCompileError(scSrc, kModule, 5, 4, "%s", refusals[situation]);
    int baseReg = BaseRegister(scadrBase(v->adr), "scvalGetAddress:base");
    DropBase(v);
    if (situation == 3)
        v->adr.flags &= ~adrADDRESS;
    else
        v->type.params = sctypPrefixed("*", v->type.params);
    // Follows the type change because scvalPutToRegister chooses the register width by class: with
    // the type still double, the offset would be loaded as a pair.
    AddBase(v, baseReg);
}

// The type after one unary `*`: "**" becomes "*", and "*" becomes the base type. A function stays
// itself, as in C, and a typedef is resolved first so that a named pointer type can be followed.
void scvalGoDeeper(scType* type) {
    if (sctypIsFunction(type)) return;
    sctypResolveTypedef(type);
    const char* s = type->params;
    if (Empty(s) || !(*s == '*' || *s == '&' || *s == '['))
        sciCompileError(scSrc, kModule, 6, 4, "Invalid operand%s to %s", "", "unary `*' (not a pointer)");
    s = sctypSkipElement(s);
    type->params = *s ? s : nullptr;
}

// A reference is stored as an address. It is loaded into a register, and `v` then denotes the
// object behind it, with the leading "&" gone from its type; nothing is loaded from that object
// yet.
void scvalLoadReference(scValue* v) {
    if (sctypIsFunction(&v->type) || !sctypIsReference(&v->type)) return;
    int r = scvalAllocRegister(v);
    scValue reg = Register(r, valINT);
    sccodeEmitRaw(scop_MOV, &reg, v);
    if ((v->adr.flags & adrREGISTER) && v->adr.address >= 0 && v->adr.address < 240) {
        scvalReleaseRegister(v->adr.address);
        if (scvalIsRegister(v) && scvalSizeOf(v) == 8 && v->adr.address + 1 < 240)
            scvalReleaseRegister(v->adr.address + 1);
    }
    v->adr.flags = adrABSOLUTE | adrREGISTER;
    v->adr.address = r;
    const char* rest = v->type.params + 1;
    v->type.params = *rest ? rest : nullptr;
}

// Turns an array that belongs to a symbol into its start address. The result is a plain int and
// the element type is lost, so a caller that needs it must save it first. Other values pass
// unchanged.
void ArrayToPointer(scValue* v) {
    if (!v->sym || scvalGetValType(v) != valPOINTER) return;
    scType t = v->type;
    sctypResolveTypedef(&t);
    if (Empty(t.params) || t.params[0] != '[') return;
    if (!scvalIsMemory(v)) return;
    int baseReg = BaseRegister(scadrBase(v->adr), "ArrayToPointer:base");
    DropBase(v);
    // Set before AddBase so that the offset is loaded as a single word.
    v->type = sctypOfClass(valINT);
    AddBase(v, baseReg);
    SC_CHECK(scvalSizeOf(v) == 4, "ArrayToPointer:size");
}

void scvalCheckNotConst(const scValue* v) {
    if (v->type.flags & typCONST) sciCompileError(scSrc, kModule, 7, 4, "const value cannot change");
}

void scvalAddString(scValue* v, char* text) {
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    int32_t at = -1;
    const char* area = scConsts.data;
    int32_t length = scConsts.length;
    // A shorter area can't hold the text and its closing zero, so the search is skipped.
    if (area && int64_t(length) >= int64_t(n) + 1) {
        // Any zero byte in the area serves as an empty text.
        if (n == 0) {
            const void* z = std::memchr(area, 0, size_t(length));
            if (z) at = int32_t(static_cast<const char*>(z) - area);
        } else {
            // Compares whole entries only, from one zero to the next. In "ab", 0, "cd", 0 the text
            // "cd" fails at 0, moves on to position 3 and matches there; a text that is merely the
            // tail of a longer entry isn't found.
            for (int32_t pos = 0; pos < length;) {
                const void* z = std::memchr(area + pos, 0, size_t(length - pos));
                if (!z) break;
                int32_t end = int32_t(static_cast<const char*>(z) - area);
                if (size_t(end - pos) == n && std::memcmp(area + pos, t, n) == 0) {
                    at = pos;
                    break;
                }
                pos = end + 1;
            }
        }
    }
    if (at < 0) {
        at = scConsts.length;
        scbufAppend(&scConsts, int32_t(n + 1), t);
    }
    std::memset(v, 0, sizeof(*v));
    v->adr.address = at;
    // The base places the text in the constant area, and adrADDRESS makes the value the address of
    // the text instead of its first character.
    v->adr.flags = adrIMMEDIATE | adrCONST | adrADDRESS;
    v->type = sctypOfClass(valCHAR);
    v->type.flags |= typCONST;
    v->type.params = "*";
    // Takes over `text`, which must come from compile memory and not be used by the caller
    // afterwards. It is freed last because `t` points into it.
    if (text) scmemFree(text);
}

// ---- Conversions ---------------------------------------------------------------------------------------

namespace {

[[noreturn]] void Refuse(const char* to) {
    sciCompileError(scSrc, kModule, 8, 5, "Illegal type conversion %s", to);
}

void SetWord(scValue* v, int32_t w, int cls) {
    v->adr.payload[0] = uint32_t(w);
    // Clears the upper half that a double would leave behind.
    v->adr.payload[1] = 0;
    Retype(v, cls);
}

void SetDouble(scValue* v, double d) {
    scadrSetDouble(&v->adr, d);
    Retype(v, valDOUBLE);
}

// Emits op into a new register (a pair when wide) from v; v becomes that register.
void ConvertInto(scValue* v, int op, bool wide, int cls) {
    // The new register is taken before the old one is released, since the instruction reads `v`
    // while writing the target. The release then comes before Retype, because it takes the width
    // from the old type.
    int r = wide ? scvalAllocDoubleRegister(v) : scvalAllocRegister(v);
    scValue to = Register(r, cls);
    scvcpuEmit(op, &to, v);
    ReleaseRegisterValue(v);
    v->adr.flags = adrREGISTER;
    v->adr.address = r;
    v->adr.payload[0] = v->adr.payload[1] = 0;
    Retype(v, cls);
    scRegisterTable[r].owner = v;
    if (wide) scRegisterTable[r + 1].owner = v;
}

// Loads v into an int register (char, short, int, fixed words), typed int.
void LoadWord(scValue* v) {
    scvalPutToRegister(v, false);
    Retype(v, valINT);
}

// Fixed values have 16 fraction bits: shifting the int 3 left by 16 gives 0x30000, the fixed 3.0,
// and the right shift brings it back.
void ShiftInPlace(scValue* v, int op) {
    scValue n;
    scvalMakeInt(&n, 16);
    scvcpuEmit(op, v, &n);
}

} // namespace

void scvalConvToInt(scValue* v) {
    int cls = scvalGetValType(v);
    bool imm = scvalIsImmediate(v);
    bool isUnsigned = v->type.flags & typUNSIGNED;
    switch (cls) {
    // A pointer is already one word, so no code is needed; the Retype at the end makes it an int.
    case valINT:
    case valPOINTER:
        break;
    // Loading widens the value to a full register word, which is all the conversion takes.
    case valCHAR:
    case valSHORT:
        if (!scvalIsRegister(v)) scvalPutToRegister(v, false);
        break;
    case valFIXED:
        if (imm) {
            SetWord(v, scarithFixedToInt(int32_t(v->adr.payload[0]), isUnsigned), valINT);
        } else {
            LoadWord(v);
            ShiftInPlace(v, scop_SHR);
        }
        break;
    case valFLOAT:
        if (imm) {
            SetWord(v, scarithTruncInt(double(scarithBitsFloat(v->adr.payload[0]))), valINT);
        } else {
            scvalPutToRegister(v, false); // as a double
            ConvertInto(v, scop_DINT, false, valINT);
        }
        break;
    case valDOUBLE:
        if (imm)
            SetWord(v, scarithTruncInt(scadrDouble(v->adr)), valINT);
        else
            ConvertInto(v, scop_DINT, false, valINT);
        break;
    default:
        Refuse(" to int");
    }
    Retype(v, valINT);
}

void scvalConvToFixed(scValue* v) {
    int cls = scvalGetValType(v);
    bool imm = scvalIsImmediate(v);
    switch (cls) {
    case valINT:
    case valCHAR:
    case valSHORT:
        if (imm) {
            SetWord(v, scarithIntToFixed(int32_t(v->adr.payload[0])), valFIXED);
        } else {
            LoadWord(v);
            ShiftInPlace(v, scop_SHL);
            // Retyped only after the shift, so that the shift is emitted for an int operand.
            Retype(v, valFIXED);
        }
        break;
    case valFLOAT:
        if (imm) {
            SetWord(v, scarithDoubleToFixed(double(scarithBitsFloat(v->adr.payload[0]))), valFIXED);
        } else {
            scvalPutToRegister(v, false);
            ConvertInto(v, scop_DFIX, false, valFIXED);
        }
        break;
    case valDOUBLE:
        if (imm)
            SetWord(v, scarithDoubleToFixed(scadrDouble(v->adr)), valFIXED);
        else
            ConvertInto(v, scop_DFIX, false, valFIXED);
        break;
    default: // fixed, pointer and the rest stay as they are
        break;
    }
}

void scvalConvToDouble(scValue* v) {
    int cls = scvalGetValType(v);
    bool imm = scvalIsImmediate(v);
    switch (cls) {
    case valINT:
        if (imm)
            SetDouble(v, double(int32_t(v->adr.payload[0])));
        else
            ConvertInto(v, scop_IDBL, true, valDOUBLE);
        break;
    case valCHAR:
    case valSHORT:
        // Goes through int first because IDBL is used for whole register words.
        scvalConvToInt(v);
        ConvertInto(v, scop_IDBL, true, valDOUBLE);
        break;
    case valFIXED:
        if (imm)
            SetDouble(v, scarithFixedToDouble(int32_t(v->adr.payload[0])));
        else
            ConvertInto(v, scop_FIXDBL, true, valDOUBLE);
        break;
    case valFLOAT:
        if (imm)
            SetDouble(v, double(scarithBitsFloat(v->adr.payload[0])));
        else
            ConvertInto(v, scop_FDBL, true, valDOUBLE);
        break;
    case valDOUBLE:
        break;
    default:
        Refuse(" to double");
    }
}

void scvalConvToFloat(scValue* v) {
    int cls = scvalGetValType(v);
    bool imm = scvalIsImmediate(v);
    switch (cls) {
    case valINT:
    case valFIXED:
        if (imm) {
            double d = cls == valINT ? double(int32_t(v->adr.payload[0]))
                                     : scarithFixedToDouble(int32_t(v->adr.payload[0]));
            // A float constant is kept as its bit pattern in the first payload word, the form
            // scvalImmidiateValue reads back.
            SetWord(v, int32_t(scarithFloatBits(scarithToFloat(d))), valFLOAT);
            break;
        }
        // No instruction here goes straight from int or fixed to float: loaded values share the
        // path of char and short, first to double, then down with DFLT.
        [[fallthrough]];
    case valCHAR:
    case valSHORT:
        scvalConvToDouble(v);
        ConvertInto(v, scop_DFLT, false, valFLOAT);
        break;
    case valFLOAT:
        break;
    case valDOUBLE:
        if (imm)
            SetWord(v, int32_t(scarithFloatBits(scarithToFloat(scadrDouble(v->adr)))), valFLOAT);
        else
            ConvertInto(v, scop_DFLT, false, valFLOAT);
        break;
    default:
        Refuse(" to float");
    }
}

// Fits an argument to a formal parameter, converting `v` in place when the numeric classes differ.
// Only classes are compared, so int and pointer mix without code and any two structures count as
// alike. False comes back when the target class isn't numeric and doesn't match; a source that
// can't become int, float or double ends in a compile error instead.
bool scvalCompatible(scValue* v, const scSymbol* formal) {
    int from = scvalGetValType(v);
    scType ft = formal->type;
    sctypResolveTypedef(&ft);
    int to = sctypGetValType(&ft);
    if (from == to || (from == valINT && to == valPOINTER) || (from == valPOINTER && to == valINT))
        return true;
    switch (to) {
    case valINT:
    case valCHAR:
    case valSHORT:
        scvalConvToInt(v);
        return true;
    case valFIXED:
        scvalConvToFixed(v);
        return true;
    case valFLOAT:
        scvalConvToFloat(v);
        return true;
    case valDOUBLE:
        scvalConvToDouble(v);
        return true;
    default:
        return false;
    }
}

void scvalConvToType(scValue* v, const scSymbol* sym) {
    scType target = sym->type;
    // Set before converting because scvalConvToInt reads the flag when it folds a fixed constant,
    // and Retype carries it over to the result.
    if (target.flags & typUNSIGNED) v->type.flags |= typUNSIGNED;
    scType resolved = target;
    sctypResolveTypedef(&resolved);
    int to = sctypGetValType(&resolved);
    int from = scvalGetValType(v);
    // Within one class a cast only changes the type, as from one pointer type to another, and
    // emits nothing.
    if (from == to) {
        v->type = target;
        return;
    }
    auto among = [&](std::initializer_list<int> classes) {
        for (int c : classes)
            if (c == from) return true;
        return false;
    };
    switch (to) {
    case valINT:
        if (among({valCHAR, valFIXED, valFLOAT, valDOUBLE, valPOINTER})) return scvalConvToInt(v);
        break;
    case valFIXED:
        if (among({valINT, valCHAR, valFLOAT, valDOUBLE})) return scvalConvToFixed(v);
        break;
    case valFLOAT:
        if (among({valINT, valCHAR, valFIXED, valDOUBLE})) return scvalConvToFloat(v);
        break;
    case valDOUBLE:
        if (among({valINT, valCHAR, valFIXED, valFLOAT})) return scvalConvToDouble(v);
        break;
    case valPOINTER:
        // Needs a test of its own: a float is 4 bytes and would pass the size check below.
        if (scvalIsFloatClass(from))
            sciCompileError(scSrc, kModule, 9, 4, "Illegal cast %s", "from floating to pointer");
        if (scvalSizeOf(v) != 4) sciCompileError(scSrc, kModule, 10, 4, "Illegal cast %s", "to pointer");
        v->type = target;
        return;
    default:
        break;
    }
    sciCompileError(scSrc, kModule, 11, 4, "Illegal cast %s", "");
}

// Makes both operands double when exactly one is. Memory operands are left as they are, so both
// must be loaded first for this to take effect.
void scvalPromoteDouble(scValue* a, scValue* b) {
    if (scvalIsMemory(a) || scvalIsMemory(b)) return;
    if (scvalIsValType(a, valDOUBLE) && !scvalIsValType(b, valDOUBLE))
        scvalConvToDouble(b);
    else if (scvalIsValType(b, valDOUBLE) && !scvalIsValType(a, valDOUBLE))
        scvalConvToDouble(a);
}
