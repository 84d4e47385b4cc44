// Source records and the preprocessor.
#include "Preproc.h"

#include "CompileMemory.h"
#include "DiskPath.h"
#include "Number.h"
#include "Plix.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rewrites a program text in place, line by line, until only plain source and "#!" line tags are
// left for the compiler. scppRun resets the shared state g_scFront and starts scppProcess, which
// pulls lexemes from the lexer and passes them to Directive, BlockComment or Expand. These edit
// the lines around the current position and then set that position, so what they insert is read
// again by the same loop. Emptied lines stay in the array, so line indices keep their meaning. An
// included text is spliced into the same array between two tags, from which scppLineTag later
// recovers names and line numbers.
const char* kModule = "Preproc.cpp";
// Stands for the main text in line tags. The quotes are part of it, because the tag's name is read
// back as one lexeme and compared with this string.
const char* kMainTag = "\"!!_internal_Script\"";

// Copies with truncation and ends the result with a zero. size must be at least 1, since size - 1
// would wrap at 0.
void CopyCut(char* to, size_t size, const char* from) {
    size_t n = std::strlen(from);
    if (n > size - 1) n = size - 1;
    std::memcpy(to, from, n);
    to[n] = 0;
}

// Reports a class 1 error and does not return. Without arg the message goes through "%s", so a
// percent sign in it is printed as it stands.
[[noreturn]] void Error(const scSource* src, int check, const char* format, const char* arg = nullptr) {
    if (arg)
        sciCompileError(src, kModule, check, 1, format, arg);
    else
        sciCompileError(src, kModule, check, 1, "%s", format);
}

// ---- Lines -------------------------------------------------------------------------------------

void Reserve(scSource* src, int count) {
    // The array only grows; new entries are uninitialised until a line is stored there.
    if (count <= src->capacity) return;
    src->lines = static_cast<char**>(scmemRealloc(src->lines, sizeof(char*) * size_t(count)));
    src->capacity = count;
}

void AddLine(scSource* src, const char* text, size_t length, int grow) {
    // The test uses last + 2 so that one entry stays free behind the line being added.
    if (src->last + 2 >= scsrc_LINES_MAX) Error(src, 1, "Too many source lines");
    if (src->last + 2 >= src->capacity) Reserve(src, src->capacity + grow);
    char* line = static_cast<char*>(scmemAlloc(length + 1));
    std::memcpy(line, text, length);
    line[length] = 0;
    // length may include the line end; it is trimmed from the copy.
    scsrcTrimEol(line);
    src->lines[++src->last] = line;
}

// The old line is freed before the copy is made, so text must not point into it.
void SetLine(scSource* src, int index, const char* text) {
    scmemFree(src->lines[index]);
    src->lines[index] = scmemStrdup(text);
}

// Moves the position past the end of the current line, dropping whatever the lexer has not read.
void EndLine(scSource* src) {
    // The column goes one past the terminating zero, which counts as read, so the next character
    // comes from the following line. A position already behind the last line is left alone.
    if (src->line > src->last) return;
    src->col = int(std::strlen(src->lines[src->line])) + 1;
}

// ---- Macro dictionary -------------------------------------------------------------------------

unsigned Bucket(const char* name) {
    // FNV-1a hash; the unsigned product is meant to wrap.
    unsigned h = 2166136261u;
    for (; *name; ++name)
        h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h % unsigned(scpp_MACRO_BUCKETS);
}

bool RemoveMacro(const char* name) {
    // Walks the links rather than the entries, so the head of a bucket and an entry further in are
    // unlinked the same way. False tells the caller that the name was not defined.
    for (scppMacro** at = &g_scFront.macros[Bucket(name)]; *at; at = &(*at)->next) {
        if (std::strcmp((*at)->name, name) == 0) {
            scppMacro* m = *at;
            *at = m->next;
            scmemFree(m->name);
            scmemFree(m->text);
            scmemFree(m);
            return true;
        }
    }
    return false;
}

// Frees every chain and leaves each bucket head null.
void FreeMacros() {
    for (scppMacro*& head : g_scFront.macros) {
        while (head) {
            scppMacro* m = head;
            head = m->next;
            scmemFree(m->name);
            scmemFree(m->text);
            scmemFree(m);
        }
    }
}

// An empty text fails at the first test because its terminating zero is no letter; a leading digit
// fails there too.
bool IsIdentifier(const char* text) {
    if (!((*text >= 'A' && *text <= 'Z') || (*text >= 'a' && *text <= 'z') || *text == '_')) return false;
    for (; *text; ++text)
        if (!lexIsNameChar(static_cast<unsigned char>(*text))) return false;
    return true;
}

// ---- Editing lines while reading them ---------------------------------------------------------

// Where the text of an expansion came from: the macro's body (arg -1) or an argument.
struct Piece {
    // begin and end are offsets into Expansion::text, end exclusive; arg indexes Expansion::args.
    int begin, end, arg;
};
// Where an argument stood in the source (line -1 when it ran over several lines).
struct ArgSpan {
    int line, begin;
};
// The pieces lie in text order. Replace needs them to decide which parts of the inserted text may
// not expand a macro again.
struct Expansion {
    std::string text;
    std::vector<Piece> pieces;
    std::vector<ArgSpan> args;
};

