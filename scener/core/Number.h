#pragma once

// Reads decimal text the way the old C library's atoi/atof did, independent of the locale:
// leading blanks, an optional sign, digits, (for floats) a fraction and an exponent; anything else
// ends the number; no number reads 0. Hexadecimal, "inf" and "nan" read 0. A null text reads 0.
int ParseInt(const char* text);
double ParseFloat(const char* text);
