// The code optimiser: decodes the code as the virtual CPU reads it, drops work that cannot be
// seen, and lays the rest out again with every code offset carried over.
#include "Optimiser.h"

#include "Plix.h"
#include "Vcpucode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kTimeSlice = -2;
constexpr int kData = -3; // bytes the CPU never runs

struct Operand {
    bool memory = false, reg = false;
    uint32_t base = 0;
    uint32_t value = 0; // the register, or the (first) immediate word
    uint32_t high = 0;  // an 8-byte immediate's second word
    bool wide = false;  // the immediate is 8 bytes
    uint32_t immAt = 0; // offset of the immediate inside the word, 0 for a register
};

struct Ins {
    uint32_t at = 0, len = 0;
    int op = -1;
    int operands = 0; // 0: a one-byte instruction
    Operand a, b;
    uint32_t target = kNone; // old offset a jump, call or fork goes to
    bool removed = false;
    bool label = false; // reached otherwise than from the instruction before
    bool changed = false;
    bool encode = false;      // laid out from its fields (an operand was replaced)
    std::vector<Ins> instead; // what a loop's closing jump becomes (see Rotate)
};

// Sets the length and the immediates' places of an instruction whose operands changed.
void Reshape(Ins* x) {
    uint32_t len = 4;
    x->a.immAt = x->a.reg ? 0 : len;
    if (!x->a.reg) len += x->a.wide ? 8 : 4;
    if (x->operands == 2) {
        x->b.immAt = x->b.reg ? 0 : len;
        if (!x->b.reg) len += x->b.wide ? 8 : 4;
    }
    x->len = len;
    x->encode = x->changed = true;
}

void Encode(const Ins& x, std::vector<uint8_t>* out) {
    auto word = [&](uint32_t w) {
        for (int k = 0; k < 4; ++k)
            out->push_back(uint8_t(w >> (8 * k)));
    };
    const Operand &a = x.a, &b = x.b;
    if (x.operands == 1) {
        const uint32_t b1 =
            (a.memory ? uint32_t(scop1_MEMORY) : 0u) | (a.reg ? uint32_t(scop1_REGISTER) : 0u) | a.base << 2;
        word(uint32_t(x.op) | b1 << 8 | (a.reg ? a.value : 0u) << 16);
        if (!a.reg) word(a.value);
        if (!a.reg && a.wide) word(a.high);
        return;
    }
    const uint32_t b0 = uint32_t(x.op) | (a.memory ? 0x40u : 0u) | (b.memory ? 0x80u : 0u);
    const uint32_t b1 = (a.reg ? uint32_t(scop2_REGISTER1) : 0u) | a.base << 1 |
                        (b.reg ? uint32_t(scop2_REGISTER2) : 0u) | b.base << 5;
    word(b0 | b1 << 8 | (a.reg ? a.value : 0u) << 16 | (b.reg ? b.value : 0u) << 24);
    if (!a.reg) word(a.value);
    if (!b.reg) word(b.value);
    if (!b.reg && b.wide) word(b.high);
}

uint32_t WordAt(const std::vector<uint8_t>& c, uint32_t at) {
    uint32_t w;
    std::memcpy(&w, c.data() + at, 4);
    return w;
}
void PutWord(std::vector<uint8_t>* c, uint32_t at, uint32_t w) {
    std::memcpy(c->data() + at, &w, 4);
}

// Operand 2 immediates the CPU reads as 8 bytes.
bool WideImmediate(int op) {
    return (op >= scop_DADD && op <= scop_DCMPNL) || op == scop_DMOV || op == scop_DFIX;
}
// Operations that only write operand 1.
bool WritesOnly(int op) {
    switch (op) {
    case scop_MOV:
    case scop_CMOV:
    case scop_WMOV:
    case scop_DMOV:
    case scop_IDBL:
    case scop_DINT:
    case scop_FDBL:
    case scop_DFLT:
    case scop_DFIX:
    case scop_FIXDBL:
    case scop_FORK:
        return true;
    default:
        return false;
    }
}
// Operand 1 in a register pair: written whole, or read (and written) as 8 bytes.
bool WritesPair(int op) {
    return op == scop_DMOV || op == scop_IDBL || op == scop_FDBL || op == scop_FIXDBL;
}
bool ReadsPair1(int op) {
    return op >= scop_DADD && op <= scop_DCMPNL;
}
// Operand 2 read as 8 bytes.
bool ReadsPair2(int op) {
    return (op >= scop_DADD && op <= scop_DCMPNL) || op == scop_DMOV || op == scop_DINT || op == scop_DFLT ||
           op == scop_DFIX;
}

