// Expression compiler, levels 13 to 15: unary operators, casts, sizeof and typeof; parentheses,
// member access and indexing; constants, names, calls and temporary objects.
#include "Arith.h"
#include "Calls.h"
#include "Declare.h"
#include "Dict.h"
#include "Encoder.h"
#include "Expr.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Passed with __LINE__ to both macros below, so a message names the check that raised it.
const char* kModule = "ExprUnary.cpp";

// Callers rely on this not coming back. ReadName, for one, dereferences sym right after the branch
// that reports an unknown name.
#define UNARY_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)
// For states the compiler itself should have ruled out, as opposed to mistakes in the script text.
// The do-while makes it a single statement that is usable after an if.
#define UNARY_CHECK(cond, what)                                                                              \
    do {                                                                                                     \
        if (!(cond)) sciInternalError(scSrc, kModule, what, __LINE__);                                       \
    } while (0)

// Compares the whole word, so "-" does not match "->" or "--" and the order of the operator tests
// does not matter.
bool Is(const char* text) {
    return std::strcmp(scSrc->lexeme, text) == 0;
}

int ClassOf(const scValue* v) {
    return scvalGetValType(v);
}

bool IsStructOrScript(const scValue* v) {
    int c = ClassOf(v);
    return c == valSTRUCT || c == valSCRIPT;
}

// The first character tells the outermost level of the type: '*' a pointer, '[' an array. A type
// without such levels gives "" instead of null, so callers can test [0] directly.
const char* Params(const scValue* v) {
    scType t = v->type;
    sctypResolveTypedef(&t);
    return t.params ? t.params : "";
}

// The lexer position with its current word, for look-ahead that may be undone.
struct Position {
    // A copy of the whole lexer state. Restore copies it back without using it up, so one saved
    // position can serve several attempts, as in scsTryReadTypeName.
    std::unique_ptr<scSource> copy;
};

Position Save() {
    Position p;
    p.copy = std::make_unique<scSource>(*scSrc);
    return p;
}

void Restore(const Position& p) {
    *scSrc = *p.copy;
}

// Makes a value that holds an address (a register, or something loaded into one) the memory at it.
void ToMemoryAt(scValue* v) {
    // A register numbered below 240 is reused as it is; any other value is first loaded into a
    // register. After the flags change, adr.address is the number of the register that holds the
    // address, no longer a value.
    if (!scvalIsRegister(v) || v->adr.address >= 240) scvalPutToRegister(v, true);
    v->adr.flags = adrABSOLUTE | adrREGISTER;
}

// Gives back the register through which a memory value was addressed.
void ReleaseAddressRegister(const scValue* v) {
    // Values that are not addressed through a register, and register numbers outside 0 to 239, are
    // left alone, so callers need not test the addressing form first.
    if (scvalIsMemory(v) && (v->adr.flags & adrREGISTER) && v->adr.address >= 0 && v->adr.address < 240)
        scvalReleaseRegister(v->adr.address);
}

void AddOffset(scValue* v, int32_t offset) {
    if (!offset) return;
    // The register itself is changed, so any other record that addresses through it moves as well.
    // A caller that still needs the old address must use it before this call.
    if (v->adr.flags & adrREGISTER) {
        scValue r{}, n{};
        scvalMakeRegister(&r, v->adr.address);
        scvalMakeInt(&n, offset);
        scvcpuEmit(scop_ADD, &r, &n);
    } else {
        // With a fixed address the offset is added at compile time and no code is emitted: address
        // 16 and offset 8 give 24.
        v->adr.address += offset;
    }
}

std::string ObjectName(const scValue* v) {
    if (v->sym && v->sym->name) return v->sym->name;
    return sctypText(&v->type, nullptr);
}

// Builds a message that is formatted twice. This pass puts the name in for %s and turns %% into %,
// so "%%s is not a function member of `%s'.%%s" with the name p becomes "%s is not a function
// member of `p'.%s", ready for scsFindFunction to fill.
std::string FillName(const char* text, const std::string& name) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            out += name;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// ---- Level 13 -----------------------------------------------------------------------------------

