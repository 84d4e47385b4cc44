// Declarations with storage and function definitions.
#include "Functions.h"

#include "Calls.h"
#include "Plix.h"
#include "CompileMemory.h"
#include "Declare.h"
#include "Encoder.h"
#include "Expr.h"
#include "Initial.h"
#include "Statements.h"

#include <cstring>
#include <string>

// Place rounds this up to a multiple of 4 before each object and then adds the object's exact
// size, so between declarations it may be unaligned: a 5-byte global at 4 leaves 9, and the next
// object starts at 12.
int32_t scDataSize = 4;

namespace {

const char* kModule = "Functions.cpp";

// Has to stay a macro so that __LINE__ is the line of the use. Code after a use, such as the call
// through ctor in Reserve, counts on control not coming back.
#define FUNC_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

const char* Word() {
    return scSrc->lexeme;
}

bool Is(const char* text) {
    return std::strcmp(scSrc->lexeme, text) == 0;
}

// For places where the grammar demands another word, so the end of the input is an error here.
const char* Need() {
    if (!lexNext(scSrc)) FUNC_ERROR(1, "Parse error");
    return Word();
}

// Register symbols and type names are left out, so Place lets a local take such a name without the
// "already defined" error.
bool IsFrameSymbol(const scSymbol* s) {
    return scadrBase(s->adr) == adrFRAME && !(s->adr.flags & (adrREGISTER | adrTYPENAME));
}

// A negative address marks a function still without a body: -1 when no call waits for it, below -1
// the negated code position of the latest waiting call. An import counts as defined whatever its
// address.
bool IsDefined(const scSymbol* s) {
    return s->adr.address >= 0 || (s->adr.flags & adrIMPORT);
}

// Works on a copy of the result type so that resolving the typedef leaves the symbol alone. A
// reference to a structure does not count, so it gets no hidden result address.
bool ReturnsStruct(const scSymbol* fn) {
    scType ret = sctypRest(&fn->type);
    sctypResolveTypedef(&ret);
    return !sctypIsReference(&ret) && sctypGetValType(&ret) == valSTRUCT;
}

// The constructor of a structure that accepts the arguments, or null.
scSymbol* FindConstructor(scSymbol* s, scValue* args) {
    // Constructors are the members that bear the structure's own name, so a nameless structure
    // cannot have one.
    if (!s->name) return nullptr;
    return scsFindFunction(s->name, nullptr, s->type.main, args, nullptr);
}

// Serves destructors too: scsymCountAndDestruct passes one as ctor. The object goes in as self,
// and the call's result is released unused.
void CallConstructor(scSymbol* ctor, scSymbol* object, scValue* args) {
    scValue self;
    scvalFromSymbol(&self, object);
    scValue res{};
    scvalCallFunction(ctor, &res, object, &self, nullptr, args, true);
    scvalFreeValue(&res);
}

scValue* NoArguments() {
    scValue* none = scvalNew();
    none->type.flags = 0x0F;
    return none;
}

// A static local's constructor call goes into the initialisation routine: jump over it here,
// continue the routine, then open a new skip jump.
template <class F> void InInitRoutine(F emit) {
    scvcpuAlign();
    int32_t at = scCodePos;
    scValue t;
    // Only a provisional target; the patch at the end of this function replaces it.
    scvalMakeInt(&t, at + 8);
    scvcpuEmit(scop_JMP, &t);
    // The reverse of the order around a function body, where sciReturnJump(0) comes before the
    // code and sciReturnJump(1) after it. Here the body's skip is closed, the emitted code joins
    // the initialisation routine, and a new skip is opened for the rest of the body.
    sciReturnJump(1);
    emit();
    sciReturnJump(0);
    scvalMakeInt(&t, scCodePos);
    // The target is known only now: the position behind the new skip jump. The running function
    // therefore passes over both the constructor call and that jump.
    sccodeMark mark = sccodePatchBegin(at);
    sccodeEmitRaw(scop_JMP, &t, nullptr);
    sccodePatchEnd(mark);
}

// Gives the declarator its storage; returns the symbol to use (a function already declared
// with the same parameters is reused).
scSymbol* Place(scSymbol* fn, scSymbol* d, scSymbol* structSym, bool firstOfList) {
    bool function = sctypIsFunction(&d->type);
    bool isStatic = (d->type.flags & typSTATIC) != 0;
    if (function) {
        if (!firstOfList) FUNC_ERROR(2, "Forbidden function declaration");
        scSymbol* same = structSym ? scsFindSameFunction(d->name, nullptr, structSym->type.main, &d->type)
                                   : scsFindSameFunction(d->name, nullptr, scdicFirst(scSymbols), &d->type);
        // A member can be defined outside its structure only if the structure already declares it
        // with the same parameters.
        if (structSym && !same) FUNC_ERROR(2, "Function %s is not a member of %s", d->name, structSym->name);
        if (same) {
            if (IsDefined(same) && same->adr.address >= 0)
                FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
            if (!structSym && (same->adr.flags & adrIMPORT))
                FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
            // The definition's parameter names hold from here on; the chain of calls stays.
            same->type = d->type;
            // The address is still the one from before the definition, and sciReadDefinition takes
            // the chain of waiting calls from it.
            return same;
        }
        if (!structSym) {
            // Another function of this name is accepted, since its parameters differ and it counts
            // as an overload. A variable outside the frame with the same name is refused.
            if (scSymbol* other = scdicFind(scdicFirst(scSymbols), d->name))
                if (!sctypIsFunction(&other->type) && !IsFrameSymbol(other))
                    FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
        }
        // Marks an empty chain: the patch loop in sciReadFunctionBody runs only for values below
        // -1.
        d->adr.address = -1;
        d->adr.flags = adrCODE | adrIMMEDIATE;
        d->paramBytes = scsParameterBytes(d, structSym);
        // Declared in a body, it outlives the body like a static local, so that the definition
        // later finds it and patches the calls chained on it.
        if (fn)
            scdicAddBack(scSymbols, d);
        else
            scdicAddFront(scSymbols, d);
        return d;
    }
    scSymbol* found = scdicFind(scdicFirst(scSymbols), d->name);
    int32_t size = sctypSizeOf(&d->type);
    if (fn) {
        // The search covers the whole list, so a local may hide a global but may not repeat the
        // name of a parameter or of a local in an enclosing block.
        if (found && IsFrameSymbol(found)) FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
        if (isStatic) {
            scDataSize = scAlign4(scDataSize);
            d->adr.address = scDataSize;
            d->adr.flags = adrDATA | adrIMMEDIATE;
            scDataSize += size;
            // Behind the frame symbols it survives sciPopScope, which stops at the first symbol
            // that is not frame-relative.
            scdicAddBack(scSymbols, d);
        } else {
            // The place is taken when the code reserves it (sciLocalPlaced): an initialiser may
            // put temporaries on the stack first.
            d->adr.address = scFrameOffset - scAlign4(size);
            // With scFrameOffset at -8, a 6-byte local gets -16 for now, as its size rounds up to
            // 8.
            d->adr.flags = adrFRAME | adrIMMEDIATE;
            scdicAddFront(scSymbols, d);
        }
        return d;
    }
    if (isStatic) FUNC_ERROR(2, "Global symbol `%s' declared as static", d->name);
    if (found) FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
    scDataSize = scAlign4(scDataSize);
    d->adr.address = scDataSize;
    d->adr.flags = adrDATA | adrIMMEDIATE;
    scDataSize += size;
    scdicAddFront(scSymbols, d);
    return d;
}

// A declarator without initialiser: its place on the stack and its constructor.
void Reserve(scSymbol* fn, scSymbol* d) {
    bool isStatic = (d->type.flags & typSTATIC) != 0;
    // Globals and static locals already have their data offset from Place, so only a plain local
    // needs stack code.
    bool local = fn && !isStatic;
    if (local) {
        int32_t size = sctypSizeOf(&d->type);
        // The stack must hold at least four times the largest local. The product is taken in 64
        // bits because it can pass the 32-bit range: 600,000,000 bytes ask for 2,400,000,000,
        // which is capped at INT32_MAX.
        int64_t wanted = int64_t(size) * 4;
        if (wanted > scStackSize) scStackSize = wanted > INT32_MAX ? INT32_MAX : int32_t(wanted);
        int32_t rounded = scAlign4(size);
        // A one-word local is pushed as 0 and so starts out cleared. A larger one only moves the
        // stack pointer, 8 bytes for a size of 6, and its contents are not set.
        if (rounded == 4) {
            scValue zero;
            scvalMakeInt(&zero, 0);
            scvcpuEmit(scop_PUSH, &zero);
        } else if (rounded > 0) {
            scvcpuEmitRegInt(scop_SUB, screg_SP, rounded);
        }
        // Must come before the constructor call below, which needs the object's final address.
        sciLocalPlaced(d);
    }
    scType t = d->type;
    sctypResolveTypedef(&t);
    bool structObject = sctypGetValType(&t) == valSTRUCT && !sctypHasString(&t);
    if (Is("(")) {
        if (!structObject) FUNC_ERROR(1, "Parse error at %s", Word());
        scSymbol* s = sctypGetStruct(&t);
        // The arguments' code belongs where the call is: for a static, the initialisation routine.
        auto emit = [&] {
            scValue* args = scvalReadParameters();
            scSymbol* ctor = FindConstructor(s, args);
            if (!ctor) FUNC_ERROR(4, "Unable to find suitable constructor for initialization");
            CallConstructor(ctor, d, args);
        };
        if (fn && isStatic)
            InInitRoutine(emit);
        else
            emit();
        // Leaves the word after the arguments as the current one, where sciReadDefinition looks
        // for "," or ";".
        Need();
        return;
    }
    if (!structObject) return;
    scSymbol* s = sctypGetStruct(&t);
    // Having no constructor at all is normal: the object just gets its storage.
    if (!s->name || !scdicFind(s->type.main, s->name)) return;
    scValue* none = NoArguments();
    scSymbol* ctor = FindConstructor(s, none);
    // When no constructor accepts an empty argument list, no call is made and no error is raised,
    // unlike the form with parentheses above.
    if (!ctor) return;
    auto emit = [&] { CallConstructor(ctor, d, none); };
    if (fn && isStatic)
        InInitRoutine(emit);
    else
        emit();
}

} // namespace

