/*
 * Runs script text through the preprocessor and compares the outcome with written-out
 * expectations, from the splitting into lines up to nested includes. Text becomes a line array in
 * scsrcFromText, scppRun rewrites it, and lexNext then reads it as the compiler would. Pre yields
 * the rewritten text exactly, blanks and line breaks included, while PreLex yields only lexemes,
 * so spacing matters in the first kind of check and not in the second. In both, a failed run shows
 * up as "!" followed by the error message. The error number, message, title and author are globals
 * shared by all tests, which is why loops over failing cases reset scErrorNo first.
 */
#include "FrontFixture.h"
#include "Plix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

using Lexemes = std::vector<std::string>;
namespace fs = std::filesystem;

class PreprocTest : public FrontTest {};

std::string Repeat(const char* text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += text;
    return s;
}

// ---- Source text --------------------------------------------------------------------------

TEST_F(PreprocTest, SplittingIntoLines) {
    struct Case {
        const char* text;
        Lexemes lines; // without the sentinel
    };
    // "\r\n" is one line end, but "\n\r" is two: "a\rb\n\rc" breaks after a, after b and again at
    // the second "\r", which leaves an empty third line. A line end at the very end of the text
    // opens no further line, and empty text has no lines at all.
    const Case cases[] = {
        {"a\r\n\n", {"a", ""}},     {"\r\n\n", {"", ""}}, {"a\rb\n\rc", {"a", "b", "", "c"}},
        {"a\n\nb", {"a", "", "b"}}, {"last", {"last"}},   {"", {}},
    };
    for (const Case& c : cases) {
        scSource* src = scsrcFromText(c.text);
        // The count must stop the test when wrong, because the loop below indexes lines by the
        // expected size. The field is both the number of text lines and the index of the sentinel
        // that follows them.
        ASSERT_EQ(src->last, int(c.lines.size())) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_STREQ(src->lines[i], c.lines[i].c_str()) << c.text;
        EXPECT_STREQ(src->lines[src->last], " /**/ ");
        EXPECT_STREQ(src->name, "script");
    }
    EXPECT_EQ(scsrcFromText(nullptr), nullptr);
}

TEST_F(PreprocTest, SpliceLine) {
    char buffer[64];
    // The range is half open: characters 2 and 3 ("cd") give way to "XY", while "ab" before and
    // "ef" after it are kept.
    lexSpliceLine(buffer, "abcdef", "XY", 2, 4);
    EXPECT_STREQ(buffer, "abXYef");
    lexSpliceLine(buffer, "abc", "XY", 1, 4); // end past the line's zero: no tail
    EXPECT_STREQ(buffer, "aXY");
    // The whole run of trailing "\r" and "\n" goes, in whatever order they stand, not just one
    // line end.
    char line[] = "a\r\n\r";
    scsrcTrimEol(line);
    EXPECT_STREQ(line, "a");
}

// ---- Macros ---------------------------------------------------------------------------------

struct PreCase {
    std::string text;
    // In the error tests this holds a single entry, the message with its leading "!".
    Lexemes lexemes; // what the compiler reads afterwards
};

