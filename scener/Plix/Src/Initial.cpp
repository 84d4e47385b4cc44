// Initialisers: data-initialisation records for globals and static locals, code and constant
// images for locals.
#include "Initial.h"

#include "Calls.h"
#include "Plix.h"
#include "CompileMemory.h"
#include "Declare.h"
#include "Encoder.h"
#include "Expr.h"
#include "Functions.h"
#include "Statements.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kModule = "Initial.cpp";

// A saved lexer position, used by ImportedContent to put a token back. The token's text is not
// part of it and is saved separately.
struct Pos {
    int line, col, lineStart;
};

#define INIT_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

bool Is(const char* text) {
    return std::strcmp(scSrc->lexeme, text) == 0;
}

// Moves to the next token where one is required; running out of source is an error.
const char* Need() {
    if (!lexNext(scSrc)) INIT_ERROR(1, "Parse error");
    return scSrc->lexeme;
}

bool IsString() {
    return scSrc->lexeme[0] == '"';
}

// Drops the first and last character, the quotes. Escape sequences are not handled here.
std::string StringText() {
    const char* w = scSrc->lexeme;
    size_t n = std::strlen(w);
    return std::string(w + 1, n >= 2 ? n - 2 : 0);
}

// The running state of one initialiser.
struct Reader {
    scSymbol* fn = nullptr;                               // null for globals and static locals
    // For a local this is set again after sciLocalPlaced, as its frame offset is not settled
    // before that.
    int32_t base = 0;                                     // data or frame offset of the variable
    std::vector<uint8_t> out;                             // the record bytes or the constant image
    scbuf* fixups = nullptr;                              // records that follow the bytes (globals)
    std::string strings;                                  // texts that the image's pointers point to (locals)
    std::vector<std::pair<int32_t, int32_t>> stringLoads; // code position, offset in strings
    bool global() const { return fn == nullptr; }
};

void Append(Reader& r, const void* bytes, int32_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    r.out.insert(r.out.end(), b, b + n);
}

// A negative count adds nothing, which callers use: ReadScalar passes size - 8, which is -4 for an
// int.
void Zeros(Reader& r, int32_t n) {
    r.out.insert(r.out.end(), size_t(n > 0 ? n : 0), uint8_t(0));
}

// Writes 16 bytes with the count and 12 without it. This must match how far sciApplyInits steps
// for the kind: copies carry a count, pointers do not.
void Fixup(Reader& r, int32_t offset, int32_t kind, int32_t value, int32_t count, bool withCount) {
    scbufAppendInt(r.fixups, offset);
    scbufAppendInt(r.fixups, kind);
    scbufAppendInt(r.fixups, value);
    if (withCount) scbufAppendInt(r.fixups, count);
}

bool IsPointer(const scType& t) {
    return t.params && t.params[0] == '*';
}
bool IsArray(const scType& t) {
    return t.params && t.params[0] == '[';
}

// Reads the first dimension and stops at the bracket, so "[3][4]" gives 3.
int32_t ArrayCount(const scType& t) {
    return int32_t(std::strtol(t.params + 1, nullptr, 10));
}

// Converts an expression value to the class of the object's type.
void ConvertTo(scValue* v, const scType& t) {
    if (IsPointer(t)) {
        // An array becomes a pointer first. After that a pointer or a constant int, such as 0, is
        // accepted; what the pointer points to is not compared.
        ArrayToPointer(v);
        if (scvalGetValType(v) != valPOINTER && !scvalIsImmediateOf(v, valINT))
            INIT_ERROR(2, "Illegal initializer");
        return;
    }
    switch (sctypGetValType(&t)) {
    case valINT:
    // Char and short are held as int here; they are narrowed when the value is stored.
    case valCHAR:
    case valSHORT:
        scvalConvToInt(v);
        break;
    case valFIXED:
        scvalConvToFixed(v);
        break;
    case valFLOAT:
        scvalConvToFloat(v);
        break;
    case valDOUBLE:
        scvalConvToDouble(v);
        break;
    case valSTRUCT:
        break;
    default:
        INIT_ERROR(2, "Illegal initializer");
    }
}

// A frame place of the variable being initialised.
scValue FramePlace(const Reader& r, int32_t at, const scType& t) {
    scValue p{};
    p.adr.address = r.base + at;
    p.adr.flags = adrFRAME | adrIMMEDIATE;
    p.type = t;
    return p;
}

