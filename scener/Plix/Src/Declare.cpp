// Declaration readers: type specifiers, structure and script bodies, declarators, parameter lists,
#include "Words.h"
// operator names, the import attribute and import table entries.
#include "Declare.h"

#include "CompileMemory.h"
#include "Encoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kModule = "Declare.cpp";

#define DECL_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

// Stands in the hook until a real expression reader is installed, so that an early call ends in a
// clear internal error instead of a jump through null.
void NoExpressionCompiler(scValue*) {
    sciInternalError(scSrc, kModule, "scsConstantExpression:not installed", __LINE__);
}

void NoBodyCompiler(scSymbol*, scSymbol*) {
    sciInternalError(scSrc, kModule, "scsMemberBody:not installed", __LINE__);
}

} // namespace

void (*scsConstantExpression)(scValue* out) = NoExpressionCompiler;
void (*scsMemberBody)(scSymbol* fn, scSymbol* structSym) = NoBodyCompiler;
int32_t (*scsParameterBytes)(scSymbol* fn, scSymbol* structSym) = scsDefaultParameterBytes;

namespace {

// ---- Words ---------------------------------------------------------------------------------------

using namespace scwords;

// The next word; the end of the text where one is needed is a syntax error.
const char* Need() {
    if (!lexNext(scSrc)) DECL_ERROR(1, "Parse error");
    return Word();
}

// Reads the next word and tells whether it is text; otherwise the position goes back before it.
bool Accept(const char* text) {
    Pos p = Save();
    if (lexNext(scSrc) && Is(text)) return true;
    Restore(p);
    return false;
}

bool Punct(const char* w) {
    return lexIsPunct(static_cast<unsigned char>(w[0]));
}

std::string Hex(uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof(b), "%x", n);
    return b;
}

// Wraps a structure's name symbol in a fresh symbol of user-defined type. The name symbol is
// shared through type.main, not copied, so a type made from a forward declaration sees the members
// once the body has been read.
scSymbol* UserType(scSymbol* named, uint32_t modifiers) {
    scSymbol* s = scsymNew(nullptr);
    s->type.flags = typUSERDEFINED | modifiers;
    s->type.main = named;
    return s;
}

bool IsTypeName(const scSymbol* s, uint32_t kind) {
    return s && (s->adr.flags & adrTYPENAME) && (s->type.flags & typTYPE) == kind;
}

bool IsStructOrScript(const scSymbol* s) {
    return IsTypeName(s, typSTRUCT) || IsTypeName(s, typSCRIPT);
}

// An int constant expression that emits no code; false when it is not one.
bool ConstantInt(int32_t* out) {
    // An unchanged code position and code length show that the expression emitted nothing. Emitted
    // code is not taken back when the answer is false, so the callers here treat false as an
    // error. The output is written only on success.
    int32_t pos = scCodePos, length = scCode.length;
    scValue v{};
    scsConstantExpression(&v);
    bool ok = scCodePos == pos && scCode.length == length && scvalIsImmediateOf(&v, valINT);
    if (!ok) return false;
    *out = int32_t(v.adr.payload[0]);
    return true;
}

// ---- Structures being declared ----

// Structures and scripts whose body is being read: by value they are incomplete.
std::vector<scSymbol*>& OpenBodies() {
    static std::vector<scSymbol*> open; // constant-initialised; emptied by the guards
    return open;
}

// Keeps a structure marked as open while its body is read. The destructor also runs when an error
// unwinds the stack, so no stale entry stays in the static list for a later compile.
struct OpenBody {
    explicit OpenBody(scSymbol* s) { OpenBodies().push_back(s); }
    ~OpenBody() { OpenBodies().pop_back(); }
};

bool IsOpen(const scSymbol* s) {
    for (scSymbol* o : OpenBodies())
        if (o == s) return true;
    return false;
}

// The script whose body is being read and its next member slot.
scSymbol* g_script = nullptr;
// Slots start at 12 and go up by 4. ReadScript resets this counter for its script and puts the old
// value back afterwards.
int32_t g_nextSlot = 12;

// Adds at the tail, so the list keeps the order of declaration. The link is overwritten, so a
// symbol can be in one member list only; a second list needs a copy, as in PlaceMember.
void AppendMember(scSymbol* owner, scSymbol* m) {
    m->next = nullptr;
    scSymbol** at = &owner->type.main;
    while (*at)
        at = &(*at)->next;
    *at = m;
}

bool InMemberList(const scSymbol* owner, const scSymbol* m) {
    for (const scSymbol* s = owner->type.main; s; s = s->next)
        if (s == m) return true;
    return false;
}

// Whether the structure is a script or lies inside one.
bool InScript(const scSymbol* s) {
    return s && ((s->type.flags & typTYPE) == typSCRIPT || (s->adr.flags & adrSCRIPT));
}

