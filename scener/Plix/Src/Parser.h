#pragma once
// The lexer over a source record and the compile error report shared by every compiler stage.
#include "CompileState.h"
#include "Error.h"

// Longest lexeme: names and numbers hold at most 126 characters, string and character literals
// (quotes included) at most lex_LITERAL_MAX.
constexpr int lex_NAME_MAX = 126;
constexpr int lex_LITERAL_MAX = 9999;
// End of the text as the lexer reports it.
constexpr int lex_EOT = 0x1A;

// One text split into lines; all of it compile memory (made by scsrcNew).
struct scSource {
    char** lines;   // zero-terminated copies
    int line;       // position of the lexer: line index
    int col;        // and column
    int last;       // index of the last line, -1 for none
    int capacity;   // entries of the line array
    char name[256]; // used in error messages
    int lineOffset; // added to the line index in error messages

    char lexeme[lex_LITERAL_MAX + 1]; // the current lexeme
    int lexemeCol;                    // column where it began
    int lexemeLine;                   // and its line
    int blanks;                       // blank characters skipped before it
    int lineStart; // non-zero when a line end was crossed before the current lexeme; -1 at the start

    // Position before the last lexeme, for reading it again.
    scSource* savedSource;
    int savedLine;
    int savedCol;
    int savedLineStart;
};

// ---- Characters -----------------------------------------------------------------------------

inline bool lexIsBlank(int c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
inline bool lexIsPunct(int c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
           (c >= 123 && c <= 126);
}
inline bool lexIsNameChar(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The multi-character punctuation lexemes in search order (three characters first).
extern const char* const lexPunctTable[];
extern const int lexPunctCount;

// ---- Lexer ----------------------------------------------------------------------------------

// The next character (0 at a line's end, then the next line); lex_EOT at the end of the text,
// without moving. A 1A byte inside a line also ends the text there.
int lexGetChar(scSource* src);
// Steps back one character; "Internal parser error!" before the first line.
void lexUngetChar(scSource* src);
// Skips blanks; 0 at the end of the text, else 1 with the position at the next character.
int lexSkipSpaces(scSource* src);
// Reads one lexeme (literals not completed); 0 at the end of the text.
int lexReadLexeme(scSource* src);
// Saves the position, reads a lexeme and completes literals and "..."; 0 at the end of the text
// (the lexeme is then empty). What the preprocessor and the compiler call.
int lexNext(scSource* src);
void lexSavePosition(scSource* src);
// Goes back to the position saved before the last lexeme, so that it is read again.
void lexRestorePosition(scSource* src);
void lexSetPosition(scSource* src, int line, int col);
// The rest of the current line as a new text (compile memory); a backslash outside literals
// continues it on the next line, "//" ends it. With compress, blank runs become one blank and
// continued lines are joined with a blank; without it with a line feed.
char* lexReadLine(scSource* src, int compress);

// ---- Diagnostics ----------------------------------------------------------------------------

// Records a compile error in scErrorNo, scErrorMsg and scErrorLine and leaves the compile
// (throws scCompileAbort). module and check identify the reporting place; src may be null.
[[noreturn]] void sciCompileError(const scSource* src, const char* module, int check, int errorClass,
                                  const char* format, ...) __attribute__((format(printf, 5, 6)));

// "Internal compiler error%s (%d)" with class 255: %s is " <check> scener\Plix\Src\module".
[[noreturn]] void sciInternalError(const scSource* src, const char* module, const char* check, int number);

// One level of a recursive construct (a nested expression, statement or #if): past limit levels
// the compile stops with a class 1 error, so no script can exhaust the compiler's stack. The
// depth is restored when the level is left, also when a compile error unwinds it.
class sciNestingGuard {
  public:
    sciNestingGuard(int& depth, int limit, const scSource* src, const char* module, int check,
                    const char* message)
        : m_nDepth(depth) {
        if (m_nDepth >= limit) sciCompileError(src, module, check, 1, "%s", message);
        ++m_nDepth;
    }
    ~sciNestingGuard() { --m_nDepth; }
    sciNestingGuard(const sciNestingGuard&) = delete;
    sciNestingGuard& operator=(const sciNestingGuard&) = delete;

  private:
    int& m_nDepth;
};
