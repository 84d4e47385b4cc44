#pragma once
// Typed host binding: host functions, member functions and variables are registered by name and
// called from scripts through thunks that decode the script's argument words by the C++ types.
//
//   int Add(int, int);              scAdd_External_Symbol("Add", &Add);
//   float vec3_t::Len();            scAdd_Member_Symbol("vec3_t.Len", &vec3_t::Len);
//   int& mousex = *scNew_Host<int>(); scAdd_External_Symbol("mousex", &mousex);
//
// Arguments: bool (non-zero), integers up to 32 bits (one word), 64-bit integers and doubles (two
// words), float (its bits), plain structures by value (their words), T& and T* of plain data (a
// checked script address), const char* (a checked zero-terminated script text; null reads as ""),
// scText (the same, null kept), scBuffer (a script output buffer bounded by its block), engine
// objects (a proxy, type-checked, null when dead). Missing argument words read as 0.
// Results: 32-bit words, bools as 0/1, floating results as doubles, engine objects as proxies,
// structures through the hidden result address.
#include "Engine.h"
#include "Log.h"
#include "Proxy.h"
#include "ScriptMemory.h"

#include <bit>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

// Import-word fields.
constexpr uint32_t scimp_BYTES = 0xFFFF;
constexpr uint32_t scimp_VOID = 1u << 21;
constexpr int scimp_KIND_SHIFT = 22;
constexpr uint32_t scimp_SCRIPT = 1u << 25;
constexpr uint32_t scimp_FLOAT = 1u << 26;
constexpr uint32_t scimp_MEMBER = 1u << 27;
constexpr int scimp_DISPATCHER_SHIFT = 28;

// A script text that may be null (for host functions that give null a meaning of its own).
struct scText {
    const char* text;
};
// A script output buffer: the bytes from the address to the end of the block that holds it.
struct scBuffer {
    char* data;
    uint32_t size;
};

// One call of a host function from a script: the argument words and the result.
struct scHostCall {
    uint32_t args = 0;  // script address of the first argument word
    uint32_t bytes = 0; // argument bytes
    uint32_t pos = 0;   // bytes read so far
    uint32_t importWord = 0;
    bool member = false;
    bool failed = false;
    const scHostFunction* function = nullptr;

    uint64_t resultBits = 0;
    double resultDouble = 0;
    bool resultFloating = false;

    int Kind() const { return int((importWord >> scimp_KIND_SHIFT) & 7); }

    uint32_t Word();
    double Double();
    // n bytes of argument words (whole words consumed).
    void Bytes(void* out, uint32_t n);
    // A checked script address of size bytes; null for address 0 when nullable, else a failure.
    uint8_t* Pointer(uint32_t size, bool nullable);
    // A checked zero-terminated text; null stays null.
    const char* Text();
    scBuffer Buffer();
    // The object behind a proxy word, null when dead, unknown or of another class.
    void* Object(const scProxyClass* cls);
    // Ends the calling script's run with a run-time error; the host function is not called.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void ReturnWord(uint32_t value) {
        resultBits = value;
        resultFloating = false;
    }
    void ReturnWide(uint64_t value) {
        resultBits = value;
        resultFloating = false;
    }
    void ReturnDouble(double value) {
        resultDouble = value;
        resultFloating = true;
    }
};

// A zeroed host variable of type T in the script address space (null when it is full).
template <class T> T* scNew_Host() {
    static_assert(std::is_trivially_copyable_v<T>);
    uint32_t a = scspaceAlloc(sizeof(T));
    return a ? new (scspaceAt(a)) T() : nullptr;
}

