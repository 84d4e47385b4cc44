// Statement compiler: the top level and the statements of function bodies.
#include "Words.h"
#include "Statements.h"

#include "Calls.h"
#include "Plix.h"
#include "CompileMemory.h"
#include "Declare.h"
#include "Encoder.h"
#include "Expr.h"
#include "Functions.h"
#include "Initial.h"
#include "Preproc.h"

#include <cstring>
#include <string>
#include <vector>

// Turns the statements of the source straight into code while reading them, with no syntax tree
// between. The central dispatcher looks at the first lexeme of a statement and hands over to a
// reader for that kind, which takes further lexemes, emits code at scCodePos and calls the
// dispatcher again for nested statements. Jumps forward go out with a provisional target and are
// patched once the target is reached. Where text must be looked at ahead or compiled out of order,
// the lexer position is saved and restored, and trial code is dropped by setting the code position
// back. Temporaries are tracked by marks taken before an expression and released after it.
scSymbol* sciCurrentFunction = nullptr;
// The front of scSymbols as it was before the function's own symbols: walks from the front of the
// list stop here, and ReadReturn destroys everything up to it.
scSymbol* sciFunctionHead = nullptr;

namespace {

const char* kModule = "Statements.cpp";

// Code after this macro relies on the error call not coming back; ReadReturn, for one, uses fn
// right after rejecting a null one.
#define STMT_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

// Counts case labels without default; the check comes before the append, so 1000 labels pass and
// one more is an error.
constexpr int kMaxCases = 1000;

// Starts at a value no percentage has, so that even 0 is reported the first time.
int g_lastPercent = -1;

using namespace scwords;

// For places where the source may not end: reading past the last lexeme is an error. Callers
// mostly ignore the result and test the current lexeme with Is().
const char* Need() {
    if (!lexNext(scSrc)) STMT_ERROR(1, "Parse error");
    return Word();
}

// Judges by the first character alone, so an operator of several characters such as "::" counts
// too.
bool Punct(const char* w) {
    return lexIsPunct(static_cast<unsigned char>(w[0]));
}

// ---- Jumps ---------------------------------------------------------------------------------------

// A forward jump emitted with a placeholder target: where it is and what it became.
struct Jump {
    int32_t at = -1; // -1: nothing was emitted (a condition decided at compile time)
    int op = 0;
    scValue cond{};
};

// Callers pass scCodePos as the target, which only fills the place until Patch. When the emitter
// puts out nothing, as it can for a jump on false over the constant 1, the code position stays put
// and the jump comes back with at still -1.
Jump EmitJump(int op, scValue* cond, int32_t target) {
    Jump j;
    scValue t;
    scvalMakeInt(&t, target);
    int32_t before = scCodePos;
    if (op == scop_JMP)
        scvcpuEmit(op, &t);
    else
        scvcpuEmit(op, cond, &t);
    if (scCodePos == before) return j;
    j.at = scLastInstrPos;
    // The opcode is read back from the low six bits of the emitted byte, since the emitter may
    // have settled on another jump than op, and Patch has to write that one again.
    j.op = int(uint8_t(scCode.data[j.at]) & 0x3f);
    if (cond) j.cond = *cond;
    return j;
}

// Encodes the whole jump anew at its old place, with the same opcode and condition, so that only
// the target differs. A jump that was never emitted is passed over, which lets callers patch
// without asking.
void Patch(const Jump& j, int32_t target) {
    if (j.at < 0) return;
    scValue t;
    scvalMakeInt(&t, target);
    sccodeMark mark = sccodePatchBegin(j.at);
    if (j.op == scop_JMP)
        sccodeEmitRaw(scop_JMP, &t, nullptr);
    else
        sccodeEmitRaw(j.op, &j.cond, &t);
    sccodePatchEnd(mark);
}

// The target lies behind and is already known, so no Jump record is needed for patching.
void JumpBack(int op, scValue* cond, int32_t target) {
    scValue t;
    scvalMakeInt(&t, target);
    if (op == scop_JMP)
        scvcpuEmit(op, &t);
    else
        scvcpuEmit(op, cond, &t);
}

// ---- Conditions ----------------------------------------------------------------------------------

// "(" condition ")" as int; in a register unless inPlace.
void Condition(scValue* v, const char* after) {
    Need();
    if (!Is("(")) STMT_ERROR(1, "`%s' instead of `(' required after %s", Word(), after);
    // The expression reader fetches its own first lexeme and stops on the one that ends it. The
    // `)' is therefore already current, and another Need() here would skip it.
    sciReadFullExpression(v, true);
    if (!Is(")")) STMT_ERROR(1, "`)' missing");
    scvalConvToInt(v);
    if (!scvalIsRegister(v)) scvalPutToRegister(v, true);
}

void ProgressStep() {
    if (!scProgress) return;
    int percent = scSrc->last > 0 ? int(int64_t(scSrc->line) * 100 / scSrc->last) : 0;
    if (percent != g_lastPercent) {
        g_lastPercent = percent;
        scProgress(percent);
    }
}

// A line tag after "#": "!", a blank, the number, the name. A malformed one on the first line
// (such as "#!" followed by a program path) is skipped with the rest of its line.
void ReadLineTag() {
    // The "#" has been read already. The lexemes behind it are only looked at here; scppLineTag
    // then reads the tag itself from the saved position.
    Pos start = Save();
    int line = scSrc->lexemeLine;
    if (lexNext(scSrc) && Is("!")) {
        bool ok = lexNext(scSrc) && scSrc->blanks > 0 && !scSrc->lineStart && !Punct(Word());
        if (!ok) {
            if (line == 0) {
                // Lines count from 0, so this goes on at the start of the second line. In
                // "#!/bin/x" the "/" follows without a blank, which is what makes the tag
                // malformed.
                lexSetPosition(scSrc, line + 1, 0);
                scSrc->lineStart = 1;
                return;
            }
            STMT_ERROR(1, "Parse error at %s", Word());
        }
    }
    Restore(start);
    scppLineTag(scSrc);
}

// ---- Statements ----------------------------------------------------------------------------------

void ReadIf(scSymbol* fn) {
    // Temporaries of the condition are left alone here: sciReadStatement releases them after the
    // whole statement, where both branches have met again.
    scValue v{};
    Condition(&v, "if");
    Jump skip = EmitJump(scop_JFALSE, &v, scCodePos);
    scvalFreeValue(&v);
    sciReadStatement(fn);
    // lexNext rather than Need, because the source may end here. An else goes to the nearest if,
    // as the inner statement has looked for it first.
    Pos p = Save();
    if (lexNext(scSrc) && Is("else")) {
        Jump over = EmitJump(scop_JMP, nullptr, scCodePos);
        // Patched after the jump over the else branch has been emitted, so that a false condition
        // lands behind that jump and not on it.
        Patch(skip, scCodePos);
        sciReadStatement(fn);
        Patch(over, scCodePos);
        return;
    }
    Restore(p);
    Patch(skip, scCodePos);
}

// Structure temporaries of a loop condition are made on every pass: they are destroyed, and
// their space given back, on both ways out of the condition's jump.
struct ConditionTemps {
    sciTempMark mark{};
    std::vector<scSymbol*> made; // newest first
    // The frame offset and the absorbed count as the condition left them, before the first release
    // changes them.
    int32_t frameAfter = 0;
    int32_t absorbedAfter = 0;
};

// Called right after the conditional jump, so the release code it emits serves the path that
// enters the body. The symbols are noted first, because the release takes them off the list. With
// no temporaries nothing is emitted.
ConditionTemps ReleaseConditionTemps(sciTempMark mark) {
    ConditionTemps c;
    c.mark = mark;
    for (scSymbol* t = scdicFirst(scTemporaries); t && t != mark.head; t = t->next)
        c.made.push_back(t);
    c.frameAfter = scFrameOffset;
    c.absorbedAfter = sciTemporariesMark().absorbed;
    if (!c.made.empty()) sciReleaseTemporaries(mark);
    return c;
}

// Emits the same release once more, for the path that jumped out of the condition. At run time
// that path still has the temporaries, while the compiler has already forgotten them, so its state
// is first put back to what it was at the jump.
void ReleaseConditionTempsAgain(const ConditionTemps& c) {
    if (c.made.empty()) return;
    sciTempMark now = sciTemporariesMark();
    // Keeps the distance between mark and present count. With 2 absorbed at the mark, 3 after the
    // condition and 5 now, the new mark says 2 + (5 - 3) = 4, again one below the present count.
    sciTempMark again{now.head, c.mark.frameOffset, c.mark.absorbed + (now.absorbed - c.absorbedAfter)};
    // The list was noted newest first, so adding to the front goes through it backwards and the
    // newest ends up in front again.
    for (auto it = c.made.rbegin(); it != c.made.rend(); ++it)
        scdicAddFront(scTemporaries, *it);
    scFrameOffset = c.frameAfter;
    sciReleaseTemporaries(again);
}

// Layout: condition, jump out when false, release, body, jump to the condition; then the exit with
// its own release.
void ReadWhile(scSymbol* fn) {
    scvcpuAlign();
    // Taken after the alignment, so the jump back goes to the condition itself and not to padding
    // before it.
    int32_t start = scCodePos;
    scValue v{};
    sciTempMark mark = sciTemporariesMark();
    Condition(&v, "while");
    Jump out = EmitJump(scop_JFALSE, &v, scCodePos);
    scvalFreeValue(&v);
    ConditionTemps temps = ReleaseConditionTemps(mark);
    sciReadStatement(fn);
    JumpBack(scop_JMP, nullptr, start);
    Patch(out, scCodePos);
    // Must follow the patch: the jump out has to land in front of this release code, which the
    // body's path never runs.
    ReleaseConditionTempsAgain(temps);
}

// The body comes first, so start marks the body and the condition is compiled behind it.
void ReadDo(scSymbol* fn) {
    scvcpuAlign();
    int32_t start = scCodePos;
    sciReadStatement(fn);
    Need();
    if (!Is("while")) STMT_ERROR(1, "while expected instead of '%s'", Word());
    scValue v{};
    sciTempMark mark = sciTemporariesMark();
    Condition(&v, "while");
    // Without temporaries a single jump back on true will do. Otherwise there must be room for
    // release code on both ways, so the condition jumps out when false and a plain jump closes the
    // loop.
    if (scdicFirst(scTemporaries) == mark.head) {
        JumpBack(scop_JTRUE, &v, start);
        scvalFreeValue(&v);
    } else {
        Jump out = EmitJump(scop_JFALSE, &v, scCodePos);
        scvalFreeValue(&v);
        ConditionTemps temps = ReleaseConditionTemps(mark);
        JumpBack(scop_JMP, nullptr, start);
        Patch(out, scCodePos);
        ReleaseConditionTempsAgain(temps);
    }
    Need();
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
}

// The source order is start, condition, step, body, but the code needs the step behind the body.
// The step's text is therefore read twice: once for checking and to get past it, once for its
// code.
void ReadFor(scSymbol* fn) {
    Need();
    if (!Is("(")) STMT_ERROR(1, "`%s' instead of `(' required after for", Word());
    scValue v{};
    sciReadFullExpression(&v, false);
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    scvalFreeValue(&v);

    scvcpuAlign();
    int32_t start = scCodePos;
    scValue cond{};
    sciTempMark condMark = sciTemporariesMark();
    // An empty condition counts as 1, so `for (;;)' has no way out through its condition.
    if (!sciReadFullExpression(&cond, false)) scvalMakeInt(&cond, 1);
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    scvalConvToInt(&cond);

    // The third expression is checked once here and compiled for real after the statement.
    Pos third = Save();
    {
        int32_t pos = scCodePos, length = scCode.length, last = scLastInstrPos;
        sciTempMark mark = sciTemporariesMark();
        // Calls in code that is about to be dropped must not enter the chain of forward calls,
        // since other code will take their place.
        ++scNoForwardChain;
        scValue t{};
        // The nested reader leaves the register table standing. sciReadFullExpression would clear
        // it, and the condition's value is still needed for the jump below.
        sciReadNestedExpression(&t, false);
        --scNoForwardChain;
        if (!Is(")")) STMT_ERROR(1, "`)' missing");
        scvalFreeValue(&t);
        sciDropTemporaries(mark);
        // Takes back the trial code, so the conditional jump follows directly on the condition.
        scCodePos = pos;
        scCode.length = length;
        scLastInstrPos = last;
    }
    Jump out = EmitJump(scop_JFALSE, &cond, scCodePos);
    scvalFreeValue(&cond);
    ConditionTemps temps = ReleaseConditionTemps(condMark);
    sciReadStatement(fn);

    // The lexer goes back to the step and, once that is compiled, returns here to continue behind
    // the body.
    Pos after = Save();
    Restore(third);
    sciTempMark mark = sciTemporariesMark();
    scValue t{};
    sciReadFullExpression(&t, false);
    scvalFreeValue(&t);
    // The step's temporaries are released before the jump back, so that every pass starts with the
    // stack at the same height.
    sciReleaseTemporaries(mark);
    JumpBack(scop_JMP, nullptr, start);
    Patch(out, scCodePos);
    ReleaseConditionTempsAgain(temps);
    Restore(after);
}

bool IsTemporary(const scValue* v) {
    for (scSymbol* t = scdicFirst(scTemporaries); t; t = t->next)
        if (t == v->sym) return true;
    return false;
}

// A structure with a destructor returned from a variable that outlives the return (a local is
// destroyed right after, a global at clean-up): the result gets its own copy, built by the copy
// constructor at the hidden result address. False when that does not apply.
bool CopyConstructResult(scValue* v, const scType& ret) {
    // A temporary needs no constructor call: ReadReturn then copies its bytes to the result
    // address.
    if (!scsFindDestructor(&ret) || IsTemporary(v) || !v->sym) return false;
    scSymbol* s = sctypGetStruct(&ret);
    // The constructor is looked up under the structure's name, so an unnamed structure can't have
    // one.
    if (!s->name) return false;
    const scValue* one[1] = {v};
    scValue* args = scargMake(one, 1);
    scSymbol* ctor = scsFindFunction(s->name, nullptr, s->type.main, args, nullptr);
    if (!ctor) return false;
    scSymbol* target = scsymNew(nullptr);
    target->type.flags = typUSERDEFINED;
    target->type.params = "*";
    target->type.main = s;
    // The caller's address for the result is kept in the frame at offset 8, the same slot
    // ReadReturn loads for a plain copy. The "*" in the type makes it a pointer to the structure.
    target->adr.address = 8;
    target->adr.flags = adrFRAME | adrIMMEDIATE;
    scValue self{};
    scvalFromSymbol(&self, target);
    scSavedRegisters* saved = sciSaveRegisters();
    scValue res{};
    scvalCallFunction(ctor, &res, target, &self, nullptr, args, true);
    sciRestoreRegisters(saved);
    scvalFreeValue(&res);
    return true;
}

// The result goes where its type demands: the address of a reference or a plain value into r0, an
// 8-byte value into r0 and r1, a structure to the address the caller passed. After that the locals
// are destroyed and the frame is left, with this exit code repeated at each return.
void ReadReturn(scSymbol* fn) {
    if (!fn) STMT_ERROR(1, "return in not a function");
    scType ret = sctypRest(&fn->type);
    sctypResolveTypedef(&ret);
    int cls = sctypGetValType(&ret);
    bool reference = sctypIsReference(&ret);
    bool haveResult = false, pair = false;
    if (cls == valVOID && !sctypHasString(&ret)) {
        Need();
        if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    } else {
        scValue v{};
        sciReadFullExpression(&v, true);
        if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
        scValue r0{};
        scvalMakeRegister(&r0, 0);
        if (reference) {
            scvalGetAddress(&v, 2);
            r0.type = sctypOfClass(valINT);
            scvcpuEmit(scop_MOV, &r0, &v);
            haveResult = true;
        } else if (cls == valSTRUCT && CopyConstructResult(&v, ret)) {
        } else if (cls == valSTRUCT) {
            int32_t size = sctypSizeOf(&ret);
            // A structure is copied as bytes: the count goes to the copy register and the address
            // from the hidden slot to dest. haveResult stays false, as r0 holds nothing that must
            // survive the destructors.
            scvcpuEmitRegInt(scop_MOV, screg_COPY, size);
            scValue dest{};
            int reg = scvalAllocRegister(&dest);
            scvalMakeRegister(&dest, reg);
            scValue hidden{};
            hidden.adr.address = 8;
            hidden.adr.flags = adrFRAME | adrIMMEDIATE;
            hidden.type = sctypOfClass(valINT);
            scvcpuEmit(scop_MOV, &dest, &hidden);
            // From here dest stands for the memory its register points to, no longer for the
            // register.
            dest.adr.flags = adrABSOLUTE | adrREGISTER;
            dest.type = v.type;
            scvcpuEmit(scop_COPY, &dest, &v);
            scvalReleaseRegister(reg);
        } else if ((cls == valCHAR || cls == valSHORT) && scvalGetValType(&v) != cls) {
            // Narrowed to what a variable of the type holds: the low byte or the low two bytes,
            // read back without sign as CMOV and WMOV load them.
            int32_t mask = cls == valCHAR ? 0xFF : 0xFFFF;
            scvalConvToInt(&v);
            r0.type = sctypOfClass(valINT);
            if (scvalIsImmediate(&v)) {
                scValue n;
                // For a constant the mask is applied at compile time: -1 is returned as 255 from a
                // char function and as 65535 from a short one.
                scvalMakeInt(&n, int32_t(v.adr.payload[0]) & mask);
                scvcpuEmit(scop_MOV, &r0, &n);
            } else {
                // The move is left out when the value is in r0 already; the mask is needed either
                // way.
                if (!(scvalIsRegister(&v) && v.adr.address == 0)) scvcpuEmit(scop_MOV, &r0, &v);
                scvcpuEmitRegInt(scop_AND, 0, mask);
            }
            haveResult = true;
        } else {
            scSymbol result{};
            result.type = ret;
            scvalConvToType(&v, &result);
            r0.type = v.type;
            bool already = scvalIsRegister(&v) && v.adr.address == 0 && !scvalIsMemory(&v);
            if (!already) scvcpuEmit(scop_MOV, &r0, &v);
            haveResult = true;
            // Says that r1 holds the upper half and has to be kept along with r0.
            pair = scvalSizeOf(&v) == 8;
        }
        scvalFreeValue(&v);
    }
    // The destructors of the locals and parameters; the result waits on the stack meanwhile, since
    // the destructors' code may use r0 and r1.
    bool destructors = false;
    // Looks for at least one symbol of the function with a destructor to run; statics and
    // references don't count. Without one, the push and pop around the destructors are saved.
    for (scSymbol* s = scdicFirst(scSymbols); s && s != sciFunctionHead; s = s->next)
        if (!(s->type.flags & typSTATIC) && scsFindDestructor(&s->type) && !sctypIsReference(&s->type))
            destructors = true;
    scValue r0{}, r1{};
    scvalMakeRegister(&r0, 0);
    scvalMakeRegister(&r1, 1);
    if (destructors && haveResult) {
        // Pushed r0 first and r1 second, so the pops below come in the opposite order.
        scvcpuEmit(scop_PUSH, &r0);
        if (pair) scvcpuEmit(scop_PUSH, &r1);
    }
    sccodeClearRegisters();
    // Emits the destructor calls but leaves the symbols and scFrameOffset alone: statements after
    // this return, reached on another path, still use the locals.
    sciDestructScope(sciFunctionHead);
    if (destructors && haveResult) {
        if (pair) scvcpuEmit(scop_POP, &r1);
        scvcpuEmit(scop_POP, &r0);
    }
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
}

// The `{' has been read by the caller. At the end the order matters: destructors run while the
// locals still have their symbols and stack space, then the space goes back, then the symbols.
void ReadBlockStatement(scSymbol* fn) {
    scSymbol* head = scdicFirst(scSymbols);
    int32_t frame = scFrameOffset;
    for (;;) {
        Pos p = Save();
        Need();
        if (Is("}")) break;
        Restore(p);
        sciReadStatement(fn);
    }
    sccodeClearRegisters();
    sciDestructScope(head);
    // Everything the block took goes back: its locals and the places of temporaries that a local
    // declared after them in the same statement kept.
    int32_t bytes = frame - scFrameOffset;
    if (bytes > 0) {
        // The frame offset falls as space is taken: from -16 at the start to -40 at the end makes
        // -16 - -40 = 24 bytes to give back.
        scvcpuEmitRegInt(scop_ADD, screg_SP, bytes);
        scFrameOffset = frame;
    }
    sciPopScope(head);
}

void ReadSecured(scSymbol* fn) {
    scvcpuEmit(scop_CLI);
    sciReadStatement(fn);
    scvcpuEmit(scop_STI);
}

// Puts the given constants into the code as bytes. At least one is required, since an empty list
// fails as a missing constant.
void ReadRawCode() {
    Need();
    if (!Is("(")) STMT_ERROR(1, "Parse error at %s", Word());
    std::vector<uint8_t> bytes;
    for (;;) {
        Need();
        scValue v{};
        if (!sciReadConstExpression(&v) || !scvalIsImmediate(&v))
            STMT_ERROR(1, "__vcpu requires constants as parameters");
        // Only the low byte counts: 300 goes in as 44.
        bytes.push_back(uint8_t(v.adr.payload[0] & 0xFF));
        if (Is(")")) break;
        if (!Is(",")) STMT_ERROR(1, "__vcpu requires constants as parameters");
    }
    Need();
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    // Appending works at the end of the buffer, so that end is first brought to the current code
    // position; the position then follows the new bytes.
    scCode.length = scCodePos;
    scbufAppend(&scCode, int32_t(bytes.size()), bytes.data());
    scCodePos = scCode.length;
    // The number of bytes is free, so the next instruction needs its alignment restored.
    scvcpuAlign();
}

// An opening parenthesis after fork is taken as the start of the variable, never of the statement.
// Without a variable, register 0 is used.
void ReadFork(scSymbol* fn) {
    Pos p = Save();
    scValue var{};
    Need();
    if (Is("(")) {
        sciReadFullExpression(&var, true);
        if (!Is(")")) STMT_ERROR(1, "`)' missing");
        if (!scvalIsMemory(&var) || scvalIsRegister(&var)) STMT_ERROR(4, "Invalid lvalue in assignment");
        if (scvalGetValType(&var) != valINT || sctypHasString(&var.type))
            STMT_ERROR(4, "int variable required in fork");
    } else {
        Restore(p);
        scvalMakeRegister(&var, 0);
    }
    scValue t;
    scvalMakeInt(&t, 0);
    scvcpuAlign();
    // Taken after the alignment, so it is the exact start of the instruction that is patched at
    // the end.
    int32_t at = scCodePos;
    sccodeEmitRaw(scop_FORK, &var, &t);
    scValue fork = var;
    sccodeClearRegisters();
    sciReadStatement(fn);
    scValue m1, m2;
    scvalMakeInt(&m1, -1);
    scvalMakeInt(&m2, -1);
    sccodeEmitRaw(scop_FORK, &m1, &m2);
    // The target is the place just behind the closing FORK, so whoever jumps there passes over the
    // whole statement.
    scvalMakeInt(&t, scCodePos);
    sccodeMark mark = sccodePatchBegin(at);
    sccodeEmitRaw(scop_FORK, &fork, &t);
    sccodePatchEnd(mark);
}

void ReadTypedef() {
    scSymbol* d = scsymReadDeclaration();
    if (!d) STMT_ERROR(2, "not a type in type definition");
    // True for a definition such as `typedef struct A { ... };' that names no new type. The
    // structure is then a named type already, and nothing is added to scTypes.
    bool structOnly = !d->name && (d->type.flags & typTYPE) == typUSERDEFINED && !sctypHasString(&d->type) &&
                      d->type.main && (d->type.main->adr.flags & adrTYPENAME);
    if (!structOnly) {
        if (!d->name) STMT_ERROR(2, "type name not specified in type definition");
        if (!scsIsValidIdentifier(d->name)) STMT_ERROR(2, "invalid identifier `%s' in declaration", d->name);
        if (scdicFind(scdicFirst(scTypes), d->name)) STMT_ERROR(2, "duplicate definition `%s'", d->name);
        scdicAddFront(scTypes, d);
    }
    Need();
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
}

void ReadImport(scSymbol* fn) {
    if (fn) STMT_ERROR(2, "Illegal import declaration inside a function");
    char* importName = nullptr;
    int dispatcher = scsReadImportSpec(&importName);
    Pos p = Save();
    scSymbol* d = scsymReadDeclaration();
    if (!d) {
        // Goes back to where the declaration began, so that the message shows its first lexeme.
        Restore(p);
        Need();
        STMT_ERROR(2, "Invalid import declaration at `%s'", Word());
    }
    Need();
    if (!Is(";")) STMT_ERROR(2, "`;' expected after import declaration");
    if (!d->name) STMT_ERROR(2, "Declaration of anonymous variable");
    if (!scsIsValidIdentifier(d->name)) STMT_ERROR(2, "Invalid identifier `%s' in declaration", d->name);
    if (importName) d->importName = importName;
    // Address -1 stands for not yet resolved; the dispatcher number travels in the payload.
    d->adr.flags = adrIMPORT | adrABSOLUTE;
    d->adr.address = -1;
    d->adr.payload[0] = uint32_t(dispatcher);
    if (sctypIsFunction(&d->type)) d->paramBytes = scsParameterBytes(d, nullptr);
    if (scSymbol* old = scdicFind(scdicFirst(scSymbols), d->name)) {
        if (old->adr.flags & adrIMPORT)
            STMT_ERROR(1, "Function `%s' previously declared as imported", d->name);
        // A function that was declared but has no code yet, its address below 0, gives way to the
        // import. A variable or a function with code doesn't.
        if (!sctypIsFunction(&old->type) || old->adr.address >= 0)
            STMT_ERROR(1, "Symbol `%s' already defined", d->name);
        scdicUnlink(scSymbols, d->name);
    }
    scdicAddFront(scSymbols, d);
}

// Parts joined by "." or "::" are stored with ".", so `A::b' is exported as "A.b". Exporting a
// name again changes nothing.
void ReadExport() {
    Need();
    if (!scsIsValidIdentifier(Word())) STMT_ERROR(2, "Invalid identifier `%s' in declaration", Word());
    std::string name = Word();
    for (;;) {
        Need();
        if (Is(".") || Is("::")) {
            Need();
            if (!scsIsValidIdentifier(Word()))
                STMT_ERROR(2, "Invalid identifier `%s' in declaration", Word());
            name += ".";
            name += Word();
            continue;
        }
        break;
    }
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    if (!scdicFind(scdicFirst(scExports), name.c_str())) scdicAdd(scExports, name.c_str(), 0, 0, nullptr);
}

void ReadExpressionStatement() {
    // The caller has read the first lexeme, and the expression reader fetches its own, so the
    // lexer steps back by one.
    lexRestorePosition(scSrc);
    scValue v{};
    sciReadFullExpression(&v, false);
    if (!Is(";")) STMT_ERROR(1, "Parse error at %s", Word());
    scvalFreeValue(&v);
}

// Used to turn these words away outside functions. A new statement for function bodies has to be
// entered here as well as in sciReadStatement, or it would be accepted at top level with a null
// fn.
bool IsKeyword(const char* w) {
    static const char* const words[] = {"if",      "while",  "do",   "for",  "switch",  "return", "fork",
                                        "secured", "__vcpu", "else", "case", "default", "break"};
    for (const char* k : words)
        if (std::strcmp(w, k) == 0) return true;
    return false;
}

} // namespace

