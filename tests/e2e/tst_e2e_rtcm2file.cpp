// File mode on real RTCM 2 captures: the program decodes them and writes the
// synchronized observation file, one block per second with the eight GPS
// satellites of the capture, and RINEX 2.11 files whose every value convbin
// writes too.
#include <QtTest>

#include <cmath>

#include "obstext.h"
#include "rinex2obs.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;

namespace {
// Our value against the peer's; phases modulo the 2^23 cycles that RTCM 2
// leaves open (the peer writes them as sent, ours are resolved).
bool sameValue(const QString& type, double ours, double theirs) {
  double diff = ours - theirs;
  if (type.startsWith('L')) {
    const double a = 8388608.0;
    diff -= a * std::floor(diff / a + 0.5);
  }
  return std::fabs(diff) < 0.0015;
}
} // namespace

class TestE2ERtcm2File : public QObject {
  Q_OBJECT

 private slots:
  void captureToObservationFile() {
    const QString capture = rtcm3peers::sample("gpsd/daemon-rtcm2.bend.log");
    if (capture.isEmpty())
      VYR_SKIP_OR_FAIL("sample gpsd/daemon-rtcm2.bend.log not found");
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
    bool wellFormed = false;
    for (const obstext::t_block& block : obstext::blocks(home.read("obs.txt"), &wellFormed)) {
      for (const obstext::t_fields& f : block) {
        QCOMPARE(f.size(), 14);
        QCOMPARE(f[0], QByteArray("daem")); // from the file name
        QCOMPARE(f[2], QByteArray("2088"));
        QCOMPARE(f[3], block.first()[3]);
        blocks[f[3]] << QString::fromLatin1(f[1]);
      }
    }
    QVERIFY(wellFormed);
    // Every one of the capture's 28 epochs, the last one included.
    QCOMPARE(blocks.size(), 28);
    for (const QStringList& sats : blocks) {
      QCOMPARE(sats.size(), 8);
      for (const QString& s : sats)
        QVERIFY(s.startsWith('G'));
    }
  }

  void rinexValuesAsConvbin_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("epochs");
    // The captures' hours (see the samples' notes).
    QTest::newRow("testglo") << "rtklib/testglo.rtcm2"
                             << "2009-12-18"
                             << "23:13:00" << 186;
    QTest::newRow("Bend") << "gpsd/daemon-rtcm2.bend.log"
                          << "2020-01-15"
                          << "03:49:36" << 28;
  }

  void rinexValuesAsConvbin() {
    QFETCH(QString, capture);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, epochs);
    const QString path = rtcm3peers::sample(capture);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    const QString convbin = rtcm3peers::program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");

    Home home;
    QDir().mkpath(home.file("rnx"));
    // One file for the whole capture, as convbin writes it.
    home.set({{"rnxPath", home.file("rnx")}, {"logFile", home.file("log")}, {"rnxIntr", "1 day"}});
    const testenv::Run r =
        home.run({"--file", path, "--format", "RTCM_2", "--date", date, "--time", time}, {}, 50000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    rinex2::Obs ours;
    const QDir rnx(home.file("rnx"));
    for (const QString& name : rnx.entryList({"*O"}, QDir::Files, QDir::Name))
      QVERIFY2(rinex2::read(rnx.filePath(name), ours), qPrintable(name));
    QVERIFY(!ours.epochs.isEmpty());

    const QString theirsPath = home.file("convbin.obs");
    QVERIFY(rtcm3peers::runPeer(convbin,
                                {"-r", "rtcm2", "-tr", QString(date).replace('-', '/'), time, "-v",
                                 "2.11", "-od", "-os", "-o", theirsPath, path},
                                QString()));
    rinex2::Obs theirs;
    QVERIFY(rinex2::read(theirsPath, theirs));
    QCOMPARE(theirs.epochs.size(), epochs);
    QCOMPARE(ours.epochs.keys(), theirs.epochs.keys());

    // Both ways: every value we write convbin writes alike, and every value
    // convbin writes we write. 0.000 is our empty field.
    QMap<QString, int> equal;
    QStringList problems;
    for (auto e = theirs.epochs.constBegin(); e != theirs.epochs.constEnd(); ++e) {
      const auto& ourEpoch = ours.epochs[e.key()];
      QStringList sats = ourEpoch.keys() + e.value().keys();
      sats.removeDuplicates();
      for (const QString& sat : sats) {
        const auto& mine = ourEpoch.value(sat);
        const auto& peer = e.value().value(sat);
        QStringList types = mine.keys() + peer.keys();
        types.removeDuplicates();
        for (const QString& type : types) {
          const double a = mine.value(type), b = peer.value(type);
          if (a == 0.0 && b == 0.0)
            continue;
          if (a == 0.0 || b == 0.0 || !sameValue(type, a, b))
            problems << QString("%1 %2 %3: %4 / %5")
                            .arg(e.key())
                            .arg(sat, type)
                            .arg(a, 0, 'f', 3)
                            .arg(b, 0, 'f', 3);
          else
            ++equal[type];
        }
      }
    }
    qInfo() << "values equal to convbin's:" << equal;
    for (int i = 0; i < problems.size() && i < 10; ++i)
      qWarning().noquote() << problems[i];
    QCOMPARE(problems.size(), 0);
    QCOMPARE(equal.keys(), (QStringList{"C1", "L1", "L2", "P2"}));
  }
};

QTEST_GUILESS_MAIN(TestE2ERtcm2File)
#include "tst_e2e_rtcm2file.moc"
