#ifndef VYRNUMBERTEXT_H
#define VYRNUMBERTEXT_H

#include <QByteArray>

// Numbers as text, byte for byte as the C library's printf conversions "%*.*f"
// and "%*d" / "%0*d" write them in the C locale, without printf: the output
// files write millions of values. Fixed-point values are rounded exactly (half
// to even only on an exact tie, as printf does); the few that cannot be scaled
// exactly (not finite, or beyond 2^52 units of the last decimal) go through
// snprintf itself.
namespace numberText {

// The most that fixed() writes beyond the width (a sign, 309 digits, the
// point, 9 decimals and the terminating zero of snprintf); integer() needs
// far less.
constexpr int maxFixedLength = 322;

// "%*.*f" with precision 0 to 9, at p; returns the end of the text.
char* fixed(char* p, double v, int width, int precision);
void appendFixed(QByteArray& out, double v, int width, int precision);

// "%14.3f" at p when v is finite and its text fills exactly the 14 columns;
// false (and p[0..13] undefined) otherwise. The observation values of the
// output files, where a wider text would shift the columns after it.
bool fixed14dot3(char* p, double v);

// "%*d", or "%0*d" with zeroFill, at p; returns the end of the text.
char* integer(char* p, long long v, int width, bool zeroFill = false);
void appendInteger(QByteArray& out, long long v, int width, bool zeroFill = false);

} // namespace numberText

#endif
