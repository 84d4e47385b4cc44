/*
 * Exercises a growing byte buffer and a registry of memory blocks that can be released in one
 * sweep. The tests read scmemCount to learn how many blocks are still tracked, and the counts are
 * exact, so they depend on an empty registry at the start. The last test sends the preprocessor
 * into errors that leave by exception, then shows that scmemFreeAll clears what the unfinished run
 * left behind.
 */
#include "FrontFixture.h"
#include "Plix.h"

#include <cstdlib>
#include <cstring>

namespace {

class CompileMemoryTest : public FrontTest {};

TEST_F(CompileMemoryTest, BufferGrowth) {
    scbuf b;
    scbufInit(&b, 64);
    EXPECT_EQ(b.capacity, 64);
    char bytes[100] = {};
    scbufAppend(&b, 100, bytes);
    // Growth adds an eighth of the old capacity, the request and 256 spare bytes. The eighth is an
    // integer division, so 428 contributes 53 further down.
    EXPECT_EQ(b.capacity, 64 + 8 + 100 + 256);
    EXPECT_EQ(b.length, 100);
    scbufAppend(&b, 300, nullptr); // 100 + 300 + 16 < 428: fits
    EXPECT_EQ(b.capacity, 428);
    scbufAppend(&b, 12, nullptr); // 412 + 16 reaches the capacity
    EXPECT_EQ(b.capacity, 428 + 53 + 12 + 256);
    scbufFree(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(scmemCount(), 0);
}

TEST_F(CompileMemoryTest, BufferWordsStringsAndAlignment) {
    scbuf b;
    scbufInit(&b, 4);
    scbufAppendString(&b, "ab");
    EXPECT_EQ(b.length, 3);
    scbufAlign4(&b);
    EXPECT_EQ(b.length, 4);
    scbufAlign4(&b);
    EXPECT_EQ(b.length, 4);
    // The string took three bytes with its terminator and alignment added one zero, so this word
    // starts at offset 4, lowest byte first.
    scbufAppendInt(&b, int32_t(0x80402010));
    const unsigned char expected[] = {'a', 'b', 0, 0, 0x10, 0x20, 0x40, 0x80};
    EXPECT_EQ(std::memcmp(b.data, expected, sizeof(expected)), 0);
}

TEST_F(CompileMemoryTest, TrackingAndFreeing) {
    void* a = scmemAlloc(10);
    char* s = scmemStrdup("text");
    void* z = scmemAlloc(0);
    EXPECT_NE(z, nullptr);
    EXPECT_STREQ(s, "text");
    EXPECT_EQ(scmemCount(), 3);
    EXPECT_EQ(scmemHash(a), int(reinterpret_cast<uintptr_t>(a) % 4091));

    a = scmemRealloc(a, 100000); // still tracked once, wherever it went
    EXPECT_EQ(scmemCount(), 3);
    void* fresh = scmemRealloc(nullptr, 8);
    EXPECT_EQ(scmemCount(), 4);
    scmemFree(fresh);
    scmemFree(nullptr);
    EXPECT_EQ(scmemCount(), 3);
    scmemFreeAll(); // the leak checker proves a, s and z are gone
    EXPECT_EQ(scmemCount(), 0);
}

TEST_F(CompileMemoryTest, ForgetAllKeepsTheBlocks) {
    char* kept = scmemStrdup("outlives the compile");
    // Forgetting empties the registry without freeing, so the block now belongs to the caller, who
    // must release it with std::free.
    scmemForgetAll();
    EXPECT_EQ(scmemCount(), 0);
    scmemFreeAll();
    EXPECT_STREQ(kept, "outlives the compile");
    std::free(kept);
}

// Everything a failing preprocessor run allocated is released by the end of the compile.
TEST_F(CompileMemoryTest, FreedAfterAnError) {
    static const char header[] = "#define HDR 1\nint h;";
    scAdd_Internal_Header("CompileMemoryTestHeader", header);
    const char* texts[] = {
        ("#define F(a, b) a ## b\n#include CompileMemoryTestHeader\nF(x, y) HDR\n/* c */\n#ifdef "
         "HDR\n#endif\n#bad"),
        "#define F(a) a\nF(\"unterminated",
        "#define A A A\nA A A A A A A A A A A A A A A A A A A A A A A A A A\n#endif",
    };
    for (const char* text : texts) {
        scmemForgetAll();
        scErrorNo = 0;
        EXPECT_THROW(scppRun(scsrcFromText(text)), scCompileAbort) << text;
        EXPECT_EQ(scErrorNo, 1);
        EXPECT_GT(scmemCount(), 0);
        scmemFreeAll();
        EXPECT_EQ(scmemCount(), 0);
    }
    // The host's registration is no compile memory: it is still there.
    EXPECT_EQ(scGet_Internal_Header("CompileMemoryTestHeader"), header);
}

} // namespace
