// Calls: argument lists, overload resolution, argument pushing, CALL and CALLEX, operator members,
// conversion by constructor, and the structure temporaries of a statement.
#include "Calls.h"

#include "Declare.h"
#include "Dict.h"
#include "Encoder.h"
#include "Expr.h"
#include "Plix.h"

#include <cstring>
#include <string>
#include <vector>

// Turns calls of the script language into virtual CPU code. An argument list is read into an array
// closed by an end marker, an overload is chosen by comparing that array with the candidates'
// parameters, and the arguments are pushed before a CALL or CALLEX. Constructor casts and
// operators take the same path, so picking an overload can look up constructors and pushing an
// argument can compile a nested call. The frame offset and the counters of pushed and absorbed
// bytes together tell where the stack top is, so they must stay in step with the code emitted. A
// mark taken before a statement bounds the temporaries that are later released or dropped.
int scNoForwardChain = 0;

namespace {

const char* kModule = "Calls.cpp";

#define CALL_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)
// The do-while makes the check a single statement, so it can stand in an unbraced if.
#define CALL_CHECK(cond, what)                                                                               \
    do {                                                                                                     \
        if (!(cond)) sciInternalError(scSrc, kModule, what, __LINE__);                                       \
    } while (0)

// The type without its leading references, typedefs resolved.
scType StripReferences(const scType* t) {
    // Works on a copy, so the symbol's own type stays as it is. Typedefs are resolved again after
    // each step because a reference may hide behind one.
    scType r = *t;
    sctypResolveTypedef(&r);
    while (r.params && r.params[0] == '&') {
        r = sctypRest(&r);
        sctypResolveTypedef(&r);
    }
    return r;
}

// The type one level below a pointer, taken from a copy so that the caller's type is not changed.
scType Pointee(const scType* t) {
    scType r = *t;
    scvalGoDeeper(&r);
    return r;
}

// Nesting of constructor look-ups inside comparisons (S(T) and T(S) would ask each other forever).
int g_castDepth = 0;

std::string CallDescription(const char* name, const scValue* args) {
    std::string s = name ? name : "";
    s += "(";
    for (int i = 0; !scargIsEnd(&args[i]); ++i) {
        if (i) s += ",";
        s += sctypText(&args[i].type, nullptr);
    }
    s += ")";
    // Long argument lists are cut to 259 characters.
    if (s.size() > 259) s.resize(259);
    return s;
}

std::string CandidateText(const scSymbol* fn) {
    std::string s = sctypText(&fn->type, fn->name);
    if (s.size() > 1023) s.resize(1023);
    return s;
}

// Fills the two "%s" of a message without reading it as a format.
std::string Fill2(const char* text, const std::string& a, const std::string& b) {
    // Inserted text is not scanned again, so a "%s" inside a or b stays as it is. A third "%s" in
    // the message is copied literally.
    std::string out;
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && n < 2) {
            out += n++ ? b : a;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Every function named name in a symbol list.
template <class F> void ForEachNamed(scSymbol* first, const char* name, F fn) {
    // Each search resumes behind the last match, which visits overloads in list order. The checks
    // for null keep scdicFind from being called on an empty list or past the end.
    for (scSymbol* s = first ? scdicFind(first, name) : nullptr; s;
         s = s->next ? scdicFind(s->next, name) : nullptr)
        fn(s);
}

// The type-name symbol a symbol's type names (through typedefs and pointers), or null.
scSymbol* NamedType(const scSymbol* sym) {
    const scType* t = &sym->type;
    // The bound stops the walk on a chain of types that leads back to itself.
    for (int guard = 0; guard < 1000; ++guard) {
        if ((t->flags & typTYPE) != typUSERDEFINED || !t->main) return nullptr;
        scSymbol* s = t->main;
        if (s->adr.flags & adrTYPENAME) return s;
        t = &s->type;
    }
    return nullptr;
}

// Accepts null, so the result of NamedType can be passed in directly.
bool IsScriptName(const scSymbol* s) {
    return s && (s->adr.flags & adrTYPENAME) && (s->type.flags & typTYPE) == typSCRIPT;
}

// The script that holds a call's function: from the owner (or the type it names) outwards.
scSymbol* TargetScript(scSymbol* owner) {
    scSymbol* s = (owner->adr.flags & adrTYPENAME) ? owner : NamedType(owner);
    for (int guard = 0; s && guard < 1000; ++guard, s = s->enclosing)
        if (IsScriptName(s)) return s;
    return nullptr;
}

// Reserves size bytes on the stack and copies the own bytes of v's value to the new stack top.
void CopyToStack(scValue* v, int32_t own, int32_t size) {
    // The byte count for COPY goes into its own register first. Only the own bytes are written: a
    // 6-byte structure with 8 bytes reserved leaves the last 2 unset.
    scvcpuEmitRegInt(scop_MOV, screg_COPY, own);
    scvcpuEmitRegInt(scop_SUB, screg_SP, size);
    scValue dest{};
    int r = scvalAllocRegister(&dest);
    scvalMakeRegister(&dest, r);
    // SP is an offset into the stack, so the stack's base is added to get the absolute address
    // that COPY writes to.
    scvcpuEmitRegReg(scop_MOV, r, screg_SP);
    scvcpuEmitRegReg(scop_ADD, r, screg_STACK);
    dest.adr.flags = adrABSOLUTE | adrREGISTER;
    dest.type = v->type;
    scvcpuEmit(scop_COPY, &dest, v);
    scvalReleaseRegister(r);
}

// Codes 2 to 5 stand for results of 1, 2, 4 and 8 bytes, and 1 for every other size. 0 is not used
// here, so it remains the value of a call without a structure result.
uint32_t StructResultKind(int32_t size) {
    switch (size) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 4;
    case 8:
        return 5;
    default:
        return 1;
    }
}

struct Parameter {
    scSymbol* sym;
    scValue* def;
};

// Collects pointers to the parameters and their defaults, not copies, and returns whether the list
// ends in an ellipsis. A default is null where the parameter has none.
bool Parameters(const scType* fnType, std::vector<Parameter>* out) {
    CALL_CHECK(sctypIsFunction(fnType), "parameters:function type");
    return sctypForEachParameter(fnType, [&](scSymbol* p, scValue* d) { out->push_back({p, d}); });
}

scValue Reg(int reg, const scType& type) {
    scValue v;
    scvalMakeRegister(&v, reg);
    v.type = type;
    return v;
}

// Bytes pushed by calls under compilation beyond scFrameOffset (saved registers, arguments).
int32_t g_stackExtra = 0;

// Registers saved around a call that is being compiled. A statement temporary made while some are
// on the stack lies below them: those save areas then become frame space of the statement (counted
// in g_absorbedBytes) and are restored by MOV from their frame places instead of POP.
struct SaveArea {
    scSavedRegisters* set;
    int32_t base; // frame offset above the first pushed register
    int32_t bytes;
    bool absorbed;
};
std::vector<SaveArea> g_saves;
// Running total of the absorbed bytes. A mark stores its value, and the difference at release is
// what one statement absorbed.
int32_t g_absorbedBytes = 0;

} // namespace