// The instruction at p as the CPU reads it; false for a word it would not run as one.
bool DecodeAt(const std::vector<uint8_t>& c, uint32_t p, Ins* out) {
    const uint32_t n = uint32_t(c.size());
    Ins x;
    x.at = p;
    const uint8_t b0 = c[p];
    if (b0 >= scop_RET && b0 <= scop_NOP) {
        x.op = b0;
        x.len = 1;
        *out = x;
        return true;
    }
    if (p % 4 || uint64_t(p) + 4 > n) return false;
    const uint32_t w = WordAt(c, p);
    if (w == scvcpu_TIMESLICE) {
        x.op = kTimeSlice;
        x.len = 4;
        *out = x;
        return true;
    }
    uint64_t len = 4;
    const uint32_t b1 = (w >> 8) & 255;
    auto immediate = [&](Operand* o, uint32_t bytes) {
        o->immAt = uint32_t(len);
        if (uint64_t(p) + len + bytes > n) return false;
        o->value = WordAt(c, p + uint32_t(len));
        if (bytes == 8) {
            o->high = WordAt(c, p + uint32_t(len) + 4);
            o->wide = true;
        }
        len += bytes;
        return true;
    };
    const int op = b0 & 63;
    if (op >= scop_MOV && op <= scop_FORK) {
        if (op == scop_XCHG) return false;
        x.operands = 2;
        x.a.memory = b0 & 0x40;
        x.a.reg = b1 & scop2_REGISTER1;
        x.a.base = (b1 >> 1) & 3;
        x.b.memory = b0 & 0x80;
        x.b.reg = b1 & scop2_REGISTER2;
        x.b.base = (b1 >> 5) & 3;
        if (x.a.reg)
            x.a.value = (w >> 16) & 255;
        else if (!immediate(&x.a, 4))
            return false;
        if (x.b.reg)
            x.b.value = w >> 24;
        else if (!immediate(&x.b, !x.b.memory && WideImmediate(op) ? 8 : 4))
            return false;
    } else if (b0 >= scop_PUSH && b0 <= scop_CALL) {
        x.operands = 1;
        x.a.memory = b1 & scop1_MEMORY;
        x.a.reg = b1 & scop1_REGISTER;
        x.a.base = (b1 >> 2) & 3;
        if (x.a.reg)
            x.a.value = (w >> 16) & 255;
        else if (!immediate(&x.a, !x.a.memory && (b0 == scop_DPUSH || b0 == scop_DNEG) ? 8 : 4))
            return false;
    } else {
        return false;
    }
    x.op = op;
    x.len = uint32_t(len);
    // A register holding a code offset would see the code move.
    for (const Operand* o : {&x.a, &x.b})
        if (o->reg && (o->value == screg_CODE || o->value == screg_IP)) return false;
    if (x.operands == 1 && x.a.reg && x.a.value + 1 == screg_CODE && (op == scop_DPUSH || op == scop_DNEG))
        return false;
    // Jumps, calls and forks by an immediate only.
    if (op == scop_JMP || op == scop_CALL) {
        if (x.a.reg || x.a.memory) return false;
        if (op == scop_JMP)
            x.target = x.at + x.len + x.a.value;
        else if (x.a.value != kNone)
            x.target = x.a.value;
    } else if (op == scop_JTRUE || op == scop_JFALSE) {
        if (x.b.reg || x.b.memory) return false;
        x.target = x.at + x.len + x.b.value;
    } else if (op == scop_FORK) {
        if (x.b.reg || x.b.memory) return false;
        const bool release = !x.a.reg && !x.a.memory && x.a.value == kNone;
        if (!release) x.target = x.b.value;
    }
    *out = x;
    return true;
}

// Decodes what the CPU can reach from the entries, following every path; the bytes between
// (the rest of a word after RET, a patched jump's leftovers) stay as they are, as kData.
bool Decode(const std::vector<uint8_t>& c, const std::vector<uint32_t>& entries, std::vector<Ins>* out) {
    const uint32_t n = uint32_t(c.size());
    std::vector<int8_t> seen(n, 0); // 1: an instruction starts here, 2: inside one
    std::vector<Ins> found;
    std::vector<uint32_t> work(entries.begin(), entries.end());
    while (!work.empty()) {
        uint32_t p = work.back();
        work.pop_back();
        for (;;) {
            if (p > n) return false;
            if (p == n) break; // runs off the code: the run reports it
            if (seen[p] == 1) break;
            if (seen[p] == 2) return false;
            Ins x;
            if (!DecodeAt(c, p, &x)) return false;
            for (uint32_t k = p; k < p + x.len; ++k)
                if (seen[k]) return false;
            seen[p] = 1;
            for (uint32_t k = p + 1; k < p + x.len; ++k)
                seen[k] = 2;
            found.push_back(x);
            if (x.target != kNone) work.push_back(x.target);
            if (x.operands == 0 && x.op == scop_RET) break;
            if (x.op == scop_JMP && x.operands == 1) break;
            p += x.len;
        }
    }
    std::vector<int32_t> at(n, -1);
    for (size_t i = 0; i < found.size(); ++i)
        at[found[i].at] = int32_t(i);
    for (uint32_t p = 0; p < n;) {
        if (at[p] >= 0) {
            out->push_back(found[size_t(at[p])]);
            p += found[size_t(at[p])].len;
            continue;
        }
        Ins gap;
        gap.at = p;
        gap.op = kData;
        while (p < n && at[p] < 0)
            ++p;
        gap.len = p - gap.at;
        out->push_back(gap);
    }
    return true;
}

