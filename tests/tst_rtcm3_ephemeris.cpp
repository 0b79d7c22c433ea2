// RTCM 3 broadcast ephemerides 1019 and 1020, built field by field.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "RTCM3/dolvex.h"
#include "rtcm3encoder.h"

namespace {

const double pi = 3.1415926535898;
// A power of two from ldexp is exact, so an expected value written as field * p2(-n) adds no
// rounding of its own from the scale factor.
double p2(int e) { return std::ldexp(1.0, e); }

// Holds one parser context whose clock starts at the given GPS week and second. The context
// outlives a call to feed, so a test can send several messages and see how earlier ones affect
// later ones.
struct Parser {
  std::unique_ptr<RTCM3ParseContext> ctx;
  Parser(int week, int second) : ctx(rtcm3enc::newContext(week, second)) {}
  // Wraps the payload in a frame, runs it through the parser and gathers every result reported on
  // the way. Comparing the list with a single message number therefore fails on a missed message
  // as well as on an extra one.
  QList<int> feed(const rtcm3enc::Payload& p) {
    QList<int> results;
    rtcm3enc::feedBytes(*ctx, rtcm3enc::frame(p), [&](int r, RTCM3ParseContext&) { results << r; });
    return results;
  }
};

// A GPS record with large or negative values where sign and width matter. The eccentricity and
// sqrtA fields exceed 2^31 - 1, so reading them as signed would turn them negative. The toc and
// toe of 37799 are the last 16-second step of a week: 37799 * 16 = 604784.
rtcm3enc::GpsEphFields sampleGps() {
  rtcm3enc::GpsEphFields f;
  f.id = 28;
  f.week = 685;
  f.ura = 3;
  f.codeOnL2 = 1;
  f.idot = -1234;
  f.iode = 77;
  f.toc = 37799;
  f.af2 = -3;
  f.af1 = 1000;
  f.af0 = -2000000;
  f.iodc = 589;
  f.crs = -12345;
  f.deltaN = 14000;
  f.m0 = -2000000000;
  f.cuc = -3000;
  f.ecc = 4000000000u;
  f.cus = 4000;
  f.sqrtA = 2702000000u;
  f.toe = 37799;
  f.cic = -5;
  f.omega0 = 1999999999;
  f.cis = 6;
  f.i0 = 700000000;
  f.crc = 32767;
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int, so
  // negating that literal would not give an int expression.
  f.omega = -2147483647 - 1;
  f.omegaDot = -8000000;
  f.tgd = -11;
  f.health = 63;
  f.l2pData = 0;
  return f;
}

} // namespace

// Each test builds its own Parser, so no clock or record carries over between tests or data rows.
// The pattern is to fill the encoder's raw integer fields, feed the message, and compare the
// scaled values in the context's last ephemeris.
class TestRtcm3Ephemeris : public QObject {
  Q_OBJECT
 private slots:
  void gpsFields() {
    Parser p(1710, 100);
    QCOMPARE(p.feed(rtcm3enc::gpsEphemeris(sampleGps())), QList<int>{1019});
    const gpsephemeris& e = p.ctx->lastGpsEphemeris;
    QCOMPARE(e.prn, 28);
    // Field 685 plus 1024 gives 1709. With toe 604784 that lies 116 s before the clock at week
    // 1710, second 100, so no further week is added.
    QCOMPARE(e.week, 1709);
    QCOMPARE(e.accuracyIndex, 3);
    QCOMPARE(e.flags, int(GPSEPHF_L2PCODE));
    QCOMPARE(e.iDot, -1234 * pi * p2(-43));
    QCOMPARE(e.iode, 77);
    QCOMPARE(e.toc, 37799 * 16);
    QCOMPARE(e.af2, -3 * p2(-55));
    QCOMPARE(e.af1, 1000 * p2(-43));
    QCOMPARE(e.af0, -2000000 * p2(-31));
    QCOMPARE(e.iodc, 589);
    QCOMPARE(e.crs, -12345 * p2(-5));
    QCOMPARE(e.deltaN, 14000 * pi * p2(-43));
    QCOMPARE(e.m0, -2000000000 * pi * p2(-31));
    QCOMPARE(e.cuc, -3000 * p2(-29));
    QCOMPARE(e.ecc, 4000000000.0 * p2(-33));
    QCOMPARE(e.cus, 4000 * p2(-29));
    QCOMPARE(e.sqrtA, 2702000000.0 * p2(-19));
    QCOMPARE(e.toe, 37799 * 16);
    QCOMPARE(e.cic, -5 * p2(-29));
    QCOMPARE(e.omega0, 1999999999 * pi * p2(-31));
    QCOMPARE(e.cis, 6 * p2(-29));
    QCOMPARE(e.i0, 700000000 * pi * p2(-31));
    QCOMPARE(e.crc, 32767 * p2(-5));
    QCOMPARE(e.argPerigee, -2147483648.0 * pi * p2(-31));
    QCOMPARE(e.omegaDot, -8000000 * pi * p2(-43));
    QCOMPARE(e.tgd, -11 * p2(-31));
    QCOMPARE(e.health, 63);
    QCOMPARE(e.transmitTime, 0);
  }

