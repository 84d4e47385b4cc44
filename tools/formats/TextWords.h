#pragma once
// Strict reading of the line-based text inputs of the data tools.
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// The blank-separated words of a line.
inline std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// A number only when the whole word is one.
template <class T> bool ParseWholeNumber(const std::string& s, T& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}