scSymbol* ReadStructure();
scSymbol* ReadScript();

// ---- Members -----------------------------------------------------------------------------------

void CheckByValue(const scSymbol* owner, const scSymbol* m, bool script) {
    // A function takes no room in the structure, so it may return the owner by value. Pointers to
    // the owner pass as well, because scsByValueStruct answers null for them.
    if (sctypIsFunction(&m->type)) return;
    scSymbol* bs = scsByValueStruct(&m->type);
    if (!bs) return;
    if (bs == owner || IsOpen(bs))
        DECL_ERROR(2,
                   script ? "recursive declaration (script '%s' inside itself)"
                          : "recursive declaration (struct '%s' inside itself)",
                   bs->name ? bs->name : "");
    // Having members is what marks a structure as complete, so one with an empty body also counts
    // as not specified.
    if (!bs->type.main) DECL_ERROR(2, "struct '%s' not fully specified", bs->name ? bs->name : "");
}

void CheckMemberName(const scSymbol* owner, const scSymbol* m) {
    const char* n = m->name;
    // A name with a tilde passes only when the rest is the owner's own name.
    bool destructor = n[0] == '~' && owner->name && std::strcmp(n + 1, owner->name) == 0;
    if (!destructor && !scsIsValidIdentifier(n)) DECL_ERROR(2, "Invalid identifier `%s' in declaration", n);
}

// Must run before the member is appended, or the member would find itself. In a script any
// repeated name is an error; in a structure two functions may share a name when their parameter
// lists differ.
void CheckDuplicate(const scSymbol* owner, const scSymbol* m, bool script) {
    for (const scSymbol* s = owner->type.main; s; s = s->next) {
        if (!s->name || std::strcmp(s->name, m->name) != 0) continue;
        if (script) DECL_ERROR(2, "member `%s' already in script", m->name);
        bool overload = sctypIsFunction(&s->type) && sctypIsFunction(&m->type) &&
                        !sctypSameParameters(&s->type, &m->type);
        if (!overload) DECL_ERROR(2, "member `%s' already in structure", m->name);
    }
}

// Places a member: data at the running offset or the next slot, functions as functions.
void PlaceMember(scSymbol* owner, scSymbol* m, bool script, bool imported, int dispatcher, int32_t* offset) {
    m->enclosing = owner;
    bool function = sctypIsFunction(&m->type);
    if (!function && imported) {
        if (script) DECL_ERROR(2, "Member variables cannot be imported.");
        DECL_ERROR(2, "A member variable (%s) cannot be imported", m->name);
    }
    // Variables and functions of a script take one slot each whatever their size, so the first
    // three members get 12, 16 and 20.
    if (script) {
        m->adr.address = g_nextSlot;
        m->adr.flags = adrSCRIPT;
        g_nextSlot += 4;
        return;
    }
    if (!function) {
        m->adr.address = sctypPlaceMember(*offset, &m->type);
        m->adr.flags = 0;
        *offset = m->adr.address + sctypSizeOf(&m->type);
        return;
    }
    // The address -1 means not known yet. For an import, scsymAddImport relies on it to tell that
    // no table entry has been made.
    m->adr.address = -1;
    if (imported) {
        m->adr.flags = adrIMPORT | adrABSOLUTE;
        m->adr.payload[0] = uint32_t(dispatcher);
        // The owner is passed so that the count includes the pointer to the object, which the
        // default counting takes as 4 bytes.
        m->paramBytes = scsParameterBytes(m, owner);
    } else {
        m->adr.flags = adrCODE | adrIMMEDIATE;
    }
    if ((owner->adr.flags & adrSCRIPT) && g_script) {
        // A member function of a structure inside a script is reached through a script slot.
        scSymbol* copy = scsymNew(nullptr);
        *copy = *m;
        // The owner's text is the path that ReadStructure stored, so function f of structure B
        // inside A gets the name "A.B.f" in the script.
        std::string name = std::string(owner->text ? owner->text : "") + m->name;
        copy->name = scmemStrdup(name.c_str());
        copy->id = 0;
        copy->adr.address = g_nextSlot;
        copy->adr.flags = adrSCRIPT;
        copy->enclosing = g_script;
        AppendMember(g_script, copy);
        // The member and its copy share one slot, so the counter moves once for both.
        m->adr.address = g_nextSlot;
        m->adr.flags = adrSCRIPT;
        g_nextSlot += 4;
    }
}