void NegateConstant(scValue* v) {
    // Folds the minus into the constant without emitting code. Classes without a case here are
    // refused with an error.
    switch (ClassOf(v)) {
    case valINT:
    case valFIXED:
        v->adr.payload[0] = uint32_t(scarithNeg(int32_t(v->adr.payload[0])));
        break;
    case valFLOAT:
        // Flips the sign bit of the stored float and touches nothing else, so 0.0 becomes -0.0.
        v->adr.payload[0] ^= 0x80000000u;
        break;
    case valDOUBLE:
        scadrSetDouble(&v->adr, -scadrDouble(v->adr));
        break;
    default:
        UNARY_ERROR(4, "Invalid operand%s to %s", "", "-");
    }
}

// Changes the operand in place and leaves in v the value of the expression: the new one for the
// prefix form, the old one for the postfix form. When the result is not wanted, a plain operand
// gets the single add or subtract and no load.
void Increment(scValue* v, bool up, bool prefix, bool wanted) {
    scvalCheckNotConst(v);
    const char* text = up ? "++" : "--";
    if (ClassOf(v) == valSTRUCT) {
        std::string name = std::string("operator") + text;
        scValue one{};
        scvalMakeInt(&one, 1);
        // The postfix form passes an extra int argument, which is how the two overloads of the
        // operator are told apart; the prefix form passes none.
        if (!scsCallOperator(name.c_str(), v, prefix ? nullptr : &one, nullptr, nullptr, !wanted))
            UNARY_ERROR(4, "Invalid operand%s to %s", "", text);
        return;
    }
    if (!scvalIsMemory(v)) UNARY_ERROR(4, up ? "Invalid lvalue in increment" : "Invalid lvalue in decrement");
    scValue one{};
    scvalMakeInt(&one, 1);
    int op = up ? scop_ADD : scop_SUB;
    if (prefix) {
        scvcpuEmit(op, v, &one);
        if (wanted) scvalPutToRegister(v, true);
        return;
    }
    if (!wanted) {
        scvcpuEmit(op, v, &one);
        return;
    }
    // The old value has to be loaded before the add changes the memory: with 5 stored, the
    // register keeps 5, the memory becomes 6 and v ends as the register. The load must leave the
    // address register in use, because the add still goes through it; it is given back afterwards.
    scValue old = *v;
    scvalPutToRegister(&old, false);
    scvcpuEmit(op, v, &one);
    ReleaseAddressRegister(v);
    *v = old;
}

// Tries a declaration first and an expression second, and yields the size as an int constant. On
// entry the current word is sizeof; on return it is the word after the ")".
void ReadSizeof(scValue* v) {
    sciNextWord();
    if (!Is("(")) UNARY_ERROR(1, "Parse error at %s", scSrc->lexeme);
    int32_t size;
    // The declaration readers start before their first word and leave their terminator unread.
    if (scSymbol* decl = scsymReadDeclaration()) {
        sciNextWord();
        scType t = decl->type;
        sctypResolveTypedef(&t);
        // A reference counts as the object it refers to, so one level is taken off the type before
        // measuring. Function types are excluded from this.
        if (sctypIsReference(&t) && !sctypIsFunction(&t)) t = sctypRest(&t);
        size = sctypSizeOf(&t);
    } else {
        sciNextWord();
        scValue e{};
        // The expression is read for its type; the value it produced is released once the size is
        // known.
        sciReadExpression(&e, true);
        scType t = e.type;
        sctypResolveTypedef(&t);
        if (sctypIsReference(&t) && !sctypIsFunction(&t)) t = sctypRest(&t);
        size = sctypSizeOf(&t);
        scvalFreeValue(&e);
    }
    if (!Is(")")) UNARY_ERROR(1, "`%s' instead of `)'", scSrc->lexeme);
    scvalMakeInt(v, size);
    sciNextWord();
}

// Yields the text of a type as a string constant, taken from a written type if one stands between
// the parentheses and otherwise from the type of an expression.
void ReadTypeof(scValue* v) {
    sciNextWord();
    if (!Is("(")) UNARY_ERROR(1, "Parse error at %s", scSrc->lexeme);
    std::string text;
    if (scSymbol* decl = scsTryReadCastType()) {
        text = sctypText(&decl->type, nullptr);
    } else {
        sciNextWord();
        // For empty parentheses no expression is read, so text stays empty and the check below
        // reports it.
        if (!Is(")")) {
            scValue e{};
            sciReadExpression(&e, true);
            text = sctypText(&e.type, nullptr);
            scvalFreeValue(&e);
        }
    }
    if (text.empty()) UNARY_ERROR(1, "typeof() requires type or variable");
    // The string is duplicated because text is local to this function.
    scvalAddString(v, scstrdup(text.c_str()));
    if (!Is(")")) UNARY_ERROR(1, "`%s' instead of `)'", scSrc->lexeme);
    sciNextWord();
}