struct Code {
    std::vector<Ins> ins;
    std::vector<int32_t> index; // instruction at each old offset, -1 inside a word; [n] = the end

    // The first instruction at or after i that stays.
    size_t Kept(size_t i) const {
        while (i < ins.size() && ins[i].removed)
            ++i;
        return i;
    }
    size_t TargetIndex(const Ins& x) const { return size_t(index[x.target]); }

    // 1: the instruction reads register r; 2: it writes it whole without reading it; 0: neither.
    static int Use(const Ins& x, uint32_t r) {
        if (x.operands == 0 || x.op < 0) return 0;
        bool reads = false, writes = false;
        const Operand &a = x.a, &b = x.b;
        if (a.reg && a.memory && a.value == r) reads = true;
        if (x.operands == 1) {
            if (a.reg && !a.memory) {
                const bool pair = x.op == scop_DPUSH || x.op == scop_DNEG;
                const bool mine = a.value == r || (pair && a.value + 1 == r);
                if (mine) {
                    if (x.op == scop_POP)
                        writes = true;
                    else
                        reads = true;
                }
            }
            return reads ? 1 : writes ? 2 : 0;
        }
        if (b.reg && (b.value == r || (!b.memory && ReadsPair2(x.op) && b.value + 1 == r))) reads = true;
        if (a.reg && !a.memory) {
            if (WritesOnly(x.op)) {
                if (a.value == r || (WritesPair(x.op) && a.value + 1 == r)) writes = true;
            } else if (a.value == r || (ReadsPair1(x.op) && a.value + 1 == r)) {
                reads = true;
            }
        }
        return reads ? 1 : writes ? 2 : 0;
    }

    // Register r (2 to 239) holds nothing anyone reads from instruction i on, on every path.
    bool DeadFrom(size_t i, uint32_t r, int* budget) const {
        while ((*budget)-- > 0) {
            i = Kept(i);
            if (i >= ins.size()) return false; // runs off the code: an error the run reports
            const Ins& x = ins[i];
            if (x.operands == 0 && x.op >= 0) {
                // Callers save the registers they still need around a call.
                if (x.op == scop_RET) return true;
                if (x.op == scop_WAIT) return false;
                ++i;
                continue;
            }
            if (x.op < 0) return false; // a time-slice word, or bytes that never run
            const int use = Use(x, r);
            if (use == 1) return false;
            if (use == 2) return true;
            switch (x.op) {
            case scop_JMP:
                i = TargetIndex(x);
                continue;
            case scop_JTRUE:
            case scop_JFALSE:
                if (!DeadFrom(TargetIndex(x), r, budget)) return false;
                ++i;
                continue;
            case scop_CALL:
            case scop_CALLEX:
            case scop_FORK:
                return false;
            default:
                ++i;
            }
        }
        return false;
    }
    bool Dead(size_t from, uint32_t r) const {
        int budget = 256;
        return DeadFrom(from, r, &budget);
    }
};

bool IsReg(const Operand& o) {
    return o.reg && !o.memory;
}
bool IsImm(const Operand& o) {
    return !o.reg && !o.memory;
}
// Memory at an immediate offset from the data, constants or frame base.
bool IsCell(const Operand& o) {
    return o.memory && !o.reg && o.base != scbase_NONE;
}
bool Temporary(uint32_t r) {
    return r >= 2 && r < 240;
}

