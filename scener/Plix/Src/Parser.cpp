// Lexer and compile error report.
#include "Parser.h"

#include "CompileMemory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Splits a source held as an array of zero-terminated lines into lexemes, and turns failures into
// an error text plus an exception. Characters come one at a time from the line and column in
// scSource; the lexeme reader looks ahead and pushes back what does not belong, and the step above
// it completes literals and the three-dot lexeme in the same lexeme buffer. Directive text is read
// from the same position by a separate line reader. Errors leave through a throw, so callers get
// no failure code for them.
const char* const lexPunctTable[] = {"<<=", ">>=", "..", "\\\\", "##", "\\'", "\\\"", "->", "||", "&&", "//",
                                     "/*", "*/", "+=", "-=", "/=", "*=", "%=", ">>", "<<",
                                     "==", "!=", "<=", ">=", "++", "--", "[]", "::",
                                     // The bitwise compound assignments, which the operators and
                                     // operator names know, could not be written without these.
                                     "&=", "|=", "^="};
const int lexPunctCount = int(sizeof(lexPunctTable) / sizeof(lexPunctTable[0]));

namespace {

const char* kModule = "Parser.cpp";

// Matches the whole string, so the order of the table does not matter; preferring the longest
// operator is left to lexReadLexeme.
bool InPunctTable(const char* text) {
    for (int i = 0; i < lexPunctCount; ++i)
        if (std::strcmp(lexPunctTable[i], text) == 0) return true;
    return false;
}

// Copies at most size - 1 bytes and terminates.
void CopyCut(char* to, size_t size, const char* from) {
    size_t n = std::strlen(from);
    // size must be at least 1, since size - 1 would wrap around for zero.
    if (n > size - 1) n = size - 1;
    std::memcpy(to, from, n);
    to[n] = 0;
}

[[noreturn]] void TooLong(scSource* src, int length) {
    char shown[lex_NAME_MAX + 2];
    // The lexeme has no terminator yet when this is called, so the text is copied by length and
    // cut to fit shown.
    int n = length < lex_NAME_MAX + 1 ? length : lex_NAME_MAX + 1;
    std::memcpy(shown, src->lexeme, size_t(n));
    shown[n] = 0;
    sciCompileError(src, kModule, 1, 1, "Too long lexema %s", shown);
}

// Completes a string or character literal whose opening quote is the current lexeme.
void ReadLiteral(scSource* src, char quote) {
    char* out = src->lexeme;
    // Index 0 already holds the opening quote. The closing quote is stored too, so a finished
    // literal keeps both.
    int n = 1;
    // While preprocessing, escapes stay as written, so that they are not decoded twice when the
    // text is read again. The source "a\n" then gives five characters with its quotes; in other
    // stages it gives four.
    bool verbatim = scStage == scstage_PREPROCESSING;
    auto put = [&](int c) {
        if (n >= lex_LITERAL_MAX) TooLong(src, n);
        out[n++] = char(c);
    };
    for (;;) {
        int c = lexGetChar(src);
        if (c == lex_EOT) {
            out[n] = 0;
            sciCompileError(src, kModule, 2, 1, "End of file reached inside string definition");
        }
        if (c == 0) c = '\n'; // literals may run over several lines
        if (c == quote) {
            put(c);
            break;
        }
        if (c != '\\') {
            put(c);
            continue;
        }
        int d = lexGetChar(src);
        if (d == lex_EOT) {
            out[n] = 0;
            sciCompileError(src, kModule, 3, 1, "End of file reached inside string definition");
        }
        if (d == 0) d = '\n';
        // Backslash and next character are consumed as a pair, so an escaped quote does not close
        // the literal.
        if (verbatim) {
            put('\\');
            put(d);
            continue;
        }
        switch (d) {
        case 'n':
            put('\n');
            break;
        case 'r':
            put('\r');
            break;
        case 't':
            put('\t');
            break;
        case '\\':
        case '"':
        case '\'':
            put(d);
            break;
        // An unknown escape keeps its backslash.
        default:
            put('\\');
            put(d);
            break;
        }
    }
    out[n] = 0;
}

} // namespace

// ---- Characters and positions -------------------------------------------------------------------