TEST_F(PreprocTest, Macros) {
    // Expansion goes on until a name meets itself again. With A defined as B and B as A, the text
    // "A B" turns A into B and back into A, where it stops, and B likewise ends as B. The stop
    // covers only names from the macro's own body: in M(M(1)) the inner M came in as an argument,
    // so it is still expanded and the result is 1.
    const PreCase cases[] = {
        {"Plix WAIT c_import NULL",
         {"94", "__vcpu", "(", "56", ")", "import", "(", "1", ")", "(", "void", "*", ")", "0"}},
        {"MAXINT bool true false", {"(", "0x7fffffff", ")", "int", "1", "0"}},
        {"X\n#define X 5\nX", {"X", "5"}},
        {"#define E\na E b", {"a", "b"}},
        {"#define A B\n#define B 1\nA+B", {"1", "+", "1"}},
        {"#define TWICE(a) a+a\nTWICE(x)", {"x", "+", "x"}},
        {"#define TWICE(a) a+a\nTWICE( y * 2 )", {"y", "*", "2", "+", "y", "*", "2"}},
        {"#define S(a) #a\nS(say \"hi\")", {"\"say \"hi\"\""}},
        {"#define CAT(a, b) a ## b\nCAT(x, y)", {"xy"}},
        {"#define F(a)(a)\nF(1)", {"1", ")"}},
        {"#define F(a, b) a - b\nF(b, a)", {"b", "-", "a"}},
        {"#define F(a) [a]\nF((1, 2)) F({3, 4})",
         {"[", "(", "1", ",", "2", ")", "]", "[", "{", "3", ",", "4", "}", "]"}},
        {"#define F() 7\nF()", {"7"}},
        {"#define F(a) a\nF(F(2))", {"2"}},
        {"#define LONG a \\\n  b\\\n c\nLONG", {"a", "b", "c"}},
        {"#define X 1 // note\nX", {"1"}},
        // Names inside their own expansion stay as they are.
        {"#define A A+1\nA", {"A", "+", "1"}},
        {"#define A B\n#define B A\nA B", {"A", "B"}},
        {"#define f(x) f(x+1)\nf(2)", {"f", "(", "2", "+", "1", ")"}},
        {"#define g(x) x g\ng(1)(2)", {"1", "g", "(", "2", ")"}},
        // Names that came in through arguments are expanded after substitution.
        {"#define F(a) a\n#define M(x) F(x)\nM(M(1)) F(F(F(2)))", {"1", "2"}},
        {"#define MAX(a, b) ((a) > (b) ? (a) : (b))\nMAX(MAX(1, 2), 3)",
         {"(", "(", "(", "(", "1", ")", ">", "(", "2", ")", "?", "(", "1", ")", ":", "(", "2",
          ")", ")", ")", ">", "(", "3", ")", "?", "(", "(", "(", "1", ")", ">", "(", "2", ")",
          "?", "(", "1", ")", ":", "(", "2", ")", ")", ")", ":", "(", "3", ")", ")"}},
        // A string literal is left alone.
        {"#define X 1\n\"X\" X", {"\"X\"", "1"}},
        // The arguments keep their escapes until the compiler reads them.
        {"#define S(a) a\nS(\"a\\tb\")", {"\"a\tb\""}},
    };
    for (const PreCase& c : cases)
        EXPECT_EQ(PreLex(c.text.c_str()), c.lexemes) << c.text;
}

TEST_F(PreprocTest, DirectiveLinesAreErasedAndMacrosSpliced) {
    EXPECT_EQ(Pre("#define X 5\na=X;\n  #undef X\nX"), "\na= 5;\n  \nX");
    EXPECT_EQ(Pre("#define TWICE(a) a+a\nTWICE(x);"), "\n x+ x;");
    // The inner quotes are escaped in the text here, so that the lexer reads one string literal;
    // the same case in the Macros test shows it after the escapes are resolved.
    EXPECT_EQ(Pre("#define S(a) #a\nS(say \"hi\")"), "\n\"say \\\"hi\\\"\"");
    EXPECT_EQ(Pre("#define F(a, b) a+b\nF(1,\n  2);z"), "\n 1+ 2;z\n");
}

TEST_F(PreprocTest, SelfExpansionIsBounded) {
    // Doubling chains outgrow the line limit instead of running on.
    std::string text;
    for (char c = 'A'; c < 'P'; ++c)
        text += std::string("#define ") + c + " " + char(c + 1) + " " + char(c + 1) + "\n";
    text += "A";
    EXPECT_EQ(Pre(text.c_str()), "!script( 16) Error :Too long line after macro substitution");
    // A call that its own argument makes again ends with an error too.
    EXPECT_EQ(Pre("#define f(x) x(x)\nf(f)").rfind("!script(  2) Error :Too ", 0), 0u);
}