// x is "MOV r, source" and y the next instruction, reached only from x: when y reads r once, as
// its source, a pushed value or a jump's condition, and r is not read after y, y takes the source
// in r's place.
bool Forward(const Code* code, const Ins& x, Ins* y, size_t j) {
    if (!y || y->operands == 0 || y->op < 0 || !y->instead.empty()) return false;
    const uint32_t r = x.a.value;
    const Operand& s = x.b;
    Operand* slot = nullptr;
    if (y->operands == 1) {
        if (y->op != scop_PUSH || !IsReg(y->a) || y->a.value != r) return false;
        slot = &y->a;
    } else if ((y->op == scop_JTRUE || y->op == scop_JFALSE) && IsReg(y->a) && y->a.value == r) {
        if (IsImm(s)) return false;
        slot = &y->a;
    } else {
        if (y->op == scop_CALLEX || y->op == scop_FORK || y->op == scop_JTRUE || y->op == scop_JFALSE ||
            y->op == scop_COPY || ReadsPair2(y->op) || WideImmediate(y->op))
            return false;
        if (!IsReg(y->b) || y->b.value != r || (y->a.reg && y->a.value == r)) return false;
        slot = &y->b;
    }
    if (!code->Dead(j + 1, r)) return false;
    *slot = s;
    Reshape(y);
    return true;
}

// One pass of the rules; true when something changed.
bool Pass(Code* code) {
    bool changed = false;
    std::vector<Ins>& ins = code->ins;
    for (size_t i = 0; i < ins.size(); ++i) {
        Ins& x = ins[i];
        if (x.removed || x.operands == 0 || x.op < 0) continue;
        // The next instruction that stays, when only x leads to it.
        const size_t j = code->Kept(i + 1);
        Ins* y = j < ins.size() ? &ins[j] : nullptr;
        for (size_t k = i + 1; y && k <= j; ++k)
            if (ins[k].label) y = nullptr;

        // A load into a register that nothing reads.
        if (x.operands == 2 && (x.op == scop_MOV || x.op == scop_DMOV) && IsReg(x.a) &&
            Temporary(x.a.value) && (IsReg(x.b) || IsImm(x.b) || IsCell(x.b)) &&
            code->Dead(i + 1, x.a.value) &&
            (x.op == scop_MOV || (Temporary(x.a.value + 1) && code->Dead(i + 1, x.a.value + 1)))) {
            x.removed = changed = true;
            continue;
        }
        // Adding nothing.
        if ((x.op == scop_ADD || x.op == scop_SUB) && IsReg(x.a) && IsImm(x.b) && x.b.value == 0) {
            x.removed = changed = true;
            continue;
        }
        if (!y) continue;
        // A cell (or a register) stored from a register and loaded straight back into it.
        if (x.op == scop_MOV && x.operands == 2 && y->op == scop_MOV && y->operands == 2 &&
            (IsCell(x.a) || (IsReg(x.a) && x.a.value < 240 && x.a.value != x.b.value)) && IsReg(x.b) &&
            x.b.value < 240 && IsReg(y->a) && y->a.value == x.b.value && y->b.reg == x.a.reg &&
            y->b.memory == x.a.memory && y->b.base == x.a.base && y->b.value == x.a.value) {
            y->removed = changed = true;
            continue;
        }
        // A register loaded only to be read once right after: the reader takes the source itself.
        if (x.op == scop_MOV && x.operands == 2 && IsReg(x.a) && Temporary(x.a.value) &&
            (IsReg(x.b) || IsImm(x.b) || IsCell(x.b)) && !(IsReg(x.b) && x.b.value == x.a.value) &&
            Forward(code, x, y, j)) {
            x.removed = changed = true;
            continue;
        }
        // Two constant additions to one register.
        if ((x.op == scop_ADD || x.op == scop_SUB) && (y->op == scop_ADD || y->op == scop_SUB) &&
            IsReg(x.a) && IsImm(x.b) && IsReg(y->a) && y->a.value == x.a.value && IsImm(y->b)) {
            x.b.value = x.op == y->op ? x.b.value + y->b.value : x.b.value - y->b.value;
            x.changed = true;
            y->removed = changed = true;
            continue;
        }
        // NOT before a conditional jump on the same register: the jump takes the other sense.
        if (x.operands == 1 && x.op == scop_NOT && IsReg(x.a) && Temporary(x.a.value) &&
            (y->op == scop_JTRUE || y->op == scop_JFALSE) && IsReg(y->a) && y->a.value == x.a.value &&
            code->Dead(code->TargetIndex(*y), x.a.value) && code->Dead(j + 1, x.a.value)) {
            y->op = y->op == scop_JTRUE ? scop_JFALSE : scop_JTRUE;
            y->changed = true;
            x.removed = changed = true;
            continue;
        }
    }
    // Jumps to unconditional jumps go straight on; a jump to the next instruction goes.
    for (size_t i = 0; i < ins.size(); ++i) {
        Ins& x = ins[i];
        if (x.removed || (x.op != scop_JMP && x.op != scop_JTRUE && x.op != scop_JFALSE)) continue;
        if (x.operands == 0) continue;
        for (int hops = 0; hops < 16; ++hops) {
            const size_t t = code->Kept(code->TargetIndex(x));
            if (t >= ins.size() || ins[t].op != scop_JMP || ins[t].operands != 1 || &ins[t] == &x) break;
            if (ins[t].target == x.target) break;
            x.target = ins[t].target;
            x.changed = changed = true;
        }
        if (x.op == scop_JMP && code->Kept(code->TargetIndex(x)) == code->Kept(i + 1))
            x.removed = changed = true;
    }
    return changed;
}