int lexGetChar(scSource* src) {
    if (src->line > src->last) return lex_EOT;
    // The terminator is handed out as a 0 character before the line changes: a line "ab" yields a,
    // b, 0, and only the next call moves on and sets lineStart.
    if (src->col > 0 && src->lines[src->line][src->col - 1] == 0) {
        ++src->line;
        src->col = 0;
        src->lineStart = 1;
        if (src->line > src->last) return lex_EOT;
    }
    int c = static_cast<unsigned char>(src->lines[src->line][src->col]);
    // The column does not advance here, so repeated calls keep returning lex_EOT. That is why
    // callers do not push it back.
    if (c == lex_EOT) return lex_EOT; // the end-of-file character ends the text where it stands
    ++src->col;
    return c;
}

void lexUngetChar(scSource* src) {
    if (src->col > 0) {
        --src->col;
        return;
    }
    if (src->line <= 0) sciCompileError(src, kModule, 4, 1, "Internal parser error!");
    --src->line;
    if (src->line > src->last) src->line = src->last;
    // Stepping back over a line break lands on the previous line's terminator, so the next read
    // returns 0 again. lineStart is not undone.
    src->col = int(std::strlen(src->lines[src->line]));
}

int lexSkipSpaces(scSource* src) {
    // A value of -1 set beforehand makes the next lexeme count as the first on its line. Otherwise
    // the flag starts at 0 and lexGetChar raises it when a line is crossed.
    src->lineStart = src->lineStart == -1 ? 1 : 0;
    src->blanks = 0;
    for (;;) {
        int c = lexGetChar(src);
        if (c == lex_EOT) return 0;
        if (!lexIsBlank(c)) {
            lexUngetChar(src);
            return 1;
        }
        ++src->blanks;
    }
}

int lexReadLexeme(scSource* src) {
    char* out = src->lexeme;
    out[0] = 0;
    if (!lexSkipSpaces(src)) {
        src->lexemeLine = src->line;
        src->lexemeCol = src->col;
        return 0;
    }
    src->lexemeLine = src->line;
    src->lexemeCol = src->col;
    int c = lexGetChar(src);
    int n = 0;
    out[n++] = char(c);
    if (lexIsNameChar(c)) {
        bool number = c >= '0' && c <= '9';
        for (;;) {
            int d = lexGetChar(src);
            if (d == lex_EOT) break;
            // A run that begins with a digit also takes dots, so 1.5 is one lexeme while a.b is
            // split at the dot.
            if (!lexIsNameChar(d) && !(number && d == '.')) {
                lexUngetChar(src);
                break;
            }
            if (n >= lex_NAME_MAX) {
                if (!g_scFront.lexTolerant) TooLong(src, n);
                continue; // thrown-away text: the rest of the run is dropped
            }
            out[n++] = char(d);
        }
    } else if (lexIsPunct(c)) {
        // No table entry starts with one of these, so they stand alone without lookahead.
        if (!std::strchr("\"'();", c)) {
            int c2 = lexGetChar(src);
            if (!lexIsPunct(c2)) {
                if (c2 != lex_EOT) lexUngetChar(src);
            } else {
                char three[4] = {char(c), char(c2), 0, 0};
                int c3 = lexGetChar(src);
                three[2] = char(c3);
                // The longest match wins: three characters, then two, then one, with the unused
                // ones pushed back in reverse order. For "+==" the triple is not in the table but
                // "+=" is, so "=" stays for the next call.
                if (lexIsPunct(c3) && InPunctTable(three)) {
                    n = 3;
                } else {
                    if (c3 != lex_EOT) lexUngetChar(src);
                    three[2] = 0;
                    if (InPunctTable(three)) {
                        n = 2;
                    } else {
                        lexUngetChar(src);
                    }
                }
                // May copy more than the lexeme holds; the terminator written at n cuts it back.
                std::memcpy(out, three, 3);
            }
        }
    } else if (!g_scFront.lexTolerant) {
        // A character of no class begins no lexeme; reading would stop advancing here.
        out[n] = 0;
        sciCompileError(src, kModule, 5, 1, "Parse error at %s", out);
    }
    out[n] = 0;
    return 1;
}

int lexNext(scSource* src) {
    // Saved before blanks are skipped, so a restore makes the next call read the same lexeme
    // again. There is one slot, overwritten by each call.
    lexSavePosition(src);
    if (!lexReadLexeme(src)) return 0;
    char* lex = src->lexeme;
    // A lone quote means a literal has just opened; with lexNoLiterals set it is returned as it
    // is.
    if ((lex[0] == '"' || lex[0] == '\'') && lex[1] == 0 && !g_scFront.lexNoLiterals) {
        ReadLiteral(src, lex[0]);
    } else if (lex[0] == '.' && lex[1] == '.' && lex[2] == 0) {
        // The table has only the two-dot form, so a third dot is joined here.
        int c = lexGetChar(src);
        if (c == '.') {
            lex[2] = '.';
            lex[3] = 0;
        } else if (c != lex_EOT) {
            lexUngetChar(src);
        }
    }
    return 1;
}