// Marks columns begin up to, but not including, end as text produced by m. Empty ranges are
// ignored. The array doubles from 64 entries and may move, so callers must not hold a reference
// into it across this call.
void AddRegion(const scSource* src, scppMacro* m, int begin, int end) {
    if (begin >= end) return;
    if (g_scFront.regionCount >= g_scFront.regionCapacity) {
        if (g_scFront.regionCapacity >= scpp_REGIONS)
            Error(src, 4, "Too deep macro expansion of `%s'", m->name);
        int grown = g_scFront.regionCapacity ? g_scFront.regionCapacity * 2 : 64;
        g_scFront.regions =
            static_cast<scppRegion*>(scmemRealloc(g_scFront.regions, sizeof(scppRegion) * size_t(grown)));
        g_scFront.regionCapacity = grown;
    }
    g_scFront.regions[g_scFront.regionCount++] = {m, begin, end};
}

// Replaces the text from (line1, col1) to (line2, col2) by insert, all of it put on line1; the
// lines after line1 up to line2 become empty. The position goes to (line1, col1). The regions of
// the line move with the text; expansion, when given, tells which inserted text inherits them:
// the body of a macro whose name lay in a region, an argument that began in one.
void Replace(scSource* src, int line1, int col1, int line2, int col2, const char* insert,
             const Expansion* expansion = nullptr, scppMacro* macro = nullptr) {
    const char* first = src->lines[line1];
    const char* tail = src->lines[line2];
    size_t firstLen = std::strlen(first), tailLen = std::strlen(tail);
    // col2 may be one past the length, the lexer's position once it has read the line's end. A
    // negative column turns into a huge size_t and is rejected as well.
    if (size_t(col1) > firstLen || size_t(col2) > tailLen + 1) {
        sciCompileError(src, kModule, 2, 255, "Internal preprocessor error!");
    }
    // With the line end itself inside the replaced text nothing follows it; without this case
    // tailLen - col2 would wrap below zero.
    bool noTail = col2 > 0 && tail[col2 - 1] == 0;
    size_t insertLen = std::strlen(insert);
    size_t rest = noTail ? 0 : tailLen - size_t(col2);
    size_t total = size_t(col1) + insertLen + rest;
    if (total > size_t(scpp_LINE_MAX)) Error(src, 3, "Too long line after macro substitution");

    char* buffer = static_cast<char*>(scmemAlloc(total + 1));
    // For "a N b" with N at columns 2 to 3 and insert "10", total is 2 + 2 + 2 = 6 and the buffer
    // becomes "a 10 b".
    if (line2 == line1) {
        lexSpliceLine(buffer, first, insert, col1, col2);
    } else {
        std::memcpy(buffer, first, size_t(col1));
        std::memcpy(buffer + col1, insert, insertLen);
        std::memcpy(buffer + col1 + insertLen, tail + col2, rest);
        buffer[total] = 0;
        // The lines are emptied, not removed, so that later line indices do not shift; their tail
        // has been copied by now.
        for (int i = line1 + 1; i <= line2; ++i)
            src->lines[i][0] = 0;
    }
    scmemFree(src->lines[line1]);
    src->lines[line1] = buffer;

    // Regions describe one line at a time, so those of another line are dropped before this line
    // takes over.
    if (g_scFront.regionLine != line1) g_scFront.regionCount = 0;
    g_scFront.regionLine = line1;
    int n = int(insertLen);
    // first is already freed here, hence the saved length. When the text spans lines, all of line1
    // behind col1 is replaced and nothing on it needs shifting.
    int cut = line2 == line1 ? col2 : int(firstLen) + 1; // replaced text on line1 ends here
    int delta = line2 == line1 ? n - (col2 - col1) : 0;
    // The count is fixed before the loop, so regions appended inside it are not moved a second
    // time.
    int count = g_scFront.regionCount;
    for (int i = 0; i < count; ++i) {
        // A copy, because AddRegion can reallocate the array while r is still in use.
        scppRegion r = g_scFront.regions[i];
        if (r.end <= col1) continue;
        if (r.begin >= cut) { // after the replaced text
            g_scFront.regions[i].begin += delta;
            g_scFront.regions[i].end += delta;
            continue;
        }
        // A region across the edit is split. With [2,10) and columns 4 to 6 replaced by three
        // characters, the parts are [2,4) and [7,11).
        g_scFront.regions[i].end = col1; // the part before the replaced text (maybe none)
        if (line2 == line1 && r.end > cut) AddRegion(src, r.macro, col1 + n, r.end + delta);
        if (!expansion) continue;
        // The replaced text starts at the macro's name, and r.end is known to lie beyond col1, so
        // this says whether the name itself stood in the region.
        bool namePainted = r.begin <= col1;
        for (const Piece& p : expansion->pieces) {
            // Argument positions were taken before the edit, so they are compared with the old
            // bounds in r. An argument that ran over several lines has line -1 and inherits
            // nothing.
            bool painted = p.arg < 0 ? namePainted
                                     : expansion->args[size_t(p.arg)].line == line1 &&
                                           expansion->args[size_t(p.arg)].begin >= r.begin &&
                                           expansion->args[size_t(p.arg)].begin < r.end;
            if (painted) AddRegion(src, r.macro, col1 + p.begin, col1 + p.end);
        }
    }
    // The macro's own body is marked, its arguments are not. In F(F(1)) the inner F comes from an
    // argument and is therefore still expanded when the result is read again.
    if (expansion && macro) {
        for (const Piece& p : expansion->pieces)
            if (p.arg < 0) AddRegion(src, macro, col1 + p.begin, col1 + p.end);
    }
    // Reading resumes at the start of the inserted text, which is how macros inside an expansion
    // get their turn.
    src->line = line1;
    src->col = col1;
}

