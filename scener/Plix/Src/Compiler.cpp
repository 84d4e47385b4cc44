// Compile entry and the compiled-script block: title, sections, allocation in the script space.
#include "Engine.h"
#include "Image.h"
#include "ScriptMemory.h"

#include <cstdio>
#include <cstring>

scCompilerHooks scCompiler = {};

// Copies the image into the script space, so the caller keeps its own buffer. The upper size limit
// also makes the narrowing to 32 bits lossless.
scScript* scNew_Script(const void* bytes, size_t size) {
    if (!bytes || size < sizeof(scScriptHeader) || size > 0x40000000) return nullptr;
    uint32_t address = scspaceAlloc(uint32_t(size));
    if (!address) return nullptr;
    std::memcpy(scspaceAt(address), bytes, size);
    return reinterpret_cast<scScript*>(scspaceAt(address));
}

// Frees a script only by the exact start of its block; a pointer into the middle of one is
// ignored.
void scFree_Script(scScript* script) {
    uint32_t address = scspaceAddressOf(script), start = 0;
    if (address && scspaceBlockOf(address, &start, nullptr) && start == address) scspaceFree(address);
}

scScript* scCompile_Text(const char* text) {
    scInit_Engine();
    scErrorNo = 0;
    if (!scCompiler.compile) {
        scErrorNo = 255;
        std::snprintf(scErrorMsg, sizeof(scErrorMsg), "No compiler installed");
        std::snprintf(scErrorLine, sizeof(scErrorLine), "<unknown line>");
        return nullptr;
    }
    if (scCompiler.begin) scCompiler.begin();
    scScript* result = nullptr;
    if (text) {
        // An abort raised by an error becomes a null result here, so that the end hook still runs.
        try {
            result = scCompiler.compile(text);
        } catch (const scCompileAbort&) {
            result = nullptr;
        }
    }
    if (scCompiler.end) scCompiler.end();
    return result;
}

// Returns the offset of the section's data, which lies 8 bytes after its tag, or 0 when there is
// none.
int scFind_Section(const scScript* script, const char* tag) {
    if (!sciHasMagic(script) || !tag || std::strlen(tag) != 4) return 0;
    uint32_t start = 0, blockSize = 0;
    if (!scspaceBlockOf(scspaceAddressOf(script), &start, &blockSize)) return 0;
    // The walk stays inside the image even when its length words are damaged.
    uint64_t size = uint64_t(script->header.size);
    if (size > blockSize) size = blockSize;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    // Rounds up to a multiple of 4, so 30 becomes 32. A section at 32 with length 12 has its data
    // at 40, and the next tag is read at 52. The 64-bit sum cannot wrap on a huge length.
    uint64_t at = (uint64_t(uint32_t(script->header.sections)) + 3) & ~uint64_t(3);
    while (at + 4 <= size) {
        if (std::memcmp(bytes + at, "END!", 4) == 0) return 0;
        if (std::memcmp(bytes + at, tag, 4) == 0) return at + 8 <= size ? int(at + 8) : 0;
        if (at + 8 > size) return 0;
        uint32_t length;
        std::memcpy(&length, bytes + at + 4, 4);
        at += 8 + uint64_t(length);
    }
    return 0;
}

const char* scGet_Title(const scScript* script) {
    int at = scFind_Section(script, "TITL");
    if (!at) return nullptr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(script);
    uint32_t length;
    // The length word lies directly before the data.
    std::memcpy(&length, bytes + at - 4, 4);
    uint32_t start = 0, blockSize = 0;
    scspaceBlockOf(scspaceAddressOf(script), &start, &blockSize);
    uint64_t end = uint64_t(at) + length;
    if (end > uint64_t(script->header.size)) end = uint64_t(script->header.size);
    if (end > blockSize) end = blockSize;
    if (end < uint64_t(at)) return nullptr;
    // The result is used as a C string, so its zero must lie within the section and the block.
    if (!std::memchr(bytes + at, 0, end - uint64_t(at))) return nullptr;
    return reinterpret_cast<const char*>(bytes + at);
}
