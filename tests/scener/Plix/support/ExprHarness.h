#pragma once
// Compiles expression statements ("expr;" ...) with the expression reader into one function body
// and runs it on the virtual CPU. Globals are declared with the declaration reader and placed in
// global data by the harness; function bodies can be assembled by hand into the code buffer.
#include "Calls.h"
#include "CompileMemory.h"
#include "Declare.h"
#include "Dict.h"
#include "Encoder.h"
#include "Engine.h"
#include "Error.h"
#include "Expr.h"
#include "Parser.h"
#include "PlixAsm.h"
#include "Preproc.h"
#include "ScriptMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class ExprHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        scInit_Engine();
        scmemForgetAll();
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        scStage = scstage_COMPILING;
        sccodeBegin();
        scdicBegin();
        sciInstallExpressionHooks();
        scFrameOffset = 0;
        // Code offset 0 is the initialisation routine (a lone RET); bodies follow.
        scvcpuEmit(scop_RET);
        scvcpuAlign();
    }
    void TearDown() override {
        scFree_Instance(instance);
        scFree_Script(script);
        scmemFreeAll();
        scStage = scstage_IDLE;
        scSrc = nullptr;
    }

    static scSource* Source(const char* text) {
        scSource* src = scsrcFromText(text);
        --src->last; // without the sentinel line
        return src;
    }

    // Declares globals ("int x; double d[3];"), each placed at the next aligned data offset.
    void Globals(const char* text) {
        scSrc = Source(text);
        while (scSymbol* sym = scsymReadDeclaration()) {
            int32_t size = sctypSizeOf(&sym->type);
            dataSize = scAlign4(dataSize);
            sym->adr.address = dataSize;
            sym->adr.flags = adrDATA | adrIMMEDIATE;
            dataSize += size < 4 ? 4 : size;
            scdicAddFront(scSymbols, sym);
            sciNextWord(); // ";"
        }
    }
    // Declares a function or a structure without placing anything ("int f(int a);").
    scSymbol* Function(const char* text) {
        scSrc = Source(text);
        scSymbol* sym = scsymReadDeclaration();
        if (sym && sym->name) {
            sym->adr.address = -1;
            sym->adr.flags = adrCODE | adrIMMEDIATE;
            scdicAddFront(scSymbols, sym);
        }
        return sym;
    }
    scSymbol* Find(const char* name) { return scdicFind(scdicFirst(scSymbols), name); }

    // Compiles the statements into the body at bodyAt (the current code position when it starts).
    // False on a compile error (Error() then has the message).
    bool Compile(const char* text) {
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        try {
            scvcpuAlign();
            bodyAt = scCodePos;
            scvcpuEmit(scop_ENTER);
            scSrc = Source(text);
            if (!lexNext(scSrc)) return true;
            for (;;) {
                sccodeClearRegisters();
                sciTempMark mark = sciTemporariesMark();
                scValue v{};
                sciReadExpression(&v, false);
                if (!sciIs(";")) return false;
                sciReleaseTemporaries(mark);
                if (!lexNext(scSrc)) break;
            }
            scvcpuEmit(scop_LEAVE);
            scvcpuEmit(scop_RET);
            scvcpuAlign();
            return true;
        } catch (const scCompileAbort&) {
            return false;
        }
    }
    // The message without its "name(line) Error :" head.
    static std::string Error() {
        std::string m = scErrorMsg;
        size_t at = m.find(" :");
        return at == std::string::npos ? m : m.substr(at + 2);
    }

    // Runs the compiled body once; false when the run failed. With argData >= 0 the body gets one
    // argument: the script address of that global data offset.
    bool Run(int32_t argData = -1) {
        plixasm::Image image;
        image.code.code.assign(scCode.data, scCode.data + scCodePos);
        image.consts.assign(scConsts.data, scConsts.data + scConsts.length);
        image.dataSize = dataSize + 16;
        image.AddExport("f", bodyAt, argData < 0 ? 0 : 4);
        script = image.Build();
        instance = scCreate_Instance(script);
        if (!instance) return false;
        int handle = scGet_Symbol(instance, "f");
        spBefore = scRegisters(instance)[screg_SP];
        int rc = argData < 0 ? scCall_Instance(instance, handle)
                             : scCall_Instance(instance, handle,
                                               {scRegisters(instance)[screg_DATA] + uint32_t(argData)});
        return rc != 0 || scErrorNo == 0;
    }
    int32_t Int(const char* name) {
        scSymbol* s = Find(name);
        EXPECT_NE(s, nullptr) << name;
        int32_t w = 0;
        std::memcpy(&w, scspaceAt(scRegisters(instance)[screg_DATA] + uint32_t(s->adr.address)), 4);
        return w;
    }
    double Double(const char* name) {
        scSymbol* s = Find(name);
        double d = 0;
        std::memcpy(&d, scspaceAt(scRegisters(instance)[screg_DATA] + uint32_t(s->adr.address)), 8);
        return d;
    }

    // The opcodes of the code buffer from a position on (immediates skipped; int immediates only).
    static std::vector<int> Opcodes(int32_t from, int32_t to = -1) {
        std::vector<int> out;
        if (to < 0) to = scCodePos;
        for (int32_t at = from; at + 4 <= to;) {
            uint32_t w = uint32_t(sccodeWord(at));
            at += 4;
            int op = int(w & 0x3f);
            if (op >= scop_RET) {
                for (int i = 0; i < 4; ++i)
                    if (int b = int((w >> (8 * i)) & 0xff); b != scop_NOP) out.push_back(b);
                continue;
            }
            out.push_back(op);
            int n = scOpcodes[op].operands;
            bool wide = op == scop_DPUSH || op == scop_DNEG || (op >= scop_DADD && op <= scop_DCMPNL) ||
                        op == scop_DMOV || op == scop_DFIX;
            if (n == 1) {
                if (!((w >> 8) & 2)) at += wide ? 8 : 4;
            } else if (n == 2) {
                if (!((w >> 8) & 1)) at += 4;
                if (!((w >> 8) & 0x10)) at += wide ? 8 : 4;
            }
        }
        return out;
    }
    static int Count(const std::vector<int>& ops, int op) {
        int n = 0;
        for (int o : ops)
            n += o == op;
        return n;
    }

    int32_t dataSize = 4;
    int32_t bodyAt = 0;
    uint32_t spBefore = 0;
    scScript* script = nullptr;
    scInstance* instance = nullptr;
};