// Forgets the regions the reading has left behind.
void DropRegions(const scSource* src) {
    // Runs after each lexeme of the main loop. On the same line, regions ending at or before the
    // lexeme are squeezed out in place.
    if (g_scFront.regionLine != src->lexemeLine) {
        g_scFront.regionCount = 0;
        return;
    }
    int kept = 0;
    for (int i = 0; i < g_scFront.regionCount; ++i)
        if (g_scFront.regions[i].end > src->lexemeCol) g_scFront.regions[kept++] = g_scFront.regions[i];
    g_scFront.regionCount = kept;
}

// Stops a macro from expanding inside its own result: with N defined as "N+1", the N in the
// inserted text lies in a region of N and stays as it is.
bool InsideOwnExpansion(const scSource* src, const scppMacro* m) {
    if (g_scFront.regionLine != src->lexemeLine) return false;
    for (int i = 0; i < g_scFront.regionCount; ++i) {
        const scppRegion& r = g_scFront.regions[i];
        if (r.macro == m && r.begin <= src->lexemeCol && src->lexemeCol < r.end) return true;
    }
    return false;
}

void ExpandCall(scSource* src, scppMacro* macro, Expansion& out);

void Expand(scSource* src, scppMacro* m) {
    // Taken before ExpandCall, which reads on and overwrites the lexeme fields.
    int line = src->lexemeLine, start = src->lexemeCol, end = src->col;
    // Counts the expansions begun on one line and restarts on another. This bounds chains that the
    // regions alone do not stop.
    if (g_scFront.expansionLine != line) {
        g_scFront.expansionLine = line;
        g_scFront.expansionCount = 0;
    }
    if (++g_scFront.expansionCount > scpp_EXPANSIONS_MAX)
        Error(src, 4, "Too deep macro expansion of `%s'", m->name);
    Expansion e;
    if (m->kind == 0) {
        e.text = m->text;
        e.pieces.push_back({0, int(e.text.size()), -1});
        Replace(src, line, start, line, end, m->text, &e, m);
    } else {
        ExpandCall(src, m, e);
        // ExpandCall has left the position just behind the closing ")", possibly on a later line,
        // so the whole call is replaced.
        Replace(src, line, start, src->line, src->col, e.text.c_str(), &e, m);
    }
}

// ---- Comments ------------------------------------------------------------------------------------

void BlockComment(scSource* src) {
    int line1 = src->line, col1 = src->lexemeCol;
    g_scFront.lexNoLiterals = 1;
    int tolerant = g_scFront.lexTolerant;
    g_scFront.lexTolerant = 1;
    bool closed = false;
    while (lexNext(src)) {
        if (std::strcmp(src->lexeme, "*/") == 0) {
            closed = true;
            break;
        }
    }
    g_scFront.lexNoLiterals = 0;
    g_scFront.lexTolerant = tolerant;
    if (!closed) { // runs to the end of the text
        src->lines[line1][col1] = 0;
        for (int i = line1 + 1; i <= src->last; ++i)
            src->lines[i][0] = 0;
        return;
    }
    int line2 = src->line, col2 = src->col;
    if (line2 == line1) {
        Replace(src, line1, col1, line2, col2, " ");
        src->col = col1 + 1;
        return;
    }
    src->lines[line1][col1] = 0;
    for (int i = line1 + 1; i < line2; ++i)
        src->lines[i][0] = 0;
    char* last = src->lines[line2];
    std::memmove(last, last + col2, std::strlen(last + col2) + 1);
    src->line = line2;
    src->col = 0;
}

// ---- Directives --------------------------------------------------------------------------------

// The operand of a directive: the next lexeme, on the directive's line.
const char* Operand(scSource* src, const char* what) {
    // The result points at the lexer's buffer and is overwritten by the next lexNext, so callers
    // copy it or use it at once.
    int line = src->line;
    if (!lexNext(src) || src->line != line || src->lineStart) Error(src, 5, "Parse error at %s", what);
    return src->lexeme;
}

// A name or a "text" with its quotes removed.
std::string Unquoted(const char* text) {
    std::string s(text);
    // A matching pair of quotes is removed; where the closing one is absent only the first
    // character goes, so a lone quote gives an empty string.
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
    if (!s.empty() && (s[0] == '"' || s[0] == '\'')) return s.substr(1);
    return s;
}