  // The flags combine as l2pData in bit 0 and codeOnL2 shifted up by one: code 3 with the data
  // flag gives 6 + 1 = 7. Ids up to 32 stay as they are, while the SBAS rows add 80, so 40 becomes
  // 120 and 63 becomes 143.
  void gpsFlagsAndNumbers_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("codeOnL2");
    QTest::addColumn<int>("l2pData");
    QTest::addColumn<int>("prn");
    QTest::addColumn<int>("flags");
    QTest::newRow("P code") << 1 << 1 << 0 << 1 << 2;
    QTest::newRow("C/A code") << 32 << 2 << 0 << 32 << 4;
    QTest::newRow("both codes") << 5 << 3 << 0 << 5 << 6;
    QTest::newRow("L2 P data flag") << 5 << 0 << 1 << 5 << 1;
    QTest::newRow("SBAS id 40") << 40 << 0 << 0 << 120 << 0;
    QTest::newRow("id 63") << 63 << 3 << 1 << 143 << 7;
  }
  void gpsFlagsAndNumbers() {
    QFETCH(int, id);
    QFETCH(int, codeOnL2);
    QFETCH(int, l2pData);
    QFETCH(int, prn);
    QFETCH(int, flags);
    rtcm3enc::GpsEphFields f;
    f.id = id;
    f.codeOnL2 = codeOnL2;
    f.l2pData = l2pData;
    f.toc = f.toe = 1;
    Parser p(1562, 0);
    QCOMPARE(p.feed(rtcm3enc::gpsEphemeris(f)), QList<int>{1019});
    QCOMPARE(p.ctx->lastGpsEphemeris.prn, prn);
    QCOMPARE(p.ctx->lastGpsEphemeris.flags, flags);
    QCOMPARE(p.ctx->lastGpsEphemeris.toc, 16);
    QCOMPARE(p.ctx->lastGpsEphemeris.toe, 16);
  }

  // The 10-bit week resolves to the full week nearest the parser clock, and
  // by one week more when that puts toe within half a week of the clock.
  void gpsWeek_data() {
    QTest::addColumn<int>("clockWeek");
    QTest::addColumn<int>("clockSecond");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("toe");
    QTest::addColumn<int>("week");
    QTest::newRow("2008 clock, field 400") << 1480 << 0 << 400 << 0 << 1424;
    QTest::newRow("late 2008 clock, field 400") << 1512 << 600000 << 400 << 604784 << 1424;
    QTest::newRow("2026 clock, field 352") << 2421 << 100000 << 352 << 7200 << 2400;
    QTest::newRow("2026 clock in week 2400") << 2400 << 300000 << 352 << 302400 << 2400;
    QTest::newRow("last week's toe after rollover") << 1710 << 0 << 685 << 604784 << 1709;
    QTest::newRow("this week's toe after rollover") << 1710 << 200 << 686 << 0 << 1710;
    // The nearest week is 1709, but toe 0 there would lie 604000 s behind the clock. One week
    // later it is only 800 s ahead, hence 1710.
    QTest::newRow("next week's toe sent late") << 1709 << 604000 << 685 << 0 << 1710;
    // The correction also works downwards: in week 1710 this toe would be 604684 s ahead of the
    // clock, in week 1709 it is 116 s behind.
    QTest::newRow("last week's toe sent early") << 1710 << 100 << 686 << 604784 << 1709;
    // Field 1023 belongs to the cycle before the clock's week 2048, giving 1023 + 1024 = 2047. The
    // next row is the mirror case, where field 0 already means 2048 while the clock is still in
    // 2047.
    QTest::newRow("across the 1024 rollover") << 2048 << 1000 << 1023 << 604000 << 2047;
    QTest::newRow("after the 1024 rollover") << 2047 << 604000 << 0 << 0 << 2048;
    // With a zero clock the expected week is 400 + 1024, not the bare 400 that would be nearest to
    // week 0.
    QTest::newRow("no clock") << 0 << 0 << 400 << 0 << 1424;
  }
  void gpsWeek() {
    QFETCH(int, clockWeek);
    QFETCH(int, clockSecond);
    QFETCH(int, field);
    QFETCH(int, toe);
    QFETCH(int, week);
    rtcm3enc::GpsEphFields f;
    f.week = field;
    // The message carries toe in units of 16 s. The toe values in the rows are multiples of 16, so
    // this division loses nothing.
    f.toe = f.toc = toe / 16;
    Parser p(clockWeek, clockSecond);
    QCOMPARE(p.feed(rtcm3enc::gpsEphemeris(f)), QList<int>{1019});
    QCOMPARE(p.ctx->lastGpsEphemeris.week, week);
  }

  // Several fields sit at the limit of their magnitude, such as vy = 2^23 - 1, y = 2^26 - 1 and
  // tauN = 2^21 - 1, so a field read one bit too narrow or with a wrong sign shows up.
  void glonassFields() {
    rtcm3enc::GloEphFields f;
    f.slot = 13;
    f.channel = 5;
    f.tkHours = 23;
    f.tkMinutes = 59;
    f.tkHalfMinute = 1;
    f.tb = 95;
    f.vx = -1000000;
    f.x = -2048;
    f.ax = -3;
    f.vy = 8388607;
    f.y = 67108863;
    f.ay = 15;
    f.vz = 12345;
    f.z = -54321;
    f.az = 1;
    f.gammaN = -1023;
    f.tauN = 2097151;
    f.en = 31;
    f.p = 3;
    f.ln3 = 1;
    f.deltaTau = -15;
    Parser p(1562, 515000);
    QCOMPARE(p.feed(rtcm3enc::glonassEphemeris(f)), QList<int>{1020});
    const glonassephemeris& e = p.ctx->lastGlonassEphemeris;
    QCOMPARE(e.slot, 13);
    // The field is offset by 7 to stay non-negative: 5 - 7 = -2.
    QCOMPARE(e.frequencyChannel, -2);
    // 23 * 3600 + 59 * 60 + 30 = 86370, the half-minute bit adding the last 30 s.
    QCOMPARE(e.tk, 86370);
    QCOMPARE(e.tb, 95 * 900);
    QCOMPARE(e.vx, -1000000 * p2(-20));
    QCOMPARE(e.x, -1.0);
    QCOMPARE(e.ax, -3 * p2(-30));
    QCOMPARE(e.vy, 8388607 * p2(-20));
    QCOMPARE(e.y, 67108863 * p2(-11));
    QCOMPARE(e.ay, 15 * p2(-30));
    QCOMPARE(e.vz, 12345 * p2(-20));
    QCOMPARE(e.z, -54321 * p2(-11));
    QCOMPARE(e.az, p2(-30));
    QCOMPARE(e.gammaN, -1023 * p2(-40));
    QCOMPARE(e.tauN, 2097151 * p2(-30));
    QCOMPARE(e.ageOfData, 31);
    // The non-zero p and ln3 set above add no bit to the flags.
    QCOMPARE(e.flags, int(GLOEPHF_PAVAILABLE));
    QCOMPARE(e.week, 1562);
    QCOMPARE(e.secOfWeek, 515000);
  }

  void glonassFlags_data() {
    QTest::addColumn<int>("almanacHealth");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("bn");
    QTest::addColumn<int>("p2");
    QTest::addColumn<int>("p3");
    QTest::addColumn<int>("flags");
    // Bit 8 is expected even with all these fields zero, which is why each later row includes it.
    QTest::newRow("none") << 0 << 0 << 0 << 0 << 0 << 0 << 8;
    QTest::newRow("unhealthy") << 0 << 0 << 0 << 1 << 0 << 0 << (8 | 1);
    // Both almanac fields are raised together and account for bits 4 and 2 as a pair.
    QTest::newRow("almanac") << 1 << 1 << 0 << 0 << 0 << 0 << (8 | 4 | 2);
    QTest::newRow("P1 low bit") << 0 << 0 << 1 << 0 << 0 << 0 << (8 | 16);
    QTest::newRow("P1 high bit") << 0 << 0 << 2 << 0 << 0 << 0 << (8 | 32);
    QTest::newRow("P2 and P3") << 0 << 0 << 0 << 0 << 1 << 1 << (8 | 64 | 128);
    QTest::newRow("all") << 1 << 1 << 3 << 1 << 1 << 1 << 255;
  }
  void glonassFlags() {
    QFETCH(int, almanacHealth);
    QFETCH(int, available);
    QFETCH(int, p1);
    QFETCH(int, bn);
    QFETCH(int, p2);
    QFETCH(int, p3);
    QFETCH(int, flags);
    rtcm3enc::GloEphFields f;
    f.almanacHealth = almanacHealth;
    f.almanacHealthAvailable = available;
    f.p1 = p1;
    f.bn = bn;
    f.p2 = p2;
    f.p3 = p3;
    Parser p(1562, 0);
    QCOMPARE(p.feed(rtcm3enc::glonassEphemeris(f)), QList<int>{1020});
    QCOMPARE(p.ctx->lastGlonassEphemeris.flags, flags);
  }

  void glonassChannel_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("channel");
    QTest::newRow("0") << 0 << -7;
    QTest::newRow("7") << 7 << 0;
    QTest::newRow("13") << 13 << 6;
  }
  void glonassChannel() {
    QFETCH(int, field);
    QFETCH(int, channel);
    rtcm3enc::GloEphFields f;
    f.channel = field;
    Parser p(1562, 0);
    p.feed(rtcm3enc::glonassEphemeris(f));
    QCOMPARE(p.ctx->lastGlonassEphemeris.frequencyChannel, channel);
  }

  // Reception time: the creation clock until an observation message moves it.
  void glonassReceptionTime() {
    Parser p(1562, 515000);
    rtcm3enc::GloEphFields f;
    p.feed(rtcm3enc::glonassEphemeris(f));
    QCOMPARE(p.ctx->lastGlonassEphemeris.week, 1562);
    QCOMPARE(p.ctx->lastGlonassEphemeris.secOfWeek, 515000);
    rtcm3enc::ObsHeader h;
    // The epoch is in milliseconds, so this is second 604799, the last of the week. It lies after
    // the starting 515000 in the same week, so only the second changes and the week stays 1562.
    h.epoch = 604799000;
    rtcm3enc::ObsSat s;
    s.id = 3;
    p.feed(rtcm3enc::observations(h, {s}));
    p.feed(rtcm3enc::glonassEphemeris(f));
    QCOMPARE(p.ctx->lastGlonassEphemeris.week, 1562);
    QCOMPARE(p.ctx->lastGlonassEphemeris.secOfWeek, 604799);
  }

  // A later message overwrites the record whole; other fields stay.
  void recordsAreReplacedWhole() {
    Parser p(1562, 0);
    p.feed(rtcm3enc::gpsEphemeris(sampleGps()));
    rtcm3enc::GpsEphFields plain;
    plain.id = 2;
    p.feed(rtcm3enc::gpsEphemeris(plain));
    QCOMPARE(p.ctx->lastGpsEphemeris.prn, 2);
    // The first message left crs and health non-zero, so zeros here show that nothing of it
    // survives in the record.
    QCOMPARE(p.ctx->lastGpsEphemeris.crs, 0.0);
    QCOMPARE(p.ctx->lastGpsEphemeris.health, 0);
  }
};

// The tests call the parser directly and need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestRtcm3Ephemeris)
#include "tst_rtcm3_ephemeris.moc"
