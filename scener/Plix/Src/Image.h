#pragma once
// Reading the compiled-script image: checks, export and import tables, initialisation records.
#include "Plix.h"

#include <cstdint>

// The first two words are "Plix" and "VCPU".
bool sciHasMagic(const scScript* script);
// The image lies in one block of the script space and every offset and table in it is in bounds.
bool sciCheckImage(const scScript* script);

// One export or import entry: name, the offset of its address (or slot) word, the two words.
struct sciTableEntry {
    uint32_t next = 0; // offset of the following entry (0 before the first)
    const char* name = nullptr;
    uint32_t wordOffset = 0;
    uint32_t value = 0;
    int32_t bytes = 0;
};
// Steps through the table that starts at start and must end before end; false at its end.
bool sciNextEntry(const scScript* script, int32_t start, int32_t end, sciTableEntry* entry);

// Applies the data-initialisation records to a new instance whose registers are set.
bool sciApplyInits(const scScript* script, const uint32_t* registers);
