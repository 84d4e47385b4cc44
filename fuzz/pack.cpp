// Pack archives: the table, then every entry (plain and deflated).
#include "PackFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWPackFile pack;
    if (!pack.OpenMemory(data, size)) return 0;
    for (int i = 0; i < pack.GetEntryCount() && i < 64; ++i) {
        pack.FindEntry(pack.GetEntryName(i));
        std::free(pack.LoadEntry(i));
    }
    return 0;
}
