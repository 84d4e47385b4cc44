/*
 * Checks how a resource name is resolved across the registered locations (folders, packs and
 * single disk files) and how the bytes found are then read through CWFile. The tests write real
 * files into a temporary folder, register them in order, and open names against that list. The
 * position at which a location was added is the number that GetLocation reports, so the order of
 * the Add calls matters. The list is global and shared by the tests, so the fixture empties it
 * before and after each one.
 */
#include "File.h"
#include "ResourceLocation.h"

#include "Fixtures.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The result of Open is not checked: a name that fails to open has size 0 and gives an empty
// string, while "<short>" marks a read that returned fewer bytes than GetSize promised. The
// location is taken before Close, while the file is still open.
std::string ReadAll(const char* name, int* location = nullptr) {
    CWFile f;
    f.Open(name);
    if (location) *location = f.GetLocation();
    std::string out(static_cast<size_t>(f.GetSize()), '\0');
    int got = f.Read(out.data(), f.GetSize());
    f.Close();
    return got == static_cast<int>(out.size()) ? out : "<short>";
}

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearResourceLocations(); }
    void TearDown() override { ClearResourceLocations(); }
    TempDir dir;
};

// Runs the body with the temporary folder as the working directory.
class WorkingDir {
  public:
    // The old folder is restored in the destructor, so a test that uses this leaves the process
    // where it was before the fixture removes the temporary folder.
    explicit WorkingDir(const std::filesystem::path& path) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDir() { std::filesystem::current_path(m_old); }

  private:
    std::filesystem::path m_old;
};

} // namespace

TEST_F(FileTest, FirstLocationHoldingTheNameWins) {
    WriteText(dir / "dev/scene.xml", "from the folder");
    // scene.xml is in both location 0 and location 1, and "shared" is in both packs, so each
    // answer shows which location was asked first.
    WriteBytes(dir / "one.jxd", RawPack()
                                    .Add("scene.xml", "from pack one")
                                    .Add("shared", "one")
                                    .Add("dup", "1")
                                    .Add("dup", "2")
                                    .Build());
    WriteBytes(dir / "two.jxd", RawPack().Add("shared", "two").Add("only2", "second pack").Build());
    EXPECT_EQ(AddPathLocation((dir / "dev/").c_str()), 0);
    EXPECT_EQ(AddPackFileLocation((dir / "one.jxd").c_str()), 1);
    EXPECT_EQ(AddPackFileLocation((dir / "two.jxd").c_str()), 2);

    // -2 is neither a location number nor the -1 of a file that is not open, so a value that was
    // never written would show up.
    int location = -2;
    EXPECT_EQ(ReadAll("scene.xml", &location), "from the folder");
    EXPECT_EQ(location, 0);
    EXPECT_EQ(ReadAll("SHARED", &location), "one");
    EXPECT_EQ(location, 1);
    // Between locations the first one wins, but inside one pack the later of two equal names does.
    EXPECT_EQ(ReadAll("dup"), "2");
    EXPECT_EQ(ReadAll("only2", &location), "second pack");
    EXPECT_EQ(location, 2);

    CWFile f;
    EXPECT_FALSE(f.Open("absent"));
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetLocation(), -1);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
}

