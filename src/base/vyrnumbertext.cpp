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

// The exactly rounded |v| * m (m = 10^precision), when it is below 2^52: there
// every double is a multiple of 1/2 at most, so the product's rounding is seen.
inline bool scaledBy(double v, double m, uint64_t& units) {
  const double a = std::fabs(v);
  const double scaled = a * m;
  if (!(scaled < 4503599627370496.0)) // also NaN
    return false;
  // Signed conversions: a single instruction each, and exact below 2^52.
  const int64_t whole = int64_t(scaled);
  const double rest = scaled - double(whole); // exact
  units = uint64_t(whole);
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

constexpr uint64_t tenTo(int n) { return n == 0 ? 1 : 10 * tenTo(n - 1); }

// Decimal digits of u (at least 1).
int digitCount(uint64_t u) {
  // From the bit length, a guess that is right or one too high; u | 1 has
  // the same digits and at least one bit.
  const uint64_t v = u | 1;
  const int guess = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return guess + (v >= powersOfTen[guess] ? 1 : 0);
}

// The text of units / 10^Precision with a sign when negative, right-justified
// in width, at p. The divisions are by constants, the digits taken in pairs.
template <int Precision> char* fixedText(char* p, uint64_t units, bool negative, int width) {
  constexpr uint64_t divisor = tenTo(Precision);
  const uint64_t whole = units / divisor;
  uint64_t fraction = units % divisor;
  const int len = digitCount(whole) + (Precision > 0 ? Precision + 1 : 0) + (negative ? 1 : 0);
  char* const end = p + (width > len ? width : len);
  char* q = end;
  if (Precision > 0) {
    for (int i = 0; i + 1 < Precision; i += 2) {
      q -= 2;
      std::memcpy(q, digitPairs + 2 * (fraction % 100), 2);
      fraction /= 100;
    }
    if (Precision % 2 == 1)
      *--q = char('0' + fraction);
    *--q = '.';
  }
  q = digitsBackwards(q, whole);
  if (negative)
    *--q = '-';
  while (q > p)
    *--q = ' ';
  return end;
}

// ".000" to ".999".
struct t_decimals3 {
  char text[1000][4];
};
constexpr t_decimals3 makeDecimals3() {
  t_decimals3 d{};
  for (int i = 0; i < 1000; ++i) {
    d.text[i][0] = '.';
    d.text[i][1] = char('0' + i / 100);
    d.text[i][2] = char('0' + i / 10 % 10);
    d.text[i][3] = char('0' + i % 10);
  }
  return d;
}
constexpr t_decimals3 decimals3 = makeDecimals3();

uint64_t digitPair(uint64_t n) {
  uint16_t pair;
  std::memcpy(&pair, digitPairs + 2 * n, 2);
  return pair;
}

// The eight decimal digits of x < 10^8 as text, the first in the lowest
// byte: split into halves, quarters and digits in all lanes at once. The
// multipliers divide exactly by 100 below 10^4 and by 10 below 100.
uint64_t eightDigits(uint32_t x) {
  uint64_t v = uint64_t(x / 10000) | uint64_t(x % 10000) << 32;
  const uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007F0000007FULL;
  v = hundreds | (v - hundreds * 100) << 16;
  const uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000FULL;
  v = tens | (v - tens * 10) << 8;
  return v | 0x3030303030303030ULL;
}

// "%14.3f" of units / 1000 (below 10^13, and below 10^12 when negative, so
// that it fills no more than the 14 columns): the column of every digit is
// known, and the blanks before the first one are laid over them at once.
[[maybe_unused]] char* field14dot3(char* p, uint64_t units, bool negative) {
  const uint64_t whole = units / 1000;
  const int blanks = 10 - digitCount(whole); // 0 to 9
  uint16_t first2 = uint16_t(digitPair(whole / 100000000));
  uint64_t next8 = eightDigits(uint32_t(whole % 100000000));
  // Byte i of next8 is column 2 + i (little-endian).
  if (blanks >= 2) {
    first2 = 0x2020;
    const uint64_t mask = (uint64_t(1) << (8 * (blanks - 2))) - 1;
    next8 = (next8 & ~mask) | (0x2020202020202020ULL & mask);
  } else if (blanks == 1) {
    first2 = uint16_t((first2 & 0xFF00) | ' ');
  }
  std::memcpy(p, &first2, 2);
  std::memcpy(p + 2, &next8, 8);
  std::memcpy(p + 10, decimals3.text[units % 1000], 4);
  if (negative)
    p[blanks - 1] = '-';
  return p + 14;
}

} // namespace

char* fixed(char* p, double v, int width, int precision) {
  uint64_t units;
  if (precision < 0 || precision > 9 || !scaledBy(v, scales[precision], units))
    return p +
           std::snprintf(p, size_t(qMax(width, 0) + maxFixedLength), "%*.*f", width, precision, v);
  // printf keeps the sign of a negative value that rounds to zero.
  const bool negative = std::signbit(v);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  if (width == 14 && precision == 3 && units < (negative ? 1000000000000ULL : 10000000000000ULL))
    return field14dot3(p, units, negative);
#endif
  switch (precision) {
  case 0:
    return fixedText<0>(p, units, negative, width);
  case 1:
    return fixedText<1>(p, units, negative, width);
  case 2:
    return fixedText<2>(p, units, negative, width);
  case 3:
    return fixedText<3>(p, units, negative, width);
  case 4:
    return fixedText<4>(p, units, negative, width);
  case 5:
    return fixedText<5>(p, units, negative, width);
  case 6:
    return fixedText<6>(p, units, negative, width);
  case 7:
    return fixedText<7>(p, units, negative, width);
  case 8:
    return fixedText<8>(p, units, negative, width);
  default:
    return fixedText<9>(p, units, negative, width);
  }
}

bool fixed14dot3(char* p, double v) {
  // A value that is not there, as a rule a quarter of them.
  if (v == 0.0) {
    std::memcpy(p, std::signbit(v) ? "        -0.000" : "         0.000", 14);
    return true;
  }
  uint64_t units;
  if (!scaledBy(v, 1000.0, units)) // also not finite
    return false;
  const bool negative = std::signbit(v);
  if (units >= (negative ? 1000000000000ULL : 10000000000000ULL))
    return false;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  field14dot3(p, units, negative);
  return true;
#else
  // The general path may round up to a fifteenth column: never past p + 14.
  char field[14 + maxFixedLength];
  if (fixed(field, v, 14, 3) != field + 14)
    return false;
  std::memcpy(p, field, 14);
  return true;
#endif
}

void appendFixed(QByteArray& out, double v, int width, int precision) {
  const qsizetype old = out.size();
  out.resize(old + qMax(width, 0) + maxFixedLength);
  out.resize(fixed(out.data() + old, v, width, precision) - out.constData());
}

char* integer(char* p, long long v, int width, bool zeroFill) {
  // Satellite numbers and calendar fields.
  if (width == 2 && v >= 0 && v < 100) {
    if (v >= 10 || zeroFill) {
      std::memcpy(p, digitPairs + 2 * v, 2);
    } else {
      p[0] = ' ';
      p[1] = char('0' + v);
    }
    return p + 2;
  }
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
