#pragma once
// Runs hand-assembled function bodies in a fresh instance.
#include "Engine.h"
#include "PlixAsm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plixasm {

// An image with a lone RET as its initialisation routine and the body exported as "f" at code 4.
struct Body {
    Image image;
    scScript* script = nullptr;
    scInstance* instance = nullptr;
    int handle = -1;

    explicit Body(const std::function<void(Asm&, Image&)>& build, int32_t dataSize = 64) {
        scInit_Engine();
        image.dataSize = dataSize;
        image.code.Ret();
        build(image.code, image);
        image.code.Ret();
        image.AddExport("f", 4, 0);
    }
    ~Body() {
        scFree_Instance(instance);
        scFree_Script(script);
    }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    bool Create() {
        script = image.Build();
        instance = scCreate_Instance(script);
        if (instance) handle = scGet_Symbol(instance, "f");
        return instance != nullptr;
    }
    uint32_t* R() { return scRegisters(instance); }
    int Call() { return scCall_Instance(instance, handle); }
    double Double() {
        uint64_t bits = uint64_t(R()[0]) | uint64_t(R()[1]) << 32;
        return std::bit_cast<double>(bits);
    }
};

inline std::string Msg() {
    return scErrorMsg;
}

} // namespace plixasm