// Declared early because arrays and structures read their parts through it. A reader starts with
// the first token of its initialiser current and leaves the token behind it current, which is how
// ReadArray and ReadStruct can test for a comma or brace. The result is the number of bytes
// accounted for, or 0 when the value was pushed as a whole local.
int32_t ReadObject(Reader& r, const scType& type, int32_t size, scSymbol* sym, int32_t at);

// A global initialised with a host variable's content (the name alone): its bytes are copied from
// the host object when the instance starts. Reading the name as an expression would load it by code.
bool ImportedContent(Reader& r, const scType& t, int32_t size, int32_t at) {
    scSymbol* sym = scdicFind(scdicFirst(scSymbols), scSrc->lexeme);
    if (!sym || !(sym->adr.flags & adrIMPORT) || sctypIsFunction(&sym->type)) return false;
    scType from = sym->type;
    sctypResolveTypedef(&from);
    // The copy moves raw bytes without conversion, so value class and size must both agree.
    if (sctypGetValType(&from) != sctypGetValType(&t) || sctypSizeOf(&from) != size) return false;
    Pos p{scSrc->line, scSrc->col, scSrc->lineStart};
    std::string name = scSrc->lexeme;
    if (!lexNext(scSrc)) return false;
    // Looks one token ahead. If the name is part of a larger expression, position and token text
    // are put back so that ReadScalar can read the expression from its start.
    if (!Is(",") && !Is(";") && !Is("}")) {
        scSrc->line = p.line;
        scSrc->col = p.col;
        scSrc->lineStart = p.lineStart;
        std::snprintf(scSrc->lexeme, sizeof(scSrc->lexeme), "%s", name.c_str());
        return false;
    }
    // Must come before the fix-up, which stores the symbol's address; sciApplyInits takes that
    // number as an offset into the import table.
    scsymAddImport(sym, nullptr);
    Fixup(r, r.base + at, scinit_IMPORT_COPY, sym->adr.address, size, true);
    // Zeros hold the variable's place in the byte record until the fix-up overwrites them.
    Zeros(r, size);
    return true;
}