void lexSavePosition(scSource* src) {
    src->savedSource = src;
    src->savedLine = src->line;
    src->savedCol = src->col;
    src->savedLineStart = src->lineStart;
}

// Only the position and lineStart return; the lexeme buffer, its recorded position and blanks keep
// their later values.
void lexRestorePosition(scSource* src) {
    src->line = src->savedLine;
    src->col = src->savedCol;
    src->lineStart = src->savedLineStart;
}

void lexSetPosition(scSource* src, int line, int col) {
    src->line = line;
    src->col = col;
}

char* lexReadLine(scSource* src, int compress) {
    if (src->line > src->last) return scmemStrdup("");
    const char* l = src->lines[src->line];
    // The first test must come first: once the terminator has been consumed, col lies beyond the
    // end of the line.
    if ((src->col > 0 && l[src->col - 1] == 0) || l[src->col] == 0) return scmemStrdup("");
    std::string text;
    // With compress, a run of blanks or a joined line becomes one space; without it, blanks are
    // kept and a joined line adds a newline.
    auto blank = [&](char joined) {
        if (!compress)
            text += joined;
        else if (text.empty() || text.back() != ' ')
            text += ' ';
    };
    for (;;) {
        if (text.size() > size_t(lex_LITERAL_MAX))
            sciCompileError(src, kModule, 6, 1, "Too long directive text");
        l = src->lines[src->line];
        char c = l[src->col];
        if (c == 0) break;
        if (c == '\\') {
            if (src->line >= src->last) { // nothing to continue on: the rest is dropped
                src->col = int(std::strlen(l));
                break;
            }
            ++src->line;
            src->col = 0;
            blank('\n');
            continue;
        }
        // Quoted text is copied unchanged, so blanks in it are not compressed and // in it does
        // not start a comment.
        if (c == '"' || c == '\'') {
            text += c;
            ++src->col;
            while (l[src->col] && l[src->col] != c) {
                if (l[src->col] == '\\' && l[src->col + 1]) text += l[src->col++];
                text += l[src->col++];
            }
            if (l[src->col] == c) text += l[src->col++];
            continue;
        }
        // The position stays on the comment, or on the terminator at a line end, for the next
        // reader.
        if (c == '/' && l[src->col + 1] == '/') break;
        if (lexIsBlank(static_cast<unsigned char>(c)))
            blank(c);
        else
            text += c;
        ++src->col;
    }
    return scmemStrdup(text.c_str());
}

// ---- Diagnostics ------------------------------------------------------------------------------

void sciCompileError(const scSource* src, const char* module, int check, int errorClass, const char* format,
                     ...) {
    char message[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof(message), format, ap);
    va_end(ap);

    const char* name = src ? src->name : "script";
    int lineNo = src ? src->line + src->lineOffset + 1 : 0;
    char head[320];
    std::snprintf(head, sizeof(head), scErrorNo ? ",\n%s(%3d) Error" : "%s(%3d) Error", name, lineNo);
    // An earlier error is kept and the new one follows after a comma and newline. scErrorNo must
    // therefore be tested before it is set below.
    std::string text = scErrorNo ? std::string(scErrorMsg) : std::string();
    text += head;
    text += " :";
    text += message;
    CopyCut(scErrorMsg, sizeof(scErrorMsg), text.c_str());
    scErrorNo = errorClass;

    const char* line = nullptr;
    // At the end of the source line can be past last, so the index is checked before the text is
    // fetched.
    if (src && src->line >= 0 && src->line <= src->last && src->lines) line = src->lines[src->line];
    CopyCut(scErrorLine, sizeof(scErrorLine), line && *line ? line : "<unknown line>");
    throw scCompileAbort{};
}

// Reports through sciCompileError with class 255, so it also ends in the throw.
void sciInternalError(const scSource* src, const char* module, const char* check, int number) {
    char detail[256];
    std::snprintf(detail, sizeof(detail), " <%s> scener\\Plix\\Src\\%s", check, module);
    sciCompileError(src, module, number, 255, "Internal compiler error%s (%d)", detail, number);
}