// ---- Level 14 -----------------------------------------------------------------------------------

void MemberCall(scValue* v, const char* name, scValue* object, scValue* scriptObject, bool wanted) {
    // Entered with "(" current. v supplies the structure type whose members are searched and later
    // receives the result, while object is what the function gets as this; after "->" the two
    // differ, object being the pointer.
    scType t = v->type;
    sctypResolveTypedef(&t);
    scSymbol* s = sctypGetStruct(&t);
    // Registers are saved before the arguments are read, so the argument code may use them freely,
    // and are restored after the call. The arguments come before the lookup because they choose
    // the overload.
    scSavedRegisters* saved = sciSaveRegisters();
    scValue* args = scvalReadParameters();
    std::string text = FillName("%%s is not a function member of `%s'.%%s", ObjectName(object));
    scSymbol* fn = scsFindFunction(name, nullptr, s->type.main, args, text.c_str());
    // The word after the ")" is needed before the call is emitted: in f().x the result is used
    // even if the statement as a whole drops its value.
    sciNextWord();
    bool used = wanted || Is(".") || Is("->") || Is("[");
    scSymbol* owner = object->sym ? object->sym : s;
    scValue self = *object;
    scvalCallFunction(fn, v, owner, &self, scriptObject, args, !used);
    sciRestoreRegisters(saved);
}

// Handles one "." or "->" step with the operator as the current word. It turns v into the member's
// memory, or into the result when "(" follows the name, and leaves the next word current so that
// sciReadPostfix can go on with the chain.
void MemberAccess(scValue* v, bool arrow, bool wanted) {
    scValue object = *v;
    scValue scriptObject{};
    bool haveScript = false;
    if (arrow) {
        if (Params(v)[0] != '*') UNARY_ERROR(4, "Not a pointer in `->'");
        // ToMemoryAt rewrites v, so the pointer's type and symbol are kept here to build the this
        // value below.
        scValue p = *v;
        ToMemoryAt(v);
        v->sym = p.sym;
        scvalGoDeeper(&v->type);
        if (!IsStructOrScript(v)) UNARY_ERROR(4, "not a struct or script in binary `->'");
        // The pointer, now in the register that addresses the object, becomes this of a call.
        object = p;
        object.adr = v->adr;
        object.adr.flags = adrREGISTER;
    } else if (!IsStructOrScript(v)) {
        UNARY_ERROR(4, "not a struct or script in binary `.'");
    }
    if (ClassOf(v) == valSCRIPT && v->sym) {
        scriptObject = *v;
        haveScript = true;
    }

    sciNextWord();
    std::string name;
    // A destructor is called under the name "~" plus the following word, and an operator under the
    // name scsReadOperatorName puts together. The name is copied into a string because reading on
    // replaces the current word.
    if (Is("~")) {
        sciNextWord();
        name = std::string("~") + scSrc->lexeme;
    } else if (Is("operator")) {
        name = scsReadOperatorName();
    } else {
        name = scSrc->lexeme;
    }
    sciNextWord();
    if (Is("(")) {
        MemberCall(v, name.c_str(), &object, haveScript ? &scriptObject : nullptr, wanted);
        return;
    }

    scType t = v->type;
    sctypResolveTypedef(&t);
    scSymbol* s = sctypGetStruct(&t);
    scSymbol* m = scdicFind(s->type.main, name.c_str());
    if (!m) UNARY_ERROR(4, "`%s' is not a member of `%s'", name.c_str(), ObjectName(&object).c_str());
    // The field's own type overwrites v->type below, so the const flag of the object's symbol is
    // noted here and added again afterwards.
    bool constObject = object.sym && (object.sym->type.flags & typCONST);
    if (ClassOf(v) == valSCRIPT) {
        UNARY_CHECK(m->adr.flags & adrSCRIPT, "member access:script slot");
        // A script's field is found in two steps: the int at the start of the object plus the int
        // stored in the member's slot give the field's address. If the object starts with 1000 and
        // the slot holds 24, the field is at 1024.
        scValue slot = *v;
        scValue first = *v;
        first.type = sctypOfClass(valINT);
        // Must come before AddOffset, which may move the register that first and slot both address
        // through. The register stays in use here because the slot is still read through it; it is
        // released after the add.
        scvalPutToRegister(&first, false);
        AddOffset(&slot, m->adr.address);
        slot.type = sctypOfClass(valINT);
        scvcpuEmit(scop_ADD, &first, &slot);
        ReleaseAddressRegister(&slot);
        v->adr = first.adr;
        v->adr.flags = adrABSOLUTE | adrREGISTER;
    } else {
        AddOffset(v, m->adr.address);
    }
    v->sym = m;
    v->type = m->type;
    if (constObject) v->type.flags |= typCONST;
    // If the member is a reference, v becomes the object it refers to, so later steps need not
    // know the difference.
    scvalLoadReference(v);
}

