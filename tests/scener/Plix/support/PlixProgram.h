#pragma once
// Whole programs through scCompile_Text: compile, create an instance, call exported functions.
#include "CompileState.h"
#include "Driver.h"
#include "Engine.h"
#include "Plix.h"
#include "Stdlib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class PlixProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        scInstall_Compiler();
        scInit_Engine();
        scRegister_StdLib(); // in case the engine started before the compiler was installed
        savedTitle = scTitle;
        std::snprintf(scTitle, sizeof(scTitle), "Untitled");
    }
    void TearDown() override {
        Release();
        std::snprintf(scTitle, sizeof(scTitle), "%s", savedTitle.c_str());
    }
    void Release() {
        if (instance) scFree_Instance(instance);
        if (script) scFree_Script(script);
        instance = nullptr;
        script = nullptr;
    }

    // Compiles the text; false on a compile error (Message() and Line() then tell it).
    bool Compile(const char* text) {
        Release();
        script = scCompile_Text(text);
        return script && scErrorNo == 0;
    }
    // Compiles and creates an instance.
    bool Load(const char* text) {
        if (!Compile(text)) return false;
        instance = scCreate_Instance(script);
        return instance != nullptr;
    }
    // r0 and r1 of a call of the exported function with the argument words.
    uint64_t Call(const char* name, std::vector<uint32_t> args = {}) {
        int handle = scGet_Symbol(instance, name);
        EXPECT_GE(handle, 0) << name;
        scErrorNo = 0;
        return sciVCall(instance, handle, -1, args.data(), args.size() * 4);
    }
    int32_t Int(const char* name, std::vector<uint32_t> args = {}) {
        return int32_t(uint32_t(Call(name, std::move(args))));
    }
    double Double(const char* name, std::vector<uint32_t> args = {}) {
        uint64_t r = Call(name, std::move(args));
        double d;
        std::memcpy(&d, &r, 8);
        return d;
    }
    static std::vector<uint32_t> Words(double d) {
        uint32_t w[2];
        std::memcpy(w, &d, 8);
        return {w[0], w[1]};
    }

    // The first error's text without its "name(line) Error :" head.
    static std::string Message() {
        std::string m = scErrorMsg;
        size_t at = m.find(") Error :");
        return at == std::string::npos ? m : m.substr(at + 9);
    }
    static int Line() {
        std::string m = scErrorMsg;
        size_t at = m.find(") Error :");
        size_t open = at == std::string::npos ? std::string::npos : m.rfind('(', at);
        return open == std::string::npos ? -1 : std::atoi(m.c_str() + open + 1);
    }

    // The code bytes of the compiled image.
    std::vector<uint8_t> Code() const {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(script);
        return std::vector<uint8_t>(b + script->header.code,
                                    b + script->header.code + script->header.code_size);
    }
    std::vector<uint8_t> Inits() const {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(script);
        return std::vector<uint8_t>(b + script->header.inits, b + script->header.consts);
    }
    static int32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
        int32_t w = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + at, 4);
        return w;
    }

    std::string savedTitle;
    scScript* script = nullptr;
    scInstance* instance = nullptr;
};
