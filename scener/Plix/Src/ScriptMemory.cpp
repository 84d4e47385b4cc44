#include "ScriptMemory.h"

#include "Log.h"

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <set>

uint8_t* g_scspaceBase = nullptr;
uint32_t g_scspaceSpan = 0;

namespace {

constexpr uint64_t kRegion = uint64_t(1) << 32;
constexpr uint64_t kCommitStep = uint64_t(1) << 20;
// Committed memory always reaches this far past the highest block, so the 8-byte check holds.
constexpr uint64_t kSlack = 64;

struct ScriptMemory {
    uint8_t* base = nullptr;
    uint64_t top = scspace_FIRST; // first address never handed out
    uint64_t committed = 0;       // [0, committed) is readable and writable (below scspace_FIRST too)
    uint64_t used = 0;
    std::map<uint32_t, uint32_t> blocks;                // start -> size
    std::map<uint32_t, uint32_t> freeByStart;           // start -> size
    std::set<std::pair<uint32_t, uint32_t>> freeBySize; // (size, start)

    ScriptMemory() {
        void* p = mmap(nullptr, kRegion, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            WriteLog("Plix: unable to reserve the script address space");
            return;
        }
        base = static_cast<uint8_t*>(p);
    }

    bool Commit(uint64_t end) {
        if (end <= committed) return true;
        uint64_t want = (end + kCommitStep - 1) / kCommitStep * kCommitStep;
        if (want > kRegion) want = kRegion;
        if (want < end) return false;
        if (mprotect(base + committed, want - committed, PROT_READ | PROT_WRITE) != 0) return false;
        committed = want;
        g_scspaceSpan = uint32_t(committed - 8 - scspace_FIRST);
        return true;
    }

    void AddFree(uint32_t start, uint32_t size) {
        auto next = freeByStart.lower_bound(start);
        if (next != freeByStart.end() && uint64_t(start) + size == next->first) {
            size += next->second;
            freeBySize.erase({next->second, next->first});
            next = freeByStart.erase(next);
        }
        if (next != freeByStart.begin()) {
            auto prev = std::prev(next);
            if (uint64_t(prev->first) + prev->second == start) {
                freeBySize.erase({prev->second, prev->first});
                start = prev->first;
                size += prev->second;
                freeByStart.erase(prev);
            }
        }
        freeByStart[start] = size;
        freeBySize.insert({size, start});
    }

    uint32_t Alloc(uint32_t request) {
        if (!base) return 0;
        uint64_t size = (uint64_t(request ? request : 1) + 7) & ~uint64_t(7);
        auto fit = freeBySize.lower_bound({uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), 0});
        uint32_t start;
        if (size <= 0xFFFFFFFFu && fit != freeBySize.end()) {
            auto [freeSize, freeStart] = *fit;
            freeBySize.erase(fit);
            freeByStart.erase(freeStart);
            if (freeSize > size) {
                freeByStart[freeStart + uint32_t(size)] = freeSize - uint32_t(size);
                freeBySize.insert({freeSize - uint32_t(size), freeStart + uint32_t(size)});
            }
            start = freeStart;
        } else {
            if (top + size + kSlack > kRegion || !Commit(top + size + kSlack)) return 0;
            start = uint32_t(top);
            top += size;
        }
        std::memset(base + start, 0, size);
        blocks[start] = uint32_t(size);
        used += size;
        return start;
    }

    void Free(uint32_t address) {
        auto it = blocks.find(address);
        if (it == blocks.end()) return;
        uint32_t size = it->second;
        blocks.erase(it);
        used -= size;
        AddFree(address, size);
    }
};

ScriptMemory& Memory() {
    static ScriptMemory memory;
    if (!g_scspaceBase && memory.base) {
        g_scspaceBase = memory.base;
        memory.Commit(scspace_FIRST + kCommitStep);
    }
    return memory;
}

} // namespace

uint8_t* scspaceBase() {
    return Memory().base;
}

uint32_t scspaceAlloc(uint32_t size) {
    return Memory().Alloc(size);
}

void scspaceFree(uint32_t address) {
    if (address) Memory().Free(address);
}

bool scspaceBlockOf(uint32_t address, uint32_t* start, uint32_t* size) {
    ScriptMemory& m = Memory();
    auto it = m.blocks.upper_bound(address);
    if (it == m.blocks.begin()) return false;
    --it;
    if (uint64_t(address) >= uint64_t(it->first) + it->second) return false;
    if (start) *start = it->first;
    if (size) *size = it->second;
    return true;
}

uint64_t scspaceUsed() {
    return Memory().used;
}

uint8_t* scspacePtr(uint32_t address, uint32_t size) {
    ScriptMemory& m = Memory();
    if (address < scspace_FIRST || uint64_t(address) + size > m.committed) return nullptr;
    return m.base + address;
}

uint32_t scspaceAddressOf(const void* pointer) {
    ScriptMemory& m = Memory();
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    if (!m.base || p < m.base + scspace_FIRST || p >= m.base + m.committed) return 0;
    return uint32_t(p - m.base);
}

const char* scspaceString(uint32_t address) {
    ScriptMemory& m = Memory();
    if (address < scspace_FIRST || address >= m.committed) return nullptr;
    const void* end = std::memchr(m.base + address, 0, m.committed - address);
    return end ? reinterpret_cast<const char*>(m.base + address) : nullptr;
}