// Replaces v by the element at the index, with "[" current on entry and the word after "]" on
// return. A structure goes to its operator[]; otherwise the index is scaled to bytes and added to
// the base in one of three ways, depending on where the array or pointer is.
void Indexing(scValue* v) {
    sciNextWord();
    scValue idx{};
    sciReadExpression(&idx, true);
    if (!Is("]")) UNARY_ERROR(1, "`]' expected");
    if (ClassOf(v) == valSTRUCT) {
        if (!scsCallOperator("operator[]", v, &idx, nullptr, nullptr, false))
            UNARY_ERROR(4, "Invalid operand%s to %s", "s", "[]");
        sciNextWord();
        return;
    }
    if (ClassOf(v) != valPOINTER) UNARY_ERROR(4, "Indexing not table or pointer");
    scType element = v->type;
    scvalGoDeeper(&element);
    int32_t size = sctypSizeOf(&element);
    // A constant index is scaled at compile time: index 3 with elements of 8 bytes becomes 24.
    // Otherwise a multiplication is emitted, left out for sizes 0 and 1.
    if (scvalIsImmediate(&idx)) {
        idx.adr.payload[0] = uint32_t(scarithMul(int32_t(idx.adr.payload[0]), size));
    } else {
        scvalConvToInt(&idx);
        scvalPutToRegister(&idx, true);
        if (size != 0 && size != 1) {
            scValue n{};
            scvalMakeInt(&n, size);
            scvcpuEmit(scop_MUL, &idx, &n);
        }
    }
    const char* params = Params(v);
    // An array in memory is its own base, so its address is used and nothing is loaded from it; a
    // pointer in memory has to be read first, which the next branch does.
    if (scvalIsMemory(v) && params[0] == '[') {
        if (!(v->adr.flags & adrREGISTER) && scvalIsImmediate(&idx)) {
            // Array and index are both fixed, so the element is too: an array at 100 with a byte
            // offset of 12 gives 112 and no code.
            v->adr.address += int32_t(idx.adr.payload[0]);
        } else {
            scvalPutToRegister(&idx, true);
            scValue part{};
            if (v->adr.flags & adrREGISTER) {
                scvalMakeRegister(&part, v->adr.address);
            } else {
                scvalMakeInt(&part, v->adr.address);
            }
            scvcpuEmit(scop_ADD, &idx, &part);
            ReleaseAddressRegister(v);
            // The register now holds the array's position plus the scaled index, but still
            // relative to the same base as before, so the base flags are kept and the register
            // flag is added.
            uint32_t base = scadrBase(v->adr);
            v->adr.flags = base | adrREGISTER;
            v->adr.address = idx.adr.address;
        }
    } else if (scvalIsMemory(v)) {
        scvalPutToRegister(&idx, true);
        scValue p = *v;
        // The add reads the pointer from memory, so the register that addresses the pointer can be
        // released only afterwards. The sum is a full address, hence adrABSOLUTE.
        scvcpuEmit(scop_ADD, &idx, &p);
        ReleaseAddressRegister(v);
        v->adr.flags = adrABSOLUTE | adrREGISTER;
        v->adr.address = idx.adr.address;
    } else if (scvalIsRegister(v)) {
        // An array that pointer arithmetic left in a register is a pointer here.
        UNARY_CHECK(params[0] == '*' || params[0] == '[', "indexing:pointer in register");
        // The pointer's own register takes the sum and goes on as the address of the element, so
        // it is the index that is freed.
        scvcpuEmit(scop_ADD, v, &idx);
        scvalFreeValue(&idx);
        v->adr.flags = adrABSOLUTE | adrREGISTER;
    } else {
        UNARY_ERROR(4, "Indexing not table nor pointer");
    }
    scvalGoDeeper(&v->type);
    sciNextWord();
}

// ---- Level 15 -----------------------------------------------------------------------------------

