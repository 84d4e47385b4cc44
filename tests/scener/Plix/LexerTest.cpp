/*
 * Feeds short texts to the lexer and checks the lexemes, positions, characters and error texts
 * that come back. The table tests go through Lex, which returns the lexemes as a list and ends it
 * with the message, marked by "!", when the lexer fails. The position and diagnostics tests build
 * an scSource with scsrcFromText and step it by hand, because they look at fields that change with
 * the latest call. Errors raised on such a source arrive as scCompileAbort, with the details left
 * in scErrorNo, scErrorMsg and scErrorLine.
 */
#include "FrontFixture.h"

#include <cstring>

namespace {

using Lexemes = std::vector<std::string>;

class LexerTest : public FrontTest {};

struct LexCase {
    const char* text;
    Lexemes lexemes;
};

// Operators are matched longest first: "a<<=b" holds one "<<=", while "<<-" falls apart into "<<"
// and "-". A sign is not part of a number, so "1e-3" gives three lexemes, and a word cannot start
// with a point, so ".5" gives two. Comment marks come through as lexemes.
TEST_F(LexerTest, LexemeClasses) {
    const LexCase cases[] = {
        {"a<<=b", {"a", "<<=", "b"}},
        {"a<<-b", {"a", "<<", "-", "b"}},
        {"x->y", {"x", "->", "y"}},
        {"f(x);g", {"f", "(", "x", ")", ";", "g"}},
        {"((;;))", {"(", "(", ";", ";", ")", ")"}},
        {"(-", {"(", "-"}},
        {"1.5e3 3.25", {"1.5e3", "3.25"}},
        // Numbers are words: the expression compiler reads (or refuses) them whole.
        {"010 0x10 0XfF 1.5f 1e3 3. 1..2", {"010", "0x10", "0XfF", "1.5f", "1e3", "3.", "1..2"}},
        {"1e-3 .5", {"1e", "-", "3", ".", "5"}},
        {"a.b", {"a", ".", "b"}},
        {"}[", {"}", "["}},
        {"a...b", {"a", "...", "b"}},
        {"a..b", {"a", "..", "b"}},
        {"x[] a::b", {"x", "[]", "a", "::", "b"}},
        {"<<< -->", {"<<", "<", "--", ">"}},
        {"a==b!=c<=d>=e", {"a", "==", "b", "!=", "c", "<=", "d", ">=", "e"}},
        {"a||b&&c", {"a", "||", "b", "&&", "c"}},
        {"+=-=*=/=%=>>=", {"+=", "-=", "*=", "/=", "%=", ">>="}},
        {"++x--", {"++", "x", "--"}},
        {"a##b #! @", {"a", "##", "b", "#", "!", "@"}},
        {"\\\\ \\' \\\"", {"\\\\", "\\'", "\\\""}},
        {"*/ /* //", {"*/", "/*", "//"}},
        {"0x7fffffff _a1 B_2", {"0x7fffffff", "_a1", "B_2"}},
        {"a\n\tb\r\n  c", {"a", "b", "c"}},
        {"'a' \"b c\"", {"'a'", "\"b c\""}},
        {"", {}},
    };
    for (const LexCase& c : cases)
        EXPECT_EQ(Lex(c.text), c.lexemes) << c.text;
}

// The quotes stay in both stages and only the inside differs: "a\tb" keeps its backslash and t
// while preprocessing and holds one tab while compiling. An escape the lexer does not know, such
// as \q, keeps its backslash in both.
TEST_F(LexerTest, EscapesKeptWhilePreprocessingTranslatedWhileCompiling) {
    struct Case {
        const char* text;
        const char* preprocessing;
        const char* compiling;
    };
    const Case cases[] = {
        {"\"a\\tb\"", "\"a\\tb\"", "\"a\tb\""},
        {"\"a\\qb\"", "\"a\\qb\"", "\"a\\qb\""},
        {"\"\\n\\r\"", "\"\\n\\r\"", "\"\n\r\""},
        {"\"a\\\"b\"", "\"a\\\"b\"", "\"a\"b\""},
        {"\"\\\\\"", "\"\\\\\"", "\"\\\""},
        {"\"\\'\"", "\"\\'\"", "\"'\""},
        {"\"it's\"", "\"it's\"", "\"it's\""},
        {"'\"'", "'\"'", "'\"'"},
        // Character constants: the lexer turns \n into the control character, passes \a on
        // (the constant is then the character itself) and keeps a digit after the backslash.
        {"'\\n'", "'\\n'", "'\n'"},
        {"'\\a'", "'\\a'", "'\\a'"},
        {"'\\\\'", "'\\\\'", "'\\'"},
        {"'\\''", "'\\''", "'''"},
        {"'\\0'", "'\\0'", "'\\0'"},
        // A literal may run over several lines; the line end reads as a line feed.
        {"\"a\nb\"", "\"a\nb\"", "\"a\nb\""},
        {"\"a\\\nb\"", "\"a\\\nb\"", "\"a\\\nb\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lex(c.text, scstage_PREPROCESSING), Lexemes{c.preprocessing}) << c.text;
        // The one-element list also proves that the literal was not split. A compiled '\'' is
        // three quotes in a row, so its end cannot be found by looking for the next quote.
        EXPECT_EQ(Lex(c.text, scstage_COMPILING), Lexemes{c.compiling}) << c.text;
    }
}

TEST_F(LexerTest, LexerErrorsAreClassOneWithTheirTexts) {
    struct Case {
        std::string text;
        std::string message; // empty: only the class is checked
    };
    // 126 characters is the longest word accepted, 127 the first refused; the message then quotes
    // only the first 126.
    std::string name126(126, 'n'), name127(127, 'n');
    // The end of the text is past the last line.
    const Case cases[] = {
        {"x \"abc", "script(  2) Error :End of file reached inside string definition"},
        {"x\n'a\\", "script(  3) Error :End of file reached inside string definition"},
        {name127, "script(  1) Error :Too long lexema " + name126},
        {"a \xC0 b", "script(  1) Error :Parse error at \xC0"},
        {"a\n\n\x01", "script(  3) Error :Parse error at \x01"},
        {"a \x7F", "script(  1) Error :Parse error at \x7F"},
        {"\"" + std::string(lex_LITERAL_MAX, 'q') + "\"", ""},
    };
    for (const Case& c : cases) {
        // Cleared so that the class checked below comes from this case and not from the one
        // before.
        scErrorNo = 0;
        Lexemes got = Lex(c.text.c_str());
        ASSERT_FALSE(got.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(got.back(), std::string("!") + c.message) << c.text;
        }
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(got.back().rfind("!script(", 0), 0u) << c.text;
        EXPECT_EQ(scErrorNo, 1);
    }
    EXPECT_EQ(Lex(name126.c_str()), Lexemes{name126});
}

TEST_F(LexerTest, LongLiteralsAndHighCharactersInsideThemAreKept) {
    // The limit counts the quotes: lex_LITERAL_MAX - 2 characters and two quotes just fit.
    std::string literal = "\"" + std::string(lex_LITERAL_MAX - 2, 'x') + "\"";
    EXPECT_EQ(Lex(literal.c_str()), Lexemes{literal});
    // \xC0 and \x01 are parse errors between lexemes but plain content inside a literal.
    std::string text = "\"\xC0\xFF\x01\" '\xE9'";
    EXPECT_EQ(Lex(text.c_str()), (Lexemes{"\"\xC0\xFF\x01\"", "'\xE9'"}));
}

TEST_F(LexerTest, EndOfFileCharacterEndsTheText) {
    // The blank after \x1A also ends the hex escape; without it the c would be read as a further
    // digit. Neither the rest of the line nor the next line is lexed.
    EXPECT_EQ(Lex("a b\x1A c\nd"), (Lexemes{"a", "b"}));
    EXPECT_EQ(Lex("a+\x1A"), (Lexemes{"a", "+"}));
}

TEST_F(LexerTest, PositionsLineStartAndLookBack) {
    scSource* src = scsrcFromText("alpha beta\n  gamma");
    ASSERT_TRUE(lexNext(src));
    EXPECT_EQ(src->lineStart, 1); // the first lexeme of the text
    EXPECT_EQ(src->lexemeCol, 0);
    ASSERT_TRUE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "beta");
    EXPECT_EQ(src->lineStart, 0);
    EXPECT_EQ(src->blanks, 1);
    // Columns count from 0: five letters and one blank come before "beta".
    EXPECT_EQ(src->lexemeCol, 6);
    ASSERT_TRUE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "gamma");
    EXPECT_NE(src->lineStart, 0);
    EXPECT_EQ(src->blanks, 3); // the line end and two blanks
    EXPECT_EQ(src->line, 1);
    EXPECT_EQ(src->lexemeCol, 2);

