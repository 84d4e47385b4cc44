#pragma once
// A small assembler for the virtual CPU and a builder of compiled-script images, so tests can run
// hand-written code before the compiler exists.
#include "Plix.h"
#include "Vcpucode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plixasm {

// One operand: immediate, register, or memory through a register or an immediate, with a base.
struct Opnd {
    bool mem = false;
    bool reg = false;
    int base = scbase_NONE;
    uint32_t value = 0; // register number or immediate
    bool wide = false;  // 8-byte immediate
    uint32_t high = 0;
};

inline Opnd Imm(uint32_t v) {
    return {false, false, 0, v};
}
inline Opnd Imm(int v) {
    return Imm(uint32_t(v));
}
inline Opnd Dbl(double d) {
    uint64_t b = std::bit_cast<uint64_t>(d);
    return {false, false, 0, uint32_t(b), true, uint32_t(b >> 32)};
}
inline Opnd Reg(int n) {
    return {false, true, 0, uint32_t(n)};
}
// Memory at r[n] + base.
inline Opnd MemR(int n, int base = scbase_NONE) {
    return {true, true, base, uint32_t(n)};
}
// Memory at v + base; with base none the import slot at offset v.
inline Opnd Mem(uint32_t v, int base) {
    return {true, false, base, v};
}
inline Opnd Data(uint32_t offset) {
    return Mem(offset, scbase_DATA);
}
inline Opnd Frame(int32_t offset) {
    return Mem(uint32_t(offset), scbase_FRAME);
}
inline Opnd Const(uint32_t offset) {
    return Mem(offset, scbase_CONST);
}
inline Opnd Import(uint32_t offset) {
    return Mem(offset, scbase_NONE);
}

struct Asm {
    std::vector<uint8_t> code;

    uint32_t Pos() const { return uint32_t(code.size()); }
    void Word(uint32_t w) {
        for (int i = 0; i < 4; ++i)
            code.push_back(uint8_t(w >> (8 * i)));
    }
    void Patch(uint32_t at, uint32_t w) {
        for (int i = 0; i < 4; ++i)
            code[at + i] = uint8_t(w >> (8 * i));
    }
    void Imm(const Opnd& o) {
        Word(o.value);
        if (o.wide) Word(o.high);
    }

    void Op1(int op, Opnd a) {
        uint32_t b1 = (a.mem ? 1u : 0u) | (a.reg ? 2u : 0u) | uint32_t(a.base) << 2;
        Word(uint32_t(op) | b1 << 8 | (a.reg ? a.value : 0) << 16);
        if (!a.reg) Imm(a);
    }
    void Op2(int op, Opnd a, Opnd b) {
        uint32_t b0 = uint32_t(op) | (a.mem ? 0x40u : 0u) | (b.mem ? 0x80u : 0u);
        uint32_t b1 =
            (a.reg ? 1u : 0u) | uint32_t(a.base) << 1 | (b.reg ? 0x10u : 0u) | uint32_t(b.base) << 5;
        Word(b0 | b1 << 8 | (a.reg ? a.value : 0) << 16 | (b.reg ? b.value : 0) << 24);
        if (!a.reg) Imm(a);
        if (!b.reg) Imm(b);
    }
    void Packed(int b0, int b1 = scop_NOP, int b2 = scop_NOP, int b3 = scop_NOP) {
        Word(uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24);
    }

    void Mov(Opnd a, Opnd b) { Op2(scop_MOV, a, b); }
    void Ret() { Packed(scop_RET); }
    void Enter() { Packed(scop_ENTER); }
    void LeaveRet() { Packed(scop_LEAVE, scop_RET); }
    void TimeSlice() { Word(scvcpu_TIMESLICE); }
    void Push(Opnd a) { Op1(scop_PUSH, a); }
    void Pop(Opnd a) { Op1(scop_POP, a); }
    // CALLEX of the import slot at offset slot with the import word.
    void Callex(uint32_t slot, uint32_t importWord) {
        Op2(scop_CALLEX, plixasm::Imm(slot), plixasm::Imm(importWord));
    }