void Define(scSource* src) {
    std::string name = Operand(src, " macro definition");
    if (!IsIdentifier(name.c_str())) Error(src, 6, "Parse error at %s", " macro definition");
    // A second definition is an error even with the same text; #undef has to come first.
    if (scppFindMacro(name.c_str())) Error(src, 7, "Macro `%s' redefined", name.c_str());
    // Looked at before lexReadLine moves on. The "(" must touch the name: "F (x)" defines a macro
    // without parameters whose text is "(x)".
    bool params = src->lines[src->line][src->col] == '(';
    int first = src->line;
    char* text = lexReadLine(src, 1);
    // Continuation lines are now part of text and must not be read as program. The directive's own
    // line is cut by Directive.
    for (int i = first + 1; i <= src->line && i <= src->last; ++i)
        src->lines[i][0] = 0;
    // The last continued line is empty now, so the old column would lie beyond its end.
    if (src->line > first) src->col = 0;
    int address = 0;
    if (params) {
        const char* close = std::strchr(text, ')');
        if (!close) Error(src, 8, "Parse error at %s", " macro definition");
        // The length of the parameter list with both parentheses, which also marks the macro as
        // one with parameters. For "(a,b) a+b" the ")" is at 4 and address is 5.
        address = int(close - text) + 1;
    } else if (!*text) {
        scmemFree(text);
        text = scmemStrdup(" ");
    }
    // Defined with an empty text first, then handed the string already allocated, which the macro
    // owns from here on.
    scppMacro* m = scppDefine(name.c_str(), "", address);
    scmemFree(m->text);
    m->text = text;
}

void Include(scSource* src, int directiveLine) {
    std::string operand = Operand(src, "# directive");
    // A double-quoted operand is a file; a bare one is looked up among the headers given to
    // scAdd_Internal_Header.
    bool quoted = operand[0] == '"';
    scSource* inc = nullptr;
    std::string tagName;
    if (quoted) {
        std::string path = Unquoted(operand.c_str());
        inc = scsrcFromFile(path.c_str());
        if (!inc) Error(src, 9, "Unable to include file `%s'", path.c_str());
        tagName = operand;
    } else {
        const char* text = scGet_Internal_Header(operand.c_str());
        if (!text) Error(src, 10, "Unable to include internal `%s'", operand.c_str());
        inc = scsrcFromText(text);
        tagName = "\"" + operand + "\"";
    }
    int depth = g_scFront.includeDepth;
    // Also what ends a file that includes itself.
    if (depth + 1 >= scpp_INCLUDE_DEPTH) Error(src, 11, "Too deep #include nesting");

    int count = inc->last; // the included lines without their sentinel
    int inserted = count + 1;
    int newLast = src->last + inserted;
    if (newLast + 1 >= scsrc_LINES_MAX) Error(src, 1, "Too many source lines");
    if (newLast + 1 > src->capacity) Reserve(src, newLast + 1 + 10);

    scppInclude& outer = g_scFront.include[depth];
    // Counted from 1. In the main text, with firstLine 0 and the directive at index 4, the next
    // line is number 6.
    int after = directiveLine + 1 - outer.firstLine + 1; // the including text's number of the next line
    char closing[300];
    std::snprintf(closing, sizeof(closing), "#! %d %s", after, outer.name);
    std::string opening = "#! 1 " + tagName;

    // Needs the room reserved above and the old value of last, which is therefore updated
    // afterwards.
    std::memmove(src->lines + directiveLine + 1 + inserted, src->lines + directiveLine + 1,
                 sizeof(char*) * size_t(src->last - directiveLine));
    // The line pointers themselves change owner, so below only the sentinel, the array and the
    // record of inc are freed.
    for (int i = 0; i < count; ++i)
        src->lines[directiveLine + 1 + i] = inc->lines[i];
    src->lines[directiveLine + 1 + count] = scmemStrdup(closing);
    src->last = newLast;
    SetLine(src, directiveLine, opening.c_str());
    scmemFree(inc->lines[count]);
    scmemFree(inc->lines);
    scmemFree(inc);

    // Every enclosing text has grown by the inserted lines. Moving firstLine along keeps the
    // numbers right for its next #include, and closeLine follows its tag; level 0 has no closing
    // tag.
    for (int i = 0; i <= depth; ++i) {
        g_scFront.include[i].firstLine += inserted;
        if (i > 0) g_scFront.include[i].closeLine += inserted;
    }
    scppInclude& entered = g_scFront.include[++g_scFront.includeDepth];
    entered.firstLine = directiveLine + 1;
    entered.closeLine = directiveLine + 1 + count;
    CopyCut(entered.name, sizeof(entered.name), tagName.c_str());

    // Reading continues at the tag, so the included text is preprocessed in place.
    g_scFront.regionCount = 0;
    lexSetPosition(src, directiveLine, 0);
    src->lineStart = -1; // the tag begins its line
}

// Bookkeeping for a line tag met by the preprocessor; the tag stays in the text.
void TagSeen(scSource* src, int tagLine) {
    // Only the closing tag of the innermost included text lowers the depth; opening tags pass
    // without effect.
    int depth = g_scFront.includeDepth;
    if (depth > 0 && g_scFront.include[depth].closeLine == tagLine) --g_scFront.includeDepth;
}

bool CutBeforeName(scSource* src, int hashLine, int nameLine, int nameCol) {
    // Ends the line one character before the directive's name. With the name at column 1, as in
    // "#define N 1", that is the "#", and nothing of the line is left.
    if (nameLine != hashLine || nameCol <= 0) return false;
    src->lines[nameLine][nameCol - 1] = 0;
    return true;
}

int Conditional(scSource* src, int outerSkipping, bool cond);

