#pragma once
// State of the compiler front end (compile memory, preprocessor, lexer), gathered in one place.
// One compile runs at a time; nothing here is touched outside a compile except the title and author.

// Stage of the compiler. The lexer keeps escape sequences verbatim while preprocessing and
// translates them while compiling.
enum { scstage_IDLE = 0, scstage_PREPROCESSING = 1, scstage_COMPILING = 2 };
extern int scStage;

// Title and author of the script being compiled (at most 127 characters each). A compile does not
// reset them: a script without the directives carries the texts of the previous compile.
extern char scTitle[128];
extern char scAuthor[128];

// ---- Compile memory --------------------------------------------------------------------------

constexpr int scmem_BUCKETS = 4091;

struct scmemNode {
    scmemNode* next;
    void* block;
};

// ---- Preprocessor ------------------------------------------------------------------------------

struct scppMacro;

constexpr int scpp_MACRO_BUCKETS = 512;
constexpr int scpp_INCLUDE_DEPTH = 100; // entries of the include stack; 99 nested included texts

// One text on the include stack: depth 0 is the main text.
struct scppInclude {
    int firstLine;  // index that the text's line 1 would have if no includes had been inserted since
    int closeLine;  // index of the line tag that leaves the text (included texts only)
    char name[256]; // as it stands in its tag, quotes included
};

// Text on the current line that came from a macro's body, directly or through further expansions:
// the macro is not expanded again inside it.
struct scppRegion {
    scppMacro* macro;
    int begin;
    int end;
};
constexpr int scpp_REGIONS = 1 << 20;

// ---- All of it -----------------------------------------------------------------------------------

struct scFrontState {
    scmemNode* memTable[scmem_BUCKETS];

    scppMacro* macros[scpp_MACRO_BUCKETS]; // the macro dictionary of the running preprocessor
    scppInclude include[scpp_INCLUDE_DEPTH];
    int includeDepth;
    scppRegion* regions; // compile memory
    int regionCount;
    int regionCapacity;
    int regionLine;     // the line the regions lie on
    int expansionLine;  // line of the expansions counted in expansionCount
    int expansionCount; // bounds the expansions within one line

    int lexNoLiterals; // non-zero inside a block comment: quotes are plain characters
    int lexTolerant;   // non-zero where text is thrown away: characters of no class read as lexemes
};

extern scFrontState g_scFront;
