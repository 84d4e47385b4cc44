#pragma once
// The script address space: one reserved 4 GiB region. A script address is an offset into it;
// addresses below scmem_FIRST are never handed out, so null and small integers never resolve.
#include <cstddef>
#include <cstdint>

constexpr uint32_t scmem_FIRST = 65536;

// Set up by the first use of the address space. Any access of up to 8 bytes that starts at an
// address a with a - scmem_FIRST < g_scmemSpan lies in committed memory.
extern uint8_t* g_scmemBase;
extern uint32_t g_scmemSpan;

// Creates the region on first use and returns its base.
uint8_t* scmemBase();
// A zeroed block of at least size bytes, 8-byte aligned; 0 when the region is full.
uint32_t scmemAlloc(uint32_t size);
// Releases a block given by scmemAlloc (0 and unknown addresses are ignored).
void scmemFree(uint32_t address);
// The allocated block that holds the address.
bool scmemBlockOf(uint32_t address, uint32_t* start, uint32_t* size);
// Bytes allocated in blocks right now (for tests and diagnostics).
uint64_t scmemUsed();

// Cheap check for accesses of up to 8 bytes.
inline bool scmemOk(uint32_t address) {
    return address - scmem_FIRST < g_scmemSpan;
}
// Host pointer for [address, address + size) when it lies in committed memory; null otherwise.
uint8_t* scmemPtr(uint32_t address, uint32_t size);
// Script address of a host pointer into the region, 0 when it is outside.
uint32_t scmemAddressOf(const void* pointer);
// Host pointer of a script address (no check; for addresses known to be valid).
inline uint8_t* scmemAt(uint32_t address) {
    return g_scmemBase + address;
}

// A zero-terminated text at address, checked to end inside committed memory; null otherwise.
const char* scmemString(uint32_t address);