bool IsCompare(int op) {
    return op >= scop_CMPE && op <= scop_CMPNL;
}

// A loop's closing jump to its test "MOV r, x; CMPcc r, y; JFALSE r, out", where out is right
// after the jump, becomes a copy of the test that jumps back into the body while it holds, so
// each round runs one jump fewer. The copy does what the jump and the test did, in the same order.
void Rotate(Code* code) {
    std::vector<Ins>& ins = code->ins;
    // The instruction after k that stays, when only k leads to it.
    auto after = [&](size_t k) -> Ins* {
        const size_t j = code->Kept(k + 1);
        if (j >= ins.size()) return nullptr;
        for (size_t m = k + 1; m <= j; ++m)
            if (ins[m].label) return nullptr;
        return &ins[j];
    };
    for (size_t i = 0; i < ins.size(); ++i) {
        Ins& x = ins[i];
        if (x.removed || x.op != scop_JMP || x.operands != 1) continue;
        const size_t k0 = code->Kept(code->TargetIndex(x));
        if (k0 >= ins.size() || k0 == i) continue;
        const Ins& load = ins[k0];
        if (load.op != scop_MOV || load.operands != 2 || !IsReg(load.a) || !Temporary(load.a.value) ||
            !(IsReg(load.b) || IsImm(load.b) || IsCell(load.b)))
            continue;
        const size_t k1 = code->Kept(k0 + 1);
        const Ins* test = after(k0);
        if (!test || !IsCompare(test->op) || test->operands != 2 || !IsReg(test->a) ||
            test->a.value != load.a.value || (test->b.reg && test->b.value == load.a.value))
            continue;
        const Ins* jump = after(k1);
        if (!jump || (jump->op != scop_JFALSE && jump->op != scop_JTRUE) || !IsReg(jump->a) ||
            jump->a.value != load.a.value)
            continue;
        const size_t k2 = code->Kept(k1 + 1);
        const size_t body = code->Kept(k2 + 1);
        if (body >= ins.size() || code->Kept(code->TargetIndex(*jump)) != code->Kept(i + 1)) continue;
        Ins back = *jump;
        back.op = jump->op == scop_JFALSE ? scop_JTRUE : scop_JFALSE;
        back.changed = true;
        back.target = ins[body].at;
        x.instead = {load, *test, back};
    }
}

// ---- Locals kept in registers ------------------------------------------------------------------
//
// In a function that calls nothing (no CALL, CALLEX or FORK, no WAIT or time slice, so no other
// code of the instance runs while it does) and never lets its frame's address out (no FP or
// stack register read as a value, no PUSHADR or register-indexed access of the frame, no COPY),
// a local's 4-byte cell read and written only by name is kept in a register nobody else in the
// function names. A PUSH that makes the cell (the local's declaration) also sets the register.

struct Function {
    std::vector<size_t> body;                     // instructions reached from the ENTER, calls not followed
    std::vector<std::pair<size_t, int32_t>> spAt; // each one's stack offset from FP before it runs
};

bool FrameCell(const Operand& o, int32_t* k) {
    if (!o.memory || o.reg || o.base != scbase_FRAME) return false;
    *k = int32_t(o.value);
    return true;
}

// Operations whose frame operand in this place can as well be a register: plain 4-byte
// integer reads and writes.
bool WordOperand(int op, bool second) {
    switch (op) {
    case scop_MOV:
    case scop_ADD:
    case scop_SUB:
    case scop_MUL:
    case scop_DIV:
    case scop_MOD:
    case scop_AND:
    case scop_OR:
    case scop_XOR:
    case scop_CMPE:
    case scop_CMPG:
    case scop_CMPL:
    case scop_CMPNG:
    case scop_CMPNL:
    case scop_ANDL:
    case scop_ORL:
    case scop_SHL:
    case scop_SHR:
    case scop_FIXMUL:
    case scop_FIXDIV:
        return true;
    case scop_JTRUE:
    case scop_JFALSE:
        return !second;
    case scop_IDBL:
    case scop_FIXDBL:
        return second;
    default:
        return false;
    }
}

