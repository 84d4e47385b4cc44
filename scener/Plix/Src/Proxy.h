#pragma once
// Proxies of engine objects: each object a script can hold owns a small block in the script
// address space, and the block's address is the pointer the script sees. A host table maps the
// address to {object, type, generation}; a dead object's proxy resolves to null and its address
// is kept out of use for a long while, so stale handles stay detectable.
#include <concepts>
#include <cstdint>

// Type descriptor of a proxied class. toParent converts an object pointer of this class to its
// parent class (null when the conversion changes nothing).
struct scProxyClass {
    const char* name;
    const scProxyClass* parent;
    void* (*toParent)(void* object);
};

template <class Derived, class Base> void* scProxyUpcast(void* object) {
    return static_cast<Base*>(static_cast<Derived*>(object));
}

// Engine classes specialise this with `static const scProxyClass* Class();`.
template <class T> struct scProxyTraits;

template <class T>
concept scProxied = requires {
    { scProxyTraits<T>::Class() } -> std::same_as<const scProxyClass*>;
};

struct scProxyRecord {
    void* object;
    const scProxyClass* cls;
    uint32_t generation;
};

// Makes the proxy block (at least 8 bytes, zeroed) for an object; 0 when the space is full.
uint32_t scproxyCreate(void* object, const scProxyClass* cls, uint32_t bytes = 8);
// The object died: its proxy resolves to null from now on.
void scproxyDestroy(uint32_t proxy);
// The object behind a live proxy, converted to the wanted class; null when dead, unknown or of
// another class. A null wanted class returns the object as registered.
void* scproxyGet(uint32_t proxy, const scProxyClass* want);
const scProxyRecord* scproxyRecord(uint32_t proxy);
// The proxy of a live object (by any of its class pointers), 0 when it has none.
uint32_t scproxyFind(const void* object);
