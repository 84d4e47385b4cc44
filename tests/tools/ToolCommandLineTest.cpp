// What every tool does with its command line, and the script checker on the demo's scripts.
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using toolrun::Outcome;
using toolrun::RunTool;
using toolrun::WriteText;
namespace fs = std::filesystem;

namespace {

// Every test gets its own folder, which is removed afterwards. The tools run inside it, so scripts
// and tunes can be named without a path and the messages repeat those short names.
class ToolCommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wendloch-tools-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The folder is a parameter because the demo scripts are checked where they lie, while the
    // other scripts are written to m_dir.
    Outcome Plix(const std::vector<std::string>& args, const fs::path& dir) const {
        return RunTool(PLIX_PROGRAM, args, dir);
    }

    fs::path m_dir;
};

const fs::path kDemo = fs::path(WENDLOCH_SOURCE_DIR) / "demo";

} // namespace

TEST_F(ToolCommandLineTest, EveryToolAnswersHelpAndRefusesABadArgumentWithItsUsage) {
    // badArgs must not be empty, since its first element goes into the trace text. The rows cover
    // unknown options, missing operands and values out of range or not numeric.
    struct Tool {
        const char* name;
        const char* program;
        std::vector<std::string> badArgs;
    } const tools[] = {
        {"jxd", JXD_PROGRAM, {"--bogus"}},
        {"jxd", JXD_PROGRAM, {"list"}},
        {"plix", PLIX_PROGRAM, {"--bogus"}},
        {"plix", PLIX_PROGRAM, {"check", "--bogus", "a.scv"}},
        {"plix", PLIX_PROGRAM, {"run", "a.scv"}},
        {"texconv", TEXCONV_PROGRAM, {"--bogus", "a.png", "a.tga"}},
        {"texconv", TEXCONV_PROGRAM, {"a.png"}},
        {"matc", MATC_PROGRAM, {"--bogus"}},
        {"sndc", SNDC_PROGRAM, {"--bogus"}},
        {"sndc", SNDC_PROGRAM, {"tune.txt"}},
        {"obj2meat", OBJ2MEAT_PROGRAM, {"--version", "7", "a.obj", "a.meat"}},
        {"fontmaker", FONTMAKER_PROGRAM, {"--cell", "3", "a.ttf", "a"}},
        {"videomaker", VIDEOMAKER_PROGRAM, {"--frames", "0", "a.avi"}},
        {"wendloch-headless", HEADLESS_PROGRAM, {"--bogus"}},
        {"wendloch-headless", HEADLESS_PROGRAM, {"--data", "."}},
        {"wendloch-headless", HEADLESS_PROGRAM, {"--frames", "x", "--data", "."}},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(std::string(t.name) + " " + t.badArgs[0]);
        for (const char* help : {"--help", "-h"}) {
            // Help that was asked for is a success: it goes to standard output and leaves the
            // error stream empty. The same usage text after a bad argument goes to the error
            // stream with exit code 2.
            Outcome h = RunTool(t.program, {help}, m_dir);
            EXPECT_EQ(h.exitCode, 0);
            EXPECT_EQ(h.out.rfind(std::string("usage: ") + t.name, 0), 0u) << h.out;
            EXPECT_EQ(h.err, "");
        }
        Outcome bad = RunTool(t.program, t.badArgs, m_dir);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_TRUE(bad.OneLine()) << bad.err;
        // A match at position 0 makes this a prefix test: the line has to start with the tool's
        // own name, with the usage further along in the same line.
        EXPECT_EQ(bad.err.rfind(std::string(t.name) + ": ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find(std::string("usage: ") + t.name), std::string::npos) << bad.err;
    }
}

// The sound tool makes the same Ogg file from the same tune and names the line it cannot read.
TEST_F(ToolCommandLineTest, SndcMakesOggFromATuneAndNamesABadLine) {
    WriteText(m_dir / "tune.txt", "# two notes\nrate 11025\ntempo 600\nnote A4 1\nrest 0.5\nnote C#5 1\n");
    // Made twice from one tune, so that anything varying between runs, such as a time or a random
    // stream number, would make the files differ.
    for (const char* out : {"a.ogg", "b.ogg"}) {
        Outcome r = RunTool(SNDC_PROGRAM, {"tune.txt", out}, m_dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    const std::string ogg = toolrun::ReadText(m_dir / "a.ogg");
    // OggS is the capture pattern that starts every Ogg page.
    EXPECT_EQ(ogg.rfind("OggS", 0), 0u);
    EXPECT_EQ(ogg, toolrun::ReadText(m_dir / "b.ogg"));
    // Each text breaks one rule: an unknown note name, a zero length, a tempo that is no number, a
    // rest without length, a rate that is too low, and a rate given after the first note.
    for (const char* bad :
         {"note H4 1", "note A4 0", "tempo fast", "rest", "rate 100", "note A4 1\nrate 8000"}) {
        WriteText(m_dir / "bad.txt", bad);
        Outcome r = RunTool(SNDC_PROGRAM, {"bad.txt", "c.ogg"}, m_dir);
        // The arguments are fine and the content is not, hence 1 and not 2.
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_TRUE(r.OneLine()) << r.err;
        EXPECT_NE(r.err.find("bad.txt: line "), std::string::npos) << r.err;
    }
    // A tune of comments alone has no notes to write and is refused like a missing file.
    WriteText(m_dir / "empty.txt", "# nothing\n");
    EXPECT_EQ(RunTool(SNDC_PROGRAM, {"empty.txt", "c.ogg"}, m_dir).exitCode, 1);
    EXPECT_EQ(RunTool(SNDC_PROGRAM, {"missing.txt", "c.ogg"}, m_dir).exitCode, 1);
}

// The scripts compile as the engine compiles them: with its headers and host symbols.
TEST_F(ToolCommandLineTest, PlixChecksTheDemoScriptsWithTheEngineApi) {
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(kDemo)) {
        if (entry.path().extension() != ".scv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        // Runs in the demo folder with the bare file name; a script without faults prints nothing
        // on either stream.
        Outcome r = Plix({"check", entry.path().filename().string()}, kDemo);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        ++checked;
    }
    // Without this floor the test would pass on an empty folder, as the loop would check nothing.
    EXPECT_GE(checked, 5u);
    // The bare compiler knows none of the engine's headers.
    Outcome bare = Plix({"check", "--bare", "crate.scv"}, kDemo);
    EXPECT_EQ(bare.exitCode, 1);
    // The whole text is compared, so the include must be the only error, reported with file, line
    // and number.
    EXPECT_EQ(bare.err, "crate.scv:3: error 1: Unable to include internal `scener'\n");
}

TEST_F(ToolCommandLineTest, PlixReportsACompileErrorOnStderrWithItsFileAndLine) {
    WriteText(m_dir / "broken.scv",
              "#include scener\n\nvoid f() { scene.SetCursorType(CUR_USE) }\nexport f;\n");
    Outcome r = Plix({"check", "broken.scv"}, m_dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.OneLine()) << r.err;
    EXPECT_EQ(r.err.rfind("broken.scv:3: error ", 0), 0u) << r.err;

    Outcome missing = Plix({"check", "none.scv"}, m_dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.OneLine()) << missing.err;
}

// Nesting far past what scripts use stops the compile with an error instead of the compiler's
// stack; a depth real scripts reach still compiles.
TEST_F(ToolCommandLineTest, PlixRefusesNestingDeeperThanAnyRealScriptWithACompileError) {
    // Builds the deeply nested sources from short pieces; a count of 0 gives an empty string.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    auto parens = [&](int n) {
        return "int f() { return " + repeat("(", n) + "1" + repeat(")", n) + "; }\n";
    };
    // 100 braces a line: a line holds at most 16383 characters.
    auto blocks = [&](int n) {
        return "void f()\n" + repeat(repeat("{", 100) + "\n", n / 100) +
               repeat(repeat("}", 100) + "\n", n / 100);
    };
    // The generated text never defines A, so the inner directives lie in skipped source, and their
    // nesting still has to be counted.
    auto ifdefs = [&](int n) { return repeat("#ifdef A\n", n) + repeat("#endif\n", n) + "int x;\n"; };
    // In the grammar each else if is a statement inside the else before it, so a flat-looking
    // chain of 500 is 500 levels deep and must still compile.
    auto elses = [&](int n) {
        return "int g(int a) { if (a == 0) return 0;" + repeat(" else if (a == 1) return 1;", n) +
               " return 2; }\n";
    };
    struct Case {
        const char* name;
        // The name also becomes the script's file name, so it must be unique and fit for one.
        std::string text;
        const char* error; // null: compiles
    } cases[] = {
        {"parens2000", parens(2000), "error 1: Too deep expression nesting"},
        {"blocks20000", blocks(20000), "error 1: Too deep statement nesting"},
        {"ifdefs12000", ifdefs(12000), "error 1: Too deep #if nesting"},
        {"parens100", parens(100), nullptr},
        {"blocks500", blocks(500), nullptr},
        {"ifdefs200", ifdefs(200), nullptr},
        {"elseif500", elses(500), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".scv";
        WriteText(m_dir / file, c.text);
        Outcome r = Plix({"check", "--bare", file}, m_dir);
        // For texts that must compile only the exit code counts; the rest of the loop body is for
        // the refusals.
        if (!c.error) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.OneLine()) << r.err;
        EXPECT_EQ(r.err.rfind(file + ":", 0), 0u) << r.err;
        // The newline after the message pins its end, so a longer message with the same beginning
        // would not match.
        EXPECT_NE(r.err.find(std::string(": ") + c.error + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(ToolCommandLineTest, PlixRunsAScriptThatUsesTheEngineHeaders) {
    WriteText(m_dir / "cursor.scv", "#include scener\n#include input\n#include queststate\n"
                                    "int t() { return CUR_TAKE * 100 + DIK_ESCAPE; }\nexport t;\n");
    Outcome r = Plix({"run", "cursor.scv", "t"}, m_dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 301 means the two names came from the headers with the values 3 and 1: 3 * 100 + 1. The
    // function's result is printed on a line of its own.
    EXPECT_EQ(r.out, "301\n");
    Outcome missing = Plix({"run", "cursor.scv", "nothere"}, m_dir);
    // A function name that is given but not exported is a runtime error with code 1, unlike a run
    // without any name, which is a usage error with code 2.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "runtime error: `nothere' is not exported\n");
}
