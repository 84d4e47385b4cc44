/*
 * Writes settings through CWSettingsFile and reads them back, either through a second object or as
 * raw bytes, to pin down both the values and the text format. Each test works in its own temporary
 * folder, and the settings path lies in a subfolder that does not exist at first, so a plain
 * Save() has to create it. Objects opened on the same path share nothing but the file, which is
 * how the tests stand in for separate programs. Load() comes before the getters, while the setters
 * also work when no file was found.
 */
#include "LogCapture.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/wl_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        m_strPath = m_strDir + "/sub/settings";
    }
    void TearDown() override { (void)system(("rm -rf '" + m_strDir + "'").c_str()); }

    // Puts bytes on disk without going through the class. The folder is made first because
    // ofstream does not create folders, and the temporary stream closes at the end of its
    // statement, so the text is on disk when this returns.
    void WriteRaw(const std::string& text) {
        (void)system(("mkdir -p '" + m_strDir + "/sub'").c_str());
        std::ofstream(m_strPath, std::ios::binary) << text;
    }
    // Binary mode keeps line endings visible to the comparison. A file that cannot be opened reads
    // as an empty string.
    std::string ReadRaw() const {
        std::ifstream f(m_strPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Counts the names that do not start with a dot, which leaves out the folder's own "." and
    // ".." entries. A folder that cannot be opened counts as 0.
    int FilesInFolder() const {
        int n = 0;
        if (DIR* d = opendir((m_strDir + "/sub").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') ++n;
            closedir(d);
        }
        return n;
    }

    std::string m_strDir, m_strPath;
};

} // namespace

TEST_F(SettingsFileTest, ValuesRoundTripThroughTheFile) {
    CWSettingsFile writer(m_strPath);
    EXPECT_FALSE(writer.Load());
    writer.SetDword("resolution", 1);
    // The largest 32-bit value, which parsing through a signed 32-bit type would not bring back.
    writer.SetDword("refreshrate", 4294967295u);
    writer.SetByte("suppress", 1);
    writer.SetByte("useds", 0);
    ASSERT_TRUE(writer.Save());
    EXPECT_EQ(FilesInFolder(), 1); // the temporary file is gone

    CWSettingsFile reader(m_strPath);
    ASSERT_TRUE(reader.Load());
    uint32_t d = 0;
    uint8_t b = 7;
    EXPECT_TRUE(reader.GetDword("resolution", d));
    EXPECT_EQ(d, 1u);
    EXPECT_TRUE(reader.GetDword("refreshrate", d));
    EXPECT_EQ(d, 4294967295u);
    EXPECT_TRUE(reader.GetByte("suppress", b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(reader.GetByte("useds", b));
    EXPECT_EQ(b, 0);
    // Missing values and values of the other type read as missing and leave the variable alone.
    d = 42;
    EXPECT_FALSE(reader.GetDword("mastervolume", d));
    EXPECT_FALSE(reader.GetDword("suppress", d));
    EXPECT_FALSE(reader.GetByte("resolution", b));
    EXPECT_EQ(d, 42u);
}

TEST_F(SettingsFileTest, EachWriterReplacesOnlyItsOwnValues) {
    CWSettingsFile dialog(m_strPath), game(m_strPath);
    dialog.Load();
    game.Load(); // loaded before the dialog writes
    dialog.SetDword("resolution", 2);
    dialog.SetByte("suppress", 1);
    ASSERT_TRUE(dialog.Save());
    game.SetByte("enableshadows", 0);
    game.SetDword("mastervolume", 80);
    // The copy in game was loaded before resolution and suppress existed. Writing out just that
    // copy would lose them, so Save() has to combine its own changes with what the file holds now.
    ASSERT_TRUE(game.Save());
    // The same in the other direction: dialog never loaded enableshadows or mastervolume, and its
    // second save must still keep them.
    dialog.SetDword("resolution", 1);
    ASSERT_TRUE(dialog.Save());

    CWSettingsFile check(m_strPath);
    check.Load();
    uint32_t d = 0;
    uint8_t b = 0;
    EXPECT_TRUE(check.GetDword("resolution", d));
    EXPECT_EQ(d, 1u);
    EXPECT_TRUE(check.GetByte("suppress", b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(check.GetByte("enableshadows", b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(check.GetDword("mastervolume", d));
    EXPECT_EQ(d, 80u);
    // Never written: still absent.
    EXPECT_FALSE(check.GetDword("musicvolume", d));
}

TEST_F(SettingsFileTest, DamagedLinesReadAsMissingAndUnknownValuesSurvive) {
    // Each damaged line breaks one rule: a number above 4294967295, a stray letter after the
    // digits, half a byte, digits that are not hex, no name, no value form. The last line ends in
    // \r\n and still has to read as 55.
    WriteRaw("# comment\n"
             "resolution=dword:99999999999\n" // out of range
             "refreshrate=dword:6x\n"
             "suppress=hex:1\n" // odd digit count
             "useds=hex:zz\n"
             "=dword:1\n"
             "\x01\xff garbage\n"
             "futurevalue=hex:0a0b\n"
             "musicvolume=dword:55\r\n");
    CWSettingsFile s(m_strPath);
    ASSERT_TRUE(s.Load());
    uint32_t d = 0;
    uint8_t b = 0;
    EXPECT_FALSE(s.GetDword("resolution", d));
    EXPECT_FALSE(s.GetDword("refreshrate", d));
    EXPECT_FALSE(s.GetByte("suppress", b));
    EXPECT_FALSE(s.GetByte("useds", b));
    EXPECT_FALSE(s.GetByte("futurevalue", b)); // two bytes: not a one-byte value
    EXPECT_TRUE(s.GetDword("musicvolume", d));
    EXPECT_EQ(d, 55u);

    s.SetByte("useds", 1);
    ASSERT_TRUE(s.Save());
    // Damaged lines are dropped; a value written anew goes to the end.
    EXPECT_EQ(ReadRaw(), "# comment\nfuturevalue=hex:0a0b\nmusicvolume=dword:55\nuseds=hex:01\n");
}

TEST_F(SettingsFileTest, BinaryGarbageIsAnEmptySetOfValues) {
    std::string junk;
    // 7919 is odd, so its multiples modulo 256 run through all 256 byte values before repeating.
    // The 3000 bytes therefore hold each value at least 11 times, including NUL and line feed.
    for (int i = 0; i < 3000; ++i)
        junk += char((i * 7919) & 0xFF);
    WriteRaw(junk);
    CWSettingsFile s(m_strPath);
    s.Load();
    uint32_t d = 0;
    EXPECT_FALSE(s.GetDword("resolution", d));
    s.SetDword("resolution", 2);
    EXPECT_TRUE(s.Save());
    CWSettingsFile again(m_strPath);
    again.Load();
    EXPECT_TRUE(again.GetDword("resolution", d));
    EXPECT_EQ(d, 2u);
}

TEST_F(SettingsFileTest, PathFromTheEnvironment) {
    const char* keepSettings = getenv("WENDLOCH_SETTINGS");
    // The values are copied because setenv may invalidate what getenv returned. Later on the
    // pointers only tell whether a variable was set.
    std::string saved = keepSettings ? keepSettings : "";
    const char* keepXdg = getenv("XDG_CONFIG_HOME");
    std::string savedXdg = keepXdg ? keepXdg : "";
    const char* keepHome = getenv("HOME");
    std::string savedHome = keepHome ? keepHome : "";

    setenv("WENDLOCH_SETTINGS", "/x/y/settings", 1);
    EXPECT_EQ(CWSettingsFile::DefaultPath(), "/x/y/settings");
    // This variable wins over the others, so it has to go before XDG_CONFIG_HOME and HOME can be
    // seen to work. It also explains why the restore below needs no unsetenv for it.
    unsetenv("WENDLOCH_SETTINGS");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(CWSettingsFile::DefaultPath(), "/cfg/wendloch/settings");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/me", 1);
    EXPECT_EQ(CWSettingsFile::DefaultPath(), "/home/me/.config/wendloch/settings");

    if (keepSettings) setenv("WENDLOCH_SETTINGS", saved.c_str(), 1);
    if (keepXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (keepHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsFileTest, AFailedWriteIsReportedAndLeavesTheFile) {
    WriteRaw("resolution=dword:1\n");
    // The path treats the regular file "settings" as a folder. That fails for every user, root
    // included, which a test based on permissions would not.
    CWSettingsFile s(m_strDir + "/sub/settings/inside-a-file");
    s.SetDword("resolution", 2);
    LogCapture log;
    EXPECT_FALSE(s.Save());
    EXPECT_TRUE(log.HasSubstring("Settings not saved"));
    EXPECT_EQ(ReadRaw(), "resolution=dword:1\n");
}