// ---- Argument lists -----------------------------------------------------------------------------

bool scargIsEnd(const scValue* v) {
    // The end marker has no address flags and type flags 0x0F. Both are tested, so an argument
    // list must be closed by exactly this pair.
    return v->adr.flags == 0 && v->type.flags == 0x0F;
}

// A null list counts as empty.
int scargCount(const scValue* args) {
    int n = 0;
    while (args && !scargIsEnd(&args[n]))
        ++n;
    return n;
}

// Copies the n values into a new list with one extra element for the end marker. The values are
// copied as they are, so any register they name is shared with the originals.
scValue* scargMake(const scValue* const* values, int n) {
    scValue* list = static_cast<scValue*>(scmemAlloc(sizeof(scValue) * size_t(n + 1)));
    for (int i = 0; i < n; ++i)
        list[i] = *values[i];
    list[n] = scValue{};
    list[n].type.flags = 0x0F;
    return list;
}

// Expects "(" as the current word and returns with ")" still current, so the caller has to step
// past it. "()" gives a list holding only the end marker.
scValue* scvalReadParameters() {
    CALL_CHECK(sciIs("("), "scvalReadParameters:(");
    std::vector<scValue> values;
    sciNextWord();
    if (!sciIs(")")) {
        for (;;) {
            // Tested before the next argument is read, so exactly scargMAX arguments are accepted
            // and one more is an error.
            if (int(values.size()) >= scargMAX)
                CALL_ERROR(4, "Too many arguments (at most %d) in a call", scargMAX);
            values.emplace_back();
            // Reading an argument may compile a nested call. That call collects its arguments in a
            // vector of its own, so the element passed here stays in place.
            sciReadSubExp(1, &values.back(), true);
            if (sciIs(")")) break;
            if (!sciIs(",")) CALL_ERROR(1, "Parse error at %s", scSrc->lexeme);
            sciNextWord();
        }
    }
    scValue* list = static_cast<scValue*>(scmemAlloc(sizeof(scValue) * (values.size() + 1)));
    for (size_t i = 0; i < values.size(); ++i)
        list[i] = values[i];
    list[values.size()] = scValue{};
    list[values.size()].type.flags = 0x0F;
    return list;
}

