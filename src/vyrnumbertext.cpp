#include "vyrnumbertext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace numberText {

namespace {

const double scales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
const uint64_t powersOfTen[] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL,
                                10000000000000000000ULL};

const char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// The digits of u, written backwards ending at end; returns their start.
char* digitsBackwards(char* end, uint64_t u) {
  char* p = end;
  while (u >= 100) {
    p -= 2;
    std::memcpy(p, digitPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, digitPairs + 2 * u, 2);
  } else {
    *--p = char('0' + u);
  }
  return p;
}

// The exactly rounded |v| * 10^precision, when it is below 2^52: there every
// double is a multiple of 1/2 at most, so the product's rounding is seen.
bool scaledUnits(double v, int precision, uint64_t& units) {
  const double a = std::fabs(v);
  const double m = scales[precision];
  const double scaled = a * m;
  if (!(scaled < 4503599627370496.0)) // also NaN
    return false;
  units = uint64_t(scaled);
  const double rest = scaled - double(units); // exact
  if (rest > 0.5) {
    ++units;
  } else if (rest == 0.5) {
    // The exact product is scaled + error, both doubles (fma rounds once):
    // the tie may be none of the exact product.
    const double error = std::fma(a, m, -scaled);
    if (error > 0.0 || (error == 0.0 && units % 2 == 1)) // half to even
      ++units;
  }
  return true;
}

} // namespace

char* fixed(char* p, double v, int width, int precision) {
  uint64_t units;
  if (precision < 0 || precision > 9 || !scaledUnits(v, precision, units))
    return p +
           std::snprintf(p, size_t(qMax(width, 0) + maxFixedLength), "%*.*f", width, precision, v);
  // printf keeps the sign of a negative value that rounds to zero.
  const bool negative = std::signbit(v);
  int digits = 1;
  while (digits < 20 && units >= powersOfTen[digits])
    ++digits;
  const int len = qMax(digits, precision + 1) + (precision > 0 ? 1 : 0) + (negative ? 1 : 0);
  // Written backwards from the end of the field.
  char* const end = p + qMax(width, len);
  char* q = end;
  for (int i = 0; i < precision; ++i) {
    *--q = char('0' + units % 10);
    units /= 10;
  }
  if (precision > 0)
    *--q = '.';
  q = digitsBackwards(q, units);
  if (negative)
    *--q = '-';
  while (q > p)
    *--q = ' ';
  return end;
}

void appendFixed(QByteArray& out, double v, int width, int precision) {
  const qsizetype old = out.size();
  out.resize(old + qMax(width, 0) + maxFixedLength);
  out.resize(fixed(out.data() + old, v, width, precision) - out.constData());
}

char* integer(char* p, long long v, int width, bool zeroFill) {
  char digits[24];
  char* const end = digits + sizeof digits;
  const bool negative = v < 0;
  // Unsigned, so that the most negative value has its magnitude too.
  const char* start = digitsBackwards(end, negative ? 0 - uint64_t(v) : uint64_t(v));
  const int len = int(end - start) + (negative ? 1 : 0);
  const int pad = width > len ? width - len : 0;
  if (!zeroFill) {
    std::memset(p, ' ', size_t(pad));
    p += pad;
  }
  if (negative)
    *p++ = '-';
  // The zeros go between the sign and the digits.
  if (zeroFill) {
    std::memset(p, '0', size_t(pad));
    p += pad;
  }
  std::memcpy(p, start, size_t(end - start));
  return p + (end - start);
}

void appendInteger(QByteArray& out, long long v, int width, bool zeroFill) {
  const qsizetype old = out.size();
  out.resize(old + qMax(width, 0) + 24);
  out.resize(integer(out.data() + old, v, width, zeroFill) - out.constData());
}

} // namespace numberText
