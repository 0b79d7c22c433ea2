// The number formatter of the output files against the C library's snprintf,
// which wrote those files before: the same bytes for edge values (negative
// zero, ties and near-ties of the last decimal, the limits of the fast path,
// huge and non-finite values) and for a seeded sweep over all magnitudes.
#include <QtTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>

#include "vyrnumbertext.h"

namespace {
QByteArray printfFixed(double v, int width, int precision) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, "%*.*f", width, precision, v);
  return QByteArray(text, n);
}

QByteArray ourFixed(double v, int width, int precision) {
  QByteArray out = "x"; // appends after what is there
  numberText::appendFixed(out, v, width, precision);
  return out.mid(1);
}

// What fixed14dot3 must give: printf's text when it fills exactly the 14
// columns of a finite value, else nothing.
void checkField14dot3(double v) {
  const QByteArray expected = printfFixed(v, 14, 3);
  char field[14];
  const bool written = numberText::fixed14dot3(field, v);
  QCOMPARE(written, std::isfinite(v) && expected.size() == 14);
  if (written)
    QCOMPARE(QByteArray(field, 14), expected);
}

QByteArray hexOf(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}
} // namespace

class TestNumberText : public QObject {
  Q_OBJECT

 private slots:
  void fixedAsPrintf_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("precision");
    const double fastLimit3 = 4503599627370496.0 / 1000.0;
    const struct {
      const char* name;
      double v;
    } values[] = {
        {"zero", 0.0},
        {"negative zero", -0.0},
        {"negative, rounds to zero", -0.0004},
        {"0.0005, below its decimal", 0.0005},
        {"0.0015, above its decimal", 0.0015},
        {"1.0005", 1.0005},
        {"2.0005", 2.0005},
        {"exact tie, to even below", 0.0625},
        {"exact tie, to even above", 0.1875},
        {"negative exact tie", -0.0625},
        {"half, precision 0", 0.5},
        {"one and a half", 1.5},
        {"two and a half", 2.5},
        {"phase", 110356789.51349999},
        {"widest F14.3", 9999999999.999},
        {"just rounds to eleven digits", 9999999999.9996},
        {"widest negative F14.3", -999999999.999},
        {"negative, one column beyond F14.3", -1000000000.0},
        {"one column beyond F14.3", 10000000000.0},
        {"one digit, negative", -7.25},
        {"below the fast limit", std::nextafter(fastLimit3, 0.0)},
        {"at the fast limit", fastLimit3},
        {"huge", 1e20},
        {"largest", DBL_MAX},
        {"most negative", -DBL_MAX},
        {"smallest subnormal", 5e-324},
        {"negative subnormal", -5e-324},
        {"second of week", 604799.99999995},
        {"second of minute", 59.8},
        {"infinity", INFINITY},
        {"negative infinity", -INFINITY},
        {"NaN", NAN},
        {"negative NaN", -NAN},
    };
    const struct {
      int width, precision;
    } forms[] = {{14, 3}, {14, 7}, {10, 7}, {14, 4}, {5, 1}, {0, 0}, {1, 9}, {40, 2}, {80, 3}};
    for (const auto& v : values)
      for (const auto& f : forms)
        QTest::addRow("%s %%%d.%df", v.name, f.width, f.precision) << v.v << f.width << f.precision;
  }
  void fixedAsPrintf() {
    QFETCH(double, value);
    QFETCH(int, width);
    QFETCH(int, precision);
    QCOMPARE(ourFixed(value, width, precision), printfFixed(value, width, precision));
    if (width == 14 && precision == 3)
      checkField14dot3(value);
  }

  // Random magnitudes, and values next to the ties of the last decimal,
  // where a rounding that is not exact goes wrong.
  void fixedSweep() {
    std::mt19937_64 rng(20091218);
    std::uniform_real_distribution<double> exponent(-8.0, 16.0);
    std::uniform_int_distribution<long long> units(-9000000000000LL, 9000000000000LL);
    for (int precision = 0; precision <= 9; ++precision) {
      const double scale = std::pow(10.0, precision);
      for (int i = 0; i < 20000; ++i) {
        double v = std::pow(10.0, exponent(rng)) * (rng() & 1 ? 1 : -1);
        if (i % 2 == 1) {
          const double tie = (double(units(rng)) + 0.5) / scale;
          v = i % 4 == 1 ? tie : std::nextafter(tie, i % 8 == 3 ? INFINITY : -INFINITY);
        }
        const QByteArray expected = printfFixed(v, 14, precision);
        const QByteArray ours = ourFixed(v, 14, precision);
        QVERIFY2(ours == expected, hexOf(v) + ": " + ours + " instead of " + expected);
        if (precision == 3)
          checkField14dot3(v);
      }
    }
  }

  void integerAsPrintf_data() {
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("zeroFill");
    const qlonglong values[] = {0, 5, -5, 12, -12, 123, 1562, -1, LLONG_MAX, LLONG_MIN};
    for (qlonglong v : values) {
      for (int width : {0, 1, 2, 3, 4, 30}) {
        QTest::addRow("%lld %%%dd", v, width) << v << width << false;
        QTest::addRow("%lld %%0%dd", v, width) << v << width << true;
      }
    }
  }
  void integerAsPrintf() {
    QFETCH(qlonglong, value);
    QFETCH(int, width);
    QFETCH(bool, zeroFill);
    char text[128];
    const int n = std::snprintf(text, sizeof text, zeroFill ? "%0*lld" : "%*lld", width, value);
    QByteArray out = "x";
    numberText::appendInteger(out, value, width, zeroFill);
    QCOMPARE(out.mid(1), QByteArray(text, n));
  }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