// ---- Comparisons --------------------------------------------------------------------------------

bool scsTypesEqual(const scType* param, const scType* arg) {
    // References are ignored on both sides, so T and T& compare alike.
    scType p = StripReferences(param), a = StripReferences(arg);
    int cp = sctypGetValType(&p), ca = sctypGetValType(&a);
    if (cp == ca) {
        switch (cp) {
        case valINT:
        case valLONG:
        case valCHAR:
        case valFIXED:
        case valFLOAT:
        case valDOUBLE:
        case valSHORT:
            return true;
        case valPOINTER: {
            scType pp = Pointee(&p), pa = Pointee(&a);
            return scsTypesEqual(&pp, &pa);
        }
        case valSTRUCT:
        case valSCRIPT:
            // Structures and scripts are compared by size alone: two different structures of 12
            // bytes each count as equal here.
            return sctypSizeOf(&p) == sctypSizeOf(&a);
        default:
            break;
        }
    }
    // The test is one-way. An int argument fits a float parameter, but a double argument does not
    // fit an int parameter, and a char does not fit a float one.
    bool floatingParam = cp == valFIXED || cp == valFLOAT || cp == valDOUBLE;
    bool numericArg = ca == valINT || ca == valFIXED || ca == valFLOAT || ca == valDOUBLE;
    return floatingParam && numericArg;
}

bool scsTypesConvertible(const scType* param, const scType* arg) {
    scType p = StripReferences(param), a = StripReferences(arg);
    // Everything scsTypesEqual accepts is accepted here too. This wider test adds void pointers on
    // either side and structures that a constructor can build from the argument.
    if (scsTypesEqual(&p, &a)) return true;
    int cp = sctypGetValType(&p), ca = sctypGetValType(&a);
    if (cp == valPOINTER && ca == valPOINTER) {
        scType pp = Pointee(&p), pa = Pointee(&a);
        if (sctypGetValType(&pp) == valVOID || sctypGetValType(&pa) == valVOID) return true;
        return scsTypesEqual(&pp, &pa);
    }
    if (cp == valSTRUCT) return scsCanClassCast(&p, &a);
    return false;
}

bool scsCanClassCast(const scType* param, const scType* arg) {
    scType p = StripReferences(param);
    // The depth limit ends look-ups in which two structures' constructors keep asking for each
    // other; beyond it the cast simply counts as impossible.
    if (sctypGetValType(&p) != valSTRUCT || g_castDepth > 8) return false;
    scSymbol* s = sctypGetStruct(&p);
    // The probe carries only the argument's type and a memory address kind. It is used for
    // matching, and no code is emitted for it.
    scValue probe{};
    probe.adr.flags = adrFRAME;
    probe.type = *arg;
    const scValue* one[1] = {&probe};
    scValue* args = scargMake(one, 1);
    ++g_castDepth;
    // Without a not-found text a failed search returns null. More than one fitting constructor is
    // still a compile error, even though this is only a question.
    scSymbol* ctor = scsFindFunction(s->name, nullptr, s->type.main, args, nullptr);
    --g_castDepth;
    return ctor != nullptr;
}

bool scsSameParameters(const scType* a, const scType* b) {
    CALL_CHECK(sctypIsFunction(a) && sctypIsFunction(b), "scsSameParameters:function types");
    return sctypSameParameters(a, b);
}

// Checks the given arguments in order, then requires defaults for the remaining parameters. With
// (int a, int b = 2), one or two arguments fit, while none or three do not.
bool scsFunctionOK(const scSymbol* fn, const scValue* args, scsComparison cmp) {
    CALL_CHECK(sctypIsFunction(&fn->type), "scsFunctionOK:(");
    std::vector<Parameter> params;
    bool ellipsis = Parameters(&fn->type, &params);
    int n = scargCount(args);
    size_t i = 0;
    for (; int(i) < n; ++i) {
        // More arguments than parameters fit only with an ellipsis, and the extra ones are not
        // compared with anything.
        if (i >= params.size()) return ellipsis;
        if (!cmp(&params[i].sym->type, &args[i].type)) return false;
    }
    size_t defaulted = 0;
    for (; i < params.size(); ++i, ++defaulted)
        if (!params[i].def) return false;
    // Defaults and an ellipsis do not mix: for (int a, int b = 2, ...) a call with one argument is
    // refused, while two or more are accepted if their types fit.
    return !(ellipsis && defaulted > 0);
}