// The same for 8-byte double reads and writes (a register pair in that place).
bool PairOperand(const Ins& x, bool second) {
    if (x.operands == 1) return x.op == scop_DPUSH || x.op == scop_DNEG;
    if (x.op == scop_DMOV || (x.op >= scop_DADD && x.op <= scop_DCMPNL)) return true;
    if (!second) return x.op == scop_IDBL || x.op == scop_FDBL || x.op == scop_FIXDBL;
    return x.op == scop_DINT || x.op == scop_DFLT || x.op == scop_DFIX;
}

bool TouchesStackRegisters(const Ins& x) {
    for (const Operand* o : {&x.a, &x.b}) {
        if (x.operands == 0 || (o == &x.b && x.operands < 2)) continue;
        if (!o->reg) continue;
        if (o->value == screg_FP || o->value == screg_STACK || o->value == screg_SP) return true;
        if (!o->memory && x.operands == 1 && (x.op == scop_DPUSH || x.op == scop_DNEG) &&
            (o->value + 1 == screg_FP || o->value + 1 == screg_STACK || o->value + 1 == screg_SP))
            return true;
        if (!o->memory && x.operands == 2 && o == &x.a && (WritesPair(x.op) || ReadsPair1(x.op)) &&
            (o->value + 1 == screg_FP || o->value + 1 == screg_STACK || o->value + 1 == screg_SP))
            return true;
        if (!o->memory && x.operands == 2 && o == &x.b && ReadsPair2(x.op) &&
            (o->value + 1 == screg_FP || o->value + 1 == screg_STACK || o->value + 1 == screg_SP))
            return true;
    }
    return false;
}

// The stack offset change of x ("ADD r245, n" and "SUB r245, n" by an immediate, pushes and
// pops); false for any other use of the stack registers.
bool StackStep(const Ins& x, int32_t* step) {
    *step = 0;
    if (x.operands == 2 && (x.op == scop_ADD || x.op == scop_SUB) && IsReg(x.a) && x.a.value == screg_SP &&
        IsImm(x.b)) {
        *step = x.op == scop_ADD ? int32_t(x.b.value) : -int32_t(x.b.value);
        return true;
    }
    if (TouchesStackRegisters(x)) return false;
    if (x.operands == 1) {
        if (x.op == scop_PUSH || x.op == scop_PUSHADR) *step = -4;
        if (x.op == scop_DPUSH) *step = -8;
        if (x.op == scop_POP) *step = 4;
    }
    return true;
}

// The function whose ENTER is instruction e; false when it is not one the rule takes on.
bool Gather(const Code& code, size_t e, Function* f) {
    const std::vector<Ins>& ins = code.ins;
    std::vector<int32_t> sp(ins.size(), INT32_MIN); // the offset on arrival
    std::vector<bool> seen(ins.size(), false);
    std::vector<size_t> work = {e};
    sp[e] = 0; // FP is the stack pointer after the ENTER
    // Arrival at t with offset at; false when another path arrives with another.
    auto arrive = [&](size_t t, int32_t at) {
        if (t >= ins.size()) return false;
        if (sp[t] != INT32_MIN) return sp[t] == at;
        sp[t] = at;
        work.push_back(t);
        return true;
    };
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        int32_t at = sp[i];
        for (;;) {
            if (i >= ins.size()) return false;
            if (seen[i]) {
                if (sp[i] != at) return false;
                break;
            }
            if (sp[i] != INT32_MIN && sp[i] != at) return false;
            sp[i] = at;
            seen[i] = true;
            const Ins& x = ins[i];
            f->body.push_back(i);
            f->spAt.push_back({i, at});
            if (x.op < 0) return false; // a time slice, or bytes that never run
            if (x.operands == 0) {
                if (x.op == scop_ENTER && i != e) return false;
                if (x.op == scop_WAIT) return false;
                if (x.op == scop_RET) break;
                ++i;
                continue;
            }
            if (x.op == scop_CALL || x.op == scop_CALLEX || x.op == scop_FORK || x.op == scop_COPY)
                return false;
            if (x.op == scop_PUSHADR && x.a.memory && x.a.base == scbase_FRAME) return false;
            for (const Operand* o : {&x.a, &x.b})
                if (o->memory && o->reg && o->base == scbase_FRAME && (o == &x.a || x.operands == 2))
                    return false;
            int32_t step;
            if (!StackStep(x, &step)) return false;
            at += step;
            if (x.op == scop_JMP) {
                if (!arrive(code.TargetIndex(x), at)) return false;
                break;
            }
            if ((x.op == scop_JTRUE || x.op == scop_JFALSE) && !arrive(code.TargetIndex(x), at)) return false;
            ++i;
        }
    }
    return true;
}