namespace scbind {

template <class T> using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr bool kPlainStruct =
    std::is_class_v<T>&& std::is_trivially_copyable_v<T>&& std::is_default_constructible_v<T> &&
    !scProxied<T>;

template <class A> struct Param {
    using P = Bare<A>;
    static constexpr bool kRef = std::is_lvalue_reference_v<A>;
    using Held = std::conditional_t<kRef, P*, P>;

    static Held Decode(scHostCall& c) {
        if constexpr (kRef) {
            if constexpr (scProxied<P>) {
                P* object = static_cast<P*>(c.Object(scProxyTraits<P>::Class()));
                if (!object && !c.failed) c.Fail("null object passed to `%s'", c.function->name.c_str());
                return object;
            } else {
                static_assert(std::is_trivially_copyable_v<P>, "references must be to plain data");
                return reinterpret_cast<P*>(c.Pointer(sizeof(P), false));
            }
        } else if constexpr (std::is_same_v<P, bool>) {
            return c.Word() != 0;
        } else if constexpr (std::is_integral_v<P> || std::is_enum_v<P>) {
            if constexpr (sizeof(P) == 8) {
                uint64_t lo = c.Word();
                uint64_t hi = c.Word();
                return static_cast<P>(lo | hi << 32);
            } else {
                return static_cast<P>(c.Word());
            }
        } else if constexpr (std::is_same_v<P, float>) {
            return std::bit_cast<float>(c.Word());
        } else if constexpr (std::is_same_v<P, double>) {
            return c.Double();
        } else if constexpr (std::is_same_v<P, const char*>) {
            const char* text = c.Text();
            return text ? text : "";
        } else if constexpr (std::is_same_v<P, scText>) {
            return scText{c.Text()};
        } else if constexpr (std::is_same_v<P, scBuffer>) {
            return c.Buffer();
        } else if constexpr (std::is_pointer_v<P>) {
            using Q = std::remove_cv_t<std::remove_pointer_t<P>>;
            if constexpr (scProxied<Q>) {
                return static_cast<P>(c.Object(scProxyTraits<Q>::Class()));
            } else if constexpr (std::is_void_v<Q>) {
                return reinterpret_cast<P>(c.Pointer(1, true));
            } else {
                static_assert(std::is_trivially_copyable_v<Q>,
                              "pointers must be to plain data or engine objects");
                return reinterpret_cast<P>(c.Pointer(sizeof(Q), true));
            }
        } else {
            static_assert(kPlainStruct<P>, "unsupported argument type");
            P value;
            c.Bytes(&value, sizeof(P));
            return value;
        }
    }

    static A Pass(Held& held) {
        if constexpr (kRef)
            return *held;
        else
            return held;
    }
};

// Kind 1 structure results: the hidden result address is the first argument word.
template <class R> uint32_t HiddenResult(scHostCall& c) {
    if constexpr (std::is_class_v<R>)
        if (c.Kind() == 1) return c.Word();
    return 0;
}

template <class R> void Encode(scHostCall& c, const R& value, uint32_t hidden) {
    if constexpr (std::is_same_v<R, bool>) {
        c.ReturnWord(value ? 1 : 0);
    } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
        if constexpr (sizeof(R) == 8)
            c.ReturnWide(uint64_t(value));
        else
            c.ReturnWord(uint32_t(value));
    } else if constexpr (std::is_floating_point_v<R>) {
        c.ReturnDouble(double(value));
    } else if constexpr (std::is_pointer_v<R>) {
        using Q = std::remove_cv_t<std::remove_pointer_t<R>>;
        if constexpr (scProxied<Q>)
            c.ReturnWord(scproxyFind(value));
        else
            c.ReturnWord(scspaceAddressOf(value));
    } else {
        static_assert(std::is_class_v<R> && std::is_trivially_copyable_v<R> && !scProxied<R>,
                      "unsupported result type");
        if (c.Kind() == 1) {
            uint8_t* out = scspacePtr(hidden, sizeof(R));
            if (!out) {
                c.Fail("invalid memory access at %u", hidden);
                return;
            }
            std::memcpy(out, &value, sizeof(R));
            c.ReturnWord(hidden);
        } else {
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof(R) < 8 ? sizeof(R) : 8);
            c.ReturnWide(bits);
        }
    }
}