// Takes one declarator per turn: Place gives it storage, then the next word decides between an
// initialiser, a function body and a bare reservation. A body ends the declaration without a ";",
// and after a "," the next declarator is read against the same base type.
void sciReadDefinition(scSymbol* fn, scSymbol* base, scSymbol* first, scSymbol* structSym) {
    scSymbol* d = first;
    bool firstOfList = true;
    for (;;) {
        if (!d->name) {
            // The one nameless form allowed is a structure type standing alone, as in "struct S {
            // ... };".
            bool structOnly = firstOfList && (d->type.flags & typTYPE) == typUSERDEFINED &&
                              !sctypHasString(&d->type) && d->type.main &&
                              (d->type.main->adr.flags & adrTYPENAME);
            if (!structOnly) FUNC_ERROR(2, "Declaration of anonymous variable");
            Need();
            if (!Is(";")) FUNC_ERROR(1, "Parse error at %s", Word());
            return;
        }
        scSymbol* owner = structSym;
        // A dotted name such as S.f defines a member from outside. The structure found replaces
        // structSym for this declarator only, as owner is set afresh on each turn.
        if (std::strchr(d->name, '.')) {
            char* name = scmemStrdup(d->name);
            scSymbol* s = nullptr;
            getStructMemberFromName(name, &s);
            d->name = name;
            owner = s;
        }
        if (!scsIsValidIdentifier(d->name)) FUNC_ERROR(2, "Invalid identifier `%s' in declaration", d->name);
        int32_t chain = -1;
        scSymbol* sym = nullptr;
        if (owner && !sctypIsFunction(&d->type)) FUNC_ERROR(2, "Symbol `%s' already defined", d->name);
        sym = Place(fn, d, owner, firstOfList);
        // Of use only to a function body: -1 for a new function, lower when calls already wait for
        // it.
        chain = sym->adr.address;
        Need();
        if (Is("=")) {
            // A static passes null for fn, so its initialiser is read as if it stood outside any
            // function.
            sciReadInitialization((sym->type.flags & typSTATIC) ? nullptr : fn, sym);
        } else if (Is("{")) {
            sciReadFunctionBody(fn, sym, chain, owner);
            return;
        } else if (!sctypIsFunction(&sym->type)) {
            if (sctypIsReference(&sym->type)) FUNC_ERROR(2, "reference without initializer");
            Reserve(fn, sym);
        }
        if (Is(";")) return;
        if (!Is(",")) FUNC_ERROR(1, "Parse error at %s", Word());
        d = scsymFromDeclarator(&base->type);
        firstOfList = false;
    }
}

