/*
 * Checks the layout of script images, the guard around compiling, and the allocator of the script
 * address space. Images are assembled in memory, some are damaged on purpose, and the section
 * lookup must stay inside their block. The compile test swaps the global compiler hooks for its
 * own and puts them back at the end. The allocator tests look at alignment, zeroing, tags, address
 * checks and the count of used bytes, and they free what they allocate because that count is
 * shared.
 */
#include "ScriptMemory.h"
#include "support/PlixTestRun.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace plixasm;

namespace {

TEST(Image, SectionsAndTitle) {
    Image img;
    img.code.Ret();
    scScript* s = img.Build();
    EXPECT_EQ(scFind_Section(s, "TITL"), 80);
    // The lookup returns where a section's content starts, with 0 for a missing one. The title's
    // content is at 80 and takes 8 bytes, and the next section's name and length take another 8,
    // which gives 96.
    EXPECT_EQ(scFind_Section(s, "AUTH"), 80 + 8 + 8);
    EXPECT_EQ(scFind_Section(s, "NONE"), 0);
    EXPECT_EQ(scFind_Section(s, "TIT"), 0);
    EXPECT_EQ(scFind_Section(nullptr, "TITL"), 0);
    EXPECT_STREQ(scGet_Title(s), "Test");
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<uint8_t*>(s) + 76, 4);
    EXPECT_EQ(length, 8u); // 4 characters, the zero, 3 padding bytes
    scInstance* i = scCreate_Instance(s);
    EXPECT_STREQ(scGet_Instance_Title(i), "Test");
    EXPECT_EQ(scGet_Instance_Title(nullptr), nullptr);
    scFree_Instance(i);
    scFree_Script(s);
}

TEST(Image, DamagedSectionLengthsStayInsideTheBlock) {
    Image img;
    img.code.Ret();
    std::vector<uint8_t> bytes = img.Bytes();
    uint32_t huge = 0xFFFFFFF0u;
    // With this length the step from the title to the next section would leave the block, so the
    // search has to give up and report AUTH as missing.
    std::memcpy(&bytes[76], &huge, 4); // TITL length
    scScript* s = scNew_Script(bytes.data(), bytes.size());
    EXPECT_EQ(scFind_Section(s, "AUTH"), 0);
    EXPECT_STREQ(scGet_Title(s), "Test"); // its zero still lies inside the image
    scFree_Script(s);
}

int g_begin = 0, g_end = 0;
scScript* g_result = nullptr;

TEST(Image, CompileEntryRunsTheInstalledStages) {
    // The hooks are global, so the installed set is kept here and restored on the last line;
    // otherwise later compilations in this process would use the lambdas below.
    scCompilerHooks saved = scCompiler;
    // Without a compile stage the entry must fail with number 255 and no script.
    scCompiler = {};
    scErrorNo = 0;
    EXPECT_EQ(scCompile_Text("int x;"), nullptr);
    EXPECT_EQ(scErrorNo, 255);

    scCompiler.begin = [] { ++g_begin; };
    scCompiler.end = [] { ++g_end; };
    scCompiler.compile = [](const char* text) -> scScript* {
        if (std::strcmp(text, "bad") == 0) {
            // Imitates a compile error: the number is set first, then the exception unwinds to the
            // entry, which turns it into a null result.
            scErrorNo = 1;
            throw scCompileAbort{};
        }
        return g_result;
    };
    Image img;
    img.code.Ret();
    g_result = img.Build();
    EXPECT_EQ(scCompile_Text("good"), g_result);
    EXPECT_EQ(scErrorNo, 0);
    EXPECT_EQ(scCompile_Text("bad"), nullptr);
    EXPECT_EQ(scErrorNo, 1);
    EXPECT_EQ(scCompile_Text(nullptr), nullptr);
    // Three calls were made after the hooks were set: a good text, a bad one and a null. The end
    // hook must match the begin hook in all three, also after the exception.
    EXPECT_EQ(g_begin, 3);
    EXPECT_EQ(g_end, 3);
    scFree_Script(g_result);
    scCompiler = saved;
}

