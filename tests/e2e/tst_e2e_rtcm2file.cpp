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

  // RINEX 2.11 and 3.00 against convbin's of the same bytes: the epochs,
  // every value, and the loss-of-lock flags but for a satellite's first
  // epoch. With a bit flipped every 500 bytes, packets fail their parity: an
  // epoch is kept with what it got, every epoch convbin keeps among them.
  void rinexValuesAsConvbin_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("flipEvery"); // bytes; 0: the capture as it is
    QTest::addColumn<int>("epochs");    // convbin's
    QTest::addColumn<int>("ourEpochs");
    QTest::addColumn<int>("version");
    // The captures' hours (see the samples' notes).
    for (int version : {2, 3}) {
      const QString v = version == 2 ? " 2.11" : " 3.00";
      QTest::newRow(qPrintable("testglo" + v)) << "rtklib/testglo.rtcm2"
                                               << "2009-12-18"
                                               << "23:13:00" << 0 << 186 << 186 << version;
      QTest::newRow(qPrintable("Bend" + v)) << "gpsd/daemon-rtcm2.bend.log"
                                            << "2020-01-15"
                                            << "03:49:36" << 0 << 28 << 28 << version;
      QTest::newRow(qPrintable("Bend, bits flipped" + v))
          << "gpsd/daemon-rtcm2.bend.log"
          << "2020-01-15"
          << "03:49:36" << 500 << 18 << 27 << version;
    }
  }

  void rinexValuesAsConvbin() {
    QFETCH(QString, capture);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, flipEvery);
    QFETCH(int, epochs);
    QFETCH(int, ourEpochs);
    QFETCH(int, version);
    QString path = rtcm3peers::sample(capture);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    const QString convbin = rtcm3peers::program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");

    Home home;
    if (flipEvery > 0) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QByteArray bytes = f.readAll();
      int start = 0;
      while (bytes.mid(start, 1) == "#") // the log's comment lines
        start = int(bytes.indexOf('\n', start)) + 1;
      for (qsizetype i = start + flipEvery / 2; i < bytes.size(); i += flipEvery)
        bytes[i] = char(bytes[i] ^ 0x04);
      path = home.file("flipped.rtcm2");
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    QDir().mkpath(home.file("rnx"));
    // One file for the whole capture, as convbin writes it.
    home.set({{"rnxPath", home.file("rnx")},
              {"logFile", home.file("log")},
              {"rnxIntr", "1 day"},
              {"rnxV3", version == 3 ? 2 : 0}});
    const testenv::Run r =
        home.run({"--file", path, "--format", "RTCM_2", "--date", date, "--time", time}, {}, 50000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    const QDir rnx(home.file("rnx"));
    const QStringList files = rnx.entryList({"*O"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 1);
    const QString oursPath = rnx.filePath(files.first());

    const QString theirsPath = home.file("convbin.obs");
    QVERIFY(
        rtcm3peers::runPeer(convbin,
                            {"-r", "rtcm2", "-tr", QString(date).replace('-', '/'), time, "-v",
                             version == 3 ? "3.00" : "2.11", "-od", "-os", "-o", theirsPath, path},
                            QString()));
    // One map for both versions: epoch -> satellite -> C1, P1, P2, L1, L2 ...
    rinex2::Obs ours, theirs;
    if (version == 2) {
      QVERIFY(rinex2::read(oursPath, ours));
      QVERIFY(rinex2::read(theirsPath, theirs));
    } else {
      for (const auto& [file, obs] :
           {std::make_pair(oursPath, &ours), std::make_pair(theirsPath, &theirs)}) {
        rtcm3peers::RinexObs v3;
        QVERIFY(rtcm3peers::readRinexObs(file, v3));
        for (auto e = v3.epochs.cbegin(); e != v3.epochs.cend(); ++e)
          for (auto sat = e.value().cbegin(); sat != e.value().cend(); ++sat)
            for (auto v = sat.value().cbegin(); v != sat.value().cend(); ++v) {
              // C1C is C1, C1P or C1W P1; a phase or strength by its band.
              const QString code = v.key();
              const QString type =
                  code.startsWith('C') && code.at(2) != 'C' ? 'P' + code.mid(1, 1) : code.left(2);
              if (v.value() != 0.0 || !obs->epochs[e.key()][sat.key()].contains(type))
                obs->epochs[e.key()][sat.key()][type] = v.value();
            }
      }
    }
    QCOMPARE(theirs.epochs.size(), epochs);
    QCOMPARE(ours.epochs.size(), ourEpochs);
    for (qint64 key : theirs.epochs.keys())
      QVERIFY2(ours.epochs.contains(key), qPrintable(QString::number(key)));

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

    const rtcm3peers::LossOfLockComparison lli =
        rtcm3peers::compareLossOfLock(oursPath, theirsPath);
    QVERIFY(lli.read);
    for (int i = 0; i < lli.missing.size() && i < 10; ++i)
      qWarning().noquote() << "missing:" << lli.missing[i];
    for (int i = 0; i < lli.extra.size() && i < 10; ++i)
      qWarning().noquote() << "not set by convbin:" << lli.extra[i];
    qInfo("%d phases compared, %d loss-of-lock flags as convbin's", lli.compared, lli.flagged);
    QVERIFY(lli.compared > epochs * 10);
    QCOMPARE(lli.missing.size(), 0);
    QCOMPARE(lli.extra.size(), 0);
  }
};

QTEST_GUILESS_MAIN(TestE2ERtcm2File)
#include "tst_e2e_rtcm2file.moc"
