#pragma once
// Numbers as the panel shows them and reads them back. Window thread; pure.

#include <string>

// "%4.2f" as this program shows numbers: the value's 17-significant-digit
// decimal form (rounded half up), rounded to two decimals with a 5 rounding
// away from zero, right-aligned in at least four characters. A negative zero
// shows as 0.00. 0.995 shows as 1.00 and 2.675 as 2.67.
std::string formatFixed2(double value);

// Reads the longest decimal prefix of text after leading white space: an
// optional sign, digits with at most one full stop, and an optional exponent
// (e, E, d or D, an optional sign, at least one digit). No prefix reads as 0;
// there are no hexadecimal, infinity or NaN forms. Too large a magnitude gives
// an infinity of that sign, one below 2^-1022 gives a zero of that sign.
double scanDecimal(const char* text);