    // Steps back to before the latest lexeme, so "gamma" is read again and still counts as the
    // first of its line.
    lexRestorePosition(src);
    ASSERT_TRUE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "gamma");
    EXPECT_NE(src->lineStart, 0);

    // The sentinel line after the text.
    ASSERT_TRUE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "/*");
    ASSERT_TRUE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "*/");
    EXPECT_FALSE(lexNext(src));
    EXPECT_STREQ(src->lexeme, "");
}

TEST_F(LexerTest, CharactersAndSteppingBack) {
    scSource* src = scsrcFromText("ab\nc");
    EXPECT_EQ(lexGetChar(src), 'a');
    EXPECT_EQ(lexGetChar(src), 'b');
    EXPECT_EQ(lexGetChar(src), 0); // the line's end
    EXPECT_EQ(lexGetChar(src), 'c');
    // Two steps back from after 'c' cross the line border and stop before the line end, which is
    // then read a second time.
    lexUngetChar(src);
    lexUngetChar(src);
    EXPECT_EQ(lexGetChar(src), 0);
    EXPECT_EQ(lexGetChar(src), 'c');
    // At the very start there is nothing to step back to, and the call aborts instead of moving.
    lexSetPosition(src, 0, 0);
    EXPECT_THROW(lexUngetChar(src), scCompileAbort);
    EXPECT_EQ(std::string(scErrorMsg), "script(  1) Error :Internal parser error!");
    // Reading past the last line gives its line end once, then lex_EOT however often it is asked.
    lexSetPosition(src, src->last, 6);
    EXPECT_EQ(lexGetChar(src), 0);
    EXPECT_EQ(lexGetChar(src), lex_EOT);
    EXPECT_EQ(lexGetChar(src), lex_EOT);
}