// Handles the directive whose "#" was just read. Returns scpp_END to go on reading, or the
// directive that ends a branch.
int Directive(scSource* src, int inConditional, int skipping, char* elifName) {
    int hashLine = src->line;
    if (!lexNext(src)) Error(src, 12, "Parse error");
    int nameLine = src->line, nameCol = src->lexemeCol;
    // A copy, since reading the operands overwrites the lexeme.
    std::string name = src->lexeme;

    // Seen in skipped branches as well, so that the include depth stays in step with the tags.
    if (name == "!") {
        TagSeen(src, hashLine);
        if (skipping) CutBeforeName(src, hashLine, nameLine, nameCol); // kept for the compiler otherwise
        EndLine(src);
        return scpp_END;
    }
    // Returns at once: Include has put a tag on this line and set the position to it, and the cut
    // and EndLine below would destroy both.
    if (name == "include" && !skipping) {
        Include(src, hashLine);
        return scpp_END;
    }

    int result = scpp_END;
    bool nested = false, cond = false;
    if (name == "define") {
        if (!skipping) Define(src);
    } else if (name == "undef") {
        if (!skipping) {
            std::string macro = Operand(src, "# directive");
            if (!RemoveMacro(macro.c_str())) Error(src, 13, "Undefining not defined macro");
        }
    } else if (name == "ifdef" || name == "ifndef") {
        // The operand is read and the block entered even while skipping, so that the inner #endif
        // is matched with its own #if.
        bool defined = scppFindMacro(Operand(src, "# directive")) != nullptr;
        nested = true;
        cond = name == "ifdef" ? defined : !defined;
    } else if (name == "if") {
        std::string word = Operand(src, "# directive");
        bool negate = false;
        if (word == "!") {
            negate = true;
            word = Operand(src, "# directive");
        }
        // The accepted forms are "#if defined NAME" and "#if ! defined NAME". In a skipped branch
        // other conditions pass and count as false.
        if (word != "defined") {
            if (!skipping) Error(src, 14, "Unknown #%s directive", word.c_str());
        } else {
            // The inequality flips the result when negated: for an undefined name with "!", false
            // != true gives true.
            cond = (scppFindMacro(Operand(src, "# directive")) != nullptr) != negate;
        }
        nested = true;
    } else if (name == "elif") {
        if (!inConditional) Error(src, 15, "#elif without #if");
        // The name goes to the buffer of Conditional, which looks it up; it is present whenever
        // inConditional is set.
        CopyCut(elifName, 128, Operand(src, "# directive"));
        result = scpp_ELIF;
    } else if (name == "else") {
        if (!inConditional) Error(src, 16, "#else without #if");
        result = scpp_ELSE;
    } else if (name == "endif") {
        if (!inConditional) Error(src, 17, "#endif without #if");
        result = scpp_ENDIF;
    } else if (name == "title" || name == "author") {
        std::string text = Unquoted(Operand(src, "# directive"));
        if (name == "title") {
            CopyCut(scTitle, sizeof(scTitle), text.c_str());
            // The title also becomes the name shown in error messages.
            CopyCut(src->name, sizeof(src->name), text.c_str());
        } else {
            CopyCut(scAuthor, sizeof(scAuthor), text.c_str());
        }
    } else if (name != "include" && !skipping) {
        Error(src, 18, "Undefined or invalid # directive");
    }
    // Uses the position noted at the start, as a continued #define has moved src->line by now.
    CutBeforeName(src, hashLine, nameLine, nameCol);
    EndLine(src);
    // An #undef may just have freed a macro that a region still points to.
    g_scFront.regionCount = 0;
    // Started after this line is finished, so the branch begins on the next one. It consumes
    // everything through its #endif, and the caller simply reads on.
    if (nested) Conditional(src, skipping, cond);
    return result;
}

int Conditional(scSource* src, int outerSkipping, bool cond) {
    // Shared by all levels of the recursion and kept between compiles, so the guard must bring it
    // back down when an error unwinds.
    static int depth = 0;
    sciNestingGuard guard(depth, 256, src, kModule, 28, "Too deep #if nesting");
    bool taken = false;
    for (;;) {
        // At most one branch is active. With A undefined and B defined, "#ifdef A", "#elif B",
        // "#else" skips the first, takes the second and skips the third because taken is set.
        bool active = !outerSkipping && !taken && cond;
        if (active) taken = true;
        char elifName[128] = {};
        // Comes back at #elif, #else or #endif; a text that ends first raises an error instead, so
        // the loop always finishes.
        int r = scppProcess(src, 1, !active, elifName);
        if (r == scpp_ENDIF) return r;
        cond = r == scpp_ELSE ? true : scppFindMacro(elifName) != nullptr;
    }
}

} // namespace

// ---- Source records ---------------------------------------------------------------------------

scSource* scsrcNew(int capacity) {
    scSource* src = static_cast<scSource*>(scmemAlloc(sizeof(scSource)));
    std::memset(src, 0, sizeof(scSource));
    if (capacity < 1) capacity = 1;
    src->lines = static_cast<char**>(scmemAlloc(sizeof(char*) * size_t(capacity)));
    src->capacity = capacity;
    src->last = -1;
    std::strcpy(src->name, "script");
    src->lineStart = -1;
    src->savedSource = src;
    return src;
}

void scsrcTrimEol(char* line) {
    size_t n = std::strlen(line);
    // Removes a whole run of line-end characters at the end; a carriage return further inside
    // stays.
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = 0;
}