// Reads members up to the closing brace, which stays the current word. For each declaration the
// order is type, declarator, checks, placing and appending; the checks rely on a name being
// present, and placing relies on the checks.
void ReadMembers(scSymbol* owner, bool script) {
    int32_t offset = 0;
    for (;;) {
        Need();
        if (Is("}")) return;
        // Access labels are read and dropped; nothing about them is recorded in the members.
        if (Is("public") || Is("private") || Is("protected")) {
            Need();
            if (!Is(":")) DECL_ERROR(1, "Parse error at %s", Word());
            continue;
        }
        char* importName = nullptr;
        int dispatcher = 0;
        bool imported = false;
        if (Is("import")) {
            imported = true;
            dispatcher = scsReadImportSpec(&importName);
        } else {
            // The word belongs to the declaration itself, so the type reader must see it again.
            lexRestorePosition(scSrc);
        }
        scSymbol* base = nullptr;
        scSymbol* m = nullptr;
        Pos beforeTilde = Save();
        Need();
        // With the tilde consumed, the rest looks like a constructor: the type reader answers void
        // and the declarator reads the structure's name. The tilde is then put back in front of
        // that name.
        if (Is("~") && owner->name) {
            base = scsGetTypeDeli();
            if (base) m = scsymFromDeclarator(&base->type);
            if (m && m->name) {
                std::string n = std::string("~") + m->name;
                m->name = scmemStrdup(n.c_str());
            }
        } else {
            Restore(beforeTilde);
            base = scsGetTypeDeli();
            if (base) m = scsymFromDeclarator(&base->type);
        }
        if (!m) DECL_ERROR(2, "not a type in type definition");
        if (importName) m->importName = importName;
        if (!m->name) {
            // The definition of a nested structure: its name symbol becomes the member.
            scSymbol* nested = (m->type.flags & typTYPE) == typUSERDEFINED && !sctypHasString(&m->type)
                                   ? m->type.main
                                   : nullptr;
            if (!IsStructOrScript(nested)) DECL_ERROR(2, "member name not specified in struct declaration");
            nested->enclosing = owner;
            // A nested structure that was declared ahead is in the list already when its
            // definition is read; appending it again would cut off the members behind it or close
            // the list into a loop.
            if (!InMemberList(owner, nested)) AppendMember(owner, nested);
            Need();
            if (!Is(";")) DECL_ERROR(1, "Parse error at %s", Word());
            continue;
        }
        CheckByValue(owner, m, script);
        CheckMemberName(owner, m);
        CheckDuplicate(owner, m, script);
        PlaceMember(owner, m, script, imported, dispatcher, &offset);
        AppendMember(owner, m);
        Need();
        // Further declarators start again from the base type, not from the previous member, so
        // "int *a, b;" declares a pointer and a plain int.
        while (Is(",")) {
            if (sctypIsFunction(&m->type)) DECL_ERROR(2, "function can be declared one at a time!");
            scSymbol* d = scsymFromDeclarator(&base->type);
            if (sctypIsFunction(&d->type)) DECL_ERROR(2, "function can be declared one at a time!");
            if (!d->name) DECL_ERROR(2, "type name not specified in type definition");
            if (!scsIsValidIdentifier(d->name))
                DECL_ERROR(2, "Invalid identifier `%s' in declaration", d->name);
            CheckByValue(owner, d, script);
            CheckDuplicate(owner, d, script);
            PlaceMember(owner, d, script, imported, dispatcher, &offset);
            AppendMember(owner, d);
            m = d;
            Need();
        }
        if (Is("{") && sctypIsFunction(&m->type)) {
            if (script)
                DECL_ERROR(2, "What? You want to define function `%s'? It'll come in the script!", m->name);
            if (imported)
                DECL_ERROR(2, "What? You want to define function `%s'? It's already imported!", m->name);
            // Reading the body may change the current structure, so it is saved around the hook;
            // the members that follow still belong to this owner. A semicolon after the body is
            // optional.
            scSymbol saved = scThis;
            scsMemberBody(m, owner);
            scThis = saved;
            Accept(";");
            continue;
        }
        if (!Is(";")) DECL_ERROR(1, "Parse error at %s", Word());
    }
}

// ---- Structure and script declarations -------------------------------------------------------------

scSymbol* NewTypeName(const char* name, uint32_t kind, scSymbol* enclosing) {
    // The new symbol has no members and no address, which is the state of a structure that is
    // declared but not defined.
    scSymbol* s = scsymNew(name);
    s->adr.flags = adrTYPENAME;
    s->adr.address = -1;
    s->type.flags = kind;
    s->enclosing = enclosing;
    return s;
}

// Reads the body after "{" with the structure as the current one.
void ReadBody(scSymbol* sym, bool script) {
    // Makes the structure current, so that the type reader finds its nested types and recognises
    // its constructors while the members are read.
    scSymbol saved = scThis;
    scThis.type.main = sym;
    scThis.inStruct = sym;
    OpenBody open(sym);
    ReadMembers(sym, script);
    scThis = saved;
}

