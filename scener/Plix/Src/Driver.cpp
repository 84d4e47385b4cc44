// The compile driver: compile memory, preprocessing, the top level and the image writer, installed
// into the engine's compiler hooks.
#include "Driver.h"

#include "CompileMemory.h"
#include "CompileState.h"
#include "Declare.h"
#include "Dict.h"
#include "Encoder.h"
#include "Expr.h"
#include "Functions.h"
#include "ImageWriter.h"
#include "Preproc.h"
#include "Statements.h"
#include "Stdlib.h"

namespace {

int g_savedStackSize = 0;
bool g_stackSaved = false;

void Begin() {
    scmemForgetAll();
}

scScript* Compile(const char* text) {
    scSource* src = scsrcFromText(text);
    if (!src) return nullptr;
    return sciCompileSource(src);
}

void End() {
    if (g_stackSaved) {
        scStackSize = g_savedStackSize; // a large local raises it for its own compile only
        g_stackSaved = false;
    }
    scSrc = nullptr;
    sciResetStatements();
    scmemFreeAll();
    scStage = scstage_IDLE;
}

} // namespace

scScript* sciCompileSource(scSource* src) {
    g_savedStackSize = scStackSize;
    g_stackSaved = true;
    scStage = scstage_PREPROCESSING;
    scSrc = src;
    scppRun(src);
    scStage = scstage_COMPILING;
    scSrc = src;

    scdicBegin();
    sccodeBegin();
    sciInstallExpressionHooks();
    scsMemberBody = sciMemberBody;
    scDataSize = 4;
    sciResetStatements();

    scvcpuEmit(scop_ENTER);
    sciReadBlock(nullptr);
    return sciWriteImage();
}

void scInstall_Compiler() {
    scCompiler.begin = Begin;
    scCompiler.compile = Compile;
    scCompiler.end = End;
    scCompiler.registerStdLib = scRegister_StdLib;
}
