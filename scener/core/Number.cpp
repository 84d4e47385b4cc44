/*
 * Converts decimal text to int or double by scanning the characters itself, so the locale has no
 * influence. Both functions stop at the first character that does not fit and report no errors.
 */
#include "Number.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

int ParseInt(const char* p) {
    if (!p) return 0;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // The cap 2147483648 is the magnitude of INT_MIN, so "-9999999999" gives -2147483648,
        // while "9999999999" is lowered to 2147483647 below.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1; // saturate, keep scanning
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

double ParseFloat(const char* p) {
    if (!p) return 0.0;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    const char* start = p;
    const char* q = p;
    bool digits = false;
    while (IsDigit(*q)) ++q, digits = true;
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) ++q, digits = true;
    }
    if (!digits) return negative ? -0.0 : 0.0;
    const char* end = q;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        // An exponent counts only if it has a digit: "2e+" reads as 2.
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            end = e;
        }
    }
    double value = 0.0;
    // from_chars rejects a leading plus and accepts "inf" and "nan", so it gets only the unsigned
    // range scanned above.
    std::from_chars_result r = std::from_chars(start, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as strtod does.
        std::string text(start, end);
        size_t e = text.find_first_of("eE");
        value = (e != std::string::npos && text[e + 1] == '-') ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}
