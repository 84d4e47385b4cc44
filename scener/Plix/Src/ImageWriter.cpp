// The image writer: closes the initialisation routine, emits the clean-up routine and lays out
// the block.
#include "ImageWriter.h"

#include "Calls.h"
#include "CompileMemory.h"
#include "CompileState.h"
#include "Dict.h"
#include "Encoder.h"
#include "Functions.h"
#include "Optimiser.h"
#include "Parser.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kModule = "ImageWriter.cpp";

// Code after a use counts on it not returning: ExportSymbol, for one, dereferences type right
// after reporting it as null.
#define WRITER_ERROR(cls, ...) sciCompileError(scSrc, kModule, __LINE__, cls, __VA_ARGS__)

bool IsUndefinedFunction(const scSymbol* s) {
    return s->name && sctypIsFunction(&s->type) && !(s->adr.flags & adrIMPORT) &&
           !(s->adr.flags & adrTYPENAME) && s->adr.address < 0;
}

// Ends the initialisation routine that began with ENTER at code address 0.
void CloseInitRoutine() {
    // Tells whether anything was emitted after the last function body. With a skip jump that means
    // the position has moved on from where the jump landed; without one, that more than the ENTER
    // at 0 exists.
    bool codeAfter = scSkipJump ? scCodePos != scSkipLanded : scCodePos > 1;
    if (!scSkipJump && !codeAfter) {
        // Nothing to run at all: the ENTER at 0 is overwritten with RET, so the routine returns
        // without setting up a frame.
        sccodeMark mark = sccodePatchBegin(0);
        scvcpuEmit(scop_RET);
        sccodePatchEnd(mark);
        return;
    }
    if (codeAfter) {
        // Top-level code after the last function body: the routine ends behind it.
        scvcpuEmit(scop_LEAVE);
        scvcpuEmit(scop_RET);
        return;
    }
    // Function bodies exist but no top-level code follows them, so the jump over them is
    // overwritten and the routine ends there. Both instructions have to fit in the room the jump
    // took.
    sccodeMark mark = sccodePatchBegin(scSkipJump);
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
    sccodePatchEnd(mark);
}

void ReportUndefined() {
    for (scSymbol* t = scdicFirst(scTypes); t; t = t->next) {
        if (!(t->adr.flags & adrTYPENAME)) continue;
        uint32_t kind = t->type.flags & typTYPE;
        if (kind != typSTRUCT) continue;
        for (scSymbol* m = t->type.main; m; m = m->next)
            if (IsUndefinedFunction(m) && !(m->adr.flags & adrSCRIPT))
                WRITER_ERROR(2, "Function `%s.%s' declared and not defined!", t->name, m->name);
    }
    for (scSymbol* s = scdicFirst(scSymbols); s; s = s->next)
        if (IsUndefinedFunction(s)) WRITER_ERROR(2, "Function `%s' declared and not defined!", s->name);
}

void Section(scbuf* out, const char* tag, const char* text) {
    scbufAppend(out, 4, tag);
    // The stored length covers the text, its zero byte and the padding: a title of 4 characters
    // gives 5, rounded up to 8. The loop below fills with zeros up to that length.
    int32_t length = scAlign4(int32_t(std::strlen(text)) + 1);
    scbufAppendInt(out, length);
    int32_t at = out->length;
    scbufAppendString(out, text);
    while (out->length < at + length) {
        char z = 0;
        scbufAppend(out, 1, &z);
    }
}

// The clean-up routine: destructors of the global structure objects, most recent first.
int32_t CleanUp() {
    // Besides emitting code, the walk finds the size of the data area as the highest end of a
    // global, not as a sum, so gaps count too: an object of 4 bytes at address 8 asks for 12.
    int32_t dataSize = 0;
    scvcpuEmit(scop_ENTER);
    for (scSymbol* s = scdicFirst(scSymbols); s; s = s->next) {
        if (scadrBase(s->adr) != adrDATA || (s->adr.flags & (adrIMPORT | adrTYPENAME))) continue;
        if (sctypIsFunction(&s->type)) continue;
        int32_t end = s->adr.address + sctypSizeOf(&s->type);
        if (end > dataSize) dataSize = end;
        int32_t ignored = 0;
        sccodeClearRegisters();
        scsymCountAndDestruct(s, &ignored);
    }
    scvcpuEmit(scop_LEAVE);
    scvcpuEmit(scop_RET);
    scvcpuAlign();
    return dataSize;
}

// Fills in a header word by index once its value is known; word 5, for example, is at bytes 20 to
// 23.
void SetWord(scbuf* out, int word, int32_t value) {
    std::memcpy(out->data + 4 * word, &value, 4);
}

// The symbol an export names (a global, or a member as "type.member").
scSymbol* ExportSymbol(const char* name) {
    scSymbol* s = scdicFind(scdicFirst(scSymbols), name);
    // A plain name is looked up first; a dotted one is then walked member by member. For "a.b.c",
    // a is found among the types and rest is "b.c"; b is found in a's members and becomes type; c
    // is then looked up in b's members.
    if (!s && std::strchr(name, '.')) {
        std::string whole = name;
        std::string first = whole.substr(0, whole.find('.'));
        scSymbol* type = scdicFind(scdicFirst(scTypes), first.c_str());
        if (!type) WRITER_ERROR(2, "Structure %s does not exist!", first.c_str());
        scSymbol* list = nullptr;
        std::string rest = whole.substr(first.size() + 1);
        for (;;) {
            if (!(type->adr.flags & adrTYPENAME) || ((type->type.flags & typTYPE) != typSTRUCT))
                WRITER_ERROR(2, "%s is not a structure!", name);
            list = type->type.main;
            size_t dot = rest.find('.');
            if (dot == std::string::npos) break;
            type = scdicFind(list, rest.substr(0, dot).c_str());
            if (!type) WRITER_ERROR(2, "Unable to export %s!", name);
            rest = rest.substr(dot + 1);
        }
        s = scdicFind(list, rest.c_str());
        if (!s) WRITER_ERROR(2, "Unable to export %s!", name);
    }
    if (!s) WRITER_ERROR(2, "Unable to export %s!", name);
    return s;
}