template <class R, class... A> void FreeThunk(scHostCall& c, const void* target) {
    R (*fn)(A...);
    std::memcpy(&fn, target, sizeof(fn));
    uint32_t hidden = HiddenResult<R>(c);
    std::tuple<typename Param<A>::Held...> held{Param<A>::Decode(c)...};
    if (c.failed) return;
    if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... h) { fn(Param<A>::Pass(h)...); }, held);
    } else {
        R result = std::apply([&](auto&... h) -> R { return fn(Param<A>::Pass(h)...); }, held);
        Encode<R>(c, result, hidden);
    }
}

template <class C> C* This(scHostCall& c) {
    if constexpr (scProxied<C>) {
        return static_cast<C*>(c.Object(scProxyTraits<C>::Class()));
    } else {
        static_assert(std::is_trivially_copyable_v<C>, "members of plain structures or engine objects only");
        return reinterpret_cast<C*>(c.Pointer(sizeof(C), false));
    }
}

void LogNullObject(const scHostCall& c);

template <class Fn, class R, class C, class... A> void MemberThunk(scHostCall& c, const void* target) {
    Fn fn;
    std::memcpy(&fn, target, sizeof(fn));
    uint32_t hidden = HiddenResult<R>(c);
    C* self = This<C>(c);
    std::tuple<typename Param<A>::Held...> held{Param<A>::Decode(c)...};
    if (c.failed) return;
    if (!self) {
        LogNullObject(c);
        return;
    }
    if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... h) { (self->*fn)(Param<A>::Pass(h)...); }, held);
    } else {
        R result = std::apply([&](auto&... h) -> R { return (self->*fn)(Param<A>::Pass(h)...); }, held);
        Encode<R>(c, result, hidden);
    }
}

} // namespace scbind

// ---- Registration ------------------------------------------------------------------------------
// A later registration of a name replaces the earlier one. Names are copied.

template <class R, class... A> void scAdd_External_Symbol(const char* name, R (*fn)(A...)) {
    static_assert(sizeof(fn) <= sizeof(scHostFunction::target));
    sciAddHostFunction(name, &scbind::FreeThunk<R, A...>, &fn, sizeof(fn));
}

// A host variable: it must live in the script address space (scNew_Host).
template <class T>
requires(!std::is_function_v<T>) void scAdd_External_Symbol(const char* name, T* variable) {
    uint32_t address = scspaceAddressOf(variable);
    if (!address && variable) {
        WriteLogF("Plix: host variable `%s' is outside the script address space", name);
        return;
    }
    sciAddHostVariable(name, address);
}

template <class R, class C, class... A> void scAdd_Member_Symbol(const char* name, R (C::*fn)(A...)) {
    using Fn = R (C::*)(A...);
    static_assert(sizeof(Fn) <= sizeof(scHostFunction::target));
    sciAddHostFunction(name, &scbind::MemberThunk<Fn, R, C, A...>, &fn, sizeof(fn));
}

template <class R, class C, class... A> void scAdd_Member_Symbol(const char* name, R (C::*fn)(A...) const) {
    using Fn = R (C::*)(A...) const;
    static_assert(sizeof(Fn) <= sizeof(scHostFunction::target));
    sciAddHostFunction(name, &scbind::MemberThunk<Fn, R, C, A...>, &fn, sizeof(fn));
}

// A member symbol bound to a plain function whose first parameter is the object (c_import style).
template <class R, class... A> void scAdd_Member_Symbol(const char* name, R (*fn)(A...)) {
    scAdd_External_Symbol(name, fn);
}

// A host function that reads its argument words itself.
inline void scAdd_Raw_Symbol(const char* name, void (*thunk)(scHostCall& call, const void* target)) {
    sciAddHostFunction(name, thunk, nullptr, 0);
}