int scsFindCandidates(const char* name, scSymbol** out, int max, scSymbol* first, scSymbol* second,
                      const scValue* args, scsComparison cmp) {
    int n = 0;
    auto collect = [&](scSymbol* s) {
        if (!sctypIsFunction(&s->type) || !scsFunctionOK(s, args, cmp)) return;
        // Matches beyond max are counted but not stored, so the result can exceed the size of out
        // and a reader must stop at max.
        if (n < max) out[n] = s;
        ++n;
    };
    ForEachNamed(first, name, collect);
    ForEachNamed(second, name, collect);
    return n;
}

scSymbol* scsFindFunction(const char* name, scSymbol* first, scSymbol* second, const scValue* args,
                          const char* notFound) {
    if (!first) first = second, second = nullptr;
    constexpr int kMax = 64;
    scSymbol* found[kMax];
    // The narrow comparison goes first, and the wider one is tried only if nothing matched. With
    // f(int) and f(S), where S has a constructor from int, an int argument therefore picks f(int)
    // without any ambiguity.
    int n = scsFindCandidates(name, found, kMax, first, second, args, scsTypesEqual);
    if (n == 0) n = scsFindCandidates(name, found, kMax, first, second, args, scsTypesConvertible);
    if (n == 1) return found[0];
    if (n > 1) {
        std::string list;
        for (int i = 0; i < n && i < kMax; ++i)
            list += "\n" + CandidateText(found[i]);
        CALL_ERROR(4, "Unable to decide which of %d candidates for function '%s' to use:%s", n,
                   CallDescription(name, args).c_str(), list.c_str());
    }
    // Callers that can go on without a match pass no text and get null. With a text, the error
    // lists all functions of that name, whether or not they fit.
    if (!notFound) return nullptr;
    std::string list;
    auto add = [&](scSymbol* s) { list += "\n" + CandidateText(s); };
    ForEachNamed(first, name, add);
    ForEachNamed(second, name, add);
    if (!list.empty()) list = "\nPossible candidates:" + list;
    CALL_ERROR(4, "%s", Fill2(notFound, CallDescription(name, args), list).c_str());
}

// Finds a function by its parameter types rather than by call arguments, so no conversions are
// considered. A second match, in the same list or the other one, is an error.
scSymbol* scsFindSameFunction(const char* name, scSymbol* first, scSymbol* second, const scType* type) {
    scSymbol* match = nullptr;
    auto check = [&](scSymbol* s) {
        if (!sctypIsFunction(&s->type) || !scsSameParameters(&s->type, type)) return;
        if (match) CALL_ERROR(4, "Too many same functions '%s'", name);
        match = s;
    };
    ForEachNamed(first, name, check);
    ForEachNamed(second, name, check);
    return match;
}

// ---- Registers around calls ---------------------------------------------------------------------

scSavedRegisters* sciSaveRegisters() {
    // Taken before the registers are pushed. With a frame offset of -16 and 4 bytes pushed
    // already, base is -20 and the first saved register lies at -24.
    int32_t base = scFrameOffset - g_stackExtra;
    scSavedRegisters* set = scvalSaveRegisters();
    int32_t bytes = 0;
    for (bool pushed : set->pushed)
        if (pushed) bytes += 4;
    // The saved registers count as pushed bytes, so that later temporaries and argument places are
    // computed below them.
    g_stackExtra += bytes;
    g_saves.push_back({set, base, bytes, false});
    return set;
}

void sciRestoreRegisters(scSavedRegisters* set) {
    if (!set) return;
    // If the set is no longer listed, this default takes the plain path with 0 bytes to subtract.
    SaveArea area{set, 0, 0, false};
    // Searched from the end because nested calls restore their registers first.
    for (size_t i = g_saves.size(); i-- > 0;) {
        if (g_saves[i].set != set) continue;
        area = g_saves[i];
        g_saves.erase(g_saves.begin() + std::ptrdiff_t(i));
        break;
    }
    // Untouched save areas are still on top of the stack and can be popped.
    if (!area.absorbed) {
        g_stackExtra -= area.bytes;
        scvalRestoreRegisters(set);
        return;
    }
    // Walks the registers in ascending order, stepping down 4 bytes for each pushed one. With base
    // -16 and registers 2 and 5 saved, they are read from -20 and -24. SP is not moved; the space
    // stays counted in g_absorbedBytes until the statement's temporaries are released.
    int32_t at = area.base;
    for (int r = 0; r < 240; ++r) {
        if (!set->pushed[r]) continue;
        at -= 4;
        scValue place{};
        place.adr.address = at;
        place.adr.flags = adrFRAME | adrIMMEDIATE;
        place.type = sctypOfClass(valINT);
        scValue reg;
        scvalMakeRegister(&reg, r);
        scvcpuEmit(scop_MOV, &reg, &place);
    }
    // This path does not hand the set to scvalRestoreRegisters, so it is freed here.
    scmemFree(set);
}

