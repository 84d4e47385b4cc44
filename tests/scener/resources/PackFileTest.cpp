/*
 * Checks that packs are opened, searched and unpacked correctly, and that damaged ones are refused
 * with the expected log text. Most packs come from RawPack and not from the engine's writer, so an
 * error shared by reader and writer cannot hide; the last test then joins the two. Damage to the
 * header or table must fail in Open, while damage inside an entry's data appears only when
 * LoadEntry unpacks it. A LogCapture placed just before the call under test collects the messages
 * to compare.
 */
#include "PackFile.h"
#include "PackWriter.h"

#include "Fixtures.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Owns the block that LoadEntry returned and releases it with free, which accepts null. A copy
// would free the same block twice; Load returns its Block directly, so none is made.
struct Block {
    uint8_t* p;
    int size;
    ~Block() { std::free(p); }
    std::string Text() const {
        // The marker keeps a failed load apart from an entry that is merely empty.
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(size)) : "<null>";
    }
};

Block Load(const CWPackFile& pack, const char* name) {
    int index = pack.FindEntry(name);
    // A missing name skips LoadEntry and yields a null block, because LoadEntry would log an error
    // for index -1.
    return Block{index >= 0 ? pack.LoadEntry(index) : nullptr, pack.GetEntrySize(index)};
}

} // namespace

TEST(PackFile, ReadsPlainAndCompressedEntriesFromAnIndependentlyWrittenPack) {
    TempDir dir;
    RawPack raw;
    raw.Add("Tex\\Wood.TGA", "wooden", false).Add("data.bin", std::string(5000, 'z') + "end", true);
    // The second text is set to a non-empty value to prove that the reader steps over it and still
    // finds the number fields behind it.
    raw.entries[0].second = "a second text the reader skips";
    WriteBytes(dir / "a.jxd", raw.Build());

    CWPackFile pack;
    LogCapture log;
    ASSERT_TRUE(pack.Open((dir / "a.jxd").c_str()));
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(pack.GetEntryCount(), 2);
    EXPECT_EQ(pack.GetEntryName(0), "tex\\wood.tga");
    EXPECT_EQ(pack.FindEntry("TEX\\WOOD.TGA"), 0);
    EXPECT_EQ(pack.FindEntry("tex/wood.tga"), -1); // names compare as stored: "\" is not "/"
    EXPECT_EQ(Load(pack, "tex\\wood.tga").Text(), "wooden");
    EXPECT_EQ(Load(pack, "DATA.BIN").Text(), std::string(5000, 'z') + "end");
    EXPECT_EQ(pack.FindEntry("missing"), -1);
    EXPECT_EQ(pack.FindEntry(nullptr), -1);
}

TEST(PackFile, LaterEntryOfTheSameNameWinsAndAnEmptyPackOpens) {
    TempDir dir;
    // The two names differ only in letter case, so they count as the same name.
    WriteBytes(dir / "dup.jxd", RawPack().Add("x.txt", "first").Add("X.TXT", "second").Build());
    CWPackFile pack((dir / "dup.jxd").c_str());
    EXPECT_EQ(pack.FindEntry("x.txt"), 1);
    EXPECT_EQ(Load(pack, "x.txt").Text(), "second");

    std::vector<uint8_t> empty = RawPack().Build();
    // With no entries the archive is just its header.
    ASSERT_EQ(empty.size(), 16u);
    WriteBytes(dir / "empty.jxd", empty);
    CWPackFile none;
    EXPECT_TRUE(none.Open((dir / "empty.jxd").c_str()));
    EXPECT_EQ(none.GetEntryCount(), 0);
}

TEST(PackFile, OpensByANameInAnotherLetterCase) {
    TempDir dir;
    WriteBytes(dir / "Data/FRM01.JXD", RawPack().Add("a", "1").Build());
    CWPackFile pack;
    // Folder and file name both differ in case from those on disk, and the separator is a
    // backslash.
    EXPECT_TRUE(pack.Open((dir / "data\\frm01.jxd").c_str()));
    EXPECT_EQ(pack.GetEntryCount(), 1);
    // Opening a missing file fails even though this object has already opened another pack.
    EXPECT_FALSE(pack.Open((dir / "nothere.jxd").c_str()));
}