int32_t ReadScalar(Reader& r, const scType& t, int32_t size, scSymbol* sym, int32_t at) {
    // Remembered so that a global's initialiser can be refused if reading it emitted code.
    int32_t codeBefore = scCodePos, lengthBefore = scCode.length;
    // A whole local: pushing the value, or lowering the stack pointer and copying into the gap,
    // creates the variable itself. Nothing goes into the image, hence the result 0.
    if (!r.global() && sym) {
        sccodeClearRegisters();
        scValue v{};
        sciReadSubExp(1, &v, true);
        if (sctypGetValType(&t) == valSTRUCT) {
            // COPY takes its byte count from this register. The stack is lowered by the rounded
            // size, so 6 bytes take 8.
            scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
            scvcpuEmitRegInt(scop_SUB, screg_SP, scAlign4(size));
            sciLocalPlaced(sym);
            r.base = sym->adr.address;
            scValue place = FramePlace(r, 0, t);
            scvcpuEmit(scop_COPY, &place, &v);
        } else {
            ConvertTo(&v, t);
            scvcpuEmit(scop_PUSH, &v);
            sciLocalPlaced(sym);
        }
        scvalFreeValue(&v);
        return 0;
    }
    if (r.global() && ImportedContent(r, t, size, at)) return size;
    scValue v{};
    sccodeClearRegisters();
    sciReadSubExp(1, &v, true);
    ConvertTo(&v, t);
    bool codeEmitted = scCodePos != codeBefore || scCode.length != lengthBefore;
    // A data record can hold constants and fix-ups but no computation.
    if (r.global() && codeEmitted) INIT_ERROR(2, "Illegal initializer");
    if (scvalIsImmediate(&v) && !(v.adr.flags & adrADDRESS)) {
        uint8_t bytes[8] = {};
        if (sctypGetValType(&t) == valDOUBLE) {
            std::memcpy(bytes, v.adr.payload, 8);
        } else if (sctypGetValType(&t) == valCHAR) {
            bytes[0] = uint8_t(v.adr.payload[0]);
        } else if (sctypGetValType(&t) == valSHORT) {
            uint16_t s = uint16_t(v.adr.payload[0]);
            std::memcpy(bytes, &s, 2);
        } else {
            std::memcpy(bytes, v.adr.payload, 4);
        }
        // Writes the low bytes that the type needs: 1 for a char, 4 for an int, 8 for a double. A
        // larger object gets zeros behind the first 8.
        Append(r, bytes, size > 8 ? 8 : size);
        Zeros(r, size - 8);
        return size;
    }
    // A part of a local aggregate that is not constant is stored by code into its frame place.
    // This works because the copy of the image was emitted earlier, so the store comes after it
    // and is not overwritten.
    if (!r.global()) {
        scValue place = FramePlace(r, at, t);
        int cls = scvalGetValType(&v);
        if (size == 4 && cls != valSTRUCT) {
            scvcpuEmit(scop_MOV, &place, &v);
        } else if (size == 8 && cls == valDOUBLE) {
            scvcpuEmit(scop_MOV, &place, &v);
        } else if (size <= 2 && cls != valSTRUCT) {
            scvcpuEmit(scop_MOV, &place, &v);
        } else {
            scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
            scvcpuEmit(scop_COPY, &place, &v);
        }
        scvalFreeValue(&v);
        // The image still needs bytes here, or the parts that follow would land at wrong offsets.
        Zeros(r, size);
        return size;
    }
    // A global takes another global's or a host object's content through a fix-up.
    int32_t offset = r.base + at;
    // With a at data address 8 and b at 12, "int b = a;" gives the record 12, scinit_DATA_COPY, 8,
    // 4. It copies what a holds when the record is reached, so a's own record has to come earlier.
    if (scadrBase(v.adr) == adrDATA && (v.adr.flags & adrIMMEDIATE) && !(v.adr.flags & adrADDRESS)) {
        Fixup(r, offset, scinit_DATA_COPY, v.adr.address, size, true);
    } else if ((v.adr.flags & adrIMPORT) && v.sym) {
        Fixup(r, offset, scinit_IMPORT_COPY, v.adr.address, size, true);
    } else {
        INIT_ERROR(2, "Illegal initializer");
    }
    Zeros(r, size);
    return size;
}

int32_t ReadPointer(Reader& r, const scType& t, int32_t size, scSymbol* sym, int32_t at) {
    if (size != 4) sciInternalError(scSrc, kModule, "pointer size", __LINE__);
    if (Is("{")) INIT_ERROR(2, "Don't use {} in initialization of pointer.");
    // Pointers set from anything but a string literal are handled as plain values.
    if (!IsString()) return ReadScalar(r, t, size, sym, at);
    scType rest = sctypRest(&t);
    sctypResolveTypedef(&rest);
    if (sctypHasString(&rest) || sctypGetValType(&rest) != valCHAR)
        INIT_ERROR(2, "Illegal array initialization with string");
    std::string text = StringText();
    if (r.global()) {
        scValue s{};
        scvalAddString(&s, scstrdup(text.c_str()));
        int32_t offset = r.base + at;
        // These four bytes just keep the place. When the instance starts, the fix-up replaces them
        // with the string's offset plus the constant base.
        Append(r, &offset, 4);
        Fixup(r, offset, scinit_CONST_POINTER, s.adr.address, 0, false);
    } else if (sym) {
        scValue s{};
        scvalAddString(&s, scstrdup(text.c_str()));
        // The push both creates the pointer variable and gives it its value.
        scvcpuEmit(scop_PUSH, &s);
        sciLocalPlaced(sym);
        lexNext(scSrc);
        return 0;
    } else {
        // The text goes behind the image; the element gets its address by code.
        int32_t where = int32_t(r.strings.size());
        r.strings += text;
        r.strings += '\0';
        scValue r0{};
        scvalMakeRegister(&r0, 0);
        r0.type = sctypOfClass(valINT);
        scValue off;
        scvalMakeInt(&off, where);
        scvcpuEmit(scop_MOV, &r0, &off); // patched once the texts have their place
        // The position is noted right after the MOV, before another instruction changes
        // scLastInstrPos.
        r.stringLoads.push_back({scLastInstrPos, where});
        // Turns the offset in the constants into an address at run time.
        scvcpuEmitRegReg(scop_ADD, 0, screg_CONST);
        scValue place = FramePlace(r, at, sctypOfClass(valINT));
        scvcpuEmit(scop_MOV, &place, &r0);
        Zeros(r, 4);
    }
    Need();
    return 4;
}