int32_t sciPushTemporary(const scType* type, scValue* out) {
    if (g_stackExtra > 0) {
        // Everything pushed since the frame offset was last in step becomes frame space.
        for (SaveArea& a : g_saves)
            a.absorbed = true;
        // The frame offset is moved to the real stack top before the temporary is placed. With an
        // offset of -16 and 8 bytes pushed, it becomes -24 and the temporary goes below that.
        scFrameOffset -= g_stackExtra;
        g_absorbedBytes += g_stackExtra;
        g_stackExtra = 0;
    }
    return scvalPushValue(type, out, type, false);
}

// ---- Pushing arguments --------------------------------------------------------------------------

void scvalPushParameters(scValue* fnValue, scValue* args, int32_t* bytes, const char** resultType) {
    const scType* fnType = &fnValue->type;
    CALL_CHECK(sctypIsFunction(fnType), "scvalPushParameters:(");
    const char* fnName = fnValue->sym && fnValue->sym->name ? fnValue->sym->name : "";
    std::vector<Parameter> params;
    bool ellipsis = Parameters(fnType, &params);
    int n = scargCount(args);
    if (n > int(params.size()) && !ellipsis) CALL_ERROR(4, "Too many parameters to function `%s'", fnName);

    // Fixed arguments (defaults filled in), then the variable ones.
    int total = n > int(params.size()) ? n : int(params.size());
    // Conversions below change these copies, so a default stored in the function's type stays
    // intact for the next call.
    std::vector<scValue> values;
    values.resize(size_t(total));
    for (int i = 0; i < total; ++i) {
        if (i < n) {
            values[size_t(i)] = args[i];
        } else {
            // Overload resolution already refuses a call that lacks a default; this guards calls
            // that arrive another way.
            CALL_CHECK(params[size_t(i)].def, "scvalPushParameters:default");
            values[size_t(i)] = *params[size_t(i)].def;
        }
    }
    auto fixed = [&](int i) { return i < int(params.size()); };

    // A reference-to-structure parameter turns a different argument into a temporary by constructor.
    for (int i = 0; i < total; ++i) {
        if (!fixed(i)) continue;
        const scType* pt = &params[size_t(i)].sym->type;
        if (!sctypIsReference(pt)) continue;
        scType base = StripReferences(pt);
        if (sctypGetValType(&base) != valSTRUCT || scsTypesEqual(pt, &values[size_t(i)].type)) continue;
        // All such temporaries are made before the first push. Made later, they would land between
        // the arguments and break their layout.
        bool done = scsDoClassCast(&base, &values[size_t(i)], true);
        CALL_CHECK(done, "scvalPushParameters:class cast");
    }

    int32_t count = 0;
    // Pushed from last to first, so the first argument ends up nearest the stack top.
    for (int i = total - 1; i >= 0; --i) {
        scValue* v = &values[size_t(i)];
        const scSymbol* formal = fixed(i) ? params[size_t(i)].sym : nullptr;
        bool reference = formal && sctypIsReference(&formal->type);
        // A reference binds to the argument itself, so it is neither widened nor decayed.
        if (!reference) {
            if (scvalGetValType(v) == valFLOAT) scvalConvToDouble(v);
            ArrayToPointer(v);
        }
        // Whole words, so that the arguments after a structure stay aligned.
        int32_t size = scAlign4(formal ? sctypSizeOf(&formal->type) : scvalSizeOf(v));
        // Even a value of size 0 takes one word.
        if (size < 4) size = 4;
        if (formal && !scvalCompatible(v, formal))
            CALL_ERROR(4, "Incompatible type for parameter %d to function %s", i + 1, fnName);
        if (reference) {
            // A reference needs an address, so a value held only in a register or given as a
            // constant cannot be bound.
            if (!scvalIsMemory(v)) CALL_ERROR(4, "Invalid reference initializer");
            scValue a = *v;
            // The flag makes the push take the address instead of the contents. It is set on a
            // copy because v is still freed below.
            a.adr.flags |= adrADDRESS;
            scvcpuEmit(scop_PUSH, &a);
        } else if (formal && scvalGetValType(v) == valSTRUCT && sctypGetValType(&formal->type) == valSTRUCT) {
            // Built in its stack place by a constructor when one accepts it, else copied.
            scType pt = formal->type;
            // The constructor must build at the current stack top, so the bytes pushed so far are
            // moved into the frame offset for the moment: -16 with 8 bytes pushed becomes -24.
            // Both values are put back afterwards because the argument's size is counted below in
            // either case.
            int32_t frame = scFrameOffset;
            scFrameOffset -= g_stackExtra;
            int32_t extra = g_stackExtra;
            g_stackExtra = 0;
            bool built = scsDoClassCast(&pt, v, false);
            g_stackExtra = extra;
            scFrameOffset = frame;
            if (!built) {
                int32_t own = scvalSizeOf(v);
                // Sizes of one or two words can be pushed directly; others need a block copy into
                // reserved space.
                if (own == 4 || own == 8) {
                    scvcpuEmit(scop_PUSH, v);
                } else {
                    CopyToStack(v, own, size);
                }
            }
        } else if (scvalSizeOf(v) <= 4 || scvalSizeOf(v) == 8) {
            scvcpuEmit(scop_PUSH, v);
        } else {
            CopyToStack(v, scvalSizeOf(v), size);
        }
        count += size;
        // Counted after each push, so that code compiled for the next argument knows the true
        // stack top.
        g_stackExtra += size;
        // The value is on the stack now, so its registers are free for the arguments still to
        // come. Defaults have no entry in args to free.
        scvalFreeValue(v);
        if (i < n) scvalFreeValue(&args[i]);
    }
    // The pushed bytes leave the counter here, and the caller gets their number through bytes
    // instead.
    g_stackExtra -= count;
    *bytes = count;
    // What follows the parameter list in the type string is the result type. The pointer leads
    // into the function's own type string, and null means that nothing follows.
    const char* rest = sctypSkipElement(fnType->params);
    *resultType = *rest ? rest : nullptr;
}

