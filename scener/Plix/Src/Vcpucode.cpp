// The interpreter of the virtual CPU. It decodes each word as it is fetched and works in place on
// the instance's registers and the script's code; every memory operand is checked against the
// committed script space by one compare, and the stack pointer against the stack's size.
#include "Vcpucode.h"

#include "Engine.h"
#include "HostBinding.h"
#include "ScriptMemory.h"

#include <bit>
#include <climits>
#include <cstring>

const scOpcodeInfo scOpcodes[62] = {
    {"NAO", 0},    {"PUSH", 1},    {"PUSHADR", 1}, {"DPUSH", 1}, {"POP", 1},    {"NEG", 1},    {"DNEG", 1},
    {"NOT", 1},    {"OPTIONS", 1}, {"JMP", 1},     {"CALL", 1},  {"MOV", 2},    {"XCHG", 2},   {"CALLEX", 2},
    {"COPY", 2},   {"ADD", 2},     {"SUB", 2},     {"MUL", 2},   {"DIV", 2},    {"CMPE", 2},   {"CMPG", 2},
    {"CMPL", 2},   {"CMPNG", 2},   {"CMPNL", 2},   {"MOD", 2},   {"AND", 2},    {"OR", 2},     {"XOR", 2},
    {"ANDL", 2},   {"ORL", 2},     {"SHL", 2},     {"SHR", 2},   {"JTRUE", 2},  {"JFALSE", 2}, {"DADD", 2},
    {"DSUB", 2},   {"DMUL", 2},    {"DDIV", 2},    {"DCMPE", 2}, {"DCMPG", 2},  {"DCMPL", 2},  {"DCMPNG", 2},
    {"DCMPNL", 2}, {"FIXMUL", 2},  {"FIXDIV", 2},  {"CMOV", 2},  {"WMOV", 2},   {"DMOV", 2},   {"IDBL", 2},
    {"DINT", 2},   {"FDBL", 2},    {"DFLT", 2},    {"DFIX", 2},  {"FIXDBL", 2}, {"FORK", 2},   {"RET", 0},
    {"WAIT", 0},   {"CLI", 0},     {"STI", 0},     {"ENTER", 0}, {"LEAVE", 0},  {"NOP", 0},
};