void ReadNumber(scValue* v) {
    // A word with a "." is a double; the others are integers, hexadecimal after 0x, octal after a
    // leading 0 and decimal otherwise. The whole word must be used up, so 1.5x and 12ab are
    // errors.
    const char* w = scSrc->lexeme;
    size_t n = std::strlen(w);
    if (std::strchr(w, '.')) {
        double d = 0;
        auto [end, ec] = std::from_chars(w, w + n, d, std::chars_format::general);
        if (ec != std::errc() || end != w + n) UNARY_ERROR(1, "nondigits in number and not hexadecimal");
        scvalMakeImmediate(v, valDOUBLE, 0, d);
        return;
    }
    int base = 10;
    const char* p = w;
    // At least one hexadecimal digit must follow. A bare 0x is taken as octal instead, stops at
    // the x and is reported as an error.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit((unsigned char)p[2])) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // A plain 0 comes this way too and still gives 0. 017 is 15, while 08 is refused because 8
        // is not below the base.
        base = 8;
    }
    uint64_t value = 0;
    for (; *p; ++p) {
        int d;
        char c = *p;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base) break;
        value = value * uint64_t(base) + uint64_t(d);
        // Holding the value one above the 32-bit range keeps the 64-bit product from overflowing
        // however many digits follow. The clamp after the loop makes it 0xFFFFFFFF, which is
        // stored as the int -1.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull; // saturates as a 32-bit reader does
    }
    if (*p) UNARY_ERROR(1, "nondigits in number and not hexadecimal");
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
    scvalMakeInt(v, int32_t(uint32_t(value)));
}

void ReadCharacter(scValue* v) {
    const char* w = scSrc->lexeme;
    int value;
    // The word still has its quotes, so w[1] is the first character inside them. A backslash found
    // here is followed by octal digits ('\101' is 65), by the closing quote, or by a character
    // that stands for itself, as in '\''.
    if (w[1] == '\\') {
        char d = w[2];
        if (d == '\'' && w[3] == 0) {
            value = '\\'; // the doubled backslash, reduced by the lexer
        } else if (d >= '0' && d <= '9') {
            value = 0;
            for (const char* p = w + 2; *p >= '0' && *p <= '7'; ++p)
                value = value * 8 + (*p - '0');
        } else {
            value = (signed char)d;
        }
    } else {
        // Exactly one character must stand between the quotes, so '' and 'ab' both end here. The
        // character is sign-extended: byte 0xE9 gives -23.
        if (w[1] == 0 || w[2] != '\'') UNARY_ERROR(1, "too long character constant");
        value = (signed char)w[1];
    }
    scvalMakeInt(v, value);
}

// The this parameter of the member function being compiled.
scSymbol* ThisSymbol() {
    scSymbol* s = scdicFind(scdicFirst(scSymbols), "this");
    return s ? s : &scThis;
}

// Compares the symbols themselves, not their names, because a global function can have the same
// name as a member.
bool IsMemberOf(scSymbol* list, scSymbol* fn) {
    for (scSymbol* s = list; s; s = s->next)
        if (s == fn) return true;
    return false;
}

// Entered with the word after the type current, which must be "(". The constructor's own result
// goes into res and is dropped; v keeps describing the temporary itself, which is built whether or
// not the value is wanted.
void Temporary(scValue* v, scSymbol* typeSym, bool wanted) {
    scType type = typeSym->type;
    const char* word = scSrc->lexeme;
    if (!Is("(") || sctypGetValType(&type) != valSTRUCT) UNARY_ERROR(1, "Parse error at %s", word);
    // Reserves the object before the arguments are read, so that the constructor has memory to
    // work on; the entry made here is what sciReleaseTemporaries later finds and destroys.
    sciPushTemporary(&type, v);
    scSavedRegisters* saved = sciSaveRegisters();
    scValue* args = scvalReadParameters();
    scType t = type;
    sctypResolveTypedef(&t);
    scSymbol* s = sctypGetStruct(&t);
    // Looked up by the structure's own name, so a temporary written through a typedef finds its
    // constructor as well.
    scSymbol* ctor =
        scsFindFunction(s->name, nullptr, s->type.main, args, "Constructor `%s' couldn't be found.%s");
    scValue self = *v;
    scValue res{};
    scvalCallFunction(ctor, &res, v->sym, &self, nullptr, args, true);
    sciRestoreRegisters(saved);
    (void)wanted;
    sciNextWord();
}