// ---- Calling ------------------------------------------------------------------------------------

void scvalCallFunction(scSymbol* fn, scValue* result, scSymbol* owner, scValue* object, scValue* scriptObject,
                       scValue* args, bool discard) {
    // From the bottom up, the stack receives the space for a structure result, the arguments from
    // last to first, the object, the address of the result space and the script object. Each part
    // is optional, and the order must not change because the called side finds them by position.
    CALL_CHECK(fn, "scvalCallFunction:function");
    // An import gets its slot on first use. This has to happen before the symbol is copied into fv
    // and its address is used in CALLEX.
    if ((fn->adr.flags & adrIMPORT) && fn->adr.address == -1) scsymAddImport(fn, owner);
    scValue fv;
    scvalFromSymbol(&fv, fn);
    if (!sctypIsFunction(&fv.type)) CALL_ERROR(4, "Symbol `%s' is not a function", fn->name ? fn->name : "");
    scType ret = sctypRest(&fv.type);
    int retClass = sctypGetValType(&ret);
    bool structResult = retClass == valSTRUCT && !sctypIsReference(&ret);

    scValue space{};
    int32_t structSize = 0;
    if (structResult) {
        // Reserved before the arguments, so that it stays in the frame when they are removed. Only
        // its address is passed to the function.
        structSize = sciPushTemporary(&ret, &space);
    }

    // An empty list for callers that pass no arguments, such as the destructor calls below.
    scValue none[1];
    none[0] = scValue{};
    none[0].type.flags = 0x0F;
    int32_t bytes = 0;
    const char* resultString = nullptr;
    scvalPushParameters(&fv, args ? args : none, &bytes, &resultString);

    scSymbol* target = nullptr;
    bool withThis = false;
    if (owner) {
        target = TargetScript(owner);
        // A script as owner is passed as the script object further down, so it gets no additional
        // object pointer.
        bool ownerIsScript = IsScriptName(owner) || IsScriptName(NamedType(owner));
        if (!ownerIsScript) {
            CALL_CHECK(object, "scvalCallFunction:object");
            // A structure object passes its address, a pointer its value.
            scValue self = *object;
            if (scvalGetValType(&self) == valSTRUCT) self.adr.flags |= adrADDRESS;
            scvcpuEmit(scop_PUSH, &self);
            bytes += 4;
            withThis = true;
        }
    }
    if (structResult) {
        scValue at = space;
        at.adr.flags |= adrADDRESS;
        scvcpuEmit(scop_PUSH, &at);
        bytes += 4;
    }
    if (target) {
        // Also reached for a member of a structure declared inside a script, since the search for
        // the script goes outwards from the owner.
        if (!scriptObject || !scriptObject->sym) CALL_ERROR(4, "Invalid script '%s' access", target->name);
        scValue at = *scriptObject;
        at.adr.flags |= adrADDRESS;
        scvcpuEmit(scop_PUSH, &at);
        bytes += 4;
    }

    if (fn->adr.flags & adrIMPORT) {
        // The word holds the byte count plus flags about the result and the owner. Two int
        // arguments, an object and an 8-byte structure result give 8 + 4 + 4 = 16 bytes, with kind
        // 5 in the structure field and the owner flag set.
        uint32_t word = uint32_t(bytes);
        // A pointer or reference to void has a type string, so it is not taken for a call without
        // a result.
        if (retClass == valVOID && !sctypHasString(&ret)) word |= scimp_VOID;
        if (structResult) word |= StructResultKind(structSize) << scimp_STRUCT_SHIFT;
        // A reference to a float is returned as an address, hence not as a floating result.
        if (!sctypIsReference(&ret) && scvalIsFloatClass(retClass)) word |= scimp_FLOATING;
        if (withThis) word |= scimp_OWNER;
        word |= (fn->adr.payload[0] & 15u) << scimp_DISPATCHER_SHIFT;
        scValue slot, w;
        scvalMakeInt(&slot, fn->adr.address);
        scvalMakeInt(&w, int32_t(word));
        scvcpuEmit(scop_CALLEX, &slot, &w);
    } else if (target) {
        scValue slot, w;
        scvalMakeInt(&slot, fn->adr.address);
        scvalMakeInt(&w, int32_t(uint32_t(bytes) | scimp_SCRIPT));
        scvcpuEmit(scop_CALLEX, &slot, &w);
    } else {
        // Aligned first, so that the position noted is that of the CALL itself.
        scvcpuAlign();
        int32_t at = scCodePos;
        scValue t;
        scvalMakeInt(&t, fn->adr.address);
        scvcpuEmit(scop_CALL, &t);
        // A negative address means the function has no code yet. The CALL was emitted with the old
        // value, so each open call holds the link to the one before, and the symbol now points to
        // the newest. A positive scNoForwardChain suppresses the update.
        if (fn->adr.address < 0 && scNoForwardChain <= 0) fn->adr.address = -at;
        // Only this form removes the arguments with an instruction of its own; the CALLEX forms
        // carry the byte count in their word.
        if (bytes) scvcpuEmitRegInt(scop_ADD, screg_SP, bytes);
    }

    if (structResult) {
        *result = space;
        result->type = ret;
        return;
    }
    *result = scValue{};
    result->adr.address = -1;
    result->type = ret;
    // The type string now starts behind the parameter list, so the value has the result's type and
    // not the function's.
    result->type.params = resultString;
    result->sym = nullptr;
    if (retClass == valVOID && !sctypHasString(&ret)) {
        // A void result becomes the constant 0, which occupies no register, but keeps its void
        // type.
        scvalMakeInt(result, 0);
        result->type = ret;
        return;
    }
    bool floatingHost = (fn->adr.flags & adrIMPORT) && retClass == valFLOAT && !sctypHasString(&ret);
    if (floatingHost) result->type = sctypOfClass(valDOUBLE); // host results arrive as doubles
    // 8-byte results need a register pair, including a host float that was just retyped as double.
    bool pair = scvalSizeOf(result) == 8;
    int r = pair ? scvalAllocDoubleRegister(result) : scvalAllocRegister(result);
    result->adr.address = r;
    result->adr.flags = adrREGISTER;
    // A discarded result still gets its register and only the move from register 0 is left out, so
    // the caller frees the value either way.
    if (!discard) {
        scValue r0 = Reg(0, result->type);
        scValue to = Reg(r, result->type);
        scvcpuEmit(scop_MOV, &to, &r0);
    }
    scvalLoadReference(result);
}

