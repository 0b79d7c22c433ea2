// File mode on a real RTCM 2 capture: the program decodes it and writes the
// synchronized observation file, one block per second with the eight GPS
// satellites of the capture.
#include <QtTest>

#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;

class TestE2ERtcm2File : public QObject {
  Q_OBJECT

 private slots:
  void captureToObservationFile() {
    const QString capture = rtcm3peers::sample("gpsd/daemon-rtcm2.bend.log");
    if (capture.isEmpty())
      QSKIP("sample gpsd/daemon-rtcm2.bend.log not found");
    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"rnxPath", home.file("rnx")},
              {"outFile", home.file("obs.txt")},
              {"logFile", home.file("log")},
              {"waitTime", 1}});
    // The capture's hour (see the samples' notes).
    const testenv::Run r = home.run(
        {"--file", capture, "--format", "RTCM_2", "--date", "2020-01-15", "--time", "03:49:36"}, {},
        50000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    QCOMPARE(r.err, QByteArray());
    const QList<QByteArray> log = home.read("log").split('\n');
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[1], QByteArray("20-01-15 03:49:36 Get Data: daem in RTCM 2.x format"));

    QMap<QByteArray, QStringList> blocks; // second of week -> satellites
    QByteArray current;
    bool inBlock = false;
    for (const QByteArray& line : home.read("obs.txt").split('\n')) {
      if (line == "BEGEPOCH") {
        inBlock = true;
        current.clear();
        continue;
      }
      if (line == "ENDEPOCH" || line.isEmpty()) {
        inBlock = false;
        continue;
      }
      QVERIFY(inBlock);
      const QList<QByteArray> f = line.simplified().split(' ');
      QCOMPARE(f.size(), 14);
      QCOMPARE(f[0], QByteArray("daem")); // from the file name
      QCOMPARE(f[2], QByteArray("2088"));
      if (current.isEmpty())
        current = f[3];
      QCOMPARE(f[3], current);
      blocks[current] << QString::fromLatin1(f[1]);
    }
    // Every one of the capture's 28 epochs, the last one included.
    QCOMPARE(blocks.size(), 28);
    for (const QStringList& sats : blocks) {
      QCOMPARE(sats.size(), 8);
      for (const QString& s : sats)
        QVERIFY(s.startsWith('G'));
    }
  }
};

QTEST_GUILESS_MAIN(TestE2ERtcm2File)
#include "tst_e2e_rtcm2file.moc"
