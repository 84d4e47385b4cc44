#pragma once
// Word-level reading of the current source for the compiler stages: a position to go back to, the
// current word and its comparison.
#include "Parser.h"
#include "Vars.h"

#include <cstring>

namespace scwords {

struct Pos {
    int line, col, lineStart;
};

inline Pos Save() {
    return Pos{scSrc->line, scSrc->col, scSrc->lineStart};
}

inline void Restore(const Pos& p) {
    scSrc->line = p.line;
    scSrc->col = p.col;
    scSrc->lineStart = p.lineStart;
}

inline const char* Word() {
    return scSrc->lexeme;
}

inline bool Is(const char* text) {
    return std::strcmp(scSrc->lexeme, text) == 0;
}

} // namespace scwords