TEST(ScriptSpace, BlocksAreAlignedZeroedAndFindable) {
    uint32_t a = scspaceAlloc(13);
    uint32_t b = scspaceAlloc(1);
    ASSERT_GE(a, scspace_FIRST);
    EXPECT_EQ(a % 8, 0u);
    EXPECT_EQ(b % 8, 0u);
    uint32_t start = 0, size = 0;
    EXPECT_TRUE(scspaceBlockOf(a + 12, &start, &size));
    EXPECT_EQ(start, a);
    // The request for 13 bytes is rounded up to a multiple of 8, so a + 12 and the whole 16 bytes
    // belong to the block.
    EXPECT_EQ(size, 16u);
    EXPECT_FALSE(scspaceBlockOf(100, &start, &size));
    // Fills the block with a pattern before the free, so that the zero read after its reuse shows
    // real clearing.
    std::memset(scspaceAt(a), 0xAB, 16);
    scspaceFree(a);
    EXPECT_FALSE(scspaceBlockOf(a, &start, &size));
    uint32_t c = scspaceAlloc(16);
    EXPECT_EQ(c, a); // the freed block is reused, zeroed
    EXPECT_EQ(scspaceAt(c)[5], 0);
    EXPECT_EQ(scspacePtr(0, 4), nullptr);
    EXPECT_EQ(scspacePtr(scspace_FIRST - 4, 4), nullptr);
    EXPECT_EQ(scspacePtr(0xFFFFFFF0u, 4), nullptr);
    EXPECT_NE(scspacePtr(c, 16), nullptr);
    EXPECT_FALSE(scspaceOk(0));
    EXPECT_TRUE(scspaceOk(c));
    // A local of the test lies outside the script space, and 0 is the answer for such pointers.
    EXPECT_EQ(scspaceAddressOf(&start), 0u);
    EXPECT_EQ(scspaceAddressOf(scspaceAt(c)), c);
    scspaceFree(b);
    scspaceFree(c);
}

// Blocks of every size class and past the largest: each is found from its first and last byte
// and from nowhere else, none overlaps another, a free of an inner address or of a block twice
// changes nothing, and tags go with their block.
TEST(ScriptSpace, SizeClassesKeepBlocksApartAndFindable) {
    const uint64_t used = scspaceUsed();
    const uint32_t sizes[] = {1, 8, 9, 24, 65, 200, 1000, 4095, 4096, 4097, 70000};
    std::vector<std::pair<uint32_t, uint32_t>> blocks; // start, size
    // Enough of the small ones to need several 64 KiB pages of one class.
    for (int round = 0; round < 40; ++round)
        for (uint32_t size : sizes) {
            // The two sizes above 4096 are taken in the first three rounds only, which is enough
            // to pair each with all three tag values.
            if (round > 2 && size > 4096) continue;
            const uint8_t tag = uint8_t(round % 3);
            const uint32_t a = tag ? scspaceAllocTagged(size, tag) : scspaceAlloc(size);
            ASSERT_NE(a, 0u);
            ASSERT_EQ(a % 8, 0u);
            EXPECT_EQ(scspaceTagOf(a), tag);
            std::memset(scspaceAt(a), 0x5A, size);
            // Records the size rounded up to 8, as the allocator reports it: 65 becomes 72.
            blocks.push_back({a, (size + 7) & ~7u});
        }
    std::vector<std::pair<uint32_t, uint32_t>> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(uint64_t(sorted[i - 1].first) + sorted[i - 1].second, sorted[i].first);
    for (auto [a, size] : blocks) {
        uint32_t start = 0, got = 0;
        ASSERT_TRUE(scspaceBlockOf(a + size - 1, &start, &got));
        EXPECT_EQ(start, a);
        EXPECT_EQ(got, size);
        EXPECT_EQ(scspaceTagOf(a + 4), 0); // a tag belongs to the block's start only
        scspaceFree(a + 4);                // not a block's start: ignored
        ASSERT_TRUE(scspaceBlockOf(a, &start, &got));
    }
    // The total grows by the rounded sizes and not by the requested ones; the ignored frees of
    // inner addresses above must not have lowered it.
    EXPECT_EQ(
        scspaceUsed(), used + [&] {
            uint64_t total = 0;
            for (auto b : blocks)
                total += b.second;
            return total;
        }());
    for (auto [a, size] : blocks) {
        scspaceFree(a);
        // The second free must leave both the blocks not yet released and the byte count
        // unchanged.
        scspaceFree(a);
        EXPECT_FALSE(scspaceBlockOf(a, nullptr, nullptr));
        EXPECT_EQ(scspaceTagOf(a), 0);
    }
    EXPECT_EQ(scspaceUsed(), used);
    // A freed slot comes back zeroed, untagged.
    const uint32_t again = scspaceAlloc(200);
    EXPECT_EQ(scspaceTagOf(again), 0);
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(scspaceAt(again)[i], 0) << i;
    scspaceFree(again);
}

} // namespace
