#pragma once
// Source records and the preprocessor: macros, comments, conditionals, includes with line tags,
// title and author. It rewrites the lines of a source record in place; the compiler then reads the
// same lines from the start.
#include "Parser.h"

// Limits of the text.
constexpr int scsrc_LINE_MAX = 16383;      // a line of a source text
constexpr int scsrc_FILE_READ = 2046;      // one read of a line of an included file
constexpr int scsrc_LINES_MAX = 1000000;   // lines of a text, includes inserted
constexpr int scpp_LINE_MAX = 4095;        // a line after macro substitution
constexpr int scpp_STRINGIZE_MAX = 1023;   // an argument turned into a string
constexpr int scpp_EXPANSIONS_MAX = 16384; // macro expansions within one line

// One macro of the dictionary.
struct scppMacro {
    scppMacro* next;
    char* name;
    char* text;  // for a macro with parameters the parameter list, a separator and the body
    int address; // length of the parameter list, 0 without parameters
    int kind;    // 1 with parameters
};

// ---- Source records ----------------------------------------------------------------------------

// A record with room for capacity lines and none used; name "script".
scSource* scsrcNew(int capacity);
// Splits a text into lines (CR LF, CR, LF and the zero end lines) and appends the sentinel line.
// Null for a null text.
scSource* scsrcFromText(const char* text);
// Reads a file the same way, inside the working folder only (no absolute path, no ".."); a
// physical line longer than the read size becomes several lines. Null when it cannot be opened.
scSource* scsrcFromFile(const char* path);
// Removes trailing carriage returns and line feeds.
void scsrcTrimEol(char* line);

// Writes into buffer the first start characters of line, then insert, then the line from end on
// (nothing of it when the character before end is the line's zero). The buffer must hold
// start + strlen(insert) + strlen(line + end) + 1 bytes.
void lexSpliceLine(char* buffer, const char* line, const char* insert, int start, int end);

// ---- Preprocessor ------------------------------------------------------------------------------

// Defines the built-in macros and preprocesses the source; returns it with the position back at
// the start of the text (ready for the compiler) and the stage set to compiling.
scSource* scppRun(scSource* src);
// The directive and substitution loop over the source from its position. Returns scpp_END at
// the end of the text, or the directive that ended a conditional's branch (the name of an elif
// goes to elifName, 128 bytes).
enum { scpp_END = 0, scpp_ELSE = 1, scpp_ELIF = 2, scpp_ENDIF = 3 };
int scppProcess(scSource* src, int inConditional, int skipping, char* elifName);
// Reads the arguments of a call of a macro with parameters from the source (the position right
// after its name) and returns the expanded body (compile memory).
char* scppExpandMacro(scSource* src, scppMacro* macro);
// The inside of a string literal made of text, quotes around it (compile memory).
char* scppStringize(const char* text);

// The macro of that name in the running preprocessor's dictionary, or null.
scppMacro* scppFindMacro(const char* name);
// Adds a macro (the dictionary of the running preprocessor).
scppMacro* scppDefine(const char* name, const char* text, int address);

// A line tag while compiling: call it after the compiler read "#" at the start of a statement.
// Reads "!", the number and the name: the tag's next line reports as that number, the name
// becomes the source's name as written (the quoted "!!_internal_Script" gives the script title).
// Anything but "!" after "#" is an internal compiler error.
void scppLineTag(scSource* src);