int32_t ReadArray(Reader& r, const scType& t, int32_t size, int32_t at) {
    scType element = sctypRest(&t);
    int32_t count = ArrayCount(t);
    int32_t esize = sctypSizeOf(&element);
    if (IsString()) {
        scType e = element;
        sctypResolveTypedef(&e);
        if (sctypHasString(&e) || sctypGetValType(&e) != valCHAR)
            INIT_ERROR(2, "Illegal array initialization with string");
        std::string text = StringText();
        // The terminating zero must fit as well, so "abc" needs an array of at least 4.
        if (int32_t(text.size()) + 1 > size) sciInternalError(scSrc, kModule, "string too long", __LINE__);
        Append(r, text.c_str(), int32_t(text.size()) + 1);
        int32_t written = int32_t(text.size()) + 1;
        // sciReadInitialization expects a global's bytes to add up to the full size: "abc" in a
        // char[8] gives 4 bytes and 4 zeros.
        if (r.global()) {
            Zeros(r, size - written);
            written = size;
        }
        Need();
        return written;
    }
    if (!Is("{")) INIT_ERROR(1, "Parse error at %s", scSrc->lexeme);
    int32_t sum = 0;
    // Exactly count elements are required; a closing brace in place of an element is an error.
    for (int32_t i = 0; i < count; ++i) {
        Need();
        if (Is("}")) INIT_ERROR(1, "Parse error at %s", scSrc->lexeme);
        // The null sym tells the readers that this is a part of a variable and must not be pushed.
        // With 4-byte elements and at 8, element 2 goes to 16.
        sum += ReadObject(r, element, esize, nullptr, at + i * esize);
        if (i + 1 < count) {
            if (!Is(",")) INIT_ERROR(1, "Parse error at %s", scSrc->lexeme);
        } else if (Is(",")) {
            Need(); // a trailing comma before "}" is allowed
        }
    }
    if (!Is("}")) INIT_ERROR(1, "Parse error at %s", scSrc->lexeme);
    Need();
    return sum;
}

int32_t ReadStruct(Reader& r, const scType& t, int32_t size, int32_t at) {
    scSymbol* s = sctypGetStruct(&t);
    size_t start = r.out.size();
    bool first = true;
    for (scSymbol* m = s->type.main; m; m = m->next) {
        if (!sctypIsDataMember(m)) continue;
        if (!first) {
            if (!Is(",")) INIT_ERROR(2, "`,' expected instead of `%s'", scSrc->lexeme);
        }
        Need();
        // A brace right after a comma ends the list early; the remaining members become zero
        // through the fill below the loop.
        if (!first && Is("}")) break;
        first = false;
        // Fills the alignment gap before the member: with a char at 0 and an int at 4, one byte is
        // present and 3 zeros are added. Sizes count from start, since out may already hold
        // enclosing data.
        Zeros(r, m->adr.address - int32_t(r.out.size() - start));
        ReadObject(r, m->type, sctypSizeOf(&m->type), nullptr, at + m->adr.address);
    }
    if (!Is("}")) INIT_ERROR(2, "`}' expected instead of `%s'", scSrc->lexeme);
    Zeros(r, size - int32_t(r.out.size() - start));
    Need();
    return size;
}

int32_t ReadObject(Reader& r, const scType& type, int32_t size, scSymbol* sym, int32_t at) {
    // Typedefs are resolved first because the tests below look at the declarator itself. A
    // structure value without a brace falls through to ReadScalar, and sym reaches just the two
    // readers that can push a whole variable.
    scType t = type;
    sctypResolveTypedef(&t);
    if (IsPointer(t)) return ReadPointer(r, t, size, sym, at);
    if (IsArray(t)) return ReadArray(r, t, size, at);
    if (sctypGetValType(&t) == valSTRUCT && !sctypHasString(&t) && Is("{")) return ReadStruct(r, t, size, at);
    return ReadScalar(r, t, size, sym, at);
}