void Promote(Code* code, size_t e) {
    Function f;
    if (!Gather(*code, e, &f)) return;
    std::vector<Ins>& ins = code->ins;
    // Cells named by offset, and the ones that cannot go.
    std::map<int32_t, int> uses, pairUses;
    std::set<int32_t> refused, pushed, pairPushed;
    auto refuse = [&](int32_t from, int32_t bytes) {
        for (int32_t k = from - 3; k < from + bytes; ++k)
            refused.insert(k);
    };
    bool usedRegister[256] = {};
    for (size_t n = 0; n < f.body.size(); ++n) {
        const Ins& x = ins[f.body[n]];
        const int32_t sp = f.spAt[n].second;
        if (x.operands == 0) continue;
        for (const Operand* o : {&x.a, &x.b}) {
            if (o == &x.b && x.operands < 2) continue;
            if (o->reg) {
                usedRegister[o->value] = true;
                if (o->value < 255) usedRegister[o->value + 1] = true; // a pair, perhaps
            }
            int32_t k;
            if (!FrameCell(*o, &k)) continue;
            const bool word = x.operands == 2 ? WordOperand(x.op, o == &x.b)
                                              : x.op == scop_PUSH || x.op == scop_POP || x.op == scop_NEG ||
                                                    x.op == scop_NOT;
            if (word && k < 0 && k % 4 == 0)
                ++uses[k];
            else if (!word && PairOperand(x, o == &x.b) && k < 0 && k % 4 == 0)
                ++pairUses[k];
            else
                refuse(k, 8);
        }
        // What the stack itself reads and writes.
        if (x.operands == 1 && x.op == scop_POP) refuse(sp, 4);
        if (x.operands == 1 && x.op == scop_PUSHADR) refuse(sp - 4, 4);
        if (x.operands == 1 && x.op == scop_DPUSH) pairPushed.insert(sp - 8);
        if (x.operands == 1 && x.op == scop_PUSH) pushed.insert(sp - 4);
        // Space taken without a push holds what was there before: its cells stay in memory.
        int32_t step = 0;
        if (x.operands == 2 && StackStep(x, &step) && step < 0) refuse(sp + step, -step);
    }
    // A cell is kept as a word or as a pair, never both, and no other cell overlaps a pair.
    for (auto [k, n] : pairUses) {
        if (uses.count(k) || uses.count(k + 4) || pairUses.count(k - 4) || pairUses.count(k + 4))
            refuse(k, 8);
        if (pushed.count(k) || pushed.count(k + 4)) refuse(k, 8);
    }
    for (auto [k, n] : uses)
        if (pairPushed.count(k) || pairPushed.count(k - 4)) refuse(k, 4);
    std::map<int32_t, uint32_t> reg; // cell -> register (the first of a pair)
    uint32_t next = 239;
    auto take = [&](int count) -> uint32_t {
        for (;;) {
            while (next >= 2 && usedRegister[next])
                --next;
            if (next < 2 + uint32_t(count - 1)) return 0;
            if (count == 1 || !usedRegister[next - 1]) break;
            --next;
        }
        next -= uint32_t(count);
        return next + 1;
    };
    for (auto [k, n] : uses) {
        if (refused.count(k) || !pushed.count(k) || n < 2) continue;
        const uint32_t r = take(1);
        if (!r) break;
        reg[k] = r;
    }
    for (auto [k, n] : pairUses) {
        if (refused.count(k) || refused.count(k + 4) || !pairPushed.count(k) || n < 2) continue;
        const uint32_t r = take(2);
        if (!r) break;
        reg[k] = r;
    }
    if (reg.empty()) return;
    for (size_t n = 0; n < f.body.size(); ++n) {
        Ins& x = ins[f.body[n]];
        const int32_t sp = f.spAt[n].second;
        if (x.operands == 0) continue;
        bool rewritten = false;
        for (Operand* o : {&x.a, &x.b}) {
            if (o == &x.b && x.operands < 2) continue;
            int32_t k;
            if (!FrameCell(*o, &k) || !reg.count(k)) continue;
            *o = Operand{};
            o->reg = true;
            o->value = reg[k];
            rewritten = true;
        }
        if (rewritten) Reshape(&x);
        // A push that makes a kept cell sets its register too.
        const bool pair =
            x.operands == 1 && x.op == scop_DPUSH && reg.count(sp - 8) && pairUses.count(sp - 8);
        if ((x.operands == 1 && x.op == scop_PUSH && reg.count(sp - 4) && uses.count(sp - 4)) || pair) {
            Ins set;
            set.op = pair ? scop_DMOV : scop_MOV;
            set.operands = 2;
            set.a.reg = true;
            set.a.value = reg[pair ? sp - 8 : sp - 4];
            set.b = x.a;
            Reshape(&set);
            set.at = x.at;
            Ins push = x;
            if (!push.encode) Reshape(&push);
            x.instead = {push, set};
        }
    }
}