// With compress set, runs of blanks shrink to one and a // comment is dropped, but literals are
// left alone. A backslash joins the next line: it reads as a blank when compressing, so "b\" and
// "c" give "b c", and as a line feed otherwise.
TEST_F(LexerTest, ReadLine) {
    struct Case {
        const char* text;
        int compress;
        const char* line;
        int nextLine; // where the position is afterwards
    };
    const Case cases[] = {
        {"X   a \t b  ", 1, " a b ", 0},
        {"X   a \t b", 0, "   a \t b", 0},
        {"X a // c", 1, " a ", 0},
        {"X \"a  // b\" c", 1, " \"a  // b\" c", 0},
        {"X 'a  \\' b' c", 1, " 'a  \\' b' c", 0},
        {"X a \\ dropped\n  b\\\nc", 1, " a b c", 2},
        {"X a\\\nb", 0, " a\nb", 1},
        {"X", 1, "", 0},
    };
    for (const Case& c : cases) {
        scSource* src = scsrcFromText(c.text);
        // Takes the X, so that lexReadLine starts in the middle of the line, right behind a
        // lexeme.
        ASSERT_TRUE(lexNext(src));
        EXPECT_STREQ(lexReadLine(src, c.compress), c.line) << c.text;
        EXPECT_EQ(src->line, c.nextLine) << c.text;
    }
    std::string huge = "X " + std::string(lex_LITERAL_MAX + 10, 'a');
    scSource* src = scsrcFromText(huge.c_str());
    lexNext(src);
    EXPECT_THROW(lexReadLine(src, 1), scCompileAbort);
    EXPECT_EQ(std::string(scErrorMsg), "script(  1) Error :Too long directive text");
}