// A structure object initialised from one value: by a constructor, else by copy.
void StructFromValue(scSymbol* fn, scSymbol* sym, const scType& t) {
    bool isStatic = (sym->type.flags & typSTATIC) != 0;
    int32_t size = sctypSizeOf(&t);
    int32_t jumpAt = -1;
    // A static object inside a function: its initialising code sits in the middle of the function,
    // so a jump leads the function's own flow round it. The target given here is provisional and
    // is patched at the end.
    if (!fn && isStatic && sciCurrentFunction) {
        scvcpuAlign();
        jumpAt = scCodePos;
        scValue target;
        scvalMakeInt(&target, jumpAt + 8);
        scvcpuEmit(scop_JMP, &target);
        sciReturnJump(1);
    }
    sccodeClearRegisters();
    scValue v{};
    sciReadSubExp(1, &v, true);
    scSymbol* s = sctypGetStruct(&t);
    const scValue* one[1] = {&v};
    scValue* args = scargMake(one, 1);
    // Looks for a constructor, a member with the structure's own name, that accepts the value. A
    // structure without a name has none.
    scSymbol* ctor = s->name ? scsFindFunction(s->name, nullptr, s->type.main, args, nullptr) : nullptr;
    bool local = fn != nullptr;
    if (local) {
        // Creates the local before its address is needed. A constructor gets bare stack space to
        // build in, while an object that rounds to 4 bytes is complete after the push and skips
        // the copy below.
        if (ctor) {
            scvcpuEmitRegInt(scop_SUB, screg_SP, scAlign4(size));
            sciLocalPlaced(sym);
        } else if (!sctypEqual(&v.type, &t) && sctypGetStruct(&v.type) != s) {
            INIT_ERROR(2, "invalid initializer for `%s'", sym->name);
        } else if (scAlign4(size) == 4) {
            scvcpuEmit(scop_PUSH, &v);
            sciLocalPlaced(sym);
        } else {
            scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
            scvcpuEmitRegInt(scop_SUB, screg_SP, scAlign4(size));
            sciLocalPlaced(sym);
        }
    }
    // Must follow sciLocalPlaced, which settles where a local lies.
    scValue place;
    scvalFromSymbol(&place, sym);
    if (ctor) {
        scValue res{};
        scvalCallFunction(ctor, &res, sym, &place, nullptr, args, true);
        scvalFreeValue(&res);
    } else if (!local || scAlign4(size) != 4) {
        if (scvalGetValType(&v) != valSTRUCT || (sctypGetStruct(&v.type) != s && !sctypEqual(&v.type, &t)))
            INIT_ERROR(2, "invalid initializer for `%s'", sym->name);
        if (!local && size == 4) {
            scvcpuEmit(scop_MOV, &place, &v);
        } else {
            scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
            scvcpuEmit(scop_COPY, &place, &v);
        }
    }
    scvalFreeValue(&v);
    if (jumpAt >= 0) {
        sciReturnJump(0);
        scValue target;
        // The end of the initialising code is known only now, so the jump is rewritten to land
        // here.
        scvalMakeInt(&target, scCodePos);
        sccodeMark mark = sccodePatchBegin(jumpAt);
        sccodeEmitRaw(scop_JMP, &target, nullptr);
        sccodePatchEnd(mark);
    }
}

} // namespace

