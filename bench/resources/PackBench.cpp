// Reading every entry of a 64 MiB pack, stored and compressed, against memcpy and zlib's
// uncompress of the same bytes in memory.
#include "PackFile.h"
#include "PackWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A shared fixture generates 64 entries of pseudo-random text once, keeps them in memory both
// plain and as zlib streams, and writes them into two packs in a temporary directory. Each
// benchmark then walks the whole set per iteration: two load through an open pack, one copies the
// plain bytes and one inflates the zlib streams. All of them allocate and free one block per entry
// and report the uncompressed size, so their throughputs compare directly. Setup happens on the
// first Data() call, ahead of the timed loops.
constexpr size_t kEntrySize = 1 << 20;
constexpr int kEntries = 64;

struct Fixture {
    fs::path dir;
    std::vector<std::vector<uint8_t>> plain;
    std::vector<std::vector<uint8_t>> packed;
    CWPackFile stored, compressed;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "wendloch-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir
        // can be set only afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        // Text-like data from a small vocabulary: compresses about as well as scene XML and meshes.
        static const char* words[] = {"vertex ",   "normal ",   "<bone id=\"",   "0.2500 ",
                                      "material ", "\r\n",      "texture ",      "-1.0000 ",
                                      "position ", "rotation ", "light_source ", "12 "};
        uint32_t seed = 12345;
        CWPackWriter storedWriter, compressedWriter;
        for (int i = 0; i < kEntries; ++i) {
            std::vector<uint8_t> data;
            // The last append can overshoot by at most 13 bytes (a 13-character word plus one
            // extra byte, starting one short), so 32 spare bytes rule out a reallocation.
            data.reserve(kEntrySize + 32);
            while (data.size() < kEntrySize) {
                // The fixed start seed and unsigned wraparound give the same data on each run. The
                // seed carries on from entry to entry.
                seed = seed * 214013 + 2531011;
                const char* w = words[(seed >> 16) % 12];
                data.insert(data.end(), w, w + std::strlen(w));
                // The low four bits of this generator repeat with period 16, so exactly one word
                // in sixteen is followed by an extra byte.
                if ((seed & 0xF) == 0) data.push_back(static_cast<uint8_t>(seed >> 8));
            }
            data.resize(kEntrySize);
            std::string name = "entry" + std::to_string(i);
            storedWriter.AddEntry(name, data.data(), data.size(), false);
            compressedWriter.AddEntry(name, data.data(), data.size(), true);
            // Moving keeps the heap buffer, so the pointers given to the writers stay valid until
            // Write.
            plain.push_back(std::move(data));
        }
        if (!storedWriter.Write((dir / "stored.jxd").c_str()) ||
            !compressedWriter.Write((dir / "compressed.jxd").c_str()))
            std::abort();
        if (!stored.Open((dir / "stored.jxd").c_str()) || !compressed.Open((dir / "compressed.jxd").c_str()))
            std::abort();
        for (const auto& data : plain) {
            // size goes in as the buffer's capacity and comes back as the compressed length, to
            // which out is then cut.
            uLongf size = compressBound(static_cast<uLong>(data.size()));
            std::vector<uint8_t> out(size);
            compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
            out.resize(size);
            packed.push_back(std::move(out));
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void ReadAll(benchmark::State& state, const CWPackFile& pack) {
    for (auto _ : state) {
        for (int i = 0; i < pack.GetEntryCount(); ++i) {
            uint8_t* block = pack.LoadEntry(i);
            // A null block may still reach std::free below, which ignores it.
            if (!block) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(block);
            std::free(block);
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<int64_t>(kEntrySize));
}

void BM_PackStored(benchmark::State& state) {
    ReadAll(state, Data().stored);
}
void BM_PackCompressed(benchmark::State& state) {
    ReadAll(state, Data().compressed);
}

// The same allocation pattern as a load: a fresh block per entry.
void BM_Memcpy(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        for (const auto& data : f.plain) {
            uint8_t* block = static_cast<uint8_t*>(std::malloc(data.size()));
            std::memcpy(block, data.data(), data.size());
            benchmark::DoNotOptimize(block);
            // Makes the copied bytes count as observed, so the compiler cannot drop a memcpy into
            // a block that is freed at once.
            benchmark::ClobberMemory();
            std::free(block);
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<int64_t>(kEntrySize));
}

void BM_Uncompress(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        for (const auto& data : f.packed) {
            uint8_t* block = static_cast<uint8_t*>(std::malloc(kEntrySize));
            // Set again for each entry because uncompress overwrites the capacity with the length
            // it produced.
            uLongf size = kEntrySize;
            if (uncompress(block, &size, data.data(), static_cast<uLong>(data.size())) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(block);
            std::free(block);
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<int64_t>(kEntrySize));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCompressed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