scSource* scsrcFromText(const char* text) {
    if (!text) return nullptr;
    scSource* src = scsrcNew(1000);
    const char* p = text;
    while (*p) {
        const char* start = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        if (p - start > scsrc_LINE_MAX) {
            // Points the error at the line being read, which has not been added yet.
            src->line = src->last + 1;
            Error(src, 19, "Too long line");
        }
        AddLine(src, start, size_t(p - start), 20);
        // CR LF, a lone CR and a lone LF each end one line. "a\r\n\r\nb" gives "a", an empty line
        // and "b"; a final line end adds no extra line.
        if (*p == '\r' && p[1] == '\n')
            p += 2;
        else if (*p)
            ++p;
    }
    // The sentinel is an empty comment, so it adds nothing to the program. Include counts on it
    // being the last line and leaves it out.
    AddLine(src, " /**/ ", 6, 20);
    return src;
}

scSource* scsrcFromFile(const char* path) {
    if (!path) return nullptr;
    FILE* file = OpenInFolder("", path);
    if (!file) return nullptr;
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);

    // Text mode: the end-of-file character ends the file, CR LF reads as LF.
    size_t eof = bytes.find('\x1A');
    // Bytes from the end-of-file character on are ignored, and only a CR directly before an LF is
    // dropped.
    if (eof != std::string::npos) bytes.resize(eof);
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];

    scSource* src = scsrcNew(20);
    size_t at = 0;
    while (at < text.size()) {
        // One read: up to the read size, or through the line feed.
        size_t end = at;
        // A line longer than the read size is split into several lines instead of raising an error
        // as scsrcFromText does.
        while (end < text.size() && end - at < size_t(scsrc_FILE_READ) && text[end] != '\n')
            ++end;
        if (end < text.size() && text[end] == '\n' && end - at < size_t(scsrc_FILE_READ)) ++end;
        std::string piece = text.substr(at, end - at);
        at = end;
        // A zero byte hides the rest of its piece, because lines are zero-terminated. The last
        // piece is also cut at a 1A or FF byte.
        size_t cut = at >= text.size() ? piece.find_first_of(std::string("\0\x1A\xFF", 3)) : piece.find('\0');
        if (cut != std::string::npos) piece.resize(cut);
        AddLine(src, piece.data(), piece.size(), 20);
    }
    AddLine(src, " /**/ ", 6, 20);
    return src;
}

// buffer must hold the result with its zero and must not overlap the inputs; Replace sizes it
// beforehand.
void lexSpliceLine(char* buffer, const char* line, const char* insert, int start, int end) {
    size_t insertLen = std::strlen(insert);
    std::memcpy(buffer, line, size_t(start));
    std::memcpy(buffer + start, insert, insertLen);
    char* at = buffer + start + insertLen;
    // end is one past the line's length, so there is no tail to copy.
    if (end > 0 && line[end - 1] == 0) {
        *at = 0;
        return;
    }
    std::strcpy(at, line + end);
}

// ---- Macros ---------------------------------------------------------------------------------

scppMacro* scppFindMacro(const char* name) {
    if (!name) return nullptr;
    // New entries go to the front of the chain, so the latest definition of a name is found first.
    for (scppMacro* m = g_scFront.macros[Bucket(name)]; m; m = m->next)
        if (std::strcmp(m->name, name) == 0) return m;
    return nullptr;
}

// Copies both strings and does not look for duplicates; Define does that. An address above 0 is
// the length of the parameter list at the start of text.
scppMacro* scppDefine(const char* name, const char* text, int address) {
    scppMacro* m = static_cast<scppMacro*>(scmemAlloc(sizeof(scppMacro)));
    m->name = scmemStrdup(name);
    m->text = scmemStrdup(text);
    m->address = address;
    m->kind = address > 0 ? 1 : 0;
    scppMacro*& head = g_scFront.macros[Bucket(name)];
    m->next = head;
    head = m;
    return m;
}

char* scppStringize(const char* text) {
    // The extra test for *text is needed because lexIsBlank counts the zero as blank and the loop
    // would run past the end.
    while (lexIsBlank(static_cast<unsigned char>(*text)) && *text)
        ++text;
    size_t n = std::strlen(text);
    while (n > 0 && lexIsBlank(static_cast<unsigned char>(text[n - 1])))
        --n;
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        // Quotes inside the text are escaped, so the argument "hi" with its quotes becomes
        // "\"hi\"". The caller frees the result.
        if (text[i] == '"') s += '\\';
        s += text[i];
    }
    s += '"';
    return scmemStrdup(s.c_str());
}

// Returns the expansion as a new string. The position must be right behind the macro's name and
// moves past the call; the lines are not changed.
char* scppExpandMacro(scSource* src, scppMacro* macro) {
    Expansion e;
    ExpandCall(src, macro, e);
    return scmemStrdup(e.text.c_str());
}

