#pragma once
// The script address space: one reserved 4 GiB region. A script address is an offset into it;
// addresses below scspace_FIRST are never handed out, so null and small integers never resolve.
#include <cstddef>
#include <cstdint>

constexpr uint32_t scspace_FIRST = 65536;

// Set up by the first use of the address space. Any access of up to 8 bytes that starts at an
// address a with a - scspace_FIRST < g_scspaceSpan lies in committed memory.
extern uint8_t* g_scspaceBase;
extern uint32_t g_scspaceSpan;

// Creates the region on first use and returns its base.
uint8_t* scspaceBase();
// A zeroed block of at least size bytes, 8-byte aligned; 0 when the region is full.
uint32_t scspaceAlloc(uint32_t size);
// scspaceAlloc with a small tag kept with the block (0 is no tag); the tag of the block that
// starts at an address, 0 for none.
// A tagged block may also name an owner (0 for none): the one who made it, so that what it left
// behind can be freed with it.
uint32_t scspaceAllocTagged(uint32_t size, uint8_t tag, uint32_t owner = 0);
uint8_t scspaceTagOf(uint32_t address);
uint32_t scspaceOwnerOf(uint32_t address);
// Frees every block with the tag and the owner; returns how many (walks every small slot).
uint32_t scspaceFreeOwned(uint8_t tag, uint32_t owner);
// Releases a block given by scspaceAlloc (0 and unknown addresses are ignored).
void scspaceFree(uint32_t address);
// The allocated block that holds the address.
bool scspaceBlockOf(uint32_t address, uint32_t* start, uint32_t* size);
// Bytes allocated in blocks right now (for tests and diagnostics).
uint64_t scspaceUsed();

// Cheap check for accesses of up to 8 bytes.
inline bool scspaceOk(uint32_t address) {
    return address - scspace_FIRST < g_scspaceSpan;
}
// Host pointer for [address, address + size) when it lies in committed memory; null otherwise.
uint8_t* scspacePtrChecked(uint32_t address, uint32_t size);
inline uint8_t* scspacePtr(uint32_t address, uint32_t size) {
    // Committed memory runs 8 bytes past the span, which settles the common case here.
    if (address - scspace_FIRST < g_scspaceSpan &&
        uint64_t(address) + size <= uint64_t(scspace_FIRST) + g_scspaceSpan + 8)
        return g_scspaceBase + address;
    return scspacePtrChecked(address, size);
}
// Script address of a host pointer into the region, 0 when it is outside.
uint32_t scspaceAddressOf(const void* pointer);
// Host pointer of a script address (no check; for addresses known to be valid).
inline uint8_t* scspaceAt(uint32_t address) {
    return g_scspaceBase + address;
}

// A zero-terminated text at address, checked to end inside committed memory; null otherwise.
const char* scspaceString(uint32_t address);
