/*
 * Checks that a compiled script's offsets and tables stay in bounds, walks its export and import
 * tables, and fills a new instance's data area from its initialisation records. sciCheckImage
 * settles the header ranges first and then sends both tables through TableOk, which steps with
 * sciNextEntry. sciApplyInits relies on those header limits but checks the records itself as it
 * reaches them, so sciCheckImage has to pass before it runs. A table walk keeps its whole state in
 * the caller's sciTableEntry.
 */
#include "Image.h"

#include "ScriptMemory.h"

#include <cstring>

namespace {

// Copies the bytes instead of casting the pointer, because an initialisation record can follow
// data of odd length and so start off a word boundary.
int32_t ReadWord(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks a whole table and tells whether it ends with its terminator inside [start, end).
bool TableOk(const scScript* script, int32_t start, int32_t end) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    sciTableEntry e;
    while (sciNextEntry(script, start, end, &e)) {
    }
    // sciNextEntry returns false both at the terminator and at a broken entry, leaving e as it
    // was. The byte at the resume point tells the two apart. In an empty table e.next is still 0,
    // so the test falls on start.
    uint32_t at = e.next ? e.next : uint32_t(start);
    return at < uint32_t(end) && bytes[at] == 0;
}

} // namespace

bool sciHasMagic(const scScript* script) {
    if (!script) return false;
    if (!scspaceAddressOf(script)) return false;
    return std::memcmp(script->header.magic, "Plix", 4) == 0 &&
           std::memcmp(script->header.cpu, "VCPU", 4) == 0;
}

bool sciCheckImage(const scScript* script) {
    uint32_t address = scspaceAddressOf(script), start = 0, blockSize = 0;
    if (!scspaceBlockOf(address, &start, &blockSize) || start != address) return false;
    const scScriptHeader& h = script->header;
    if (h.size < int32_t(sizeof(scScriptHeader)) || uint32_t(h.size) > blockSize) return false;
    if (h.sections < 72 || h.sections > h.size) return false;
    // Fixes the order exports, imports, code, so that the end of one table is the start of the
    // next part.
    if (h.exports < 72 || h.exports > h.imports || h.imports > h.code || h.code > h.size) return false;
    if (h.code_size < 4 || int64_t(h.code) + h.code_size > h.size) return false;
    if (h.inits < 0 || h.inits > h.size) return false;
    if (h.consts < 0 || h.consts_size < 0 || int64_t(h.consts) + h.consts_size > h.size) return false;
    if (h.data_at != 0 || h.data_size < 0 || h.stack_size < 0) return false;
    if (1024 + int64_t(h.data_size) + h.stack_size > (int64_t(1) << 30)) return false;
    return TableOk(script, h.exports, h.imports) && TableOk(script, h.imports, h.code);
}

bool sciNextEntry(const scScript* script, int32_t start, int32_t end, sciTableEntry* e) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    uint32_t at = e->next ? e->next : uint32_t(start);
    if (start < 0 || end < start || at >= uint32_t(end) || bytes[at] == 0) return false;
    const void* nul = std::memchr(bytes + at, 0, uint32_t(end) - at);
    if (!nul) return false;
    uint32_t length = uint32_t(static_cast<const uint8_t*>(nul) - (bytes + at));
    // Name and zero byte are padded to a multiple of four from the entry's own start: "main" at 72
    // has length 4, (4 + 1 + 3) & ~3 is 8, so the words are at 80 and 84 and the next entry is at
    // 88.
    uint32_t word = at + ((length + 1 + 3) & ~3u);
    if (uint64_t(word) + 8 > uint32_t(end)) return false;
    e->name = reinterpret_cast<const char*>(bytes + at);
    e->wordOffset = word;
    e->value = uint32_t(ReadWord(bytes + word));
    e->bytes = ReadWord(bytes + word + 4);
    e->next = word + 8;
    return true;
}

// Applies the records in stored order, so a later one can overwrite or copy what an earlier one
// wrote. Leaving the loop by break means a bad record or a missing end record; data written before
// that point stays written.
bool sciApplyInits(const scScript* script, const uint32_t* R) {
    const scScriptHeader& h = script->header;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    const uint64_t size = uint64_t(h.size);
    const uint64_t dataSize = uint64_t(h.data_size);
    uint8_t* data = scspaceAt(R[screg_DATA]);
    uint64_t at = uint64_t(h.inits);
    auto word = [&](uint64_t offset) { return ReadWord(bytes + offset); };
    for (;;) {
        if (at + 8 > size) break;
        int32_t offset = word(at), kind = word(at + 4);
        if (offset == 0 && kind == 0) return true;
        if (offset < 0) break;
        // A positive kind is itself the byte count. No padding follows the bytes, so a record of 5
        // bytes moves at on by 13.
        if (kind > 0) {
            if (at + 8 + uint64_t(kind) > size || uint64_t(offset) + uint64_t(kind) > dataSize) break;
            std::memcpy(data + offset, bytes + at + 8, uint32_t(kind));
            at += 8 + uint64_t(kind);
            continue;
        }
        if (kind == scinit_DATA_POINTER || kind == scinit_CONST_POINTER) {
            if (at + 12 > size || uint64_t(offset) + 4 > dataSize) break;
            uint32_t value =
                uint32_t(word(at + 8)) + R[kind == scinit_DATA_POINTER ? screg_DATA : screg_CONST];
            std::memcpy(data + offset, &value, 4);
            at += 12;
            continue;
        }
        if (kind == scinit_DATA_COPY || kind == scinit_IMPORT_COPY) {
            if (at + 16 > size) break;
            int32_t value = word(at + 8), count = word(at + 12);
            if (value < 0 || count < 0 || uint64_t(offset) + uint64_t(count) > dataSize) break;
            const uint8_t* source;
            if (kind == scinit_DATA_COPY) {
                if (uint64_t(value) + uint64_t(count) > dataSize) break;
                source = data + value;
            } else {
                if (uint64_t(h.imports) + uint64_t(value) + 4 > uint64_t(h.code)) break;
                // The import slot must already hold the host object's address when the records are
                // applied.
                uint32_t host = uint32_t(word(uint64_t(h.imports) + uint64_t(value)));
                source = scspacePtr(host, uint32_t(count));
                if (!source) break;
            }
            // Source and target may overlap when both lie in the instance's data, hence memmove.
            std::memmove(data + offset, source, uint32_t(count));
            at += 16;
            continue;
        }
        break;
    }
    scRuntimeError("invalid initialisation record");
    return false;
}