scSymbol* ReadStructure() {
    scSymbol* cur = scInsideStruct() ? scCurrentStruct() : nullptr;
    const char* w = Need();
    if (Is("{")) DECL_ERROR(2, "Identifier required in struct declaration");
    if (!scsIsValidIdentifier(w)) DECL_ERROR(2, "Invalid identifier `%s' in struct declaration", w);
    // Inside another structure only that structure's members are searched, so a nested name may
    // repeat a top-level one. A new nested symbol is not put into scTypes; ReadMembers enters it
    // in the owner's list.
    scSymbol* sym = cur ? scdicFind(cur->type.main, w) : scdicFind(scdicFirst(scTypes), w);
    if (sym) {
        if (!IsTypeName(sym, typSTRUCT)) DECL_ERROR(2, "`%s' already defined as non-structure", w);
        // A symbol without members was only declared ahead, and it is filled in place so that
        // earlier uses of it stay valid.
        if (sym->type.main) DECL_ERROR(2, "duplicate definition of `%s'", w);
    } else {
        sym = NewTypeName(w, typSTRUCT, cur);
        if (InScript(cur)) {
            sym->adr.flags |= adrSCRIPT;
            // Builds the path from the inside out and stops at the script, whose name is left out.
            // For B inside A the text grows from "B." to "A.B.".
            std::string prefix = std::string(w) + ".";
            for (scSymbol* e = cur; e && (e->type.flags & typTYPE) != typSCRIPT; e = e->enclosing)
                prefix = std::string(e->name ? e->name : "") + "." + prefix;
            sym->text = scmemStrdup(prefix.c_str());
        }
        if (!cur) scdicAddFront(scTypes, sym);
    }
    Need();
    if (Is(";")) {
        // The semicolon goes back because the caller ends the declaration on it.
        lexRestorePosition(scSrc);
        return UserType(sym, 0);
    }
    if (!Is("{")) DECL_ERROR(1, "Parse error at %s", Word());
    ReadBody(sym, false);
    return UserType(sym, 0);
}

scSymbol* ReadScript() {
    scSymbol* cur = scInsideStruct() ? scCurrentStruct() : nullptr;
    if (InScript(cur)) DECL_ERROR(2, "script cannot be a member of script");
    const char* w = Need();
    if (Is("{")) DECL_ERROR(2, "Identifier required in script declaration");
    if (!scsIsValidIdentifier(w)) DECL_ERROR(2, "Invalid identifier `%s' in script declaration", w);
    // Scripts are looked up and entered at the top level even when the declaration stands inside a
    // structure.
    scSymbol* sym = scdicFind(scdicFirst(scTypes), w);
    if (sym) {
        if (!IsTypeName(sym, typSCRIPT)) DECL_ERROR(2, "`%s' already defined as non-script", w);
        if (sym->type.main) DECL_ERROR(2, "duplicate definition of `%s'", w);
    } else {
        sym = NewTypeName(w, typSCRIPT, nullptr);
        scdicAddFront(scTypes, sym);
    }
    Need();
    if (Is(";")) {
        lexRestorePosition(scSrc);
        return UserType(sym, 0);
    }
    if (!Is("{")) DECL_ERROR(1, "Parse error at %s", Word());
    // The script and its slot counter are globals that outlive an error, so the catch block puts
    // them back before it passes the error on.
    scSymbol* savedScript = g_script;
    int32_t savedSlot = g_nextSlot;
    g_script = sym;
    g_nextSlot = 12;
    try {
        ReadBody(sym, true);
    } catch (...) {
        g_script = savedScript;
        g_nextSlot = savedSlot;
        throw;
    }
    g_script = savedScript;
    g_nextSlot = savedSlot;
    return UserType(sym, 0);
}

// ---- Declarators -----------------------------------------------------------------------------------

// Qualifies name by "." or "::" words: the structure must exist and hold the member.
void ReadQualified(char** name) {
    // Called with the first name read and the separator as the current word. Both separators are
    // stored as a dot, so "A.B::f" becomes "A.B.f".
    scSymbol* st = scdicFind(scdicFirst(scTypes), *name);
    if (!st) DECL_ERROR(2, "Structure `%s' does not exist", *name);
    if (!IsStructOrScript(st)) DECL_ERROR(2, "`%s' is not a structure", *name);
    std::string full = *name;
    for (;;) {
        if (!st->type.main) DECL_ERROR(2, "Structure `%s' was not fully specified", st->name);
        std::string member;
        Need();
        if (Is("~")) {
            member = std::string("~") + Need();
        } else if (Is("operator")) {
            member = scsReadOperatorName();
        } else {
            if (!scsIsValidIdentifier(Word())) DECL_ERROR(1, "Parse error at %s", Word());
            member = Word();
        }
        scSymbol* m = scdicFind(st->type.main, member.c_str());
        if (!m) DECL_ERROR(2, "`%s' is not a member of %s", member.c_str(), st->name);
        full += "." + member;
        // The path goes on only when the member is itself a structure and another separator
        // follows; otherwise the word just read goes back for the declarator.
        Pos p = Save();
        if (IsStructOrScript(m) && lexNext(scSrc) && (Is(".") || Is("::"))) {
            st = m;
            continue;
        }
        Restore(p);
        break;
    }
    *name = scmemStrdup(full.c_str());
}