// ---- Conversion by constructor and operators ----------------------------------------------------

bool scsDoClassCast(const scType* param, scValue* v, bool temporary) {
    scType p = StripReferences(param);
    if (sctypGetValType(&p) != valSTRUCT) return false;
    scSymbol* s = sctypGetStruct(&p);
    const scValue* one[1] = {v};
    scValue* args = scargMake(one, 1);
    ++g_castDepth;
    scSymbol* ctor =
        g_castDepth > 8 ? nullptr : scsFindFunction(s->name, nullptr, s->type.main, args, nullptr);
    --g_castDepth;
    // Nothing has been emitted and v is unchanged, so the caller can fall back to a plain copy.
    if (!ctor) return false;
    scValue space{};
    // A temporary lives until the statement's temporaries are released. The other form is an
    // argument's place on the stack, which goes away with the call's arguments.
    if (temporary)
        sciPushTemporary(&p, &space);
    else
        scvalPushValue(&p, &space, &p, true);
    // Saved after the space is made, so the registers lie below the new object and can be popped
    // without removing it.
    scSavedRegisters* saved = sciSaveRegisters();
    scValue res{};
    // The new object is passed as the owner's object. The constructor's own result is discarded
    // because the value is the space it filled.
    scvalCallFunction(ctor, &res, space.sym, &space, nullptr, args, true);
    sciRestoreRegisters(saved);
    *v = space;
    return true;
}

