// The ephemeris store the RTCM 2 decoders read and the GPS broadcast orbit.
#include <QtTest>
#include <cmath>

#include "RTCM2/gpsorbit.h"
#include "vyrephemerisstore.h"

namespace {
gpsephemeris record(int prn, int week, int toe, int iodc) {
  gpsephemeris e{};
  e.prn = prn;
  e.week = week;
  e.toe = toe;
  e.toc = toe;
  e.iodc = iodc;
  e.iode = iodc % 256;
  e.sqrtA = 5153.6;
  e.ecc = 0.01;
  e.i0 = 0.96;
  e.m0 = 0.3;
  e.argPerigee = -1.2;
  e.omega0 = 2.1;
  e.omegaDot = -8.0e-9;
  e.deltaN = 4.5e-9;
  e.iDot = 1.0e-10;
  e.cuc = 1.0e-6;
  e.cus = 6.0e-6;
  e.crc = 250.0;
  e.crs = 20.0;
  e.cic = 1.0e-7;
  e.cis = -5.0e-8;
  e.af0 = 1.0e-4;
  e.af1 = 1.0e-11;
  e.af2 = 0.0;
  return e;
}

QList<int> iods(const t_ephemerisStore& store, int prn) {
  QList<int> out;
  for (const gpsephemeris& e : store.ofSatellite(prn))
    out.push_back(e.iodc);
  return out;
}

double norm(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
} // namespace

class TestRtcm2Ephemeris : public QObject {
  Q_OBJECT
 private slots:
  void storeOrder_data();
  void storeOrder();
  void pushOutOldest();
  void satellitesApart();
  void circularOrbit();
  void velocityMatchesPositions();
  void weekCrossover();
  void zeroSqrtA();
  void badEccentricityEnds();
};

// Each row stores ephemerides (week, TOE, IOD) in order and lists what the
// store returns and the IODs kept, oldest first.
void TestRtcm2Ephemeris::storeOrder_data() {
  QTest::addColumn<QList<QList<int>>>("ephs");
  QTest::addColumn<QList<bool>>("taken");
  QTest::addColumn<QList<int>>("kept");
  QTest::newRow("duplicate") << QList<QList<int>>{{2000, 7200, 5}, {2000, 7200, 5}}
                             << QList<bool>{true, false} << QList<int>{5};
  QTest::newRow("older with a kept IOD is placed first")
      << QList<QList<int>>{{2000, 7200, 5}, {2000, 14400, 7}, {2000, 0, 7}}
      << QList<bool>{true, true, true} << QList<int>{7, 5, 7};
  QTest::newRow("same TOE, other IOD goes before")
      << QList<QList<int>>{{2000, 7200, 5}, {2000, 7200, 6}} << QList<bool>{true, true}
      << QList<int>{6, 5};
  QTest::newRow("later week is newer") << QList<QList<int>>{{2001, 0, 1}, {2000, 600000, 2}}
                                       << QList<bool>{true, true} << QList<int>{2, 1};
  QTest::newRow("four rising keep three, older refused")
      << QList<QList<int>>{{2000, 0, 1},
                           {2000, 7200, 2},
                           {2000, 14400, 3},
                           {2000, 21600, 4},
                           {2000, 3600, 9}}
      << QList<bool>{true, true, true, true, false} << QList<int>{2, 3, 4};
}

void TestRtcm2Ephemeris::storeOrder() {
  QFETCH(QList<QList<int>>, ephs);
  QFETCH(QList<bool>, taken);
  QFETCH(QList<int>, kept);
  t_ephemerisStore store;
  for (int i = 0; i < ephs.size(); ++i)
    QCOMPARE(store.add(record(5, ephs[i][0], ephs[i][1], ephs[i][2])), taken[i]);
  QCOMPARE(iods(store, 5), kept);
}

void TestRtcm2Ephemeris::pushOutOldest() {
  t_ephemerisStore store;
  for (int i = 0; i < 3; ++i)
    QVERIFY(store.add(record(5, 2000, 7200 * (i + 1), 10 + i)));
  // Between the first and second: taken, the oldest leaves.
  QVERIFY(store.add(record(5, 2000, 10000, 20)));
  QCOMPARE(iods(store, 5), (QList<int>{20, 11, 12}));
}

// One store serves every satellite: a record of one never displaces or
// repeats another's.
void TestRtcm2Ephemeris::satellitesApart() {
  t_ephemerisStore store;
  QVERIFY(store.add(record(7, 2000, 7200, 33)));
  QVERIFY(store.add(record(8, 2000, 7200, 33)));
  for (int i = 0; i < 4; ++i)
    QVERIFY(store.add(record(9, 2000, 14400 + 7200 * i, 40 + i)));
  QVERIFY(!store.add(record(7, 2000, 7200, 33)));
  QCOMPARE(iods(store, 7), QList<int>{33});
  QCOMPARE(iods(store, 8), QList<int>{33});
  QCOMPARE(iods(store, 9), (QList<int>{41, 42, 43}));
  QVERIFY(store.ofSatellite(10).empty());
}

void TestRtcm2Ephemeris::circularOrbit() {
  // e = 0 and no perturbations: a circle in the equator plane seen from the
  // rotating Earth.
  gpsephemeris r{};
  r.prn = 1;
  r.week = 2000;
  r.toe = 0;
  r.sqrtA = 5000.0;
  r.m0 = 0.5;
  const t_gpsOrbit e(r);
  double x, y, z, clk;
  e.position(2000, 0.0, x, y, z, clk);
  const double a = 5000.0 * 5000.0;
  QVERIFY(std::fabs(x - a * std::cos(0.5)) < 1e-3);
  QVERIFY(std::fabs(y - a * std::sin(0.5)) < 1e-3);
  QCOMPARE(z, 0.0);
  QCOMPARE(clk, 0.0);
  // A quarter of a revolution later the angle has moved by n t - omegaEarth t.
  const double n = std::sqrt(3.986005e14 / (a * a * a));
  const double t = 3000.0;
  e.position(2000, t, x, y, z, clk);
  const double angle = 0.5 + n * t - 7.2921151467e-5 * t;
  QVERIFY(std::fabs(x - a * std::cos(angle)) < 1e-3);
  QVERIFY(std::fabs(y - a * std::sin(angle)) < 1e-3);
}

void TestRtcm2Ephemeris::velocityMatchesPositions() {
  const t_gpsOrbit e(record(5, 2000, 345600, 5));
  const double t = 345600.0 + 1234.0;
  double xc[4], vv[3], vv1[3], xp[4], xm[4];
  e.position(2000, t, xc, vv);
  e.position(2000, t + 0.5, xp, vv1);
  e.position(2000, t - 0.5, xm, vv1);
  for (int i = 0; i < 3; ++i)
    QVERIFY2(std::fabs((xp[i] - xm[i]) - vv[i]) < 1e-3, qPrintable(QString::number(i)));
  // A GPS orbit radius, and the clock with drift and relativity.
  const double r = norm(xp[0], xp[1], xp[2]);
  QVERIFY(r > 2.6e7 && r < 2.7e7);
  QVERIFY(std::fabs(xp[3] - 1.0e-4) < 1e-7);
}

void TestRtcm2Ephemeris::weekCrossover() {
  // TOE late in week 2000; a time early in week 2001 is 3 hours later.
  const t_gpsOrbit e(record(5, 2000, 597600, 5));
  double a[4], b[4], v[3];
  e.position(2001, 3600.0, a, v);
  e.position(2000, 597600.0 + 10800.0, b, v); // the same instant, other notation
  for (int i = 0; i < 4; ++i)
    QVERIFY(std::fabs(a[i] - b[i]) < 1e-6);
  // A week number one off (an ambiguous week) still gives the time nearest
  // the reference epoch.
  double c[4];
  e.position(2001, 597600.0, c, v);
  double d[4];
  e.position(2000, 597600.0, d, v);
  for (int i = 0; i < 3; ++i)
    QVERIFY(std::fabs(c[i] - d[i]) < 1e-6);
}

void TestRtcm2Ephemeris::zeroSqrtA() {
  gpsephemeris r = record(5, 2000, 0, 1);
  r.sqrtA = 0.0;
  const t_gpsOrbit e(r);
  double xc[4] = {1, 1, 1, 1}, vv[3] = {1, 1, 1};
  e.position(2000, 100.0, xc, vv);
  for (double v : xc)
    QCOMPARE(v, 0.0);
  for (double v : vv)
    QCOMPARE(v, 0.0);
}

void TestRtcm2Ephemeris::badEccentricityEnds() {
  gpsephemeris r = record(5, 2000, 0, 1);
  r.ecc = 1.7; // no orbit: Kepler's iteration does not converge
  const t_gpsOrbit e(r);
  double xc[4], vv[3];
  e.position(2000, 100.0, xc, vv); // returns at all
  QVERIFY(true);
}

QTEST_GUILESS_MAIN(TestRtcm2Ephemeris)
#include "tst_rtcm2_ephemeris.moc"
