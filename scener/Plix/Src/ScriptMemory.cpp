#include "ScriptMemory.h"

#include "Log.h"

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

uint8_t* g_scspaceBase = nullptr;
uint32_t g_scspaceSpan = 0;

namespace {

constexpr uint64_t kRegion = uint64_t(1) << 32;
constexpr uint64_t kCommitStep = uint64_t(1) << 20;
// Committed memory always reaches this far past the highest block, so the 8-byte check holds.
constexpr uint64_t kSlack = 64;

// Blocks up to kSmallMax bytes come from runs: aligned 64 KiB pages that each hold slots of one
// size class. A page table finds a slot's run from its address, so allocating, freeing and "the
// block that holds this address" take no search. The bookkeeping lives on the host side (a
// header per slot there), so a script that writes past its block cannot disturb it. Larger
// blocks (images, instance memory, long texts) are few and keep the ordered maps.
constexpr uint32_t kRunShift = 16;
constexpr uint32_t kRunBytes = uint32_t(1) << kRunShift;
constexpr uint32_t kSmallMax = 4096;

// Size classes: steps of 8 up to 64, then four steps per doubling.
struct SizeClasses {
    uint32_t bytes[40] = {};
    uint8_t byEighth[kSmallMax / 8 + 1] = {}; // class index of a size rounded up to 8
    int count = 0;
    constexpr SizeClasses() {
        for (uint32_t b = 8; b <= 64; b += 8)
            bytes[count++] = b;
        for (uint32_t base = 64; base < kSmallMax; base *= 2)
            for (uint32_t k = 1; k <= 4; ++k)
                bytes[count++] = base + base / 4 * k;
        int c = 0;
        for (uint32_t e = 0; e <= kSmallMax / 8; ++e) {
            while (bytes[c] < e * 8)
                ++c;
            byEighth[e] = uint8_t(c);
        }
    }
};
constexpr SizeClasses kClasses;
static_assert(kClasses.bytes[kClasses.count - 1] == kSmallMax);

// One block header per slot, host side.
struct Slot {
    uint32_t size = 0; // the block's size, 0 while the slot is free
    uint8_t tag = 0;
    uint32_t owner = 0;
};
struct LargeTag {
    uint8_t tag = 0;
    uint32_t owner = 0;
};

struct Run {
    uint32_t start;
    uint32_t slotBytes;
    std::vector<Slot> slots;
};

struct ScriptMemory {
    uint8_t* base = nullptr;
    uint64_t top = scspace_FIRST; // first address never handed out
    uint64_t committed = 0;       // [0, committed) is readable and writable (below scspace_FIRST too)
    uint64_t used = 0;
    std::map<uint32_t, uint32_t> blocks;                // start -> size
    std::map<uint32_t, uint32_t> freeByStart;           // start -> size
    std::set<std::pair<uint32_t, uint32_t>> freeBySize; // (size, start)
    std::vector<Run> runs;
    std::map<uint32_t, LargeTag> largeTags; // tags of the large blocks that have one
    std::vector<int32_t> runOfPage = std::vector<int32_t>(size_t(kRegion >> kRunShift), -1);
    std::vector<uint32_t> freeSlots[40]; // free slot addresses per class, the last one first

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

    // Adds a run of class c: a fresh aligned page at the top (the gap below it becomes free).
    bool AddRun(int c) {
        const uint64_t start = (top + kRunBytes - 1) & ~uint64_t(kRunBytes - 1);
        if (start + kRunBytes + kSlack > kRegion || !Commit(start + kRunBytes + kSlack)) return false;
        if (start > top) AddFree(uint32_t(top), uint32_t(start - top));
        top = start + kRunBytes;
        const uint32_t slotBytes = kClasses.bytes[c];
        const uint32_t count = kRunBytes / slotBytes;
        runOfPage[start >> kRunShift] = int32_t(runs.size());
        runs.push_back(Run{uint32_t(start), slotBytes, std::vector<Slot>(count)});
        std::vector<uint32_t>& list = freeSlots[c];
        for (uint32_t i = count; i-- > 0;)
            list.push_back(uint32_t(start) + i * slotBytes);
        return true;
    }