// ---- Entry points --------------------------------------------------------------------------------

void sciResetStatements() {
    sciCurrentFunction = nullptr;
    sciFunctionHead = nullptr;
    // An error in the middle of trial code skips the matching decrement, so a new compilation
    // can't count on finding 0 here.
    scNoForwardChain = 0;
}

// Starts with an empty register table, so no value held in a register before the call may be
// needed after it. Returns false for an empty optional expression; either way the lexeme that
// ended it stays current for the caller to check.
bool sciReadFullExpression(scValue* v, bool required) {
    Need();
    sccodeClearRegisters();
    *v = scValue{};
    if (!required && (Is(";") || Is(")"))) return false;
    if (!sciReadExpression(v, true)) {
        if (required) STMT_ERROR(1, "Parse error at %s", Word());
        return false;
    }
    return true;
}

bool sciReadNestedExpression(scValue* v, bool required) {
    Need();
    // The table isn't cleared as in sciReadFullExpression, so registers in use are respected.
    // Afterwards only registers that gained an owner are looked at: an 8-byte result in r2 keeps
    // r2 and r3, and any others newly taken are freed.
    scRegisterEntry saved[256];
    std::memcpy(saved, scRegisterTable, sizeof(saved));
    *v = scValue{};
    bool found = true;
    if (!required && (Is(";") || Is(")")))
        found = false;
    else if (!sciReadExpression(v, true)) {
        if (required) STMT_ERROR(1, "Parse error at %s", Word());
        found = false;
    }
    // Registers the expression still owns stay owned; the others go back to how they were.
    for (int r = 0; r < 256; ++r)
        if (!saved[r].owner && scRegisterTable[r].owner &&
            !(found && scvalIsRegister(v) &&
              (r == v->adr.address || (scvalSizeOf(v) == 8 && r == v->adr.address + 1))))
            scRegisterTable[r].owner = nullptr;
    return found;
}

