#pragma once
// The one arithmetic core of the script language: constant folding in the compiler and the
// virtual CPU's operations compute through these, so a folded result always equals the run-time
// one. Words are 32-bit two's complement; nothing here has undefined behaviour for any input.
#include <cstdint>
#include <cstring>
#include <limits>

// Truncation toward zero as the hardware does it: NaN and out-of-range values give INT_MIN.
inline int32_t scarithTruncInt(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return int32_t(d);
    return INT32_MIN;
}

// Double to float as the hardware converts: out-of-range values become infinities.
inline float scarithToFloat(double d) {
    if (d > 3.4028234663852886e38) return std::numeric_limits<float>::infinity();
    if (d < -3.4028234663852886e38) return -std::numeric_limits<float>::infinity();
    return float(d);
}

inline uint32_t scarithFloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
inline float scarithBitsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// ---- 16.16 fixed point -------------------------------------------------------------------------

inline int32_t scarithIntToFixed(int32_t i) {
    return int32_t(uint32_t(i) << 16);
}
// Arithmetic shift: rounds toward minus infinity (-1.5 gives -2); unsigned words shift logically.
inline int32_t scarithFixedToInt(int32_t f, bool isUnsigned = false) {
    return isUnsigned ? int32_t(uint32_t(f) >> 16) : int32_t(f >> 16);
}
inline double scarithFixedToDouble(int32_t f) {
    return double(f) / 65536.0;
}
inline int32_t scarithDoubleToFixed(double d) {
    return scarithTruncInt(d * 65536.0);
}
inline int32_t scarithFixMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(uint64_t((int64_t(a) * int64_t(b)) >> 16)));
}
// Division by 0 gives the shifted dividend's low word.
inline int32_t scarithFixDiv(int32_t a, int32_t b) {
    int64_t wide = int64_t(a) * 65536;
    return int32_t(uint32_t(uint64_t(b ? wide / b : wide)));
}

// ---- Integer operations ------------------------------------------------------------------------

inline int32_t scarithAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t scarithSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
inline int32_t scarithMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
inline int32_t scarithNeg(int32_t a) {
    return int32_t(0u - uint32_t(a));
}
// Shift counts are taken modulo 32.
inline int32_t scarithShl(int32_t a, int32_t n) {
    return int32_t(uint32_t(a) << (uint32_t(n) & 31));
}
inline int32_t scarithShr(int32_t a, int32_t n, bool isUnsigned) {
    uint32_t s = uint32_t(n) & 31;
    return isUnsigned ? int32_t(uint32_t(a) >> s) : int32_t(a >> s);
}

// Division and remainder; false for a zero divisor (the caller reports it). INT_MIN / -1 gives
// INT_MIN and INT_MIN % -1 gives 0.
inline bool scarithDiv(int32_t a, int32_t b, bool isUnsigned, int32_t* out) {
    if (b == 0) return false;
    if (isUnsigned)
        *out = int32_t(uint32_t(a) / uint32_t(b));
    else if (a == INT32_MIN && b == -1)
        *out = INT32_MIN;
    else
        *out = a / b;
    return true;
}
inline bool scarithMod(int32_t a, int32_t b, bool isUnsigned, int32_t* out) {
    if (b == 0) return false;
    if (isUnsigned)
        *out = int32_t(uint32_t(a) % uint32_t(b));
    else if (a == INT32_MIN && b == -1)
        *out = 0;
    else
        *out = a % b;
    return true;
}

// -1, 0 or 1.
inline int scarithCompare(int32_t a, int32_t b, bool isUnsigned) {
    if (isUnsigned) return uint32_t(a) < uint32_t(b) ? -1 : uint32_t(a) > uint32_t(b);
    return a < b ? -1 : a > b;
}