    // The run and slot index of a block start or of any address inside a run; null outside runs.
    Run* RunOf(uint32_t address) {
        const int32_t r = runOfPage[address >> kRunShift];
        return r < 0 ? nullptr : &runs[size_t(r)];
    }

    uint32_t Alloc(uint32_t request, uint8_t tag = 0, uint32_t owner = 0) {
        if (!base) return 0;
        uint64_t size = (uint64_t(request ? request : 1) + 7) & ~uint64_t(7);
        if (size <= kSmallMax) {
            const int c = kClasses.byEighth[size / 8];
            std::vector<uint32_t>& list = freeSlots[c];
            if (list.empty() && !AddRun(c)) return 0;
            const uint32_t start = list.back();
            list.pop_back();
            Run& run = *RunOf(start);
            Slot& slot = run.slots[(start - run.start) / run.slotBytes];
            slot.size = uint32_t(size);
            slot.tag = tag;
            slot.owner = owner;
            std::memset(base + start, 0, size);
            used += size;
            return start;
        }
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
        if (tag) largeTags[start] = LargeTag{tag, owner};
        used += size;
        return start;
    }

    void Free(uint32_t address) {
        if (Run* run = RunOf(address)) {
            const uint32_t offset = address - run->start;
            if (offset % run->slotBytes) return;
            Slot& slot = run->slots[offset / run->slotBytes];
            if (!slot.size) return;
            used -= slot.size;
            slot = Slot{};
            freeSlots[kClasses.byEighth[run->slotBytes / 8]].push_back(address);
            return;
        }
        largeTags.erase(address);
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

namespace {

// The tag and owner of the block that starts at the address; zeros for none.
LargeTag TagAt(uint32_t address) {
    ScriptMemory& m = Memory();
    if (Run* run = m.RunOf(address)) {
        const uint32_t offset = address - run->start;
        if (offset % run->slotBytes) return {};
        const Slot& slot = run->slots[offset / run->slotBytes];
        return slot.size && slot.tag ? LargeTag{slot.tag, slot.owner} : LargeTag{};
    }
    auto it = m.largeTags.find(address);
    return it == m.largeTags.end() ? LargeTag{} : it->second;
}

} // namespace

uint32_t scspaceAlloc(uint32_t size) {
    return Memory().Alloc(size);
}

uint32_t scspaceAllocTagged(uint32_t size, uint8_t tag, uint32_t owner) {
    return Memory().Alloc(size, tag, owner);
}

uint32_t scspaceOwnerOf(uint32_t address) {
    return TagAt(address).owner;
}

uint32_t scspaceFreeOwned(uint8_t tag, uint32_t owner) {
    ScriptMemory& m = Memory();
    std::vector<uint32_t> found;
    for (const Run& run : m.runs)
        for (size_t i = 0; i < run.slots.size(); ++i)
            if (run.slots[i].size && run.slots[i].tag == tag && run.slots[i].owner == owner)
                found.push_back(run.start + uint32_t(i) * run.slotBytes);
    for (const auto& [start, t] : m.largeTags)
        if (t.tag == tag && t.owner == owner) found.push_back(start);
    for (uint32_t a : found)
        m.Free(a);
    return uint32_t(found.size());
}

uint8_t scspaceTagOf(uint32_t address) {
    return TagAt(address).tag;
}

void scspaceFree(uint32_t address) {
    if (address) Memory().Free(address);
}

bool scspaceBlockOf(uint32_t address, uint32_t* start, uint32_t* size) {
    ScriptMemory& m = Memory();
    if (Run* run = m.RunOf(address)) {
        const uint32_t offset = address - run->start;
        const uint32_t index = offset / run->slotBytes;
        const Slot& slot = run->slots[index];
        if (offset - index * run->slotBytes >= slot.size) return false;
        if (start) *start = run->start + index * run->slotBytes;
        if (size) *size = slot.size;
        return true;
    }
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

uint8_t* scspacePtrChecked(uint32_t address, uint32_t size) {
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