void PromoteLocals(Code* code) {
    for (size_t i = 0; i < code->ins.size(); ++i) {
        const Ins& x = code->ins[i];
        if (x.operands == 0 && x.op == scop_ENTER && x.label) Promote(code, i);
    }
}

} // namespace

bool scoptOptimise(std::vector<uint8_t>* bytes, const std::vector<uint32_t>& entries,
                   std::vector<uint32_t>* newOffset) {
    const std::vector<uint8_t>& c = *bytes;
    const uint32_t n = uint32_t(c.size());
    Code code;
    if (!Decode(c, entries, &code.ins)) return false;
    code.index.assign(size_t(n) + 1, -1);
    for (size_t i = 0; i < code.ins.size(); ++i)
        code.index[code.ins[i].at] = int32_t(i);
    code.index[n] = int32_t(code.ins.size());
    // Every target and entry is the start of an instruction (or the end of the code).
    auto mark = [&](uint32_t at) {
        if (at > n || code.index[at] < 0) return false;
        if (at < n) code.ins[size_t(code.index[at])].label = true;
        return true;
    };
    for (uint32_t e : entries)
        if (!mark(e)) return false;
    for (size_t i = 0; i < code.ins.size(); ++i) {
        const Ins& x = code.ins[i];
        if (x.target != kNone && !mark(x.target)) return false;
        if (x.op == scop_FORK && x.operands == 2 && !mark(x.at + x.len))
            return false; // the fork starts there
    }

    PromoteLocals(&code);
    for (int round = 0; round < 8 && Pass(&code); ++round) {
    }
    Rotate(&code);

    // Lay the kept instructions out again; removed ones are whole aligned words, so every
    // instruction keeps its place within a 4-byte word.
    struct Placed {
        const Ins* x;
        uint32_t at;
    };
    std::vector<uint8_t> out;
    out.reserve(c.size() + c.size() / 4);
    std::vector<Placed> placed;
    std::vector<uint32_t> at(code.ins.size() + 1);
    for (size_t i = 0; i < code.ins.size(); ++i) {
        const Ins& x = code.ins[i];
        at[i] = uint32_t(out.size());
        if (x.removed) {
            if (x.at % 4 || x.len % 4) return false;
            continue;
        }
        if (out.size() % 4 != x.at % 4) return false;
        auto place = [&](const Ins& y) {
            placed.push_back({&y, uint32_t(out.size())});
            if (y.encode)
                Encode(y, &out);
            else
                out.insert(out.end(), c.begin() + y.at, c.begin() + y.at + y.len);
        };
        if (x.instead.empty()) {
            place(x);
            continue;
        }
        for (const Ins& y : x.instead) {
            if (out.size() % 4 || y.at % 4) return false;
            place(y);
        }
    }
    at[code.ins.size()] = uint32_t(out.size());
    std::vector<uint32_t> moved(size_t(n) + 1, kNone);
    for (size_t i = 0; i < code.ins.size(); ++i) {
        const Ins& x = code.ins[i];
        const uint32_t next = i + 1 < code.ins.size() ? code.ins[i + 1].at : n;
        for (uint32_t k = x.at; k < next; ++k)
            moved[k] = x.removed || x.encode || !x.instead.empty() ? at[i] : at[i] + (k - x.at);
    }
    moved[n] = uint32_t(out.size());
    for (const Placed& pl : placed) {
        const Ins& x = *pl.x;
        const uint32_t p = pl.at;
        if (x.changed && !x.encode && x.operands == 2) {
            out[p] = uint8_t((out[p] & 0xC0) | x.op);
            if (x.b.immAt && x.op != scop_JTRUE && x.op != scop_JFALSE)
                PutWord(&out, p + x.b.immAt, x.b.value);
        }
        if (x.target == kNone) continue;
        const uint32_t to = moved[x.target];
        if (x.op == scop_JMP)
            PutWord(&out, p + x.a.immAt, to - (p + x.len));
        else if (x.op == scop_JTRUE || x.op == scop_JFALSE)
            PutWord(&out, p + x.b.immAt, to - (p + x.len));
        else if (x.op == scop_CALL)
            PutWord(&out, p + x.a.immAt, to);
        else if (x.op == scop_FORK)
            PutWord(&out, p + x.b.immAt, to);
    }
    *bytes = std::move(out);
    *newOffset = std::move(moved);
    return true;
}