namespace {

inline uint32_t Ld(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void St(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline double LdD(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void StD(uint8_t* p, double v) {
    std::memcpy(p, &v, 8);
}

// Truncation toward zero as the hardware does it: NaN and out-of-range values give INT_MIN.
inline uint32_t TruncInt(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return uint32_t(int32_t(d));
    return 0x80000000u;
}

// Second operands whose immediate is 8 bytes.
constexpr uint64_t kWide2 =
    (uint64_t(1) << scop_DADD) | (uint64_t(1) << scop_DSUB) | (uint64_t(1) << scop_DMUL) |
    (uint64_t(1) << scop_DDIV) | (uint64_t(1) << scop_DCMPE) | (uint64_t(1) << scop_DCMPG) |
    (uint64_t(1) << scop_DCMPL) | (uint64_t(1) << scop_DCMPNG) | (uint64_t(1) << scop_DCMPNL) |
    (uint64_t(1) << scop_DMOV) | (uint64_t(1) << scop_DFIX);

constexpr uint8_t kBaseRegister[4] = {0, screg_CONST, screg_DATA, screg_FP};

// CALLEX: 2 continue, 0 suspend (paused), -1 fail.
int CallExternal(scInstance* instance, uint32_t* R, uint32_t v, uint32_t w, const uint8_t* imports,
                 uint32_t importsSize, uint32_t stackSize) {
    scErrorNo = 0;
    const uint32_t dispatcher = w >> scimp_DISPATCHER_SHIFT;
    const uint32_t bytes = w & scimp_BYTES;
    if (!scDispatchers[dispatcher]) {
        scRuntimeError("Undefined dispatcher (%d) used!\n", int(dispatcher));
        return -1;
    }
    const uint32_t sp = R[screg_SP];
    if (uint64_t(sp) + bytes > stackSize) {
        scRuntimeError("stack overflow");
        return -1;
    }
    const uint32_t args = R[screg_STACK] + sp;
    const uint8_t* argp = scspacePtr(args, bytes);
    if (!argp) {
        scRuntimeError("invalid memory access at %u", args);
        return -1;
    }
    if (w & scimp_SCRIPT) {
        const uint32_t object = bytes >= 4 ? Ld(argp) : 0;
        const uint8_t* o = scspacePtr(object, 8);
        const uint8_t* member = o ? scspacePtr(object + v, 4) : nullptr;
        if (!member) {
            scRuntimeError("invalid memory access at %u", o ? object + v : object);
            return -1;
        }
        scInstance* target = scGet_Handle_Instance(Ld(o + 4));
        uint32_t rest = bytes >= 4 ? bytes - 4 : 0;
        uint64_t result = sciVCall(target, int(Ld(member)), int(rest), argp + 4, rest);
        scActual = instance;
        if (scErrorNo) return -1;
        R[0] = uint32_t(result);
        if (w & scimp_FLOAT) R[1] = uint32_t(result >> 32);
    } else {
        if (uint64_t(v) + 4 > importsSize) {
            scRuntimeError("invalid import slot %u", v);
            return -1;
        }
        const uint32_t function = Ld(imports + v);
        const uint32_t result = (w & scimp_VOID) ? sciScratch() : instance->memory_address;
        g_scHostFault = false;
        scDispatchers[dispatcher](result, function, args, int32_t(bytes), w);
        scActual = instance;
        if (g_scHostFault) {
            g_scHostFault = false;
            return -1;
        }
    }
    R[screg_SP] += bytes;
    scErrorNo = 0;
    return instance->paused ? 0 : 2;
}

int sciExecute(scInstance* instance, int slices);

} // namespace

int scvcpuExecute(scInstance* instance, int slices) {
    struct Executing {
        scInstance* i;
        explicit Executing(scInstance* p) : i(p) { ++i->executing; }
        ~Executing() {
            if (--i->executing == 0 && i->stop_pending) {
                i->stop_pending = false;
                scRegisters(i)[screg_RETURN] = 0;
            }
        }
    };
    int rc;
    {
        Executing executing(instance);
        rc = sciExecute(instance, slices);
    }
    if (instance->executing == 0 && instance->free_pending && !instance->releasing) sciFinalFree(instance);
    return rc;
}

namespace {

int sciExecute(scInstance* instance, int slices) {
    scActual = instance;
    uint8_t* const B = g_scspaceBase;
    uint32_t* const R = scRegisters(instance);
    const scScript* const script = instance->script;
    const scScriptHeader& h = script->header;
    const uint8_t* const image = reinterpret_cast<const uint8_t*>(script);
    const uint32_t codeSize = uint32_t(h.code_size);
    const uint32_t stackSize = uint32_t(h.stack_size);
    const uint8_t* const imports = image + h.imports;
    const uint32_t importsSize = uint32_t(h.code - h.imports);
    uint32_t span = g_scspaceSpan;
    int slicesLeft = slices;
    int rc = -1;
    uint32_t ip = R[screg_IP];
    uint32_t at = ip; // code offset of the word being executed
    uint32_t bad = 0; // the failing address
    uint32_t op = 0;  // the failing opcode

    if (uint64_t(R[screg_CODE]) + codeSize > uint64_t(h.size)) {
        scRuntimeError("code address %u out of range", R[screg_CODE]);
        goto done;
    }
    {
        const uint8_t* const code = image + R[screg_CODE];
        const uint32_t codeLimit = codeSize - 4;

#define FETCH(v)                                                                                             \
    do {                                                                                                     \
        if (ip > codeLimit) goto fail_ip;                                                                    \
        std::memcpy(&(v), code + ip, 4);                                                                     \
        ip += 4;                                                                                             \
    } while (0)
#define MEMORY(p, address)                                                                                   \
    do {                                                                                                     \
        uint32_t a_ = (address);                                                                             \
        if (a_ - scspace_FIRST >= span) {                                                                    \
            bad = a_;                                                                                        \
            goto fail_memory;                                                                                \
        }                                                                                                    \
        (p) = B + a_;                                                                                        \
    } while (0)
#define BASE(k) ((k) ? R[kBaseRegister[k]] : 0u)
#define IMPORT(t, v)                                                                                         \
    do {                                                                                                     \
        if (uint64_t(v) + 4 > importsSize) {                                                                 \
            bad = (v);                                                                                       \
            goto fail_import;                                                                                \
        }                                                                                                    \
        std::memcpy((t), imports + (v), 4);                                                                  \
    } while (0)
#define PUSHW(value)                                                                                         \
    do {                                                                                                     \
        uint32_t v_ = (value);                                                                               \
        uint32_t sp_ = R[screg_SP];                                                                          \
        if (sp_ < 4 || sp_ > stackSize) goto fail_stack;                                                     \
        sp_ -= 4;                                                                                            \
        uint8_t* q_;                                                                                         \
        MEMORY(q_, R[screg_STACK] + sp_);                                                                    \
        St(q_, v_);                                                                                          \
        R[screg_SP] = sp_;                                                                                   \
    } while (0)
#define POPW(out)                                                                                            \
    do {                                                                                                     \
        uint32_t sp_ = R[screg_SP];                                                                          \
        if (uint64_t(sp_) + 4 > stackSize) goto fail_stack;                                                  \
        uint8_t* q_;                                                                                         \
        MEMORY(q_, R[screg_STACK] + sp_);                                                                    \
        (out) = Ld(q_);                                                                                      \
        R[screg_SP] = sp_ + 4;                                                                               \
    } while (0)

        for (;;) {
            uint32_t w;
            at = ip;
            FETCH(w);
            op = w & 63;

            // Fast path: integer operations on a register with a register or an immediate.
            if ((w & (scop2_MEMORY1 | scop2_MEMORY2 | scop2_REGISTER1 << 8)) == scop2_REGISTER1 << 8) {
                uint32_t v;
                if (w & scop2_REGISTER2 << 8) {
                    R[screg_IP] = ip;
                    v = R[w >> 24];
                } else {
                    if (ip > codeLimit) goto slow;
                    std::memcpy(&v, code + ip, 4);
                    R[screg_IP] = ip + 4;
                }
                uint32_t* d = &R[(w >> 16) & 255];
                const uint32_t next = R[screg_IP];
                switch (op) {
                case scop_MOV:
                    *d = v;
                    break;
                case scop_ADD:
                    *d += v;
                    break;
                case scop_SUB:
                    *d -= v;
                    break;
                case scop_MUL:
                    *d *= v;
                    break;
                case scop_AND:
                    *d &= v;
                    break;
                case scop_OR:
                    *d |= v;
                    break;
                case scop_XOR:
                    *d ^= v;
                    break;
                case scop_CMPE:
                    *d = *d == v;
                    break;
                case scop_JTRUE:
                    ip = next + (*d != 0 ? v : 0);
                    continue;
                case scop_JFALSE:
                    ip = next + (*d == 0 ? v : 0);
                    continue;
                default:
                    goto slow;
                }
                ip = next;
                continue;
            }
        slow:
            if (op >= scop_MOV && op <= scop_FORK) {
                // Two operands.
                uint32_t t1[2], t2[2];
                uint8_t *p1, *p2;
                const uint32_t b1 = (w >> 8) & 255;
                if (b1 & scop2_REGISTER1) {
                    const uint32_t n = (w >> 16) & 255;
                    if (w & scop2_MEMORY1)
                        MEMORY(p1, R[n] + BASE((b1 >> 1) & 3));
                    else
                        p1 = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    const uint32_t k = (b1 >> 1) & 3;
                    if (!(w & scop2_MEMORY1)) {
                        t1[0] = v;
                        t1[1] = 0;
                        p1 = reinterpret_cast<uint8_t*>(t1);
                    } else if (k) {
                        MEMORY(p1, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t1, v);
                        t1[1] = 0;
                        p1 = reinterpret_cast<uint8_t*>(t1);
                    }
                }
                if (b1 & scop2_REGISTER2) {
                    const uint32_t n = w >> 24;
                    if (w & scop2_MEMORY2)
                        MEMORY(p2, R[n] + BASE((b1 >> 5) & 3));
                    else
                        p2 = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    const uint32_t k = (b1 >> 5) & 3;
                    if (!(w & scop2_MEMORY2)) {
                        t2[0] = v;
                        t2[1] = 0;
                        if ((kWide2 >> op) & 1) FETCH(t2[1]);
                        p2 = reinterpret_cast<uint8_t*>(t2);
                    } else if (k) {
                        MEMORY(p2, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t2, v);
                        t2[1] = 0;
                        p2 = reinterpret_cast<uint8_t*>(t2);
                    }
                }
                R[screg_IP] = ip;

                switch (op) {
                case scop_MOV:
                    St(p1, Ld(p2));
                    break;
                case scop_CALLEX: {
                    const uint32_t v = Ld(p1), iw = Ld(p2);
                    const int r = CallExternal(instance, R, v, iw, imports, importsSize, stackSize);
                    span = g_scspaceSpan;
                    if (r != 2) {
                        rc = r;
                        goto done;
                    }
                    break;
                }
                case scop_COPY: {
                    const int32_t n = int32_t(R[screg_COPY]);
                    if (n <= 0) break;
                    // Locations as script addresses; an immediate's temporary goes to the scratch cells.
                    uint32_t a1, a2;
                    if (p1 == reinterpret_cast<uint8_t*>(t1)) {
                        a1 = sciScratch();
                        std::memcpy(B + a1, t1, 8);
                    } else {
                        a1 = uint32_t(p1 - B);
                    }
                    if (p2 == reinterpret_cast<uint8_t*>(t2)) {
                        a2 = sciScratch() + 8;
                        std::memcpy(B + a2, t2, 8);
                    } else {
                        a2 = uint32_t(p2 - B);
                    }
                    uint8_t* d = scspacePtr(a1, uint32_t(n));
                    const uint8_t* s = scspacePtr(a2, uint32_t(n));
                    if (!d || !s) {
                        bad = d ? a2 : a1;
                        goto fail_memory;
                    }
                    std::memmove(d, s, size_t(n));
                    break;
                }
                case scop_ADD:
                    St(p1, Ld(p1) + Ld(p2));
                    break;
                case scop_SUB:
                    St(p1, Ld(p1) - Ld(p2));
                    break;
                case scop_MUL:
                    St(p1, Ld(p1) * Ld(p2));
                    break;
                case scop_DIV:
                case scop_MOD: {
                    const uint32_t a = Ld(p1), b = Ld(p2);
                    if (b == 0) goto fail_division;
                    uint32_t r;
                    if (R[screg_OPTIONS] & 1) {
                        R[screg_OPTIONS] &= ~1u;
                        r = op == scop_DIV ? a / b : a % b;
                    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
                        r = op == scop_DIV ? a : 0;
                    } else {
                        r = uint32_t(op == scop_DIV ? int32_t(a) / int32_t(b) : int32_t(a) % int32_t(b));
                    }
                    St(p1, r);
                    break;
                }
                case scop_CMPE:
                    St(p1, Ld(p1) == Ld(p2));
                    break;
                case scop_CMPG:
                case scop_CMPL:
                case scop_CMPNG:
                case scop_CMPNL: {
                    const uint32_t a = Ld(p1), b = Ld(p2);
                    int c; // -1, 0, 1
                    if (R[screg_OPTIONS] & 1) {
                        R[screg_OPTIONS] &= ~1u;
                        c = a < b ? -1 : a > b;
                    } else {
                        c = int32_t(a) < int32_t(b) ? -1 : int32_t(a) > int32_t(b);
                    }
                    const bool r = op == scop_CMPG    ? c > 0
                                   : op == scop_CMPL  ? c < 0
                                   : op == scop_CMPNG ? c <= 0
                                                      : c >= 0;
                    St(p1, r);
                    break;
                }
                case scop_AND:
                    St(p1, Ld(p1) & Ld(p2));
                    break;
                case scop_OR:
                    St(p1, Ld(p1) | Ld(p2));
                    break;
                case scop_XOR:
                    St(p1, Ld(p1) ^ Ld(p2));
                    break;
                case scop_ANDL:
                    St(p1, Ld(p1) != 0 && Ld(p2) != 0);
                    break;
                case scop_ORL:
                    St(p1, Ld(p1) != 0 || Ld(p2) != 0);
                    break;
                case scop_SHL:
                    St(p1, Ld(p1) << (Ld(p2) & 31));
                    break;
                case scop_SHR: {
                    const uint32_t a = Ld(p1), s = Ld(p2) & 31;
                    if (R[screg_OPTIONS] & 1) {
                        R[screg_OPTIONS] &= ~1u;
                        St(p1, a >> s);
                    } else {
                        St(p1, uint32_t(int32_t(a) >> s));
                    }
                    break;
                }
                case scop_JTRUE:
                    if (Ld(p1) != 0) ip += Ld(p2);
                    break;
                case scop_JFALSE:
                    if (Ld(p1) == 0) ip += Ld(p2);
                    break;
                case scop_DADD:
                    StD(p1, LdD(p1) + LdD(p2));
                    break;
                case scop_DSUB:
                    StD(p1, LdD(p1) - LdD(p2));
                    break;
                case scop_DMUL:
                    StD(p1, LdD(p1) * LdD(p2));
                    break;
                case scop_DDIV:
                    StD(p1, LdD(p1) / LdD(p2));
                    break;
                case scop_DCMPE:
                    St(p1, LdD(p1) == LdD(p2));
                    break;
                case scop_DCMPG:
                    St(p1, LdD(p1) > LdD(p2));
                    break;
                case scop_DCMPL:
                    St(p1, LdD(p1) < LdD(p2));
                    break;
                case scop_DCMPNG:
                    St(p1, LdD(p1) <= LdD(p2));
                    break;
                case scop_DCMPNL:
                    St(p1, LdD(p1) >= LdD(p2));
                    break;
                case scop_FIXMUL: {
                    const int64_t r = int64_t(int32_t(Ld(p1))) * int64_t(int32_t(Ld(p2)));
                    St(p1, uint32_t(uint64_t(r >> 16)));
                    break;
                }
                case scop_FIXDIV: {
                    const int64_t a = int64_t(int32_t(Ld(p1))) * 65536;
                    const int64_t b = int32_t(Ld(p2));
                    St(p1, uint32_t(uint64_t(b ? a / b : a)));
                    break;
                }
                case scop_CMOV: {
                    const uint8_t c = *p2;
                    if ((b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1))
                        St(p1, c);
                    else
                        *p1 = c;
                    break;
                }
                case scop_WMOV: {
                    uint16_t c;
                    std::memcpy(&c, p2, 2);
                    if ((b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1))
                        St(p1, c);
                    else
                        std::memcpy(p1, &c, 2);
                    break;
                }
                case scop_DMOV:
                    std::memmove(p1, p2, 8);
                    break;
                case scop_IDBL:
                    StD(p1, double(int32_t(Ld(p2))));
                    break;
                case scop_DINT:
                    St(p1, TruncInt(LdD(p2)));
                    break;
                case scop_FDBL: {
                    float f;
                    std::memcpy(&f, p2, 4);
                    StD(p1, double(f));
                    break;
                }
                case scop_DFLT: {
                    const float f = sciToFloat(LdD(p2));
                    std::memcpy(p1, &f, 4);
                    break;
                }
                case scop_DFIX:
                    St(p1, TruncInt(LdD(p2) * 65536.0));
                    break;
                case scop_FIXDBL:
                    StD(p1, double(int32_t(Ld(p2))) / 65536.0);
                    break;
                case scop_FORK: {
                    if (!(b1 & scop2_REGISTER1) && !(w & scop2_MEMORY1) && t1[0] == 0xFFFFFFFFu) {
                        scFree_Instance(instance);
                        rc = 1;
                        goto done;
                    }
                    scInstance* fork = scFork_Instance(instance);
                    if (!fork) goto fail;
                    scLaunch_Instance(fork, slices, int(ip));
                    St(p1, uint32_t(fork->fork_id));
                    ip = Ld(p2);
                    span = g_scspaceSpan;
                    break;
                }
                default: // XCHG
                    goto fail_opcode;
                }
            } else if (op >= scop_RET) {
                // Four one-byte instructions, run up to the next 4-byte boundary of the code offset.
                const uint32_t next = (at + 4) & ~3u;
                const uint32_t count = next - at;
                ip = next;
                R[screg_IP] = ip;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t b = (w >> (8 * i)) & 255;
                    switch (b) {
                    case scop_RET:
                        if (R[screg_SP] == R[screg_RETURN]) {
                            rc = 1;
                            goto done;
                        }
                        POPW(ip);
                        i = count; // the rest of the word is skipped
                        break;
                    case scop_WAIT:
                        if (slicesLeft > 0) {
                            rc = 0;
                            goto done;
                        }
                        break;
                    case scop_CLI:
                        R[screg_CLI]++;
                        break;
                    case scop_STI:
                        if (R[screg_CLI] == 0) {
                            scRuntimeError("multitasking violation");
                            goto fail;
                        }
                        R[screg_CLI]--;
                        break;
                    case scop_ENTER:
                        PUSHW(R[screg_FP] - R[screg_STACK]);
                        R[screg_FP] = R[screg_STACK] + R[screg_SP];
                        break;
                    case scop_LEAVE: {
                        const uint32_t sp = R[screg_FP] - R[screg_STACK];
                        if (uint64_t(sp) + 4 > stackSize) goto fail_stack;
                        uint8_t* q;
                        MEMORY(q, R[screg_STACK] + sp);
                        R[screg_SP] = sp;
                        R[screg_FP] = Ld(q) + R[screg_STACK];
                        R[screg_SP] += 4;
                        break;
                    }
                    case scop_NOP:
                        break;
                    default:
                        scRuntimeError("Unknown opcode %d in the script at %d!\n", int(b), int(at));
                        goto fail;
                    }
                }
            } else if (op >= scop_PUSH) {
                // One operand.
                uint32_t t[2];
                uint8_t* p;
                const uint32_t b1 = (w >> 8) & 255;
                const uint32_t k = (b1 >> 2) & 3;
                if (b1 & scop1_REGISTER) {
                    const uint32_t n = (w >> 16) & 255;
                    if (b1 & scop1_MEMORY)
                        MEMORY(p, R[n] + BASE(k));
                    else
                        p = reinterpret_cast<uint8_t*>(&R[n]);
                } else {
                    uint32_t v;
                    FETCH(v);
                    if (!(b1 & scop1_MEMORY)) {
                        t[0] = v;
                        t[1] = 0;
                        if (op == scop_DPUSH || op == scop_DNEG) FETCH(t[1]);
                        p = reinterpret_cast<uint8_t*>(t);
                    } else if (k) {
                        MEMORY(p, v + R[kBaseRegister[k]]);
                    } else {
                        IMPORT(t, v);
                        t[1] = 0;
                        p = reinterpret_cast<uint8_t*>(t);
                    }
                }
                R[screg_IP] = ip;

                switch (op) {
                case scop_PUSH:
                    PUSHW(Ld(p));
                    break;
                case scop_PUSHADR: {
                    uint32_t a;
                    if (p == reinterpret_cast<uint8_t*>(t)) {
                        a = sciScratch();
                        std::memcpy(B + a, t, 8);
                    } else {
                        a = uint32_t(p - B);
                    }
                    PUSHW(a);
                    break;
                }
                case scop_DPUSH: {
                    const uint32_t lo = Ld(p), hi = Ld(p + 4);
                    PUSHW(hi);
                    PUSHW(lo);
                    break;
                }
                case scop_POP: {
                    uint32_t v;
                    POPW(v);
                    St(p, v);
                    break;
                }
                case scop_NEG:
                    St(p, 0u - Ld(p));
                    break;
                case scop_DNEG:
                    StD(p, -LdD(p));
                    break;
                case scop_NOT:
                    St(p, Ld(p) == 0);
                    break;
                case scop_OPTIONS:
                    R[screg_OPTIONS] = Ld(p);
                    break;
                case scop_JMP:
                    ip += Ld(p);
                    break;
                case scop_CALL: {
                    const uint32_t target = Ld(p);
                    if (target == 0xFFFFFFFFu) {
                        scRuntimeError("not defined function called");
                        goto fail;
                    }
                    PUSHW(ip);
                    ip = target;
                    break;
                }
                }
            } else if (w == scvcpu_TIMESLICE) {
                R[screg_IP] = ip;
                if (slicesLeft > 0) --slicesLeft;
                if (slicesLeft == 0 && R[screg_CLI] == 0) {
                    rc = 0;
                    goto done;
                }
            } else {
                goto fail_opcode;
            }
        }

#undef FETCH
#undef MEMORY
#undef BASE
#undef IMPORT
#undef PUSHW
#undef POPW
    }

fail_opcode:
    scRuntimeError("Unknown opcode:%d in the script at %d!\n", int(op), int(at));
    goto fail;
fail_ip:
    scRuntimeError("code address %u out of range", ip);
    goto fail;
fail_memory:
    scRuntimeError("invalid memory access at %u", bad);
    goto fail;
fail_import:
    scRuntimeError("invalid import slot %u", bad);
    goto fail;
fail_stack:
    scRuntimeError("stack overflow");
    goto fail;
fail_division:
    scRuntimeError("division by zero");
fail:
    rc = -1;
done:
    R[screg_IP] = ip;
    scActual = nullptr;
    return rc;
}

} // namespace