// With a null fn this reads the whole source, and its end is the normal way out. With a function
// it reads up to the closing `}' and takes it, so the opening one must be gone already; the end of
// the source is then an error.
void sciReadBlock(scSymbol* fn) {
    if (!fn) {
        for (;;) {
            Pos p = Save();
            if (!lexNext(scSrc)) return;
            Restore(p);
            sciReadStatement(nullptr);
        }
    }
    for (;;) {
        Pos p = Save();
        if (!lexNext(scSrc)) STMT_ERROR(1, "Parse error at %s", " end of file");
        if (Is("}")) return;
        Restore(p);
        sciReadStatement(fn);
    }
}

void sciReadStatement(scSymbol* fn) {
    // Blocks, the branches of if and else and loop bodies nest through here.
    static int depth = 0;
    sciNestingGuard guard(depth, 1000, scSrc, kModule, __LINE__, "Too deep statement nesting");
    ProgressStep();
    Need();
    // Several line tags may stand before one statement.
    while (Is("#")) {
        ReadLineTag();
        Need();
    }
    int32_t codeBefore = scCodePos;
    int32_t lengthBefore = scCode.length;
    sciTempMark mark = sciTemporariesMark();
    std::string w = Word();

    // The `}' passes here only to reach its own message below.
    bool topLevelOk = w == ";" || w == "}" || w == "typedef" || w == "import" || w == "export";
    bool keyword = IsKeyword(w.c_str()) || topLevelOk || w == "{";
    if (!fn && !topLevelOk && (keyword || Punct(w.c_str()))) STMT_ERROR(1, "Parse error at %s", w.c_str());

    if (w == ";") {
    } else if (w == "}") {
        STMT_ERROR(1, "`}' without `{'");
    } else if (w == "{") {
        ReadBlockStatement(fn);
    } else if (w == "if") {
        ReadIf(fn);
    } else if (w == "while") {
        ReadWhile(fn);
    } else if (w == "do") {
        ReadDo(fn);
    } else if (w == "for") {
        ReadFor(fn);
    } else if (w == "switch") {
        sciReadSwitch(fn);
    } else if (w == "return") {
        ReadReturn(fn);
    } else if (w == "fork") {
        ReadFork(fn);
    } else if (w == "secured") {
        ReadSecured(fn);
    } else if (w == "__vcpu") {
        ReadRawCode();
    } else if (w == "typedef") {
        ReadTypedef();
    } else if (w == "import") {
        ReadImport(fn);
    } else if (w == "export") {
        ReadExport();
    } else if (w == "else" || w == "case" || w == "default" || w == "break") {
        STMT_ERROR(1, "Parse error at %s", w.c_str());
    } else if (Punct(w.c_str())) {
        ReadExpressionStatement();
    } else {
        lexRestorePosition(scSrc);
        Pos p = Save();
        scSymbol* base = scsGetTypeDeli();
        if (base) {
            scSymbol* first = scsymFromDeclarator(&base->type);
            sciReadDefinition(fn, base, first, nullptr);
        } else {
            if (!fn) {
                Need();
                STMT_ERROR(1, "Parse error at %s", Word());
            }
            // No type was found, so this is an expression. The first lexeme is read again because
            // ReadExpressionStatement steps back over it.
            Restore(p);
            Need();
            ReadExpressionStatement();
        }
    }

    // Statements without code, such as `;' or a typedef, leave registers and temporaries as they
    // are and get no time slice instruction.
    bool emitted = scCodePos != codeBefore || scCode.length != lengthBefore;
    if (emitted && fn) {
        if (scTimeSliceWords) scvcpuEmit(int(scvcpu_TIMESLICE));
        sccodeClearRegisters();
        sciReleaseTemporaries(mark);
    } else if (emitted) {
        sccodeClearRegisters();
        sciReleaseTemporaries(mark);
    }
}