    // Jumps with an immediate displacement; the returned position is patched by Land.
    uint32_t Jmp() {
        Op1(scop_JMP, plixasm::Imm(0));
        return Pos() - 4;
    }
    uint32_t JumpIf(int op, Opnd cond) {
        Op2(op, cond, plixasm::Imm(0));
        return Pos() - 4;
    }
    void Land(uint32_t immAt, uint32_t target) { Patch(immAt, target - (immAt + 4)); }
    void Land(uint32_t immAt) { Land(immAt, Pos()); }
    // CALL of a code address (patchable at the returned position).
    uint32_t Call(uint32_t target) {
        Op1(scop_CALL, plixasm::Imm(target));
        return Pos() - 4;
    }
};

struct Entry {
    std::string name;
    int32_t word;
    int32_t bytes;
};

// Builds an image with the layout of the compiled-script block.
struct Image {
    std::string title = "Test";
    std::string author = "Tester";
    std::vector<Entry> exports; // in table order
    std::vector<Entry> imports; // in table order
    Asm code;
    std::vector<uint8_t> inits; // records without the terminating pair
    std::vector<uint8_t> consts;
    int32_t dataSize = 0;
    int32_t stackSize = 4000;
    int32_t exitCode = -1; // -1: a RET is appended and used
    int32_t version = 94;

    // Import slot offset (from the start of the import table) of a new import.
    uint32_t AddImport(const std::string& name, int32_t bytes = 0) {
        uint32_t at = 0;
        for (const Entry& e : imports)
            at += Padded(e.name) + 8;
        imports.push_back({name, 0, bytes});
        return at + Padded(name);
    }
    void AddExport(const std::string& name, int32_t word, int32_t bytes) {
        exports.push_back({name, word, bytes});
    }

    void InitWord(int32_t w) {
        for (int i = 0; i < 4; ++i)
            inits.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    }
    void InitBytes(int32_t offset, const std::vector<uint8_t>& bytes) {
        InitWord(offset);
        InitWord(int32_t(bytes.size()));
        inits.insert(inits.end(), bytes.begin(), bytes.end());
    }

    static uint32_t Padded(const std::string& s) { return (uint32_t(s.size()) + 1 + 3) & ~3u; }

    // Offsets known after Bytes().
    int32_t exportsAt = 0, importsAt = 0, codeAt = 0, initsAt = 0, constsAt = 0;

    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> out(72, 0);
        auto word = [&](uint32_t w) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(w >> (8 * i)));
        };
        auto text = [&](const std::string& s) {
            size_t n = Padded(s);
            for (size_t i = 0; i < n; ++i)
                out.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        };
        auto align = [&] {
            while (out.size() % 4)
                out.push_back(0);
        };
        auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
        tag("TITL");
        word(Padded(title));
        text(title);
        tag("AUTH");
        word(Padded(author));
        text(author);
        tag("END!");
        align();
        exportsAt = int32_t(out.size());
        for (const Entry& e : exports) {
            text(e.name);
            word(uint32_t(e.word));
            word(uint32_t(e.bytes));
        }
        out.push_back(0);
        align();
        importsAt = int32_t(out.size());
        for (const Entry& e : imports) {
            text(e.name);
            word(0);
            word(uint32_t(e.bytes));
        }
        out.push_back(0);
        codeAt = int32_t(out.size());
        Asm c = code;
        int32_t exitAt = exitCode;
        if (exitAt < 0) {
            exitAt = int32_t(c.Pos());
            c.Ret();
        }
        out.insert(out.end(), c.code.begin(), c.code.end());
        initsAt = int32_t(out.size());
        out.insert(out.end(), inits.begin(), inits.end());
        word(0);
        word(0);
        constsAt = int32_t(out.size());
        out.insert(out.end(), consts.begin(), consts.end());
        int32_t h[18] = {0};
        std::memcpy(&h[0], "Plix", 4);
        std::memcpy(&h[1], "VCPU", 4);
        h[2] = version;
        h[3] = int32_t(out.size());
        h[4] = 72;
        h[5] = exportsAt;
        h[6] = codeAt;
        h[7] = 0;
        h[8] = constsAt;
        h[9] = initsAt;
        h[10] = int32_t(c.code.size());
        h[11] = dataSize;
        h[12] = int32_t(consts.size());
        h[13] = stackSize;
        h[14] = importsAt;
        h[15] = 0;
        h[16] = exitAt;
        std::memcpy(&h[17], "EOH!", 4);
        std::memcpy(out.data(), h, 72);
        return out;
    }

    scScript* Build() {
        std::vector<uint8_t> b = Bytes();
        return scNew_Script(b.data(), b.size());
    }
};

} // namespace plixasm
