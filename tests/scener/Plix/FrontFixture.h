#pragma once
// Shared helpers for the tests of the compiler front end: lexing and preprocessing of small texts.
#include "CompileMemory.h"
#include "Error.h"
#include "Parser.h"
#include "Preproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every test starts with an empty compile-memory table and frees all of it at the end.
class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scmemForgetAll();
        scErrorNo = 0;
        scErrorMsg[0] = 0;
        scErrorLine[0] = 0;
        scStage = scstage_COMPILING;
    }
    void TearDown() override {
        scmemFreeAll();
        scStage = scstage_IDLE;
    }

    // The lexemes of text (without the sentinel line) read with lexNext in the given stage. An
    // error ends the list with "!" followed by scErrorMsg.
    static std::vector<std::string> Lex(const char* text, int stage = scstage_COMPILING) {
        std::vector<std::string> out;
        scStage = stage;
        scErrorNo = 0;
        try {
            scSource* src = scsrcFromText(text);
            --src->last;
            while (lexNext(src))
                out.push_back(src->lexeme);
        } catch (const scCompileAbort&) {
            out.push_back(std::string("!") + scErrorMsg);
        }
        return out;
    }

    // The lines of a preprocessed text joined with line feeds, the sentinel line left out; on an
    // error "!" followed by scErrorMsg.
    static std::string Pre(const char* text) {
        scErrorNo = 0;
        try {
            scSource* src = scppRun(scsrcFromText(text));
            return Joined(src);
        } catch (const scCompileAbort&) {
            return std::string("!") + scErrorMsg;
        }
    }

    static std::string Joined(const scSource* src) {
        std::string s;
        for (int i = 0; i < src->last; ++i) {
            if (i) s += '\n';
            s += src->lines[i];
        }
        return s;
    }

    // The lexemes the compiler would read from the preprocessed text.
    static std::vector<std::string> PreLex(const char* text) {
        std::string pre = Pre(text);
        if (!pre.empty() && pre[0] == '!') return {pre};
        return Lex(pre.c_str(), scstage_COMPILING);
    }
};