namespace {

// Reads the call from src and fills e with the replacement text, the origin of its parts and the
// place of each argument. Arguments go in unexpanded; they are expanded when the loop reads the
// result.
void ExpandCall(scSource* src, scppMacro* macro, Expansion& e) {
    const char* text = macro->text;
    int listLen = macro->address;

    // Parameter names from the list "(a, b)".
    std::vector<std::string> params;
    {
        // The list without its parentheses: "(a, b)" has length 6 and gives the four characters
        // "a, b". A list of blanks yields no parameters.
        std::string list(text + 1, size_t(listLen > 1 ? listLen - 2 : 0));
        size_t at = 0;
        bool any = list.find_first_not_of(" \t") != std::string::npos;
        while (any) {
            size_t comma = list.find(',', at);
            std::string p = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            size_t b = p.find_first_not_of(" \t"), last = p.find_last_not_of(" \t");
            params.push_back(b == std::string::npos ? std::string() : p.substr(b, last - b + 1));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    // Skips the blank between the list and the body; with nothing behind the list the body is
    // empty.
    const char* body = text[listLen] ? text + listLen + 1 : text + listLen;

    // The call: "(" right after the name, the arguments, ")".
    if (!lexNext(src) || std::strcmp(src->lexeme, "(") != 0 || src->blanks != 0)
        Error(src, 20, "Macro `%s' requires parameters", macro->name);
    std::vector<std::string> args;
    if (params.empty()) {
        if (!lexNext(src)) Error(src, 21, "Parse error");
        if (std::strcmp(src->lexeme, ")") != 0)
            Error(src, 22, "Too many parameters for macro `%s'", macro->name);
    }
    for (size_t i = 0; i < params.size(); ++i) {
        std::string arg;
        int depth = 0;
        ArgSpan span = {-1, 0};
        for (;;) {
            if (!lexNext(src)) Error(src, 21, "Parse error");
            const char* lx = src->lexeme;
            // A comma or ")" ends the argument only outside nested parentheses and braces, so
            // F((a,b),c) has two arguments.
            if (depth == 0 && (std::strcmp(lx, ",") == 0 || std::strcmp(lx, ")") == 0)) break;
            if (arg.empty()) span = {src->lexemeLine, src->lexemeCol};
            // Once a lexeme starts or ends on another line the place is given up, and the -1
            // persists because no later line equals it.
            if (src->lexemeLine != span.line || src->line != span.line) span.line = -1;
            if (std::strcmp(lx, "(") == 0 || std::strcmp(lx, "{") == 0) ++depth;
            if ((std::strcmp(lx, ")") == 0 || std::strcmp(lx, "}") == 0) && depth > 0) --depth;
            // Every argument starts with exactly one blank, and blank runs inside it shrink to
            // one. The "##" handling below relies on that first blank.
            if (arg.empty() || src->blanks > 0) arg += ' ';
            arg += lx;
            if (arg.size() > size_t(scpp_LINE_MAX)) Error(src, 3, "Too long line after macro substitution");
        }
        if (arg.empty()) arg = " ";
        args.push_back(arg);
        e.args.push_back(span);
        // The lexeme is still the one that ended the argument, which tells whether the call closed
        // too early or too late.
        bool closed = std::strcmp(src->lexeme, ")") == 0;
        if (i + 1 < params.size() && closed) Error(src, 23, "Too few parameters for macro `%s'", macro->name);
        if (i + 1 == params.size() && !closed) {
            if (std::strcmp(src->lexeme, ",") == 0)
                Error(src, 22, "Too many parameters for macro `%s'", macro->name);
            Error(src, 24, "`)' expected instead of `%s'", src->lexeme);
        }
    }

    // The body, rebuilt lexeme by lexeme with the arguments in place of the parameters.
    scSource* tmp = scsrcNew(1);
    tmp->lines[0] = scmemStrdup(body);
    tmp->last = 0;
    std::strcpy(tmp->name, src->name);
    tmp->lineOffset = src->line + src->lineOffset;
    auto paramIndex = [&](const char* lx) {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i] == lx) return int(i);
        return -1;
    };
    std::string& out = e.text;
    // Records what was appended since from. Neighbours of the same origin are merged, which keeps
    // the number of regions low.
    auto piece = [&](size_t from, int arg) {
        if (out.size() == from) return;
        if (!e.pieces.empty() && e.pieces.back().arg == arg && e.pieces.back().end == int(from))
            e.pieces.back().end = int(out.size());
        else
            e.pieces.push_back({int(from), int(out.size()), arg});
    };
    bool paste = false;
    while (lexNext(tmp)) {
        size_t from = out.size();
        std::string lx = tmp->lexeme;
        bool blank = tmp->blanks > 0;
        if (lx == "##") {
            // The next argument then loses its leading blank: with " a" and " b" for x and y,
            // "x##y" gives " ab".
            paste = true; // removed with the blank before it
            continue;
        }
        if (lx == "#") {
            lexSavePosition(tmp);
            if (lexNext(tmp)) {
                int p = paramIndex(tmp->lexeme);
                if (p >= 0) {
                    // The one extra character allows for the argument's leading blank, which
                    // scppStringize removes.
                    if (args[size_t(p)].size() > size_t(scpp_STRINGIZE_MAX) + 1)
                        Error(src, 25, "Too long macro parameter");
                    char* s = scppStringize(args[size_t(p)].c_str());
                    if (blank && !paste) out += ' ';
                    out += s;
                    scmemFree(s);
                    // A literal made from an argument counts as body text.
                    piece(from, -1);
                    paste = false;
                    continue;
                }
            }
            // Not followed by a parameter, the "#" is copied as ordinary text and the lexeme
            // behind it is read again.
            lexRestorePosition(tmp);
        }
        int p = paramIndex(lx.c_str());
        if (p >= 0) {
            out += paste ? args[size_t(p)].substr(1) : args[size_t(p)];
        } else {
            if (blank) out += ' ';
            out += lx;
        }
        piece(from, p);
        paste = false;
        if (out.size() > size_t(scpp_LINE_MAX)) Error(src, 3, "Too long line after macro substitution");
    }
    scmemFree(tmp->lines[0]);
    scmemFree(tmp->lines);
    scmemFree(tmp);
}

} // namespace