// ---- switch ----------------------------------------------------------------------------------------

void sciReadSwitch(scSymbol* fn) {
    // Reads the body twice. The first pass builds a chain of compares and jumps, the second the
    // statements they lead to. For `case 1: a(); break; default: b();' the code is: compare with
    // 1, jump to a, jump to b, a, jump to end, b. Switches inside each other multiply this:
    // statements two levels deep are read four times.
    Need();
    if (!Is("(")) STMT_ERROR(1, "`%s' instead of `(' required after switch", Word());
    scValue value{};
    sciReadFullExpression(&value, true);
    if (!Is(")")) STMT_ERROR(1, "`)' missing");
    scvalConvToInt(&value);
    if (!scvalIsRegister(&value)) scvalPutToRegister(&value, true);
    Need();
    if (!Is("{")) STMT_ERROR(1, "`{' missing");
    Pos body = Save();
    // The table with the switch value's register still owned. Reading the statements clears the
    // live table, so it is put back before each compare, or a case value could be given that
    // register.
    scRegisterEntry regs[256];
    std::memcpy(regs, scRegisterTable, sizeof(regs));

    // First pass: the compare chain; the statements are read and their code dropped. The chain's
    // code stays, so calls in case values are chained like any other.
    std::vector<Jump> cases;
    int32_t chainEnd = scCodePos;
    bool haveDefault = false;
    for (;;) {
        Need();
        if (Is("}")) break;
        if (Is("case")) {
            if (haveDefault) STMT_ERROR(1, "default expected to be last in switch");
            if (int(cases.size()) >= kMaxCases)
                STMT_ERROR(255, "Too many cases in switch (max:%d)", kMaxCases);
            // Drops the code of the statements just read, so this compare joins the previous one
            // directly.
            scCodePos = chainEnd;
            scCode.length = chainEnd;
            std::memcpy(scRegisterTable, regs, sizeof(regs));
            scValue c{};
            sciTempMark caseMark = sciTemporariesMark();
            sciReadNestedExpression(&c, true);
            if (!Is(":")) STMT_ERROR(1, "`:' missing");
            scvalConvToInt(&c);
            if (!scvalIsRegister(&c)) scvalPutToRegister(&c, true);
            scvcpuEmit(scop_CMPE, &c, &value);
            // The value's temporaries go back before the jump: whichever way the compare goes, the
            // stack is as the chain found it.
            sciReleaseTemporaries(caseMark);
            cases.push_back(EmitJump(scop_JTRUE, &c, scCodePos));
            chainEnd = scCodePos;
            scvalFreeValue(&c);
        } else if (Is("default")) {
            if (haveDefault) STMT_ERROR(1, "default expected to be last in switch");
            haveDefault = true;
            Need();
            if (!Is(":")) STMT_ERROR(1, "`:' missing");
        } else {
            STMT_ERROR(1, "Parse error at %s", Word());
        }
        sciTempMark mark = sciTemporariesMark();
        // The statements of this pass are thrown away, so their calls are kept out of the forward
        // chain.
        ++scNoForwardChain;
        for (;;) {
            Pos p = Save();
            Need();
            if (Is("case") || Is("default") || Is("}")) {
                Restore(p);
                break;
            }
            // A break is known only here, directly in a case; inside an if or a loop
            // sciReadStatement rejects it. It must also be the last statement before the next
            // label or the `}'.
            if (Is("break")) {
                Need();
                if (!Is(";")) STMT_ERROR(1, "`;' missing");
                Pos q = Save();
                Need();
                if (!Is("case") && !Is("default") && !Is("}")) STMT_ERROR(1, "Parse error at %s", Word());
                Restore(q);
                break;
            }
            Restore(p);
            sciReadStatement(fn);
        }
        --scNoForwardChain;
        // Dropped rather than released, since code to destroy them would be thrown away too.
        sciDropTemporaries(mark);
    }
    scCodePos = chainEnd;
    scCode.length = chainEnd;
    std::memcpy(scRegisterTable, regs, sizeof(regs));
    // Not before now: every compare in the chain needed the value.
    scvalFreeValue(&value);
    // Reached when no compare matched. Goes to default, or behind the switch when there is none.
    Jump toDefault = EmitJump(scop_JMP, nullptr, scCodePos);

    // Second pass: the statements for real.
    Restore(body);
    std::vector<Jump> breaks;
    size_t index = 0;
    for (;;) {
        Need();
        if (Is("}")) break;
        scvcpuAlign();
        if (Is("case")) {
            scValue c{};
            int32_t pos = scCodePos, length = scCode.length;
            sciTempMark mark = sciTemporariesMark();
            ++scNoForwardChain;
            // The value is read again only to move past it and its `:'; its compare is already in
            // the chain.
            sciReadNestedExpression(&c, true);
            --scNoForwardChain;
            scvalFreeValue(&c);
            sciDropTemporaries(mark);
            scCodePos = pos;
            scCode.length = length;
            // Both passes meet the labels in the same order, so counting is enough to pair them.
            Patch(cases[index++], scCodePos);
        } else {
            Need(); // ":"
            Patch(toDefault, scCodePos);
            // Marks the jump as settled, which makes the patch at the end do nothing when there
            // was a default.
            toDefault.at = -1;
        }
        for (;;) {
            Pos p = Save();
            Need();
            if (Is("case") || Is("default") || Is("}")) {
                Restore(p);
                break;
            }
            // Without a break no jump is emitted, and control runs on into the next case. The `;'
            // was checked in the first pass.
            if (Is("break")) {
                Need();
                breaks.push_back(EmitJump(scop_JMP, nullptr, scCodePos));
                break;
            }
            Restore(p);
            sciReadStatement(fn);
        }
    }
    // Aligned before patching, so that the breaks and an unused default jump share one target
    // behind the switch.
    scvcpuAlign();
    for (const Jump& j : breaks)
        Patch(j, scCodePos);
    Patch(toDefault, scCodePos);
}