TEST_F(PreprocTest, MacroErrors) {
    const PreCase cases[] = {
        {"#define F(a) a\nx F (1)", {"!script(  2) Error :Macro `F' requires parameters"}},
        {"#define X 1\n#define X 2", {"!script(  2) Error :Macro `X' redefined"}},
        {"#define true 2", {"!script(  1) Error :Macro `true' redefined"}},
        {"#define F(a) a\nF(1, 2)", {"!script(  2) Error :Too many parameters for macro `F'"}},
        {"#define F() a\nF(1)", {"!script(  2) Error :Too many parameters for macro `F'"}},
        {"#define F(a, b) a\nF(1)", {"!script(  2) Error :Too few parameters for macro `F'"}},
        {"#define F(a) a\nF(1", {"!script(  4) Error :Parse error"}},
        {"#undef Q", {"!script(  1) Error :Undefining not defined macro"}},
        {"#define 9x 1", {"!script(  1) Error :Parse error at  macro definition"}},
        {"#define + 1", {"!script(  1) Error :Parse error at  macro definition"}},
        {"#define F(a 1", {"!script(  1) Error :Parse error at  macro definition"}},
        {"#define\nX", {"!script(  2) Error :Parse error at  macro definition"}},
        {"#define S(a) #a\nS(" + Repeat("ab ", 400) + ")", {"!script(  2) Error :Too long macro parameter"}},
    };
    for (const PreCase& c : cases) {
        // Without the reset, the 1 left by the previous case would satisfy the check below even if
        // this case set no error number.
        scErrorNo = 0;
        EXPECT_EQ(PreLex(c.text.c_str()), c.lexemes) << c.text;
        EXPECT_EQ(scErrorNo, 1) << c.text;
    }
}

// ---- Comments and directives ------------------------------------------------------------------

TEST_F(PreprocTest, Comments) {
    EXPECT_EQ(Pre("a // b \"c"), "a ");
    // A comment within a line leaves one blank behind, so with the blanks around it three stand
    // between a and c, and the words next to a comment can't run together.
    EXPECT_EQ(Pre("a /* b */ c"), "a   c");
    // The quotes and the directive inside the comment have no effect: X is not defined, so the
    // last line keeps its name. The four lines remain four.
    EXPECT_EQ(Pre("a /* b\n it's \"\n #define X */ c\nX"), "a \n\n c\nX");
    EXPECT_EQ(Pre(("/* \xC0\xFF \x01 " + std::string(200, '_') + " */x").c_str()), " x");
    EXPECT_EQ(Pre("\"/* not a comment */\""), "\"/* not a comment */\"");
}

