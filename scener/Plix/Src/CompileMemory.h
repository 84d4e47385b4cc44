#pragma once
// Compile memory: every block a compile allocates is tracked, and all of them are released when the
// compile ends, after success and after an error alike. Blocks allocated outside a compile are
// forgotten (never freed) by the next compile's start.
//
// Note: the script address space uses the same prefix for its own allocator (scmemAlloc(uint32_t)
// returning a script address); these take size_t and return host pointers.
#include <cstddef>
#include <cstdint>

// Bucket of a block in the tracking table.
int scmemHash(const void* block);
void scmemTrack(void* block);
void scmemUntrack(void* block);

// Allocation failure ends the compile with an internal error.
void* scmemAlloc(size_t bytes);
void scmemFree(void* block);
void* scmemRealloc(void* block, size_t bytes);
char* scmemStrdup(const char* text);

// Empties the table without freeing any block (compile start).
void scmemForgetAll();
// Frees every tracked block (compile end).
void scmemFreeAll();
// Blocks tracked right now (for tests).
int scmemCount();

// Growable byte buffer over compile memory.
struct scbuf {
    char* data;
    int32_t capacity;
    int32_t length;
};

void scbufInit(scbuf* buffer, int32_t capacity);
void scbufFree(scbuf* buffer);
void scbufAppend(scbuf* buffer, int32_t bytes, const void* source);
void scbufAppendInt(scbuf* buffer, int32_t word);        // little-endian
void scbufAppendString(scbuf* buffer, const char* text); // with its zero
void scbufAlign4(scbuf* buffer);