// ---- Diagnostics --------------------------------------------------------------------------------

TEST_F(LexerTest, ErrorReportFormatAndLine) {
    scSource* src = scsrcFromText("one\ntwo\nthree\nfour\n  five x\nsix");
    for (int i = 0; i < 6; ++i)
        lexNext(src);
    ASSERT_STREQ(src->lexeme, "x");
    // The class 4 goes to scErrorNo; the source file name and the 1 do not show in the message.
    // The line is src->line + 1, here 4 + 1.
    EXPECT_THROW(sciCompileError(src, "Test.cpp", 1, 4, "Parse error at %s", src->lexeme), scCompileAbort);
    EXPECT_EQ(scErrorNo, 4);
    EXPECT_EQ(std::string(scErrorMsg), "script(  5) Error :Parse error at x");
    EXPECT_EQ(std::string(scErrorLine), "  five x");

    // A further error is appended; the class is the latest one.
    src->lineOffset = 1000;
    // The report uses the name and offset current at the time of the error: 1000 + 4 + 1 gives
    // 1005.
    std::strcpy(src->name, "\"inc.h\"");
    EXPECT_THROW(sciCompileError(src, "Test.cpp", 2, 2, "`%s' undeclared", "zz"), scCompileAbort);
    EXPECT_EQ(scErrorNo, 2);
    EXPECT_EQ(std::string(scErrorMsg),
              "script(  5) Error :Parse error at x,\n\"inc.h\"(1005) Error :`zz' undeclared");
}

TEST_F(LexerTest, ErrorLinePastTheTextOrEmptyIsUnknown) {
    scSource* src = scsrcFromText("a\n\nb");
    lexSetPosition(src, 1, 0);
    EXPECT_THROW(sciCompileError(src, "T", 0, 1, "Parse error"), scCompileAbort);
    EXPECT_EQ(std::string(scErrorLine), "<unknown line>");
    // With the class back at 0 the next error replaces the message instead of being appended to
    // it.
    scErrorNo = 0;
    lexSetPosition(src, 7, 0);
    EXPECT_THROW(sciCompileError(src, "T", 0, 1, "Parse error"), scCompileAbort);
    EXPECT_EQ(std::string(scErrorMsg), "script(  8) Error :Parse error");
    EXPECT_EQ(std::string(scErrorLine), "<unknown line>");
}

TEST_F(LexerTest, InternalErrorText) {
    scSource* src = scsrcFromText("a");
    // The file name is set behind a fixed path, and the class is 255 whatever the cause.
    EXPECT_THROW(sciInternalError(src, "Expr.cpp", "scvalLoad:type", 1234), scCompileAbort);
    EXPECT_EQ(scErrorNo, 255);
    EXPECT_EQ(
        std::string(scErrorMsg),
        "script(  1) Error :Internal compiler error <scvalLoad:type> scener\\Plix\\Src\\Expr.cpp (1234)");
}

TEST_F(LexerTest, ErrorTextsAreCut) {
    std::string longLine(600, 'L');
    scSource* src = scsrcFromText(longLine.c_str());
    std::string big(3000, 'm');
    // Both texts are longer than their limits: 3000 characters are cut to 1023, and the 600 of the
    // source line to 255.
    EXPECT_THROW(sciCompileError(src, "T", 0, 1, "%s", big.c_str()), scCompileAbort);
    EXPECT_EQ(std::strlen(scErrorMsg), 1023u);
    EXPECT_EQ(std::strlen(scErrorLine), 255u);
    // Appending to a full message stays inside the buffer.
    EXPECT_THROW(sciCompileError(src, "T", 0, 1, "%s", big.c_str()), scCompileAbort);
    EXPECT_EQ(std::strlen(scErrorMsg), 1023u);
}

} // namespace