TEST(PackFile, DamagedArchivesAreRejectedWhole) {
    std::vector<uint8_t> good = RawPack().Add("one", "11").Add("two", "2222", true).Build();
    const size_t firstEntry = 16;
    // The sum is 16 + 4 + 1 + 4 = 25. The unpacked size follows at 29.
    const size_t firstOffsetField = firstEntry + 4 + 1 + 4; // "one" NUL, empty second text, compressed
    // Each case changes one copy of the valid pack. Each table entry here takes 21 bytes, so the
    // cut table of 4 + 1 + 16 + 3 = 24 bytes holds the first entry and 3 bytes of the second. For
    // the entry past the end, the offset is the last byte while "11" needs two.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* log;
    } cases[] = {
        {"bad magic", [](auto& b) { b[3] = 0xFE; }, "file corrupt !!!"},
        {"shorter than the magic", [](auto& b) { b.resize(3); }, "file corrupt !!!"},
        {"stored size one too big", [](auto& b) { Poke32(b, 12, static_cast<int64_t>(b.size()) + 1); },
         "Wrong data size !!!"},
        {"truncated file", [](auto& b) { b.resize(b.size() - 1); }, "Wrong data size !!!"},
        {"header size below 12", [](auto& b) { Poke32(b, 8, 11); }, "file corrupt !!!"},
        {"table past the end", [](auto& b) { Poke32(b, 8, static_cast<int64_t>(b.size())); },
         "file corrupt !!!"},
        {"more entries than the table holds", [](auto& b) { Poke32(b, 4, 3); }, "file corrupt !!!"},
        {"huge entry count", [](auto& b) { Poke32(b, 4, 0x7FFFFFFF); }, "file corrupt !!!"},
        {"negative entry count", [](auto& b) { Poke32(b, 4, -1); }, "file corrupt !!!"},
        {"table cut inside an entry", [](auto& b) { Poke32(b, 8, 12 + 4 + 1 + 16 + 3); }, "file corrupt !!!"},
        {"name without its NUL",
         [](auto& b) {
             // The table is cut to 3 bytes, 16 to 18, which "one" fills completely; its NUL at 19
             // lies outside. One entry is promised, so the first name is the one that matters.
             Poke32(b, 4, 1);
             Poke32(b, 8, 12 + 3); // the table ends inside the first name
         },
         "file corrupt !!!"},
        {"entry past the end",
         [=](auto& b) { Poke32(b, firstOffsetField, static_cast<int64_t>(b.size()) - 1); },
         "file corrupt !!!"},
        {"negative offset", [=](auto& b) { Poke32(b, firstOffsetField, -4); }, "file corrupt !!!"},
        {"negative size", [=](auto& b) { Poke32(b, firstOffsetField + 4, -1); }, "file corrupt !!!"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        WriteBytes(dir / "bad.jxd", bytes);
        // A fresh capture in each round means the comparison sees this case's single message and
        // none from earlier rounds.
        LogCapture log;
        CWPackFile pack;
        EXPECT_FALSE(pack.Open((dir / "bad.jxd").c_str())) << c.what;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.log}) << c.what;
        EXPECT_EQ(pack.GetEntryCount(), 0) << c.what;
        // A refused pack must not keep the entries that were read before the damage was met.
        EXPECT_EQ(pack.FindEntry("one"), -1) << c.what;
    }
}

TEST(PackFile, BadEntryDataFailsTheLoadWithItsText) {
    std::string text(300, 'q');
    RawPack raw;
    raw.Add("small", text, true).Add("corrupt", text, true).Add("short", text, true).Add("cut", text, true);
    // The stream unpacks to 300 bytes, one more than the entry allows.
    raw.entries[0].size = 299;                                      // inflates past the room
    raw.entries[1].stored[2] = 0xFF;                                // a block of the reserved type
    // The entry promises one byte more than the 300 the stream delivers.
    raw.entries[2].size = 301;                                      // the stream ends early
    // Build takes the stored size from the shortened vector, so the table stays consistent and
    // Open accepts the pack; only unpacking notices the cut.
    raw.entries[3].stored.resize(raw.entries[3].stored.size() / 2); // stream cut short
    TempDir dir;
    WriteBytes(dir / "z.jxd", raw.Build());
    CWPackFile pack((dir / "z.jxd").c_str());
    ASSERT_EQ(pack.GetEntryCount(), 4);
    struct Case {
        const char* name;
        const char* log;
    } cases[] = {{"small", "enough room in the output buffer"},
                 {"corrupt", "input data was corrupted"},
                 {"short", "input data was corrupted"},
                 {"cut", "input data was corrupted"}};
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(pack.LoadEntry(pack.FindEntry(c.name)), nullptr) << c.name;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.log}) << c.name;
    }
    LogCapture log;
    // Valid indexes are 0 to 3, so 4 is the first one past the end. A negative index is reported
    // with the same text.
    EXPECT_EQ(pack.LoadEntry(4), nullptr);
    EXPECT_EQ(pack.LoadEntry(-1), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"number too big !!!", "number too big !!!"}));
}