// One export entry: the name, then its address (a function's as the optimiser moved it) and
// parameter bytes.
void Export(scbuf* out, const char* name, const std::vector<uint32_t>& moved) {
    const scSymbol* s = ExportSymbol(name);
    const bool function = sctypIsFunction(&s->type);
    int32_t address = s->adr.address;
    // Symbols keep their addresses from before optimisation, so a function's is translated here.
    // Data addresses are left alone, and so is everything when moved is empty.
    if (function && !moved.empty() && address >= 0 && size_t(address) < moved.size())
        address = int32_t(moved[size_t(address)]);
    scbufAppendString(out, name);
    scbufAlign4(out);
    scbufAppendInt(out, address);
    // The -1 marks data, which keeps it distinct from a function with 0 parameter bytes.
    scbufAppendInt(out, function ? s->paramBytes : -1);
}

// Runs the optimiser over the finished code; moved says where each old offset went (empty when
// the code stays as it is).
void Optimise(int32_t* exitCode, std::vector<uint32_t>* moved) {
    // Code offsets reached from outside the code: the initialisation routine at 0, the clean-up
    // routine and the exported functions. The header's init_code is written as 0 and not updated,
    // so the first of these must stay at 0.
    std::vector<uint32_t> entries = {0, uint32_t(*exitCode)};
    for (scSymbol* e = scdicFirst(scExports); e; e = e->next) {
        const scSymbol* s = ExportSymbol(e->name);
        if (sctypIsFunction(&s->type) && s->adr.address >= 0) entries.push_back(uint32_t(s->adr.address));
    }
    std::vector<uint8_t> code(scCode.data, scCode.data + scCode.length);
    if (!scoptOptimise(&code, entries, moved)) {
        // An empty map tells Export to use the symbols' own addresses, which still fit the
        // untouched code.
        moved->clear();
        return;
    }
    *exitCode = int32_t((*moved)[size_t(*exitCode)]);
    scCode.length = 0;
    scbufAppend(&scCode, int32_t(code.size()), code.data());
    scCodePos = scCode.length;
}

} // namespace

scScript* sciWriteImage() {
    CloseInitRoutine();
    // Taken before CleanUp emits anything, so it is the offset where the clean-up routine will
    // start.
    int32_t exitCode = scCodePos;
    ReportUndefined();

    scbuf out;
    scbufInit(&out, 4096);
    scbufAppend(&out, 4, "Plix");
    scbufAppend(&out, 4, "VCPU");
    scbufAppendInt(&out, scscript_VERSION);
    // Words 3 to 12, mostly filled in later by SetWord. Word 4 is where the sections start: the
    // header is 18 words, and 18 * 4 is 72.
    for (int i = 3; i < 13; ++i)
        scbufAppendInt(&out, i == 4 ? 72 : 0);
    scbufAppendInt(&out, scStackSize);
    scbufAppendInt(&out, 0); // imports
    scbufAppendInt(&out, 0); // init_code
    scbufAppendInt(&out, exitCode);
    scbufAppend(&out, 4, "EOH!");

    Section(&out, "TITL", scTitle);
    Section(&out, "AUTH", scAuthor);
    scbufAppend(&out, 4, "END!");

    scCodePos = scCode.length;
    // Has to come before Optimise, so that the clean-up code is optimised and moved along with the
    // rest.
    int32_t dataSize = CleanUp();
    SetWord(&out, 11, dataSize);
    std::vector<uint32_t> moved;
    if (scOptimiseCode) {
        Optimise(&exitCode, &moved);
        SetWord(&out, 16, exitCode);
    }

    scbufAlign4(&out);
    SetWord(&out, 5, out.length);
    for (scSymbol* e = scdicFirst(scExports); e; e = e->next)
        Export(&out, e->name, moved);
    // A zero byte where a name would start ends a table for sciNextEntry. The import table gets
    // its own, and both must lie before the next part begins, as TableOk demands.
    char zero = 0;
    scbufAppend(&out, 1, &zero);
    scbufAppend(&scImports, 1, &zero);
    scbufAlign4(&out);
    SetWord(&out, 14, out.length);
    scbufAppend(&out, scImports.length, scImports.data);
    SetWord(&out, 6, out.length);
    SetWord(&out, 10, scCode.length);
    scbufAppend(&out, scCode.length, scCode.data);
    SetWord(&out, 9, out.length);
    scbufAppend(&out, scInits.length, scInits.data);
    // Offset 0 with kind 0 is the record at which sciApplyInits stops successfully.
    scbufAppendInt(&out, 0);
    scbufAppendInt(&out, 0);
    SetWord(&out, 8, out.length);
    SetWord(&out, 12, scConsts.length);
    scbufAppend(&out, scConsts.length, scConsts.data);
    // The total size can be set only now that the constants, the last part, are in place.
    SetWord(&out, 3, out.length);

    scScript* script = scNew_Script(out.data, size_t(out.length));
    if (!script) WRITER_ERROR(255, "Compiled script does not fit the script space");
    return script;
}