// Compiles one body from start to end: it resolves waiting calls, enters this and the parameters,
// reads the block, emits destructor calls and the return, and then takes the function's symbols
// out again. Functions do not nest, so both fn and sciCurrentFunction must be null.
void sciReadFunctionBody(scSymbol* fn, scSymbol* sym, int32_t chainHead, scSymbol* structSym) {
    if (!sctypIsFunction(&sym->type)) FUNC_ERROR(2, "Invalid variable `%s' initialization!", sym->name);
    if (fn || sciCurrentFunction) FUNC_ERROR(2, "Function '%s'in function definition", sym->name);
    sciReturnJump(0);
    scvcpuAlign();
    // Calls made before the definition form a chain through their immediates.
    for (int guard = 0; chainHead < -1 && guard < 1000000; ++guard) {
        int32_t at = -chainHead;
        // The link has to be read before the patch overwrites it. A chainHead of -40 means a call
        // at 40 whose word at 44 holds the next link, say -16; the word at 20 then holds -1 and
        // ends the walk.
        int32_t next = sccodeWord(at + 4);
        scValue t;
        scvalMakeInt(&t, scCodePos);
        sccodeMark mark = sccodePatchBegin(at);
        sccodeEmitRaw(scop_CALL, &t, nullptr);
        sccodePatchEnd(mark);
        chainHead = next;
    }
    // Set before the body is read, so that a recursive call finds a defined address and does not
    // join a chain.
    sym->adr.address = scCodePos;
    sym->adr.flags = adrCODE | adrIMMEDIATE;
    sym->paramBytes = scsParameterBytes(sym, structSym);
    // Taken before this and the parameters are entered, so that the destructor pass and
    // sciPopScope at the end cover them as well.
    scSymbol* head = scdicFirst(scSymbols);
    scFrameOffset = 0;
    scvcpuEmit(scop_ENTER);

    scSymbol savedThis = scThis;
    scsPlaceParameters(sym, structSym, true);
    if (structSym) {
        scThis.type.flags = typUSERDEFINED;
        scThis.type.params = "*";
        scThis.type.main = structSym;
        scThis.inStruct = structSym;
    }
    sciCurrentFunction = sym;
    sciFunctionHead = head;
    try {
        sciReadBlock(sym);
    } catch (...) {
        // After an error the shared state must not still say that a function is open, or the next
        // definition would be refused as nested.
        scThis = savedThis;
        sciCurrentFunction = nullptr;
        throw;
    }
    sccodeClearRegisters();
    // The returned byte count is not needed here. The calls must be emitted before LEAVE, while
    // the objects' frame offsets still apply.
    sciDestructScope(head);
    // A static local outlives the body but must no longer be found by its plain name: "count" in
    // Tick becomes "%STATIC:Tick-count". The test for "%" keeps statics of earlier functions from
    // being renamed again.
    std::string prefix = std::string("%STATIC:") + (sym->name ? sym->name : "") + "-";
    for (scSymbol* s = scdicFirst(scSymbols); s; s = s->next)
        if ((s->type.flags & typSTATIC) && scadrBase(s->adr) == adrDATA && s->name && s->name[0] != '%')
            s->name = scmemStrdup((prefix + s->name).c_str());
    scThis = savedThis;
    sciCurrentFunction = nullptr;
    sciFunctionHead = nullptr;
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
    sciReturnJump(1);
    sciPopScope(head);
    scFrameOffset = 0;
}