TEST_F(FileTest, PackEntryIsServedFromMemory) {
    WriteBytes(dir / "p.jxd", RawPack().Add("Four.BIN", "abcd").Build());
    AddPackFileLocation((dir / "p.jxd").c_str());
    CWFile f;
    ASSERT_TRUE(f.Open("four.bin"));
    EXPECT_EQ(f.GetKind(), PACKFILE);
    EXPECT_EQ(f.GetName(), "four.bin"); // the stored name
    EXPECT_EQ(f.GetSize(), 4);
    char buffer[10] = {};
    // The request is larger than the entry, so Read returns the 4 bytes that are left. The buffer
    // starts zeroed, which ends the text for the string comparison.
    EXPECT_EQ(f.Read(buffer, 10), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(f.Read(buffer, 10), 0);
    EXPECT_EQ(f.Read(buffer, -5), 0);
    f.Close();
    EXPECT_EQ(f.GetSize(), 0);
}

TEST_F(FileTest, AnEntryThatFailsToLoadLeavesTheFileClosed) {
    RawPack raw;
    raw.Add("bad", std::string(100, 'x'), true);
    // Bytes 0 and 1 are the zlib header, so byte 2 opens the first block. Its bits 1 and 2 hold
    // the block type, and 0xFF sets both.
    raw.entries[0].stored[2] = 0xFF; // a deflate block of the reserved type
    WriteBytes(dir / "p.jxd", raw.Build());
    AddPackFileLocation((dir / "p.jxd").c_str());
    LogCapture log;
    CWFile f;
    EXPECT_FALSE(f.Open("bad"));
    EXPECT_TRUE(log.Has("input data was corrupted"));
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileTest, FolderNamesMatchCaseInsensitivelyWithEitherSeparator) {
    WriteText(dir / "Data/textures/wood.tga", "wood");
    WriteText(dir / "Data/Meshes/Box.meat", "box");
    AddPathLocation((dir / "Data").c_str()); // the folder keeps its real letter case
    EXPECT_EQ(g_ResourceLocations.m_pItems[0].m_strName, (dir / "Data").c_str());
    EXPECT_EQ(ReadAll("Textures\\Wood.TGA"), "wood");
    EXPECT_EQ(ReadAll("meshes/box.MEAT"), "box");
    CWFile f;
    ASSERT_TRUE(f.Open("MESHES\\BOX.MEAT"));
    EXPECT_EQ(f.GetKind(), PATH);
    EXPECT_EQ(f.GetName(), "MESHES\\BOX.MEAT"); // the requested name
    char two[2];
    EXPECT_EQ(f.Read(two, 2), 2);
    // "box" has 3 bytes: the first read takes 2 and leaves 1.
    EXPECT_EQ(f.Read(two, 2), 1);
    EXPECT_FALSE(f.Open("meshes")); // a folder is not a file
}

TEST_F(FileTest, NamesNeverLeaveTheirFolder) {
    // This file exists one level above the registered folder, so the names below fail because they
    // are refused and not because nothing is there.
    WriteText(dir / "secret.txt", "secret");
    WriteText(dir / "data/inside.txt", "inside");
    AddPathLocation((dir / "data/").c_str());
    std::string absolute = dir / "secret.txt";
    for (const std::string& name :
         {std::string("..\\secret.txt"), std::string("../secret.txt"), std::string("x/../../secret.txt"),
          absolute, std::string("\\secret.txt"), std::string("C:\\secret.txt"), std::string("")}) {
        CWFile f;
        EXPECT_FALSE(f.Locate(name.c_str())) << name;
        EXPECT_FALSE(f.Open(name.c_str())) << name;
    }
    // A "." part stays inside the folder and is accepted, which also proves that the location
    // itself works.
    EXPECT_EQ(ReadAll(".\\inside.txt"), "inside");
}

TEST_F(FileTest, EmptyFolderFileOpensWithSizeZero) {
    WriteText(dir / "empty.txt", "");
    AddPathLocation(dir.Path().c_str());
    CWFile f;
    EXPECT_TRUE(f.Open("empty.txt"));
    // The size cannot tell an empty file from a closed one, as both report 0; IsOpen can.
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 0);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileTest, DiskFileHoldsEveryPieceOfItsRegisteredName) {
    WriteText(dir / "music.ogg", "ogg");
    WriteText(dir / "data", "a file named data");
    // The pack holds both names as a fallback, so the checks below show whether the lookup stopped
    // at the disk file or went on to location 1.
    WriteBytes(dir / "p.jxd", RawPack().Add("c.og", "from the pack").Add("Music.ogg", "pack").Build());
    WorkingDir cwd(dir.Path());
    AddDiskFileLocation("Data\\Music.OGG");
    AddPackFileLocation("p.jxd");
    EXPECT_EQ(g_ResourceLocations.m_pItems[0].m_strName, "data\\music.ogg");

    int location = -2;
    EXPECT_EQ(ReadAll("music.ogg", &location), "ogg"); // opened relative to the working directory
    EXPECT_EQ(location, 0);
    EXPECT_EQ(ReadAll("data", &location), "a file named data");
    EXPECT_EQ(location, 0);
    // The substring test is byte-exact: capitals do not match it, so the pack answers.
    EXPECT_EQ(ReadAll("Music.ogg", &location), "pack");
    EXPECT_EQ(location, 1);
    // A piece of the name that is no file here: the single-file location still wins, nothing opens.
    CWFile f;
    // "c.og" lies inside "data\music.ogg", so Locate stops at location 0. Open then finds no such
    // file on disk and does not fall through to the pack's own "c.og".
    EXPECT_TRUE(f.Locate("c.og"));
    EXPECT_EQ(f.GetLocation(), 0);
    EXPECT_FALSE(f.Open("c.og"));
    EXPECT_EQ(f.GetSize(), 0);
}

TEST_F(FileTest, ADamagedPackIsSkippedByTheLookup) {
    std::vector<uint8_t> bytes = RawPack().Add("name", "bad").Build();
    // Clearing the first magic byte makes the pack invalid. It is registered first and holds the
    // same name, so it would answer "bad" if the lookup used it.
    bytes[0] = 0;
    WriteBytes(dir / "bad.jxd", bytes);
    WriteBytes(dir / "good.jxd", RawPack().Add("name", "good").Build());
    LogCapture log;
    AddPackFileLocation((dir / "bad.jxd").c_str());
    // A pack that does not exist adds no log line; the single line expected below comes from the
    // damaged one.
    AddPackFileLocation((dir / "missing.jxd").c_str());
    AddPackFileLocation((dir / "good.jxd").c_str());
    EXPECT_EQ(log.lines, std::vector<std::string>{"file corrupt !!!"});
    EXPECT_EQ(ReadAll("name"), "good");
}