// Builds the type string so that it reads from the name outwards. For "*a[3]" the star comes first
// and the array is put before it, giving "[3]*", an array of three pointers. The name is returned
// through the parameter and stays null for an unnamed declarator.
std::string ReadDeclaratorString(char** name, int depth) {
    std::string s, nested;
    bool haveNested = false;
    for (;;) {
        Need();
        // These words end a declarator and belong to the caller, so they are put back.
        if (Is(",") || Is(";") || Is("{") || Is(")") || Is("=")) {
            lexRestorePosition(scSrc);
            break;
        }
        if (Is("*") || Is("&")) {
            s = std::string(Word()) + s;
            continue;
        }
        if (Is("[]")) DECL_ERROR(1, "[] is illegal in Plix. Sorry :-(");
        if (Is("[")) {
            // Adjacent dimensions are gathered in source order before they go in front. For
            // "a[2][3]" this gives "[2][3]"; putting each in front on its own would turn them
            // round.
            std::string run;
            for (;;) {
                int32_t n = 0;
                if (!ConstantInt(&n) || n < 1) DECL_ERROR(2, "Constant integer array size expected");
                Need();
                if (!Is("]")) DECL_ERROR(2, "`]' expected instead of `%s'", Word());
                run += "[" + std::to_string(n) + "]";
                Pos p = Save();
                if (!lexNext(scSrc)) break;
                if (Is("[]")) DECL_ERROR(1, "[] is illegal in Plix. Sorry :-(");
                if (!Is("[")) {
                    Restore(p);
                    break;
                }
            }
            s = run + s;
            continue;
        }
        if (Is("(")) {
            // A parenthesis before any name groups a part of the declarator, as in "(*f)(int)".
            // One level of grouping is accepted; a second one inside it is an error.
            if (!*name && !haveNested) {
                if (depth > 0) DECL_ERROR(1, "Parse error at %s", "`('");
                nested = ReadDeclaratorString(name, depth + 1);
                Need();
                if (!Is(")")) DECL_ERROR(1, "Parse error at %s", "`)'");
                haveNested = true;
                continue;
            }
            // Not a parameter list: the "(" stays for the definition to read.
            const char* params = scsReadParameterList();
            if (params) s = std::string(params) + s;
            break;
        }
        if ((Is(".") || Is("::")) && *name) {
            ReadQualified(name);
            continue;
        }
        // A second name, or punctuation that was not handled above, cannot be part of a
        // declarator.
        if (*name || Punct(Word())) DECL_ERROR(1, "Parse error at %s", Word());
        if (Is("operator"))
            *name = scsReadOperatorName();
        else
            *name = scmemStrdup(Word());
    }
    // The grouped part binds to the name first, so it leads. In "(*f)()" the group gives "*" and
    // the rest "()", which makes "*()", a pointer to a function.
    return haveNested ? nested + s : s;
}

} // namespace

const char* scsReadDeclarator(char** name) {
    *name = nullptr;
    std::string s = ReadDeclaratorString(name, 0);
    // A reference may stand at the very start or right after a parameter list, where it belongs to
    // the function's result. So "*&r", stored as "&*", passes as a reference to a pointer, while
    // "&*p", stored as "*&", is rejected. A leading reference directly before a parameter list is
    // rejected too.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') continue;
        bool atStart = i == 0 && (s.size() == 1 || s[1] != '(');
        bool afterList = i > 0 && s[i - 1] == ')';
        if (!atStart && !afterList) DECL_ERROR(2, "invalid reference");
    }
    // Null stands for the plain base type without any declarator part.
    if (s.empty()) return nullptr;
    return scmemStrdup(s.c_str());
}

