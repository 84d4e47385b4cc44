/*
 * Keeps a registry in both directions between engine objects and addresses in the script space.
 * Creation reserves a block there and files the object under each pointer value of its class
 * chain; lookups read the two maps, and destruction walks the same chain to undo the entries. A
 * destroyed address passes through a queue before its block is released.
 */
#include "Proxy.h"

#include "ScriptMemory.h"

#include <deque>
#include <unordered_map>

namespace {

// Freed proxy addresses wait this many later frees before the allocator may hand them out again.
constexpr size_t kQuarantine = 65536;

struct ProxyTable {
    std::unordered_map<uint32_t, scProxyRecord> records;
    std::unordered_map<const void*, uint32_t> byObject;
    std::deque<uint32_t> quarantine;
    // Raised for each new record, so a later proxy at a reused address carries a different number
    // from the earlier one.
    uint32_t generation = 0;
};

ProxyTable& Table() {
    static ProxyTable table;
    return table;
}

} // namespace

uint32_t scproxyCreate(void* object, const scProxyClass* cls, uint32_t bytes) {
    if (!object) return 0;
    uint32_t proxy = scspaceAlloc(bytes < 8 ? 8 : bytes);
    if (!proxy) return 0;
    ProxyTable& t = Table();
    t.records[proxy] = {object, cls, ++t.generation};
    void* p = object;
    // With a parent part 16 bytes in, an object at 0x1000 is filed under 0x1000 and 0x1010. A null
    // class files just the object pointer.
    for (const scProxyClass* c = cls;;) {
        t.byObject[p] = proxy;
        if (!c || !c->parent) break;
        if (c->toParent) p = c->toParent(p);
        c = c->parent;
    }
    return proxy;
}

void scproxyDestroy(uint32_t proxy) {
    ProxyTable& t = Table();
    auto it = t.records.find(proxy);
    if (it == t.records.end()) return;
    void* p = it->second.object;
    for (const scProxyClass* c = it->second.cls;;) {
        auto o = t.byObject.find(p);
        // A newer proxy may have taken over this pointer's entry, which must then stay.
        if (o != t.byObject.end() && o->second == proxy) t.byObject.erase(o);
        if (!c || !c->parent) break;
        if (c->toParent) p = c->toParent(p);
        c = c->parent;
    }
    t.records.erase(it);
    t.quarantine.push_back(proxy);
    // The 65537th waiting address pushes out the oldest.
    if (t.quarantine.size() > kQuarantine) {
        scspaceFree(t.quarantine.front());
        t.quarantine.pop_front();
    }
}

void* scproxyGet(uint32_t proxy, const scProxyClass* want) {
    ProxyTable& t = Table();
    auto it = t.records.find(proxy);
    if (it == t.records.end()) return nullptr;
    void* p = it->second.object;
    if (!want) return p;
    for (const scProxyClass* c = it->second.cls; c; c = c->parent) {
        if (c == want) return p;
        if (c->toParent) p = c->toParent(p);
    }
    return nullptr;
}

// The pointer holds until that proxy is destroyed; adding other records doesn't move it.
const scProxyRecord* scproxyRecord(uint32_t proxy) {
    ProxyTable& t = Table();
    auto it = t.records.find(proxy);
    return it == t.records.end() ? nullptr : &it->second;
}

uint32_t scproxyFind(const void* object) {
    if (!object) return 0;
    ProxyTable& t = Table();
    auto it = t.byObject.find(object);
    return it == t.byObject.end() ? 0 : it->second;
}