// Resolves a name in a fixed order: the name of the structure being compiled, its members, the
// other visible symbols, and last a type that starts a temporary. A member therefore hides a
// global symbol of the same name.
bool ReadName(scValue* v, bool wanted) {
    const char* word = scSrc->lexeme;
    std::string name = word;
    bool throughThis = false;
    scSymbol* structSym = nullptr;
    scSymbol* thisSym = nullptr;
    scSymbol* sym = nullptr;
    if (scInsideStruct() && scCurrentStruct()) {
        structSym = scCurrentStruct();
        scType st = structSym->type;
        if ((st.flags & typTYPE) == typUSERDEFINED && st.main) {
            sctypResolveTypedef(&st);
            structSym = sctypGetStruct(&st);
        }
        // The structure's own name stays the type (a temporary), not its constructor called on this.
        bool ownName = structSym->name && name == structSym->name;
        if (ownName) {
            // The type readers take the name for a constructor declaration here; read it as the type.
            scSymbol* typeSym = scsymNew(nullptr);
            typeSym->type.flags = typUSERDEFINED;
            typeSym->type.main = structSym;
            sciNextWord();
            Temporary(v, typeSym, wanted);
            return true;
        }
        sym = scdicFind(structSym->type.main, name.c_str());
        if (sym) {
            throughThis = true;
            thisSym = ThisSymbol();
            scvalFromSymbol(v, thisSym);
            if (!sctypIsFunction(&sym->type)) {
                // A data member is reached through this: the pointer is loaded, v becomes the
                // memory at it and the member's offset is added. For a member function v stays the
                // this parameter itself.
                scvalPutToRegister(v, true);
                v->adr.flags = adrABSOLUTE | adrREGISTER;
                scvalGoDeeper(&v->type);
                AddOffset(v, sym->adr.address);
                v->sym = sym;
                v->type = sym->type;
            }
        }
    }
    if (!sym) {
        sym = scdicFind(scdicFirst(scSymbols), name.c_str());
        if (sym) {
            // An imported variable whose address is still -1 is registered at its first use,
            // before scvalFromSymbol describes it. Functions are left out here.
            if ((sym->adr.flags & adrIMPORT) && sym->adr.address == -1 && !sctypIsFunction(&sym->type))
                scsymAddImport(sym, nullptr);
            scvalFromSymbol(v, sym);
        }
    }
    if (!sym) {
        if (scSymbol* typeSym = scsTryReadTypeSpecifier()) {
            Temporary(v, typeSym, wanted);
            return true;
        }
        // With the result not wanted, an unknown word is an answer and not an error, so the caller
        // can treat it as something other than an expression.
        if (!wanted) return false;
        if (lexIsPunct((unsigned char)word[0])) UNARY_ERROR(1, "Invalid expression separator `%s'", word);
        if (scsIsValidIdentifier(word)) UNARY_ERROR(4, "`%s' undeclared", word);
        UNARY_ERROR(1, "Parse error at %s", word);
    }
    bool function = sctypIsFunction(&sym->type);
    // Skipped for a member function found through this, because v then describes this and not the
    // named symbol.
    if (!throughThis || !function) scvalLoadReference(v);

    sciNextWord();
    if (Is("(")) {
        scSavedRegisters* saved = sciSaveRegisters();
        scValue* args = scvalReadParameters();
        scSymbol* fn = nullptr;
        scSymbol* owner = nullptr;
        scValue object{};
        if (function) {
            // Members and global symbols are both offered, so the overload that fits the arguments
            // may turn out to be a global function even though the name was found in the
            // structure. The test below passes this only to a real member.
            fn = scsFindFunction(name.c_str(), throughThis ? structSym->type.main : nullptr,
                                 scdicFirst(scSymbols), args, "`%s' could not be found.%s");
            if (throughThis && IsMemberOf(structSym->type.main, fn)) {
                owner = thisSym;
                scvalFromSymbol(&object, thisSym);
            }
        } else if (ClassOf(v) == valSTRUCT) {
            scType t = v->type;
            sctypResolveTypedef(&t);
            scSymbol* s = sctypGetStruct(&t);
            fn = scsFindFunction("operator()", nullptr, s->type.main, args,
                                 "Proper `%s' could not be found.%s");
            owner = sym;
            object = *v;
        } else {
            UNARY_ERROR(4, "`%s' is not a function", name.c_str());
        }
        sciNextWord();
        bool used = wanted || Is(".") || Is("->") || Is("[");
        scvalCallFunction(fn, v, owner, owner ? &object : nullptr, nullptr, args, !used);
        sciRestoreRegisters(saved);
        return true;
    }
    if (function) UNARY_ERROR(4, "At the moment getting the address of a function is not implemented!");
    if (v->adr.flags & adrIMPORT) scvalPutToRegister(v, false);
    return true;
}

} // namespace