const char* scsReadParameterList() {
    // Called right after "(" was read: the lexer still knows the position before it.
    Pos beforeParen{scSrc->savedLine, scSrc->savedCol, scSrc->savedLineStart};
    Need();
    if (Is(")")) return scmemStrdup("()");
    lexRestorePosition(scSrc);
    // The string names parameters by the hexadecimal ids of their recorded symbols, and a default
    // by the id of its value. Parameters 1a and 1b, the second with default value 3, give
    // "(1a,1b=3)"; an open list ends in "...".
    std::string out = "(";
    std::vector<scSymbol*> params;
    for (;;) {
        Need();
        if (Is("...")) {
            Need();
            if (!Is(")")) DECL_ERROR(1, "Parse error at %s", Word());
            if (!params.empty()) out += ",";
            out += "...";
            break;
        }
        lexRestorePosition(scSrc);
        Pos before = Save();
        scSymbol* p = scsymReadDeclaration();
        if (!p) {
            // Without a type at the first place this is no parameter list, for example the
            // arguments of an object definition, so the position returns to before the
            // parenthesis. After one parameter has been read, it can only be an error.
            if (params.empty()) {
                Restore(beforeParen);
                return nullptr;
            }
            // Goes back and reads one word again so that the message shows the word that is not a
            // type.
            Restore(before);
            Need();
            DECL_ERROR(2, "Parameter declaration expected at %s", Word());
        }
        if (p->name) {
            // Unnamed parameters are skipped, as they cannot clash. The message counts positions
            // from 1.
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i]->name && std::strcmp(params[i]->name, p->name) == 0)
                    DECL_ERROR(2, "Parameters %d and %d has the same name '%s'", int(i + 1),
                               int(params.size() + 1), p->name);
        }
        if (!params.empty()) out += ",";
        params.push_back(p);
        out += Hex(screcSymbolId(p));
        Need();
        if (Is("=")) {
            // A default is kept as a recorded value and not as code, so an initializer that emits
            // anything is refused.
            int32_t pos = scCodePos, length = scCode.length;
            scValue* def = scvalNew();
            scsConstantExpression(def);
            if (scCodePos != pos || scCode.length != length) DECL_ERROR(2, "Invalid default initializer");
            out += "=" + Hex(screcValueId(def));
            Need();
        }
        if (Is(")")) break;
        if (!Is(",")) DECL_ERROR(1, "Parse error at %s", Word());
    }
    out += ")";
    return scmemStrdup(out.c_str());
}

scSymbol* scsymFromDeclarator(const scType* base) {
    scSymbol* s = scsymNew(nullptr);
    s->adr.flags = 0;
    // The base type is copied, so one base can serve several declarators. Its declarator string is
    // replaced by the one read here.
    s->type = *base;
    char* name = nullptr;
    s->type.params = scsReadDeclarator(&name);
    s->name = name;
    return s;
}

scSymbol* scsymReadDeclaration() {
    scSymbol* base = scsGetTypeDeli();
    if (!base) return nullptr;
    return scsymFromDeclarator(&base->type);
}

// Reads a type specifier and returns a fresh symbol that carries the type. Null means that no type
// stands here; the words tried are put back, so the caller can read them as something else.
// Structure and script definitions are read whole on the way.
scSymbol* scsGetTypeDeli() {
    Pos start = Save();
    if (!lexNext(scSrc)) return nullptr;
    if (Punct(Word())) {
        Restore(start);
        return nullptr;
    }
    if (Is("script")) return ReadScript();
    if (Is("struct") || Is("class")) return ReadStructure();
    if (Is("union")) DECL_ERROR(2, "Sorry.Unions not implemented yet");
    if (Is("enum")) DECL_ERROR(2, "Sorry.Enums not implemented yet");

    uint32_t modifiers = 0;
    // haveWord turns false when the text ends right after a modifier, so the code below does not
    // take the last modifier for a type name.
    bool isSigned = false, isUnsigned = false, haveWord = true;
    for (;;) {
        if (Is("static"))
            modifiers |= typSTATIC;
        else if (Is("const"))
            modifiers |= typCONST;
        else if (Is("unsigned"))
            isUnsigned = true, modifiers |= typUNSIGNED;
        else if (Is("signed"))
            isSigned = true;
        else if (Is("register"))
            modifiers |= typREGISTER;
        else
            break;
        if (isSigned && isUnsigned) DECL_ERROR(2, "Declare both signed and unsigned?");
        if (!lexNext(scSrc)) {
            haveWord = false;
            break;
        }
    }
    scSymbol* result = scsymNew(nullptr);
    if (haveWord) {
        // The index into the name table is also the value class, so the order of the table must
        // match the class numbers.
        for (int cls = 0; cls <= valVOID; ++cls) {
            if (!Is(sctypPredefinedNames[cls])) continue;
            if (cls == valLONG)
                DECL_ERROR(
                    2, "Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int "
                       "instead)");
            if ((modifiers & typUNSIGNED) && cls != valINT && cls != valCHAR && cls != valSHORT)
                DECL_ERROR(2, "Only char,short and int can be unsigned");
            result->type = sctypOfClass(cls);
            result->type.flags |= modifiers;
            return result;
        }
    }
    // A sign word alone means int: in "unsigned n" the n is not a type and goes back for the
    // declarator.
    if (isSigned || isUnsigned) {
        if (haveWord) lexRestorePosition(scSrc);
        result->type = sctypOfClass(valINT);
        result->type.flags |= modifiers;
        return result;
    }
    // Modifiers without a type after them are no declaration, so the modifiers go back too.
    if (!haveWord || Punct(Word())) {
        Restore(start);
        return nullptr;
    }

    // A user type: a nested structure, the structure's own name, or a top-level type.
    Pos beforeName{scSrc->savedLine, scSrc->savedCol, scSrc->savedLineStart};
    scSymbol* cur = scInsideStruct() ? scCurrentStruct() : nullptr;
    scSymbol* found = nullptr;
    // Members of the current structure are tried first, so a nested type hides a top-level one of
    // the same name. Members that are not types are passed over.
    if (cur) {
        scSymbol* m = scdicFind(cur->type.main, Word());
        if (m && (m->adr.flags & adrTYPENAME)) found = m;
    }
    if (!found && cur && cur->name && Is(cur->name)) {
        if (Accept("(")) { // a constructor: the declarator reads the name and the parameters
            // The name is put back because here it is the function's name and not its type. A
            // constructor has no written type, so it gets void.
            Restore(beforeName);
            result->type = sctypOfClass(valVOID);
            result->type.flags |= modifiers;
            return result;
        }
        found = cur;
    }
    if (!found) found = scdicFind(scdicFirst(scTypes), Word());
    if (!found) {
        Restore(start);
        return nullptr;
    }
    // Follows a path such as "A.B" one step at a time, and puts the first word that is no
    // separator back.
    for (;;) {
        Pos p = Save();
        if (!lexNext(scSrc) || !(Is(".") || Is("::"))) {
            Restore(p);
            break;
        }
        if (!IsStructOrScript(found)) DECL_ERROR(2, "`%s' is not a structure", found->name);
        Need();
        // A path that repeats its last structure's name, as in "A::A", or goes on with a tilde
        // names a constructor or destructor. The position returns to the first word of the path,
        // so that the declarator reads the whole qualified name.
        if (Is("~") || (found->name && Is(found->name))) {
            Restore(beforeName); // a constructor or destructor defined outside its structure
            result->type = sctypOfClass(valVOID);
            result->type.flags |= modifiers;
            return result;
        }
        scSymbol* m = scdicFind(found->type.main, Word());
        if (!m) DECL_ERROR(2, "`%s' is not a member of %s", Word(), found->name);
        found = m;
    }
    result->type.flags = typUSERDEFINED | modifiers;
    result->type.main = found;
    return result;
}