TEST_F(PreprocTest, ConditionalBranches) {
    const char* body = "#if defined A\none\n#elif B\ntwo\n#else\nthree\n#endif\n";
    struct Case {
        const char* defines;
        Lexemes lexemes;
    };
    // The first case defines both names, so it shows that a true #elif is not taken once an
    // earlier branch was.
    const Case cases[] = {
        {"#define A\n#define B\n", {"one"}},
        {"#define B\n", {"two"}},
        {"", {"three"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreLex((std::string(c.defines) + body).c_str()), c.lexemes) << c.defines;

    // Skipped text is still scanned for nested conditionals, so that the inner #else and #endif
    // are not taken for the outer ones. Otherwise it is lenient: #define and #undef do nothing
    // there, and unknown directives, "#if 0" and unpaired quotes raise no error.
    const PreCase more[] = {
        {"#ifdef U\n#ifdef V\na\n#else\nb\n#endif\nc\n#else\nd\n#endif", {"d"}},
        {"#ifndef U\na\n#else\nb\n#endif", {"a"}},
        {"#define U\n#if !defined U\na\n#else\nb\n#endif", {"b"}},
        {"#define U\n#ifdef U\n#ifndef U\na\n#elif U\nb\n#endif\n#endif", {"b"}},
        {"#ifdef U\n#define X 1\n#undef Q\n#bogus\n#if 0\n#endif\n#endif\nX", {"X"}},
        {"#ifdef U\n\"a\nb\"\n\xC0 '\n#endif\nz", {"z"}},
        {"#ifdef U\n#title \"In skip\"\n#author Nobody\n#endif", {}},
    };
    for (const PreCase& c : more)
        EXPECT_EQ(PreLex(c.text.c_str()), c.lexemes) << c.text;
    // Title and author come from the last case, where they stand in a skipped branch: unlike
    // #define, these two directives take effect there.
    EXPECT_STREQ(scTitle, "In skip");
    EXPECT_STREQ(scAuthor, "Nobody");
}

TEST_F(PreprocTest, DirectiveErrors) {
    const PreCase cases[] = {
        {"#endif", {"!script(  1) Error :#endif without #if"}},
        {"#else", {"!script(  1) Error :#else without #if"}},
        {"#elif A", {"!script(  1) Error :#elif without #if"}},
        {"#ifdef A\nx\n", {"!script(  4) Error :#endif missing after #if"}},
        {"#if 0\n#endif", {"!script(  1) Error :Unknown #0 directive"}},
        {"\n#pragma once", {"!script(  2) Error :Undefined or invalid # directive"}},
        {"a #define X", {"!script(  1) Error :Parse error at # directive"}},
        {"#", {"!script(  2) Error :Undefined or invalid # directive"}}, // the sentinel's "/*"
        {"#ifdef\nA\n#endif", {"!script(  2) Error :Parse error at # directive"}},
    };
    for (const PreCase& c : cases) {
        scErrorNo = 0;
        EXPECT_EQ(PreLex(c.text.c_str()), c.lexemes) << c.text;
        EXPECT_EQ(scErrorNo, 1) << c.text;
    }
}

TEST_F(PreprocTest, BlankAfterHashLeavesItForTheCompiler) {
    // The definition does take effect, as the 1 on the second line shows, but the "#" stays in the
    // text. The compiler takes a "#" for the start of a line tag, and the steps below follow it to
    // the resulting abort.
    EXPECT_EQ(Pre("# define X 1\nX"), "#\n 1");
    try {
        scSource* src = scppRun(scsrcFromText("# define X 1\nX"));
        ASSERT_TRUE(lexNext(src));
        ASSERT_STREQ(src->lexeme, "#");
        scppLineTag(src);
        FAIL() << "no error";
    } catch (const scCompileAbort&) {
    }
    EXPECT_EQ(scErrorNo, 255);
    // Only the start of the message is compared; what follows the "<" is left open.
    EXPECT_EQ(std::string(scErrorMsg).rfind("script(  2) Error :Internal compiler error <", 0), 0u)
        << scErrorMsg;
}

TEST_F(PreprocTest, TitleAndAuthor) {
    EXPECT_EQ(Pre("#title \"My Quest\"\n#author Somebody\nx"), "\n\nx");
    EXPECT_STREQ(scTitle, "My Quest");
    EXPECT_STREQ(scAuthor, "Somebody");
    // The title names the text in later errors.
    EXPECT_EQ(Pre("#title Room\n#endif"), "!Room(  2) Error :#endif without #if");
    // The title is cut to 127 characters without an error.
    std::string longTitle = "#title \"" + std::string(300, 't') + "\"";
    EXPECT_EQ(Pre(longTitle.c_str()), "");
    EXPECT_EQ(std::strlen(scTitle), 127u);
}

// ---- Includes -------------------------------------------------------------------------------

// Reads the preprocessed text as the compiler does: line tags through scppLineTag, and the error
// report at the lexeme "ERR".
std::string CompileErrorAt(const char* text) {
    scErrorNo = 0;
    try {
        scSource* src = scppRun(scsrcFromText(text));
        while (lexNext(src)) {
            if (std::strcmp(src->lexeme, "#") == 0) {
                scppLineTag(src);
            } else if (std::strcmp(src->lexeme, "ERR") == 0) {
                sciCompileError(src, "Test.cpp", 0, 1, "Parse error at %s", src->lexeme);
            }
        }
    } catch (const scCompileAbort&) {
        return std::string(scErrorMsg) + " | " + scErrorLine;
    }
    return "no error";
}

class IncludeTest : public PreprocTest {
  protected:
    void SetUp() override {
        PreprocTest::SetUp();
        m_previous = fs::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() / ("plix_include_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "inc");
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // The working folder is restored before the deletion, so the process never stands in a
        // removed directory.
        fs::current_path(m_previous);
        fs::remove_all(m_dir);
        PreprocTest::TearDown();
    }
    static void Write(const char* name, const std::string& text) {
        // Binary mode writes the bytes as given, which the tests with "\r\n" and 0x1A depend on.
        FILE* f = std::fopen(name, "wb");
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    fs::path m_previous, m_dir;
};

TEST_F(IncludeTest, InternalHeaderByName) {
    static const char header[] = "int h;\n#define H 7";
    scAdd_Internal_Header("FrontTestHeader", header);
    EXPECT_EQ(Pre("a\n#include FrontTestHeader\nH"),
              "a\n#! 1 \"FrontTestHeader\"\nint h;\n\n#! 3 \"!!_internal_Script\"\n 7");
    EXPECT_EQ(Pre("#include NoSuchHeader"), "!script(  1) Error :Unable to include internal `NoSuchHeader'");
    EXPECT_EQ(Pre("#include frontTestHeader"),
              "!script(  1) Error :Unable to include internal `frontTestHeader'");
    EXPECT_EQ(Pre("#ifdef U\n#include NoSuchHeader\n#endif\nz"), "\n\n\nz");
    // The engine's own header.
    std::string instances = Pre("#include Instances");
    EXPECT_EQ(instances.rfind("#! 1 \"Instances\"\n", 0), 0u) << instances;
}

TEST_F(IncludeTest, QuotedFileRelativeToTheWorkingFolder) {
    Write("inc/a.h", "#define A 1\r\nint a;\r\n");
    EXPECT_EQ(Pre("#include \"inc/a.h\"\nA"), "#! 1 \"inc/a.h\"\n\nint a;\n#! 2 \"!!_internal_Script\"\n 1");
    // The file was written as inc/a.h, so this include succeeds only if backslashes and capitals
    // are converted before the file is opened.
    EXPECT_EQ(PreLex("#include \"INC\\A.H\"\nA").back(), "1");

    // The third path would lead to the existing inc/a.h, so it shows that ".." is refused wherever
    // it stands, not just when it leaves the folder.
    const char* refused[] = {"/etc/hostname", "../x.h", "inc/../inc/a.h", "missing.h"};
    for (const char* path : refused) {
        std::string text = std::string("#include \"") + path + "\"";
        EXPECT_EQ(Pre(text.c_str()),
                  std::string("!script(  1) Error :Unable to include file `") + path + "'");
    }
}

TEST_F(IncludeTest, FileLinesAreReadInPieces) {
    std::string longLine(2046 + 10, 'x');
    // The 2056 characters come back as pieces of 2046 and 10. Byte 0x1A ends the file, so "after"
    // is dropped. The literal is split because "\x1Aaf" would otherwise be read as one longer hex
    // escape.
    Write("inc/long.h", longLine + "\nb\x1A"
                                   "after");
    scSource* src = scsrcFromFile("inc/long.h");
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->last, 3);
    EXPECT_EQ(std::strlen(src->lines[0]), 2046u);
    EXPECT_STREQ(src->lines[1], "xxxxxxxxxx");
    EXPECT_STREQ(src->lines[2], "b");
    // Byte 0xFF ends the file in the same way, so the z is not read.
    Write("inc/last.h", "a\nb\xFFz");
    src = scsrcFromFile("inc/last.h");
    ASSERT_EQ(src->last, 2);
    EXPECT_STREQ(src->lines[1], "b");
}

TEST_F(IncludeTest, NestedIncludesReportTheirNamesAndLines) {
    Write("inc/b.h", "int b;\nERR");
    Write("inc/a.h", "int a;\n#include \"inc/b.h\"\nint a2;\nERR");
    EXPECT_EQ(CompileErrorAt("#include \"inc/a.h\"\nERR"),
              "\"inc/b.h\"(  2) Error :Parse error at ERR | ERR");

    // With no error left in b.h, reading returns to a.h, and the tag after the nested include must
    // restore both its name and its own line count.
    Write("inc/b.h", "int b;");
    EXPECT_EQ(CompileErrorAt("#include \"inc/a.h\"\nERR"),
              "\"inc/a.h\"(  4) Error :Parse error at ERR | ERR");

    Write("inc/a.h", "int a;\n#include \"inc/b.h\"\n#include \"inc/b.h\"\nERR");
    EXPECT_EQ(CompileErrorAt("#include \"inc/a.h\"\nERR"),
              "\"inc/a.h\"(  4) Error :Parse error at ERR | ERR");

    // Back in the main text, the name is the script's title.
    Write("inc/a.h", "int a;");
    std::strcpy(scTitle, "Main");
    EXPECT_EQ(CompileErrorAt("\n#include \"inc/a.h\"\n\nERR"), "Main(  4) Error :Parse error at ERR | ERR");
    // Without an include there is no tag leading back to the main text, so the name given by
    // scsrcFromText stays.
    EXPECT_EQ(CompileErrorAt("\n\nERR"), "script(  3) Error :Parse error at ERR | ERR");

    // Errors of the preprocessor count lines in the combined text.
    Write("inc/c.h", "\n#endif");
    EXPECT_EQ(Pre("x\n#include \"inc/c.h\""), "!script(  4) Error :#endif without #if");
}

TEST_F(IncludeTest, IncludeNestingIsBounded) {
    Write("inc/self.h", "#include \"inc/self.h\"");
    EXPECT_EQ(Pre("#include \"inc/self.h\""), "!script(100) Error :Too deep #include nesting");
}

} // namespace