// For a member function that returns a structure and takes a char and a 6-byte structure, this
// lies at 12 and the parameters at 16 and 20. The result is 4 + 4 + 8 = 16 bytes; the hidden
// result address moves the offsets but is not counted.
int32_t scsPlaceParameters(scSymbol* fn, scSymbol* structSym, bool defining) {
    int32_t bytes = 0, offset = 8;
    if (ReturnsStruct(fn)) offset = 12;
    if (structSym) {
        bytes += 4;
        if (defining) {
            scSymbol* self = scsymNew("this");
            self->type.flags = typUSERDEFINED;
            self->type.params = "*";
            self->type.main = structSym;
            self->adr.address = offset;
            self->adr.flags = adrFRAME | adrIMMEDIATE;
            scdicAddFront(scSymbols, self);
        }
        offset += 4;
    }
    int index = 0;
    const char* fnName = fn->name ? fn->name : "";
    sctypForEachParameter(&fn->type, [&](scSymbol* p, scValue*) {
        ++index;
        int32_t size = sctypSizeOf(&p->type);
        // Callers push whole words, so the places follow in whole words too.
        size = scAlign4(size < 4 ? 4 : size);
        if (defining) {
            // Only a definition needs the names; a mere declaration may leave them out.
            if (!p->name) FUNC_ERROR(4, "Parameter %d to function '%s' is anonymous", index, fnName);
            scSymbol* s = scsymNew(p->name);
            s->type = p->type;
            s->adr.address = offset;
            s->adr.flags = adrFRAME | adrIMMEDIATE;
            scdicAddFront(scSymbols, s);
        }
        bytes += size;
        offset += size;
    });
    return bytes;
}