char* scsReadOperatorName() {
    static const char* const one = "!%&*+-/<=>^|~";
    static const char* const two[] = {"==", "<=", ">=", "+=", "-=", "/=", "*=", "%=", "++",
                                      "--", "!=", "<<", ">>", "[]", "^=", "&=", "|="};
    const char* w = Need();
    std::string name;
    // The test for a non-empty word matters, since strchr also finds the terminating zero.
    if (w[0] && !w[1] && std::strchr(one, w[0])) {
        name = std::string("operator") + w;
    } else if (Is("<<=") || Is(">>=")) {
        // The name is put together without blanks, so however the words are spaced in the source,
        // one operator has one spelling for lookups.
        name = std::string("operator") + w;
    } else if (Is("(")) {
        Need();
        if (Is(")")) {
            name = "operator()";
        } else if (Is("int") || Is("double")) {
            name = std::string("operator(") + Word() + ")";
            Need();
            if (!Is(")")) DECL_ERROR(2, "invalid operator function");
        } else if (Is("char")) {
            Need();
            if (!Is("*")) DECL_ERROR(2, "invalid operator function");
            Need();
            if (!Is(")")) DECL_ERROR(2, "invalid operator function");
            name = "operator(char*)";
        } else {
            DECL_ERROR(2, "invalid operator function");
        }
    } else if (Is("[")) {
        Need();
        if (!Is("]")) DECL_ERROR(2, "invalid operator function");
        name = "operator[]";
    } else {
        for (const char* t : two)
            if (Is(t)) name = std::string("operator") + t;
        if (name.empty()) DECL_ERROR(2, "invalid operator function");
    }
    return scmemStrdup(name.c_str());
}

