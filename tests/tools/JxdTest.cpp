/*
 * Runs the jxd program through the shell and checks its exit code, both output streams and the
 * packs it writes. Each test builds its sources in a temporary folder, creates packs from them,
 * and then lists or extracts. Listings are compared with what CWPackFile reads from the same pack,
 * so tool and engine have to agree on the format. The failure tests patch single bytes of a good
 * pack at offsets worked out from its layout, so a change of layout must be carried into them.
 */
#include "PackFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// exitCode is -1 when the program did not exit normally, for instance when a signal ended it, so a
// crash cannot pass for an expected 1 or 2.
struct Outcome {
    int exitCode;
    std::string out, err;
};

std::string ReadFile(const fs::path& path) {
    // Binary mode matters because extracted data is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    // Lets a test name a nested path such as src/Textures/Wood.TGA without making the folders
    // first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. This also
// carries the backslashes of pack names through unchanged.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class JxdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wendloch-jxd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome Jxd(const std::vector<std::string>& args) {
        std::string command = Quote(JXD_PROGRAM);
        for (const std::string& a : args)
            command += " " + Quote(a);
        // Both streams go to files in dir and are overwritten by the next call, so the results are
        // read into the Outcome straight away.
        command += " >" + Quote((dir / "stdout").string()) + " 2>" + Quote((dir / "stderr").string());
        int status = std::system(command.c_str());
        Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "stdout"),
                  ReadFile(dir / "stderr")};
        return r;
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// Gives repeatable bytes that include NUL and newline. The shifted term changes every 32 bytes, so
// the data does not simply repeat every 256: a block moved or lost shows up in the comparison.
std::string Binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131) ^ (i >> 5));
    return s;
}

// Counts newline characters, so a message without its final newline counts as 0 lines.
size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST_F(JxdTest, CreateListAndExtractRoundTripByteForByte) {
    const std::string big = Binary(200000);
    const std::string text(50000, 'a');
    WriteFile(dir / "src/Textures/Wood.TGA", big);
    WriteFile(dir / "src/readme.txt", text);
    WriteFile(dir / "src/empty", "");

    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "stored");
        std::string pack = P(compress ? "z.jxd" : "s.jxd");
        std::vector<std::string> args = {"create", pack, "-C", P("src")};
        if (compress) args.push_back("--compress");
        // The names are spelled unlike their stored forms: Textures/Wood.TGA must be listed as
        // textures\wood.tga, and ./readme.txt loses its leading dot and slash.
        for (const char* f : {"Textures/Wood.TGA", "./readme.txt", "empty"})
            args.push_back(f);
        Outcome created = Jxd(args);
        ASSERT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(created.err, "");

        Outcome listed = Jxd({"list", pack});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        CWPackFile reader(pack.c_str());
        ASSERT_EQ(reader.GetEntryCount(), 3);
        const char* kind = compress ? "zlib" : "stored";
        std::string expected;
        for (int i = 0; i < 3; ++i) {
            const CWPackEntry* e = reader.GetEntry(i);
            // The second column of the listing is the size the data takes in the pack, which for a
            // stored entry is the full size.
            int stored = compress ? e->m_nPackedSize : e->m_nSize;
            expected += std::string(e->m_strName.c_str()) + "\t" + std::to_string(stored) + "\t" +
                        std::to_string(e->m_nSize) + "\t" + kind + "\n";
        }
        EXPECT_EQ(listed.out, expected);
        EXPECT_EQ(listed.out.substr(0, listed.out.find('\t')), "textures\\wood.tga");
        EXPECT_NE(listed.out.find("readme.txt\t"), std::string::npos);
        if (compress) {
            // Entry 1 is readme.txt, 50000 equal letters, so anything near its full size would
            // mean it was not compressed.
            EXPECT_LT(reader.GetEntry(1)->m_nPackedSize, 1000);
        }

        // Lookup ignores case, and without -o the bytes go to standard output with nothing added.
        Outcome toStdout = Jxd({"extract", pack, "TEXTURES\\WOOD.TGA"});
        ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
        EXPECT_TRUE(toStdout.out == big);
        Outcome toFile = Jxd({"extract", pack, "readme.txt", "-o", P("out.txt")});
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
        EXPECT_EQ(ReadFile(dir / "out.txt"), text);
        Outcome empty = Jxd({"extract", pack, "empty"});
        EXPECT_EQ(empty.exitCode, 0);
        EXPECT_EQ(empty.out, "");
    }
}

TEST_F(JxdTest, ProblemsPrintOneLineAndExitWithOne) {
    WriteFile(dir / "src/a.txt", "alpha");
    ASSERT_EQ(Jxd({"create", P("ok.jxd"), "-C", P("src"), "a.txt"}).exitCode, 0);
    std::string good = ReadFile(dir / "ok.jxd");

    std::string badMagic = good;
    badMagic[0] = 'X';
    WriteFile(dir / "magic.jxd", badMagic);
    WriteFile(dir / "short.jxd", good.substr(0, good.size() - 1));
    std::string pastEnd = good;
    // The index is 16 + 7 + 4 = 27. Data starts at 39 and is 5 bytes long, so an offset of 127
    // lies beyond the end of the pack.
    pastEnd[16 + 7 + 4] = 0x7F; // "a.txt" NUL, empty second text, compressed: the offset's low byte
    WriteFile(dir / "pastend.jxd", pastEnd);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"list", P("missing.jxd")}, "cannot open"},
        {{"list", P("magic.jxd")}, "file corrupt !!!"},
        {{"list", P("short.jxd")}, "Wrong data size !!!"},
        {{"list", P("pastend.jxd")}, "file corrupt !!!"},
        {{"extract", P("magic.jxd"), "a.txt"}, "file corrupt !!!"},
        {{"extract", P("ok.jxd"), "b.txt"}, "no entry b.txt"},
        {{"create", P("new.jxd"), "-C", P("src"), "nothere.txt"}, "cannot read"},
        {{"create", P("new.jxd"), "-C", P("src"), "../ok.jxd"}, "not inside"},
        {{"frobnicate"}, "usage"},
    };
    for (const Case& c : cases) {
        // The word usage in the message column doubles as the mark of a bad command line and
        // selects exit code 2 below.
        Outcome r = Jxd(c.args);
        // A bad command line exits 2, a failing pack 1; either says so in one line.
        EXPECT_EQ(r.exitCode, c.message == "usage" ? 2 : 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    // Neither failing create may leave a pack behind.
    EXPECT_FALSE(fs::exists(dir / "new.jxd"));
}

TEST_F(JxdTest, ExtractRefusesADamagedCompressedEntry) {
    WriteFile(dir / "src/a.txt", std::string(4000, 'x'));
    ASSERT_EQ(Jxd({"create", P("z.jxd"), "--compress", "-C", P("src"), "a.txt"}).exitCode, 0);
    std::string bytes = ReadFile(dir / "z.jxd");
    size_t data = 16 + 7 + 16;                 // header, "a.txt" NUL, empty second text, four fields
    // Data starts at 39 with the two-byte zlib header, so byte 41 opens the deflate stream. The
    // low three bits of 0xFF mean last block, type 3, which deflate reserves. The entry table
    // stays intact, so the pack still opens and the error comes from unpacking.
    bytes[data + 2] = static_cast<char>(0xFF); // a deflate block of the reserved type
    WriteFile(dir / "z.jxd", bytes);
    Outcome r = Jxd({"extract", P("z.jxd"), "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("input data was corrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