// Replaces left with the result of the operator member. False means that the structure has no
// member of this name; if there is one but no overload fits, that is a compile error.
bool scsCallOperator(const char* name, scValue* left, scValue* right, scValue* third, scValue* fourth,
                     bool discard) {
    CALL_CHECK(left->sym, "scsCallOperator:symbol");
    scType t = StripReferences(&left->type);
    scSymbol* s = sctypGetStruct(&t);
    if (!scdicFind(s->type.main, name)) return false;
    const scValue* given[3];
    int n = 0;
    // Absent operands are skipped, so the list holds one to three arguments, or none for an
    // operator without a right side.
    for (scValue* v : {right, third, fourth})
        if (v) given[n++] = v;
    scValue* args = scargMake(given, n);
    // The operands are read already; their registers are pushed from here on, not saved, so the
    // result may take one of them without being overwritten by the restore.
    for (int i = 0; i < n; ++i)
        scvalFreeValue(&args[i]);
    scSymbol* fn = scsFindFunction(name, nullptr, s->type.main, args, "Suitable `%s' could not be found.%s");
    scSavedRegisters* saved = sciSaveRegisters();
    scValue object = *left;
    scValue res{};
    scvalCallFunction(fn, &res, left->sym, &object, nullptr, args, discard);
    sciRestoreRegisters(saved);
    *left = res;
    return true;
}

// Looks for the member named "~" plus the structure's name. Null is returned for other types, for
// unnamed structures and where no destructor is declared.
scSymbol* scsFindDestructor(const scType* type) {
    scType t = StripReferences(type);
    if (sctypGetValType(&t) != valSTRUCT) return nullptr;
    scSymbol* s = sctypGetStruct(&t);
    if (!s->name) return nullptr;
    std::string name = std::string("~") + s->name;
    return scdicFind(s->type.main, name.c_str());
}

// ---- Structure temporaries of a statement -------------------------------------------------------

void sciCallsBegin() {
    // A compile that stopped at an error may have left counters raised and save areas listed, so
    // everything starts from zero.
    g_stackExtra = 0;
    g_saves.clear();
    g_absorbedBytes = 0;
    g_castDepth = 0;
    scNoForwardChain = 0;
}

// Notes the newest temporary, the frame offset and the absorbed total, which are the three values
// that release and drop work back to.
sciTempMark sciTemporariesMark() {
    return {scdicFirst(scTemporaries), scFrameOffset, g_absorbedBytes};
}

void sciReleaseTemporaries(sciTempMark mark) {
    int32_t bytes = 0;
    // New temporaries stand at the head of the list, so the walk up to the mark destroys them in
    // reverse order of creation.
    for (scSymbol* t = scdicFirst(scTemporaries); t && t != mark.head; t = t->next) {
        bytes += scAlign4(sctypSizeOf(&t->type));
        if (scSymbol* dtor = scsFindDestructor(&t->type)) {
            scValue object;
            scvalFromSymbol(&object, t);
            scValue res{};
            scvalCallFunction(dtor, &res, t, &object, nullptr, nullptr, true);
            scvalFreeValue(&res);
        }
    }
    // Unlinked only after the loop, since the destructor calls still use the symbols.
    scTemporaries->first = mark.head;
    // Nothing of a call is pending between statements.
    g_stackExtra = 0;
    g_saves.clear();
    // Only when the temporaries are all that lies below the mark can their space go back.
    bytes += g_absorbedBytes - mark.absorbed;
    // Temporaries of 12 bytes and 8 absorbed bytes give 20; if the frame offset went from -16 to
    // -36, SP is raised by 20. If something else also took frame space, the sums differ and the
    // space stays reserved.
    if (bytes && mark.frameOffset - scFrameOffset == bytes) {
        scvcpuEmitRegInt(scop_ADD, screg_SP, bytes);
        scFrameOffset = mark.frameOffset;
    }
}

// Resets the compiler's records only: no destructor is called and SP is not adjusted by any
// emitted code.
void sciDropTemporaries(sciTempMark mark) {
    scTemporaries->first = mark.head;
    scFrameOffset = mark.frameOffset;
    g_absorbedBytes = mark.absorbed;
}