void scsymCountAndDestruct(scSymbol* sym, int32_t* total) {
    *total += scAlign4(sctypSizeOf(&sym->type));
    // A reference does not own its object, so its size is counted but no destructor is called.
    if (sctypIsReference(&sym->type) || sctypIsFunction(&sym->type)) return;
    scType t = sym->type;
    sctypResolveTypedef(&t);
    if (sctypGetValType(&t) != valSTRUCT || sctypHasString(&t)) return;
    scSymbol* s = sctypGetStruct(&t);
    if (!s->name) return;
    std::string name = std::string("~") + s->name;
    if (!scdicFind(s->type.main, name.c_str())) return;
    scValue* none = NoArguments();
    scSymbol* dtor = scsFindFunction(name.c_str(), nullptr, s->type.main, none, nullptr);
    // The name was found among the members just before, so failing to match it with no arguments
    // is an internal error and not the script's.
    if (!dtor) sciInternalError(scSrc, kModule, "scsymCountAndDestruct:destructor", __LINE__);
    CallConstructor(dtor, sym, none);
}

// Locals are added at the front of the list, so walking from the front destroys them in reverse
// order of declaration.
int32_t sciDestructScope(scSymbol* stop) {
    int32_t total = 0;
    for (scSymbol* s = scdicFirst(scSymbols); s && s != stop; s = s->next) {
        if ((s->type.flags & typSTATIC) && scadrBase(s->adr) == adrDATA) continue;
        // The object behind this belongs to the caller and must outlive the member call.
        if (s->name && std::strcmp(s->name, "this") == 0) continue;
        if (scadrBase(s->adr) != adrFRAME) continue;
        // A structure parameter still gets its destructor call below; only its bytes are taken out
        // of the total again.
        int32_t before = total;
        scsymCountAndDestruct(s, &total);
        // Parameters lie above the frame pointer: their bytes are the caller's to give back.
        if (s->adr.address >= 0) total = before;
    }
    return total;
}

void sciPopScope(scSymbol* head) {
    // The scope's own symbols are frame-relative and lie in front; what follows them (static
    // locals, functions declared in a body) stays even when the scope began with an empty list.
    while (scSymbols->first && scSymbols->first != head && scadrBase(scSymbols->first->adr) == adrFRAME) {
        scSymbol* s = scSymbols->first;
        scSymbols->first = s->next;
        // The symbol is unlinked, not freed. scFrameOffset is left alone, so resetting it is up to
        // the caller.
        s->next = nullptr;
    }
}

// Call it once per local, in the order of the stack code: from 0, locals of 4 and 6 bytes get -4
// and -12.
void sciLocalPlaced(scSymbol* sym) {
    scFrameOffset -= scAlign4(sctypSizeOf(&sym->type));
    sym->adr.address = scFrameOffset;
}

// Reading a body resets scFrameOffset to 0, so the surrounding value is kept here and put back.
// Passing the function's present address as the chain head lets calls made before the body be
// patched.
void sciMemberBody(scSymbol* fn, scSymbol* structSym) {
    scSymbol savedThis = scThis;
    int32_t savedFrame = scFrameOffset;
    sciReadFunctionBody(nullptr, fn, fn->adr.address, structSym);
    scThis = savedThis;
    scFrameOffset = savedFrame;
}
