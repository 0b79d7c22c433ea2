// File mode on a real RTCM 3 capture: the program decodes it and writes the
// synchronized observation file, one block per second, with the satellites
// that convbin finds in each epoch.
#include <QtTest>

#include "obstext.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrutils.h"

using testenv::Home;

// Convbin's reading of the capture is the reference: it is made first, then the program runs over
// the same capture and its observation text is parsed back. Both sides are keyed by GPS time in
// milliseconds and compared epoch by epoch, satellites only, not the observed values. Without the
// capture or convbin there is nothing to compare.
class TestE2ERtcm3File : public QObject {
  Q_OBJECT

 private slots:
  void captureToObservationFile() {
    const QString capture = rtcm3peers::sample("rtklib/testglo.rtcm3");
    if (capture.isEmpty())
      VYR_SKIP_OR_FAIL("sample rtklib/testglo.rtcm3 not found");
    if (rtcm3peers::program("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    QTemporaryDir tmp;
    QString obsPath, navPath;
    QVERIFY2(
        rtcm3peers::convbinObs(capture, "2009/12/18", "23:00:00", tmp.path(), obsPath, navPath),
        "convbin failed");
    rtcm3peers::RinexObs theirs;
    QVERIFY(rtcm3peers::readRinexObs(obsPath, theirs));
    // Pins the reference itself, so that two equally short results cannot pass as agreement.
    QCOMPARE(theirs.epochs.size(), 186);

    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"rnxPath", home.file("rnx")},
              {"outFile", home.file("obs.txt")},
              {"logFile", home.file("log")},
              {"waitTime", 1}});
    const testenv::Run r = home.run(
        {"--file", capture, "--format", "RTCM_3", "--date", "2009-12-18", "--time", "23:08:00"}, {},
        50000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    QCOMPARE(r.err, QByteArray());

    const QList<QByteArray> log = home.read("log").split('\n');
    // Guards the index below, since the line looked for is the second one.
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[1], QByteArray("09-12-18 23:08:00 Get Data: test in RTCM 3.x format"));
    QVERIFY(!home.read("log").contains("No valid RINEX"));

    // Blocks of "BEGEPOCH", one line per satellite of one epoch, "ENDEPOCH".
    QMap<qint64, QStringList> blocks;
    // The map sorts its keys, so this list keeps the epochs as the file has them. A block out of
    // sequence or a repeated epoch would otherwise go unnoticed.
    QList<qint64> order;
    QStringList problems;
    bool wellFormed = false;
    for (const obstext::t_block& block : obstext::blocks(home.read("obs.txt"), &wellFormed)) {
      // -1 means that no valid line of this block has been seen yet; the first one sets the epoch
      // for the rest.
      qint64 current = -1;
      for (const obstext::t_fields& f : block) {
        const QString line = QString::fromLatin1(f.join(' '));
        // The field count is tested first because the later tests and the key index into the line.
        // Only week 1562 gets past, which is why the key can use it as a constant.
        if (f.size() != 14 || f[0] != "test" || f[2] != "1562") {
          problems << "unexpected line " + line;
          continue;
        }
        const qint64 key = rtcm3peers::gpsMsecs(1562, f[3].toDouble());
        if (current == -1) {
          current = key;
          order << key;
        } else if (key != current) {
          problems << "two epochs in one block: " + line;
        }
        blocks[key] << QString::fromLatin1(f[1]);
      }
    }
    QVERIFY(wellFormed);
    // Ten lines are enough to see what went wrong; the check after it counts them all.
    for (int i = 0; i < problems.size() && i < 10; ++i)
      qWarning().noquote() << problems[i];
    QCOMPARE(problems.size(), 0);

    // One block per second from the first epoch on, the last one included.
    const QList<qint64> epochs = theirs.epochs.keys();
    // Together with the 186 reference epochs this keeps both indexes in the loop within range.
    QCOMPARE(order.size(), 186);
    for (int i = 0; i < order.size(); ++i) {
      QCOMPARE(order[i], epochs[i]);
      QStringList sats = blocks[order[i]];
      // The order of satellites within a block is not tested. Duplicates stay in the list, so a
      // satellite written twice fails the comparison.
      std::sort(sats.begin(), sats.end());
      QCOMPARE(sats, theirs.epochs[order[i]].keys());
    }
  }
};

QTEST_GUILESS_MAIN(TestE2ERtcm3File)
#include "tst_e2e_rtcm3file.moc"
