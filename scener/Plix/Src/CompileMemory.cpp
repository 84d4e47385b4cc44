/*
 * Hands out host memory with malloc and records the blocks in a hash table of chained nodes in
 * g_scFront, so that one call can release whatever a compile left behind. Allocating, resizing and
 * freeing keep the table in step with the heap, and running out of memory ends in an internal
 * error instead of a null result. The byte buffers at the end keep their data in such tracked
 * blocks and may move it as they grow, so a pointer into a buffer's data holds only until the next
 * append.
 */
#include "CompileMemory.h"

#include "CompileState.h"
#include "Parser.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void OutOfMemory() {
    sciInternalError(nullptr, "CompileMemory.cpp", "out of memory", 1);
}

} // namespace

int scmemHash(const void* block) {
    return int(reinterpret_cast<uintptr_t>(block) % uintptr_t(scmem_BUCKETS));
}

void scmemTrack(void* block) {
    if (!block) return;
    scmemNode* node = static_cast<scmemNode*>(std::malloc(sizeof(scmemNode)));
    if (!node) {
        // The block is not in the table yet, so nothing else could release it later.
        std::free(block);
        OutOfMemory();
    }
    scmemNode*& head = g_scFront.memTable[scmemHash(block)];
    node->block = block;
    node->next = head;
    head = node;
}

void scmemUntrack(void* block) {
    if (!block) return;
    // Walks by the address of the link, so that the head and an inner node unlink the same way. A
    // block that is not in the table changes nothing.
    for (scmemNode** at = &g_scFront.memTable[scmemHash(block)]; *at; at = &(*at)->next) {
        if ((*at)->block == block) {
            scmemNode* node = *at;
            *at = node->next;
            std::free(node);
            return;
        }
    }
}

void* scmemAlloc(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) OutOfMemory();
    scmemTrack(block);
    return block;
}

void scmemFree(void* block) {
    if (!block) return;
    scmemUntrack(block);
    std::free(block);
}

void* scmemRealloc(void* block, size_t bytes) {
    if (!block) return scmemAlloc(bytes);
    // The node is removed first because the bucket follows from the address, and realloc may move
    // the block.
    scmemUntrack(block);
    void* grown = std::realloc(block, bytes ? bytes : 1);
    if (!grown) {
        scmemTrack(block); // freed with the rest
        OutOfMemory();
    }
    scmemTrack(grown);
    return grown;
}

char* scmemStrdup(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(scmemAlloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

void scmemForgetAll() {
    for (scmemNode*& head : g_scFront.memTable) {
        while (head) {
            scmemNode* node = head;
            head = node->next;
            std::free(node);
        }
    }
}

void scmemFreeAll() {
    for (scmemNode*& head : g_scFront.memTable) {
        while (head) {
            scmemNode* node = head;
            head = node->next;
            std::free(node->block);
            std::free(node);
        }
    }
}

int scmemCount() {
    int n = 0;
    for (scmemNode* head : g_scFront.memTable)
        for (; head; head = head->next)
            ++n;
    return n;
}

// ---- Buffers -------------------------------------------------------------------------------------

void scbufInit(scbuf* buffer, int32_t capacity) {
    if (capacity < 0) capacity = 0;
    buffer->data = static_cast<char*>(scmemAlloc(size_t(capacity)));
    buffer->capacity = capacity;
    buffer->length = 0;
}

void scbufFree(scbuf* buffer) {
    scmemFree(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

void scbufAppend(scbuf* buffer, int32_t bytes, const void* source) {
    if (bytes <= 0) return;
    // The 16 spare bytes make a buffer grow before it is full. With capacity 256 and length 200,
    // appending 40 bytes needs 256, so the capacity becomes 256 + 32 + 40 + 256 = 584. The source
    // must not lie in this buffer, since growing may move the data.
    int64_t need = int64_t(buffer->length) + bytes + 16;
    if (need >= buffer->capacity) {
        int64_t grown = int64_t(buffer->capacity) + buffer->capacity / 8 + bytes + 256;
        if (grown > INT32_MAX) sciInternalError(nullptr, "CompileMemory.cpp", "buffer size", 2);
        buffer->data = static_cast<char*>(scmemRealloc(buffer->data, size_t(grown)));
        buffer->capacity = int32_t(grown);
    }
    // A null source appends zero bytes.
    if (source)
        std::memcpy(buffer->data + buffer->length, source, size_t(bytes));
    else
        std::memset(buffer->data + buffer->length, 0, size_t(bytes));
    buffer->length += bytes;
}

void scbufAppendInt(scbuf* buffer, int32_t word) {
    uint32_t w = uint32_t(word);
    unsigned char bytes[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                              static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
    scbufAppend(buffer, 4, bytes);
}

void scbufAppendString(scbuf* buffer, const char* text) {
    if (!text) text = "";
    scbufAppend(buffer, int32_t(std::strlen(text) + 1), text);
}

void scbufAlign4(scbuf* buffer) {
    static const char zeros[4] = {};
    if (buffer->length % 4) scbufAppend(buffer, 4 - buffer->length % 4, zeros);
}
