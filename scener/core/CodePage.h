#pragma once
#include <string>

// Lower-casing of names in the Windows-1251 code page: A-Z, the Cyrillic capitals 0xC0-0xDF (+0x20)
// and 0xA8 -> 0xB8. Every name comparison of the engine goes through this one function.
inline char ToLower1251(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 0x20);
    if (u >= 0xC0 && u <= 0xDF) return static_cast<char>(u + 0x20);
    if (u == 0xA8) return static_cast<char>(0xB8);
    return c;
}

inline void LowerInPlace1251(char* s) {
    if (!s) return;
    for (; *s; ++s) *s = ToLower1251(*s);
}

inline std::string Lower1251(std::string s) {
    for (char& c : s) c = ToLower1251(c);
    return s;
}

// Case-insensitive equality under ToLower1251.
inline bool EqualNoCase1251(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (ToLower1251(*a) != ToLower1251(*b)) return false;
    return *a == *b;
}
