/*
 * Carries a script's call to a registered host function and brings the result back into script
 * memory. Registration keeps a thunk and the bytes of its target in the engine state and files the
 * name with a numeric id. The dispatcher turns the id back into that entry and runs the thunk on a
 * scHostCall, whose readers take the argument words in order through one shared position. A failed
 * read marks the call, and the dispatcher then raises g_scHostFault and stores no result.
 */
#include "HostBinding.h"

#include <cstdarg>
#include <cstdio>

uint32_t scHostCall::Word() {
    uint32_t value = 0;
    // The sum is taken in 64 bits so that it cannot wrap. With 6 argument bytes the word at 0 is
    // read, while the one at 4 would need 8 bytes and reads as 0.
    if (uint64_t(pos) + 4 <= bytes) {
        if (const uint8_t* p = scspacePtr(args + pos, 4))
            std::memcpy(&value, p, 4);
        else if (!failed)
            Fail("invalid memory access at %u", args + pos);
    }
    pos += 4;
    return value;
}

double scHostCall::Double() {
    // Low word first. Two separate statements fix the order of the reads, which operands of one
    // expression would not.
    uint64_t lo = Word();
    uint64_t hi = Word();
    return std::bit_cast<double>(lo | hi << 32);
}

void scHostCall::Bytes(void* out, uint32_t n) {
    auto* dst = static_cast<uint8_t*>(out);
    for (uint32_t done = 0; done < n; done += 4) {
        uint32_t w = Word();
        // For n = 6 the second word supplies only 2 bytes, yet the position has moved on by 8.
        std::memcpy(dst + done, &w, n - done < 4 ? n - done : 4);
    }
}

uint8_t* scHostCall::Pointer(uint32_t size, bool nullable) {
    uint32_t address = Word();
    if (!address && nullable) return nullptr;
    uint8_t* p = scspacePtr(address, size);
    // Only the first failure of a call is reported; later bad arguments stay silent.
    if (!p && !failed) Fail("invalid memory access at %u", address);
    return p;
}

const char* scHostCall::Text() {
    uint32_t address = Word();
    if (!address) return nullptr;
    const char* text = scspaceString(address);
    if (!text && !failed) Fail("invalid memory access at %u", address);
    return text;
}

scBuffer scHostCall::Buffer() {
    uint32_t address = Word();
    uint32_t start = 0, size = 0;
    if (!scspaceBlockOf(address, &start, &size)) {
        if (!failed) Fail("invalid memory access at %u", address);
        return {nullptr, 0};
    }
    // The size runs from the address to the end of its block: in a 64-byte block at 100, address
    // 120 leaves 44.
    return {reinterpret_cast<char*>(scspaceAt(address)), start + size - address};
}

void* scHostCall::Object(const scProxyClass* cls) {
    return scproxyGet(Word(), cls);
}

void scHostCall::Fail(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in it is not taken for a format.
    scRuntimeError("%s", text);
    failed = true;
}

void scbind::LogNullObject(const scHostCall& c) {
    WriteLogF("Plix: `%s' called on a null or dead object", c.function ? c.function->name.c_str() : "");
}

uint32_t sciAddHostFunction(const char* name, scHostThunk thunk, const void* target, size_t targetSize) {
    scInit_Engine();
    if (!name) return 0;
    scEngineState& st = sciState();
    scHostFunction& f = st.functions.emplace_back();
    f.name = name;
    f.thunk = thunk;
    if (target && targetSize <= sizeof(f.target)) std::memcpy(f.target, target, targetSize);
    // The size after appending makes ids start at 1, which leaves 0 to mean no function.
    uint32_t id = uint32_t(st.functions.size());
    st.externals[name] = {id, true};
    return id;
}

void sciAddHostVariable(const char* name, uint32_t address) {
    scInit_Engine();
    if (!name) return;
    sciState().externals[name] = {address, false};
}

const scHostFunction* sciHostFunction(uint32_t id) {
    scEngineState& st = sciState();
    if (id == 0 || id > st.functions.size()) return nullptr;
    return &st.functions[id - 1];
}

namespace {

bool Store(uint32_t address, const void* value, uint32_t size) {
    uint8_t* p = scspacePtr(address, size);
    if (!p) {
        scRuntimeError("invalid memory access at %u", address);
        g_scHostFault = true;
        return false;
    }
    std::memcpy(p, value, size);
    return true;
}

} // namespace

void scDispatch_Native(uint32_t result, uint32_t function, uint32_t args, int32_t bytes,
                       uint32_t importWord) {
    int kind = int((importWord >> scimp_KIND_SHIFT) & 7);
    if (bytes < 0) bytes = 0;
    // For these kinds the first argument word is the result address, so it is removed before the
    // thunk sees the arguments. Kind 1 keeps it, and HiddenResult reads it there.
    if (kind >= 2 && kind <= 5) {
        uint32_t hidden = 0;
        if (bytes >= 4) {
            const uint8_t* p = scspacePtr(args, 4);
            if (p) std::memcpy(&hidden, p, 4);
            args += 4;
            bytes -= 4;
        }
        result = hidden;
    }
    g_scHiddenResult = kind >= 2 && kind <= 5 ? result : 0;
    const scHostFunction* f = sciHostFunction(function);
    if (!f || !f->thunk) {
        scRuntimeError("call of an unbound host function (%u)", function);
        g_scHostFault = true;
        return;
    }
    scHostCall call;
    call.args = args;
    call.bytes = uint32_t(bytes);
    call.importWord = importWord;
    call.member = (importWord & scimp_MEMBER) != 0;
    call.function = f;
    f->thunk(call, f->target);
    if (call.failed) {
        g_scHostFault = true;
        return;
    }
    if (importWord & scimp_FLOAT) {
        // An integer result is widened as a signed 32-bit value: the bits 0xFFFFFFFF become -1.0.
        double d = call.resultFloating ? call.resultDouble : double(int32_t(uint32_t(call.resultBits)));
        Store(result, &d, 8);
        return;
    }
    // Without the float flag a floating result is stored as the bits of a 32-bit float, not cut to
    // an integer: 1.5 gives 0x3FC00000.
    uint32_t low = call.resultFloating ? std::bit_cast<uint32_t>(sciToFloat(call.resultDouble))
                                       : uint32_t(call.resultBits);
    if (!Store(result, &low, 4)) return;
    // Kind 5 takes a second word, the upper half of a 64-bit result.
    if (kind == 5) {
        uint32_t high = call.resultFloating ? 0 : uint32_t(call.resultBits >> 32);
        Store(result + 4, &high, 4);
    }
}

void scDispatch_CImport(uint32_t result, uint32_t function, uint32_t args, int32_t bytes,
                        uint32_t importWord) {
    scDispatch_Native(result, function, args, bytes, importWord & ~scimp_MEMBER);
}