void sciReadInitialization(scSymbol* fn, scSymbol* sym) {
    scType t = sym->type;
    sctypResolveTypedef(&t);
    if (sctypIsFunction(&t)) INIT_ERROR(2, "Declaring function `%s' with `='", sym->name);
    Need();
    int32_t size = sctypSizeOf(&t);

    // A reference is kept as the address of its object, pushed as the variable's value. It needs a
    // local, and the value classes must agree because no conversion is made.
    if (sctypIsReference(&t)) {
        if (!fn) INIT_ERROR(2, "invalid initialization of reference `%s'", sym->name);
        sccodeClearRegisters();
        scValue v{};
        sciReadSubExp(1, &v, true);
        scType referred = sctypRest(&t);
        if (scvalGetValType(&v) != sctypGetValType(&referred))
            INIT_ERROR(2, "types do not match for initialization of reference `%s'", sym->name);
        scvalGetAddress(&v, 2);
        scvcpuEmit(scop_PUSH, &v);
        sciLocalPlaced(sym);
        scvalFreeValue(&v);
        return;
    }
    bool structObject = sctypGetValType(&t) == valSTRUCT && !sctypHasString(&t);
    if (structObject && !Is("{")) {
        StructFromValue(fn, sym, t);
        return;
    }

    Reader r;
    r.fn = fn;
    r.base = sym->adr.address;
    scbuf fixups;
    scbufInit(&fixups, 64);
    r.fixups = &fixups;
    if (fn) {
        // Locals: the image is copied over the whole variable, then the code of the parts that are
        // not constant stores them into their places.
        bool scalar = !IsArray(t) && !structObject;
        if (scalar || (IsPointer(t) && IsString())) {
            // Passing sym makes the reader push the value and place the variable by itself.
            ReadObject(r, t, size, sym, 0);
            return;
        }
        int32_t rounded = scAlign4(size);
        // Space is reserved before the initialiser is read, so that stores emitted for its parts
        // already have a final frame offset to go to.
        scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
        scvcpuEmitRegInt(scop_SUB, screg_SP, rounded);
        sciLocalPlaced(sym);
        r.base = sym->adr.address;
        scValue source{};
        int reg = scvalAllocRegister(&source);
        scvalMakeRegister(&source, reg);
        // The image's offset is unknown until the whole initialiser has been read, so the MOV gets
        // 0 now and is rewritten through movAt.
        scValue placeholder;
        scvalMakeInt(&placeholder, 0);
        scvcpuEmit(scop_MOV, &source, &placeholder);
        int32_t movAt = scLastInstrPos;
        scvcpuEmitRegReg(scop_ADD, reg, screg_CONST);
        source.adr.flags = adrABSOLUTE | adrREGISTER;
        source.type = t;
        scValue place = FramePlace(r, 0, t);
        scvcpuEmit(scop_COPY, &place, &source);
        // Frees the register for the expressions inside the initialiser. Its number stays in reg,
        // as the rewritten MOV must name the same one.
        scvalReleaseRegister(reg);
        sccodeClearRegisters();

        int32_t c = ReadObject(r, t, size, nullptr, 0);
        if (c > size) sciInternalError(scSrc, kModule, "image larger than object", __LINE__);
        // Parts left out at the end become zero, and the image reaches the full size that COPY
        // will read.
        Zeros(r, size - int32_t(r.out.size()));
        // The image, then the texts its pointers point to; their loads learn the place now.
        int32_t imageAt = scConsts.length;
        scbufAppend(&scConsts, int32_t(r.out.size()), r.out.data());
        // Texts start right behind the image: a 12-byte image at 40 puts them at 52, so a text
        // with offset 3 is loaded from 55.
        int32_t stringsAt = scConsts.length;
        if (!r.strings.empty()) scbufAppend(&scConsts, int32_t(r.strings.size()), r.strings.data());
        for (const auto& [at, offset] : r.stringLoads) {
            scValue r0{}, value;
            // Register 0 again, as in the MOV that ReadPointer emitted and that is replaced here.
            scvalMakeRegister(&r0, 0);
            scvalMakeInt(&value, stringsAt + offset);
            sccodeMark m = sccodePatchBegin(at);
            sccodeEmitRaw(scop_MOV, &r0, &value);
            sccodePatchEnd(m);
        }
        scValue image;
        scvalMakeInt(&image, imageAt);
        scValue target;
        scvalMakeRegister(&target, reg);
        sccodeMark mark = sccodePatchBegin(movAt);
        sccodeEmitRaw(scop_MOV, &target, &image);
        sccodePatchEnd(mark);
        return;
    }
    // Globals and static locals: one record of bytes, then its fix-ups.
    int32_t written = ReadObject(r, t, size, nullptr, 0);
    // A global's record has a fixed length, so a reader that produced any other number of bytes
    // has gone wrong.
    if (written != 0 && written != size) sciInternalError(scSrc, kModule, "record size", __LINE__);
    scbufAppendInt(&scInits, sym->adr.address);
    // The size doubles as the record's positive kind. An int at 8 set to 5 is stored as the words
    // 8, 4, 5.
    scbufAppendInt(&scInits, size);
    Zeros(r, size - int32_t(r.out.size()));
    scbufAppend(&scInits, size, r.out.data());
    // Fix-ups must come after the bytes: the byte record covers the whole variable and would wipe
    // out what they wrote.
    scbufAppend(&scInits, fixups.length, fixups.data);
}
