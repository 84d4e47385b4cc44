/*
 * Supplies C library functions to scripts and registers them by name. The maths and random
 * functions are thin wrappers, while the formatter takes its arguments one by one from the call
 * object. It parses each conversion itself, rebuilds a bounded specification and lets the host's
 * snprintf format one value at a time.
 */
#include "Runtime.h"

#include "HostBinding.h"
#include "Random.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The standard sin is overloaded; a wrapper with one signature gives an address that can be
// registered without ambiguity.
double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
float SinF(float x) {
    return std::sin(x);
}
float CosF(float x) {
    return std::cos(x);
}
int Rand() {
    return RandomNext();
}
void SRand(unsigned seed) {
    RandomSeed(seed);
}

// One conversion formatted by the C library from a format text we built ourselves.
template <class T> std::string Format(const std::string& spec, T value) {
    // The first pass only measures. The second needs room for the terminating zero, which the
    // resize then drops. An error or empty result gives an empty string.
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), spec.c_str(), value);
    s.resize(size_t(n));
    return s;
}

// sprintf (char* buffer, const char* format, ...): the output is cut at the end of the block that
// holds the buffer; %n is refused (it writes nothing and takes no argument).
void Sprintf(scHostCall& c, const void*) {
    scBuffer out = c.Buffer();
    const char* format = c.Text();
    if (c.failed) return;
    if (!format) format = "";
    uint32_t written = 0;
    auto put = [&](const char* s, size_t length) {
        // One byte stays reserved for the terminator: a 10-byte block takes at most 9 characters.
        // Later conversions still run when it is full, but their output is dropped.
        for (size_t i = 0; i < length && written + 1 < out.size; ++i)
            out.data[written++] = s[i];
    };
    for (const char* f = format; *f;) {
        if (*f != '%') {
            put(f++, 1);
            continue;
        }
        const char* start = f++;
        std::string spec = "%";
        while (*f && std::strchr("-+ #0", *f))
            spec += *f++;
        // Reads a width or precision from the format or, for an asterisk, from the next argument,
        // and bounds it so that a script can't request huge padding. For 99999, accumulation stops
        // at 9999, the last digit is skipped and the result becomes 4096. No digits give 0, so
        // "%.f" acts as "%.0f".
        auto number = [&](int limit) {
            if (*f == '*') {
                ++f;
                int v = int32_t(c.Word());
                if (v < -limit) v = -limit;
                if (v > limit) v = limit;
                spec += std::to_string(v);
                return;
            }
            int v = 0;
            while (*f >= '0' && *f <= '9')
                v = v < limit ? v * 10 + (*f++ - '0') : (f++, v);
            if (v > limit) v = limit;
            spec += std::to_string(v);
        };
        if (*f == '*' || (*f >= '1' && *f <= '9')) number(4096);
        if (*f == '.') {
            spec += *f++;
            number(4096);
        }
        // Only I64, ll, q and j select a 64-bit value, which takes two argument words. Other
        // length letters are skipped, so "%ld" reads one word.
        bool wide = false;
        if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
            wide = true;
            f += 3;
        } else if (f[0] == 'l' && f[1] == 'l') {
            wide = true;
            f += 2;
        } else {
            while (*f && std::strchr("hlLqjzt", *f)) {
                if (*f == 'q' || *f == 'j') wide = true;
                ++f;
            }
        }
        const char conv = *f;
        // The format ended inside a conversion, so its text is output as it stands: "50%" stays
        // "50%".
        if (!conv) {
            put(start, std::strlen(start));
            break;
        }
        ++f;
        std::string s;
        switch (conv) {
        case 'd':
        case 'i':
            if (wide) {
                // The low word comes first: words 1 and 2 make 0x200000001.
                uint64_t lo = c.Word(), hi = c.Word();
                s = Format(spec + "lld", (long long)(lo | hi << 32));
            } else {
                s = Format(spec + "d", int(int32_t(c.Word())));
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (wide) {
                uint64_t lo = c.Word(), hi = c.Word();
                s = Format(spec + "ll" + conv, (unsigned long long)(lo | hi << 32));
            } else {
                s = Format(spec + conv, unsigned(c.Word()));
            }
            break;
        case 'c':
            s = Format(spec + "c", int(uint8_t(c.Word())));
            break;
        case 'p':
            // Flags, width and precision are ignored here; 0x1A2B prints as 00001A2B.
            s = Format("%08X", unsigned(c.Word()));
            break;
        case 's': {
            const char* text = c.Text();
            if (c.failed) return;
            s = Format(spec + "s", text ? text : "");
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            s = Format(spec + conv, c.Double());
            break;
        case 'n':
            break;
        case '%':
            s = "%";
            break;
        default:
            // An unknown conversion is copied literally, from its percent sign through its letter.
            s.assign(start, size_t(f - start));
            break;
        }
        put(s.data(), s.size());
    }
    if (out.size) out.data[written] = 0;
    // Returns the number of characters stored, after any cut, not the full length the text would
    // have had.
    c.ReturnWord(written);
}

} // namespace

void scRegister_C_Runtime() {
    scAdd_Raw_Symbol("sprintf", &Sprintf);
    scAdd_External_Symbol("srand", &SRand);
    scAdd_External_Symbol("sin", &Sin);
    scAdd_External_Symbol("cos", &Cos);
    scAdd_External_Symbol("rand", &Rand);
    scAdd_External_Symbol("cosf", &CosF);
    scAdd_External_Symbol("sinf", &SinF);
}