int scsReadImportSpec(char** importName) {
    *importName = nullptr;
    // -1 means that no number was given, so that a repeated one can be told from an explicit 0;
    // the caller gets 0 in both cases. The groups may come in either order, so "import(2)(foo)"
    // and "import(foo)(2)" mean the same.
    int dispatcher = -1;
    for (;;) {
        Pos p = Save();
        if (!lexNext(scSrc) || !Is("(")) {
            Restore(p);
            break;
        }
        const char* w = Need();
        if (w[0] >= '0' && w[0] <= '9') {
            std::string shown = w;
            // The digit goes back so that a whole constant expression is read: "(1+2)" selects
            // dispatcher 3.
            lexRestorePosition(scSrc);
            int32_t n = 0;
            if (!ConstantInt(&n)) DECL_ERROR(2, "Constant integer expected instead of %s", shown.c_str());
            if (dispatcher != -1) DECL_ERROR(2, "Dispatcher descriptor repeated more than once");
            // A negative number would not fit the dispatcher bits of the import word either.
            if (n > 15 || n < 0)
                DECL_ERROR(2, "The number %d exceeded the maximum number (%d) of dispatchers", n, 16);
            dispatcher = n;
            Need();
            if (!Is(")")) DECL_ERROR(2, "`)' expected instead of `%s'", Word());
            continue;
        }
        std::string name;
        int depth = 0;
        bool first = true;
        // Joins the words of the name up to the matching parenthesis, so "(f(x))" gives "f(x)".
        // Blanks are allowed before the first word and before the closing parenthesis, but not
        // inside the name.
        for (;;) {
            if (Is(")") && depth == 0) break;
            if (!first && (scSrc->blanks > 0 || scSrc->lineStart))
                DECL_ERROR(
                    2, "Import name cannot contain spaces nor new-line characters (possibly thou hast ')' "
                       "omited)");
            if (Is("(")) ++depth;
            if (Is(")")) --depth;
            name += Word();
            first = false;
            Need();
        }
        if (*importName) DECL_ERROR(2, "Function already has an import name '%s'", *importName);
        *importName = scmemStrdup(name.c_str());
    }
    return dispatcher < 0 ? 0 : dispatcher;
}

// Gives an imported symbol its entry in the import table. An address other than -1 shows that the
// entry exists, so a repeated call does nothing.
void scsymAddImport(scSymbol* sym, scSymbol* owner) {
    if (!sym || !(sym->adr.flags & adrIMPORT) || sym->adr.address != -1) return;
    std::string entry = sym->importName ? sym->importName : (sym->name ? sym->name : "");
    scSymbol* s = owner ? owner : sym->enclosing;
    // The owner may be a variable and not a type, so its type links are followed up to the type
    // name. The guard ends the walk if the links form a loop.
    for (int guard = 0; s && !(s->adr.flags & adrTYPENAME) && guard < 1000; ++guard)
        s = s->type.main;
    if (s && (s->adr.flags & adrTYPENAME)) entry = std::string(s->name ? s->name : "") + "." + entry;
    // Entries: name and zero padded to 4, slot word, parameter-bytes word.
    for (int32_t pos = 0; pos < scImports.length;) {
        const void* z = std::memchr(scImports.data + pos, 0, size_t(scImports.length - pos));
        if (!z) break;
        int32_t end = int32_t(static_cast<const char*>(z) - scImports.data);
        if (std::string(scImports.data + pos, size_t(end - pos)) == entry)
            DECL_ERROR(2, "Duplicate import name '%s' for symbol '%s'", entry.c_str(),
                       sym->name ? sym->name : "");
        // Steps over the padded name and the two words. The entry "A.f" takes 4 bytes with its
        // zero, so its slot word is at 4 and the next entry starts at 12.
        pos = scAlign4(end + 1) + 8;
    }
    scbufAppendString(&scImports, entry.c_str());
    scbufAlign4(&scImports);
    // The address is the offset of the slot word, so it must be taken after the padding and before
    // that word is written.
    sym->adr.address = scImports.length;
    scbufAppendInt(&scImports, 0);
    // The count -1 marks a variable, as opposed to a function without parameters.
    scbufAppendInt(&scImports, sctypIsFunction(&sym->type) ? sym->paramBytes : -1);
}

// Answers which structure a value of this type contains directly. Array dimensions are skipped
// because an array holds its elements by value, while a pointer, reference or function part gives
// null.
scSymbol* scsByValueStruct(const scType* type) {
    scType t = *type;
    for (int guard = 0; guard < 1000; ++guard) {
        const char* s = t.params;
        while (s && *s == '[')
            s = sctypSkipElement(s);
        if (s && *s) return nullptr;
        if ((t.flags & typTYPE) != typUSERDEFINED || !t.main) return nullptr;
        if (t.main->adr.flags & adrTYPENAME) return IsStructOrScript(t.main) ? t.main : nullptr;
        // A main symbol that is not a type name stands for its own type, so the search goes on
        // there. The guard bounds a chain that loops.
        t = t.main->type;
    }
    return nullptr;
}

// Counts 4 bytes for the object pointer when there is a structure, and rounds each parameter up to
// a multiple of 4, with at least 4. A member function taking a char and a structure of 6 bytes
// needs 4 + 4 + 8 = 16.
int32_t scsDefaultParameterBytes(scSymbol* fn, scSymbol* structSym) {
    int32_t bytes = structSym ? 4 : 0;
    if (!sctypIsFunction(&fn->type)) return bytes;
    sctypForEachParameter(&fn->type, [&](scSymbol* p, scValue*) {
        int32_t size = sctypSizeOf(&p->type);
        bytes += scAlign4(size < 4 ? 4 : size);
    });
    return bytes;
}