// ---- Levels -------------------------------------------------------------------------------------

bool sciReadUnary(scValue* v, bool wanted) {
    // The operand of "!", "-", "+", "&", "++", "--" and "*" is read at level 14, so a further
    // prefix operator there needs parentheses, as in -(-x). "~" and casts read level 13 and can be
    // followed by one directly, as in ~~x or (int)-x.
    if (Is("!")) {
        sciNextWord();
        sciReadSubExp(14, v, true);
        if (ClassOf(v) == valSTRUCT) {
            if (!scsCallOperator("operator!", v, nullptr, nullptr, nullptr, !wanted))
                UNARY_ERROR(4, "Invalid operand%s to %s", "", "!");
            return true;
        }
        // An int constant is folded, so !0 is 1 and !7 is 0 without code; constants of other
        // classes are refused.
        if (scvalIsImmediate(v)) {
            if (ClassOf(v) != valINT) UNARY_ERROR(4, "Invalid operand%s to %s", "", "unary !");
            scvalMakeInt(v, v->adr.payload[0] == 0);
            return true;
        }
        scvalPutToRegister(v, true);
        scvcpuEmit(scop_NOT, v);
        v->type = sctypOfClass(valINT);
        return true;
    }
    if (Is("~")) {
        sciNextWord();
        sciReadSubExp(13, v, true);
        if (ClassOf(v) == valSTRUCT) {
            if (!scsCallOperator("operator~", v, nullptr, nullptr, nullptr, !wanted))
                UNARY_ERROR(4, "Invalid operand%s to %s", "", "~");
            return true;
        }
        if (scvalIsFloatClass(ClassOf(v))) UNARY_ERROR(4, "Invalid operand%s to %s", "", "unary ~");
        scvalPutToRegister(v, true);
        scValue all{};
        // Exclusive or with -1 flips every bit: 5 becomes -6.
        scvalMakeInt(&all, -1);
        scvcpuEmit(scop_XOR, v, &all);
        return true;
    }
    if (Is("-")) {
        sciNextWord();
        sciReadSubExp(14, v, true);
        if (ClassOf(v) == valSTRUCT) {
            if (!scsCallOperator("operator-", v, nullptr, nullptr, nullptr, !wanted))
                UNARY_ERROR(4, "Invalid operand%s to %s", "", "-");
            return true;
        }
        if (scvalIsImmediate(v)) {
            NegateConstant(v);
            return true;
        }
        scvalPutToRegister(v, true);
        scvcpuEmit(scop_NEG, v);
        return true;
    }
    if (Is("++") || Is("--")) {
        bool up = Is("++");
        sciNextWord();
        sciReadSubExp(14, v, true);
        Increment(v, up, true, wanted);
        return true;
    }
    if (Is("+")) {
        sciNextWord();
        sciReadSubExp(14, v, true);
        return true;
    }
    if (Is("&")) {
        sciNextWord();
        sciReadSubExp(14, v, true);
        scvalGetAddress(v, 0);
        return true;
    }
    if (Is("*")) {
        // The stars are counted first because the operand is read at level 14, which does not
        // accept "*". Each star then takes one level off the type.
        int stars = 0;
        while (Is("*")) {
            ++stars;
            sciNextWord();
        }
        sciReadSubExp(14, v, true);
        for (int i = 0; i < stars; ++i) {
            if (ClassOf(v) != valPOINTER) UNARY_ERROR(4, "Not a pointer or table");
            const char* params = Params(v);
            scSymbol* sym = v->sym;
            // An array in memory already lies at the address of its first element, so *a needs no
            // load and just changes the type. A pointer is loaded and v becomes the memory at it;
            // its symbol is put back afterwards.
            if (!(scvalIsMemory(v) && params[0] == '[')) ToMemoryAt(v);
            v->sym = sym;
            scvalGoDeeper(&v->type);
        }
        return true;
    }
    if (Is("typeof")) {
        ReadTypeof(v);
        return true;
    }
    if (Is("sizeof")) {
        ReadSizeof(v);
        return true;
    }
    if (Is("(")) {
        // When no type follows the "(", the position is back at it and the text is read below as a
        // parenthesised expression.
        if (scSymbol* cast = scsTryReadTypeName()) {
            if (!Is(")")) UNARY_ERROR(1, "`%s' instead of `)'", scSrc->lexeme);
            sciNextWord();
            sciReadSubExp(13, v, true);
            scvalConvToType(v, cast);
            return true;
        }
    }
    if (!sciReadSubExp(14, v, wanted)) return false;
    // Tested once, after the whole chain of members and indexes, so in a.b[1]++ it is the element
    // that changes.
    if (Is("++") || Is("--")) {
        bool up = Is("++");
        Increment(v, up, false, wanted);
        sciNextWord();
    }
    return true;
}