TEST(PackFile, AnEntryPromisingMoreThanItsStreamCanHoldIsRefusedBeforeItsBlock) {
    RawPack raw;
    raw.Add("huge", "abc", true).Add("dense", std::string(100000, 'z'), true);
    // Deflate cannot expand data much beyond 1000 to 1, so this size is impossible for so short a
    // stream.
    raw.entries[0].size = INT32_MAX; // 2 GiB from a stream of a few bytes
    TempDir dir;
    WriteBytes(dir / "h.jxd", raw.Build());
    CWPackFile pack((dir / "h.jxd").c_str());
    LogCapture log;
    EXPECT_EQ(pack.LoadEntry(pack.FindEntry("huge")), nullptr);
    // The text differs from the messages for a bad stream or a full buffer, which shows that the
    // entry was turned down before unpacking began.
    EXPECT_EQ(log.lines, std::vector<std::string>{"file corrupt !!!"});
    // A stream near the deflate limit (1000:1 and more) still loads.
    EXPECT_EQ(Load(pack, "dense").Text(), std::string(100000, 'z'));
}

TEST(PackFile, AnArchiveInMemoryReadsAsTheSameFileOnDisk) {
    RawPack raw;
    raw.Add("plain", "wooden").Add("packed", std::string(3000, 'x'), true);
    std::vector<uint8_t> bytes = raw.Build();
    CWPackFile pack;
    // bytes is declared before pack and is not changed, so the archive outlives the reader that
    // was opened on it.
    ASSERT_TRUE(pack.OpenMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(pack.GetEntryCount(), 2);
    EXPECT_EQ(Load(pack, "plain").Text(), "wooden");
    EXPECT_EQ(Load(pack, "packed").Text(), std::string(3000, 'x'));
    LogCapture log;
    // One missing byte gives the same message as a truncated file on disk.
    EXPECT_FALSE(pack.OpenMemory(bytes.data(), bytes.size() - 1));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Wrong data size !!!"});
    // Three bytes are too few even for the magic.
    EXPECT_FALSE(pack.OpenMemory(bytes.data(), 3));
}

TEST(PackFile, AnArchiveThatShrankAfterOpeningFailsTheLoad) {
    TempDir dir;
    std::vector<uint8_t> bytes = RawPack().Add("a", "aaaa").Add("b", "bbbb").Build();
    WriteBytes(dir / "p.jxd", bytes);
    CWPackFile pack((dir / "p.jxd").c_str());
    // The last entry's data end the file, so this leaves only 2 of the 4 bytes of "b" and does not
    // touch "a". The pack was opened while the file was whole, so the loss can only be noticed
    // when the entry is loaded.
    bytes.resize(bytes.size() - 2);
    WriteBytes(dir / "p.jxd", bytes);
    LogCapture log;
    EXPECT_EQ(pack.LoadEntry(pack.FindEntry("b")), nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"file corrupt !!!"});
    EXPECT_EQ(Load(pack, "a").Text(), "aaaa");
}

TEST(PackWriter, WritesWhatTheReaderReads) {
    // The pattern wraps at 256 and shifts by one every 300 bytes: index 300 gives 2100 + 1 = 2101,
    // stored as 53. It varies, yet repeats enough to become smaller when compressed.
    std::vector<uint8_t> binary(70000);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<uint8_t>(i * 7 + i / 300);
    CWPackWriter writer;
    ASSERT_TRUE(writer.AddEntry("plain.bin", binary.data(), binary.size(), false));
    ASSERT_TRUE(writer.AddEntry("packed.bin", binary.data(), binary.size(), true));
    // Null data is accepted together with size 0, whether or not compression is asked for.
    ASSERT_TRUE(writer.AddEntry("empty", nullptr, 0, true));
    ASSERT_TRUE(writer.AddEntry("nothing", nullptr, 0, false));
    TempDir dir;
    ASSERT_TRUE(writer.Write((dir / "w.jxd").c_str()));

    CWPackFile pack((dir / "w.jxd").c_str());
    ASSERT_EQ(pack.GetEntryCount(), 4);
    EXPECT_EQ(pack.GetEntry(0)->m_bCompressed, 0);
    EXPECT_NE(pack.GetEntry(1)->m_bCompressed, 0);
    EXPECT_LT(pack.GetEntry(1)->m_nPackedSize, 70000);
    for (const char* name : {"plain.bin", "packed.bin"}) {
        Block b = Load(pack, name);
        ASSERT_NE(b.p, nullptr) << name;
        EXPECT_EQ(std::vector<uint8_t>(b.p, b.p + b.size), binary) << name;
    }
    for (const char* name : {"empty", "nothing"}) {
        Block b = Load(pack, name);
        // An empty entry still returns a block, so null is left to mean failure.
        EXPECT_NE(b.p, nullptr) << name;
        EXPECT_EQ(b.size, 0) << name;
    }
}