// ---- The loop --------------------------------------------------------------------------------

int scppProcess(scSource* src, int inConditional, int skipping, char* elifName) {
    for (;;) {
        // Skipped text is thrown away, so characters of no class are no error there.
        g_scFront.lexTolerant = skipping;
        // The tolerance covers this one call, so the lexer is strict again while directives read
        // their operands.
        int more = lexNext(src);
        g_scFront.lexTolerant = 0;
        if (!more) break;
        const char* lx = src->lexeme;
        DropRegions(src);
        if (lx[0] == '#' && lx[1] == 0) {
            if (!src->lineStart) Error(src, 26, "Parse error at %s", "# directive");
            int r = Directive(src, inConditional, skipping, elifName);
            // Handed up to Conditional, which decides on the next branch.
            if (r != scpp_END) return r;
            continue;
        }
        if (skipping) { // a literal may have run over several lines
            for (int i = src->lexemeLine; i <= src->line && i <= src->last; ++i)
                src->lines[i][0] = 0;
            // The line is now empty, so the old column would lie behind its end. Clearing it whole
            // is enough, as its other lexemes are skipped too.
            src->col = 0;
            continue;
        }
        if (std::strcmp(lx, "//") == 0) {
            // The line ends where the comment began, and the position goes just past the new zero.
            src->lines[src->line][src->lexemeCol] = 0;
            src->col = src->lexemeCol + 1;
            continue;
        }
        if (std::strcmp(lx, "/*") == 0) {
            BlockComment(src);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(lx[0]);
        // Numbers, literals and punctuation are never looked up as macros.
        if (!lexIsNameChar(c) || (c >= '0' && c <= '9')) continue;
        scppMacro* m = scppFindMacro(lx);
        if (m && !InsideOwnExpansion(src, m)) Expand(src, m);
    }
    if (inConditional) Error(src, 27, "#endif missing after #if");
    return scpp_END;
}

scSource* scppRun(scSource* src) {
    if (!src) return nullptr;
    scStage = scstage_PREPROCESSING;
    src->lineStart = -1;
    src->lineOffset = 0;
    std::strcpy(src->name, "script");
    // g_scFront outlives a run, and a run that ends in an error does not reach FreeMacros. The old
    // pointers are therefore dropped here, not followed.
    std::memset(g_scFront.macros, 0, sizeof(g_scFront.macros));
    g_scFront.includeDepth = 0;
    g_scFront.include[0].firstLine = 0;
    // Level 0 is the main text; -1 matches no line, so no tag can close it.
    g_scFront.include[0].closeLine = -1;
    CopyCut(g_scFront.include[0].name, sizeof(g_scFront.include[0].name), kMainTag);
    g_scFront.regions = nullptr;
    g_scFront.regionCount = 0;
    g_scFront.regionCapacity = 0;
    g_scFront.regionLine = -1;
    g_scFront.expansionLine = -1;
    g_scFront.expansionCount = 0;
    // An error inside a comment leaves these flags set, so they are cleared for the new run.
    g_scFront.lexNoLiterals = 0;
    g_scFront.lexTolerant = 0;

    static const char* const builtins[][2] = {
        {"Plix", "94"},
        {"WAIT", "__vcpu(56)"},
        {"c_import", "import(1)"},
        {"NULL", "(void*)0"},
        {"MAXINT", "(0x7fffffff)"},
        {"bool", "int"},
        {"true", "1"},
        {"false", "0"},
    };
    // Defined before the text is read, so a program that redefines one of these names must #undef
    // it first.
    for (const auto& b : builtins)
        scppDefine(b[0], b[1], 0);

    lexSetPosition(src, 0, 0);
    scppProcess(src, 0, 0, nullptr);
    FreeMacros();

    // Back to the start, so that the compiler reads the rewritten lines from the top.
    lexSetPosition(src, 0, 0);
    src->lineStart = -1;
    src->lexeme[0] = 0;
    scStage = scstage_COMPILING;
    return src;
}

void scppLineTag(scSource* src) {
    // Expects the "#" to have been read already. The preprocessor writes these tags itself, so a
    // malformed one is an internal error.
    int tagLine = src->line;
    if (!lexNext(src) || std::strcmp(src->lexeme, "!") != 0) sciInternalError(src, kModule, "line tag", 1);
    if (!lexNext(src)) sciInternalError(src, kModule, "line tag", 2);
    int number = ParseInt(src->lexeme);
    if (!lexNext(src)) sciInternalError(src, kModule, "line tag", 3);
    src->lineOffset = number - tagLine - 2;
    // Back in the main text, messages show the script's title again instead of the internal tag.
    if (std::strcmp(src->lexeme, kMainTag) == 0)
        CopyCut(src->name, sizeof(src->name), scTitle);
    else
        CopyCut(src->name, sizeof(src->name), src->lexeme);
    EndLine(src);
}