// Reads a primary or a parenthesised expression, then applies ".", "->" and "[" from left to
// right, each to the result of the one before. A "(" is not handled in the loop: calls are taken
// together with the name in ReadName and MemberAccess.
bool sciReadPostfix(scValue* v, bool wanted) {
    if (Is("(")) {
        sciNextWord();
        sciReadExpression(v, true);
        if (!Is(")")) UNARY_ERROR(1, "`)' expected");
        sciNextWord();
        if (!Is(".") && !Is("->") && !Is("[")) return true;
    } else if (!sciReadPrimary(v, wanted)) {
        return false;
    }
    for (;;) {
        if (Is("->") || Is(".")) {
            MemberAccess(v, Is("->"), wanted);
        } else if (Is("[")) {
            Indexing(v);
        } else {
            return true;
        }
    }
}

// The first character of the word decides: a double quote starts a string, a single quote a
// character, a digit a number, and everything else goes to ReadName, the only one of these that
// can answer false.
bool sciReadPrimary(scValue* v, bool wanted) {
    const char* w = scSrc->lexeme;
    if (w[0] == '"') {
        size_t n = std::strlen(w);
        // Takes the quotes off: "abc" has length 5 and keeps 3 characters. The length test
        // prevents the unsigned subtraction from wrapping on a one-character word.
        std::string text(w + 1, n >= 2 ? n - 2 : 0);
        scvalAddString(v, scstrdup(text.c_str()));
        sciNextWord();
        return true;
    }
    if (w[0] == '\'') {
        ReadCharacter(v);
        sciNextWord();
        return true;
    }
    if (w[0] >= '0' && w[0] <= '9') {
        ReadNumber(v);
        sciNextWord();
        return true;
    }
    return ReadName(v, wanted);
}

// ---- Look-ahead readers -------------------------------------------------------------------------

scSymbol* scsTryReadTypeName() {
    UNARY_CHECK(Is("("), "scsTryReadTypeName:(");
    Position at = Save();
    // A name followed by "(" that does not start a declarator ("(*") is a call or a temporary
    // object, never a cast; the declaration reader would refuse it instead of answering no.
    if (lexNext(scSrc) && lexNext(scSrc) && Is("(") && lexNext(scSrc) && !Is("*")) {
        Restore(at);
        return nullptr;
    }
    Restore(at);
    if (scSymbol* decl = scsymReadDeclaration()) {
        // Makes the terminator current, which sciReadUnary then checks to be the ")" of the cast.
        sciNextWord();
        return decl;
    }
    Restore(at);
    return nullptr;
}

scSymbol* scsTryReadTypeSpecifier() {
    Position at = Save();
    lexRestorePosition(scSrc); // the reader reads the current word again
    if (scSymbol* type = scsGetTypeDeli()) {
        // Success leaves the word after the type current, where Temporary expects its "(".
        sciNextWord();
        return type;
    }
    Restore(at);
    return nullptr;
}

scSymbol* scsTryReadCastType() {
    Position at = Save();
    if (scSymbol* decl = scsymReadDeclaration()) {
        sciNextWord();
        // A declaration that stops before any other word is not accepted, and ReadTypeof then
        // reads the same text again as an expression, starting from the restored "(".
        if (Is(")")) return decl;
    }
    Restore(at);
    return nullptr;
}

void sciConstantExpression(scValue* out) {
    *out = scValue{};
    sciNextWord();
    // Reads level 1 directly and not through sciReadExpression, which would take a comma as an
    // operator; here the comma ends the constant and is left to the declaration reader.
    sciReadSubExp(1, out, true);
    lexRestorePosition(scSrc); // the terminator stays unread for the declaration reader
}
