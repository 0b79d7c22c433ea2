// File mode on a recorded RTIGS stream made by the record builder: the
// program decodes it, writes the RINEX observation file and the navigation
// file, whose record is the ephemeris that went in.
#include <QtTest>
#include <cmath>

#include "rinexnav.h"
#include "rtigsbuilder.h"
#include "testenv.h"
#include "vyrhome.h"

using rtigsbuild::Bytes;
using testenv::Home;

namespace {
// Start of GPS week 1984 in seconds of GPS time, 1199923200, which still fits 32 bits. That week
// begins on Sunday 2018-01-14, the day the test works on.
const uint32_t week1984 = 1984u * 604800u;

// Ranges are in millimetres. caMm is the full C/A range, while p1Mm and p2Mm are offsets from it:
// 150 and 3100 come out as 0.150 m and 3.100 m above C/A in the RINEX lines checked below.
rtigsbuild::ObsSat sat(int prn, uint64_t caMm) {
  rtigsbuild::ObsSat s;
  s.prn = prn;
  s.caMm = caMm;
  s.caSnr = 47;
  s.p2Mm = 3100;
  s.p2Phase = 4242;
  s.p2Snr = 41;
  s.p1Mm = 150;
  s.p1Phase = 999;
  return s;
}

// Relative above 1 and absolute below it: a wanted 79200 may be off by 7.92e-6, a wanted 0.5 by
// 1e-10. The slack covers the loss from printing the values as decimal text.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-10 * std::max(1.0, std::fabs(b)); }
} // namespace

class TestE2ERtigsFile : public QObject {
  Q_OBJECT

 private slots:
  // Known numbers go in as binary records and are looked for in the text files, so decoder, file
  // mode and both writers are checked in one pass.
  void recordedStreamToRinexFiles() {
    // 21:20:00 to 21:20:09 GPS time of 2018-01-14, an ephemeris after the first second.
    const gpsephemeris e = rtigsbuild::sampleEphemeris(9, 1984, 79200);
    Bytes all;
    // 76800 s of week is 21:20:00 on the Sunday. The ranges drift by +0.5 m and -0.3 m per second,
    // so no two epochs carry the same data.
    for (uint32_t s = 0; s < 10; ++s) {
      rtigsbuild::append(all, rtigsbuild::obsRecord(7, week1984 + 76800 + s,
                                                    {sat(9, 21000000000ull + s * 500),
                                                     sat(14, 23000000000ull - s * 300)}));
      if (s == 1)
        rtigsbuild::append(all, rtigsbuild::ephRecord(7, e));
    }
    Home home;
    QFile recorded(home.file("recorded.rtigs"));
    QVERIFY(recorded.open(QIODevice::WriteOnly));
    recorded.write(reinterpret_cast<const char*>(all.data()), qint64(all.size()));
    // Closing flushes the buffered bytes, which must be on disk before the other process opens the
    // file.
    recorded.close();

    QDir().mkpath(home.file("rnx"));
    QDir().mkpath(home.file("eph"));
    home.set({{"rnxPath", home.file("rnx")},
              {"ephPath", home.file("eph")},
              {"logFile", home.file("log")},
              {"waitTime", 1}});
    // The time given lies inside the recording, yet all ten seconds from 21:20:00 on are expected
    // in the output.
    const testenv::Run r = home.run({"--file", home.file("recorded.rtigs"), "--format", "RTIGS",
                                     "--date", "2018-01-14", "--time", "21:20:05"},
                                    {}, 30000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    QCOMPARE(r.err, QByteArray());
    // The station name in the log is the first four letters of the file name, "reco" from
    // recorded.rtigs.
    QVERIFY2(home.read("log").contains(" Get Data: reco in RTIGS format\n"),
             home.read("log").constData());

    const QStringList navFiles = QDir(home.file("eph")).entryList({"BRDC*.18N"}, QDir::Files);
    QCOMPARE(navFiles.size(), 1);
    const QList<testenv::NavRecord> nav = testenv::readRinexNav(home.file("eph/" + navFiles[0]));
    QCOMPARE(nav.size(), 1);
    const testenv::NavRecord& n = nav[0];
    QCOMPARE(n.sat, QString("G09"));
    // 22:00 is the 79200 s of week given to sampleEphemeris: 79200 / 3600 = 22.
    QCOMPARE(n.epoch, QDateTime(QDate(2018, 1, 14), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch());
    // In the order of a RINEX navigation record: three clock terms, then the orbit lines with four
    // values each. The week is the full 1984, not the remainder modulo 1024 (960).
    const QVector<double> want{e.af0,
                               e.af1,
                               e.af2,
                               double(e.iode),
                               e.crs,
                               e.deltaN,
                               e.m0,
                               e.cuc,
                               e.ecc,
                               e.cus,
                               e.sqrtA,
                               double(e.toe),
                               e.cic,
                               e.omega0,
                               e.cis,
                               e.i0,
                               e.crc,
                               e.argPerigee,
                               e.omegaDot,
                               e.iDot,
                               1.0 /* P code on L2 */,
                               1984.0,
                               1.0 /* L2 P data */,
                               4.0 /* URA index 2 */,
                               0.0,
                               e.tgd,
                               double(e.iodc),
                               double(e.transmitTime)};
    // The record may hold more values than are compared here, but not fewer, or the loop would
    // read past its end.
    QVERIFY(n.v.size() >= want.size());
    for (int i = 0; i < want.size(); ++i)
      QVERIFY2(near(n.v[i], want[i]),
               qPrintable(QString("value %1: %2, want %3").arg(i).arg(n.v[i]).arg(want[i])));

    // The observations reached the RINEX writer: both satellites, every second.
    const QStringList obsFiles = QDir(home.file("rnx")).entryList({"*.18O"}, QDir::Files);
    QCOMPARE(obsFiles.size(), 1);
    const QByteArray obs = home.read("rnx/" + obsFiles[0]);
    // The text stops before the seconds, so it matches each of the ten epoch lines once.
    QCOMPARE(obs.count(" 18 01 14 21 20 "), 10);
    QCOMPARE(obs.count("  0  2G 9G14\n"), 10);
    // First epoch, satellite 9: 21000000000 mm is 21000000.000 m, followed by a zero column and
    // the ranges with the 150 mm and 3100 mm offsets added.
    QVERIFY(obs.contains(" 18 01 14 21 20  0.0000000  0  2G 9G14\n"
                         "  21000000.000           0.000    21000000.150    21000003.100"));
    QVERIFY(obs.contains("        47.000          41.000\n"));
  }
};

QTEST_GUILESS_MAIN(TestE2ERtigsFile)
#include "tst_e2e_rtigsfile.moc"
