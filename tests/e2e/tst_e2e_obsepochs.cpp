// File mode on streams whose epochs are not whole seconds or come faster than
// 1 Hz, and on real captures: the RINEX 2.11 epochs, satellites and
// loss-of-lock flags against convbin's, and the per-second file.
#include <QtTest>

#include <algorithm>

#include "obstext.h"
#include "rtcm3encoder.h"
#include "rtcm3peers.h"
#include "rtcm3retime.h"
#include "testenv.h"
#include "vyrhome.h"

using rtcm3enc::ObsSat;
using rtcm3peers::Rinex2Epoch;
using testenv::bytesOf;
using testenv::Home;

namespace {

// True only if the file opened and took every byte. The QFile closes, and so flushes, on return,
// before another program reads the file.
bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Runs the program on a recorded stream; the RINEX 2.11 file it wrote, or empty.
QString runFileMode(const Home& home, const QString& input, const QString& date,
                    const QString& time) {
  // Everything is written below the test's home. The plain-text file and the log lie outside rnx,
  // so they do not disturb the file count at the end.
  QDir().mkpath(home.file("rnx"));
  home.set({{"rnxPath", home.file("rnx")},
            {"outFile", home.file("obs.txt")},
            {"logFile", home.file("log")},
            {"waitTime", 1}});
  const testenv::Run r =
      home.run({"--file", input, "--format", "RTCM_3", "--date", date, "--time", time}, {}, 120000);
  if (r.exitCode != 0)
    return QString();
  const QStringList files = QDir(home.file("rnx")).entryList(QDir::Files);
  // Exactly one file must be there: none, or output split over several names, counts as a failure
  // just like a non-zero exit code.
  return files.size() == 1 ? QDir(home.file("rnx")).filePath(files.first()) : QString();
}

// The plain-text file's blocks: per block the satellites with their epoch,
// "G05 515220.6".
QList<QStringList> fileBlocks(const QByteArray& text) {
  // Only records of exactly 14 fields are taken, with field 1 as the satellite and field 3 as its
  // epoch. A block without such a record still adds an empty list, so the index of a block stays
  // its position in the file.
  QList<QStringList> blocks;
  for (const obstext::t_block& block : obstext::blocks(text)) {
    blocks << QStringList();
    for (const obstext::t_fields& f : block)
      if (f.size() == 14)
        blocks.last() << QString::fromLatin1(f[1] + ' ' + f[3]);
  }
  return blocks;
}

// Works on a copy, so the caller's list keeps its order.
QStringList sorted(QStringList l) {
  std::sort(l.begin(), l.end());
  return l;
}

} // namespace

// Both tests go through runFileMode. The first knows the right result from what it encoded, the
// second takes it from convbin run on the same input.
class TestE2EObsEpochs : public QObject {
  Q_OBJECT

 private slots:
  // Ten epochs of 8 GPS and 5 GLONASS satellites, built with the encoder;
  // lock times grow but that of G03 falls once.
  void encodedEpochs_data() {
    QTest::addColumn<int>("shiftMs");
    QTest::addColumn<int>("rate");
    QTest::newRow("whole seconds") << 0 << 1;
    QTest::newRow("600 ms after the second") << 600 << 1;
    QTest::newRow("5 Hz") << 0 << 5;
  }
  void encodedEpochs() {
    QFETCH(int, shiftMs);
    QFETCH(int, rate);
    const int first = 515220; // 2009-12-18 23:07:00 GPS
    const int seconds = 10;
    // Epoch 6 at 1 Hz and epoch 30 at 5 Hz, in both cases six seconds after the first.
    const int slipEpoch = 6 * rate; // G03's lock time falls here
    rtcm3enc::Bytes stream;
    for (int e = 0; e < seconds * rate; ++e) {
      // Milliseconds after the first second: at 5 Hz epoch 7 gives 1400, which is split below into
      // one second and 400 ms.
      const int ms = shiftMs + e * 1000 / rate;
      std::vector<ObsSat> gps, glo;
      // Ids 1 to 8 become the GPS satellites, 9 to 13 the GLONASS satellites 1 to 5. The slip test
      // looks at id, not s.id, so GLONASS satellite 3 (id 11) keeps its lock.
      for (int id = 1; id <= 13; ++id) {
        ObsSat s;
        s.id = id <= 8 ? id : id - 8;
        s.range = 1000000u + uint32_t(100 * id + e);
        s.ambiguity = 70;
        s.cnr1 = s.cnr2 = 180;
        s.l2Code = 1;
        // At 1 Hz the lock time of G03 runs 25, 1, 27 around the slip. Only the fall means lost
        // lock; the rise after it must not raise a second flag.
        s.lock1 = s.lock2 = id == 3 && e == slipEpoch ? 1 : 20 + e;
        (id <= 8 ? gps : glo).push_back(s);
      }
      // Message 1004 carries the GPS time of week in milliseconds, for instance 515220600 with the
      // 600 ms shift, which fits 32 bits. Message 1012 carries the GLONASS time of day instead,
      // hence the conversion for the same instant.
      rtcm3enc::append(
          stream, rtcm3enc::frame(rtcm3enc::observations(
                      1004, uint32_t(first + ms / 1000) * 1000u + uint32_t(ms % 1000), true, gps)));
      rtcm3enc::append(stream,
                       rtcm3enc::frame(rtcm3enc::observations(
                           1012, rtcm3enc::glonassTod(first + ms / 1000, ms % 1000), false, glo)));
    }
    Home home;
    QVERIFY(writeFile(home.file("enco0.rtcm3"), bytesOf(stream)));
    const QString rinex = runFileMode(home, home.file("enco0.rtcm3"), "2009-12-18", "23:07:00");
    QVERIFY2(!rinex.isEmpty(), home.read("log").constData());
    QList<Rinex2Epoch> epochs;
    QVERIFY(rtcm3peers::readRinex2Obs(rinex, epochs));

    // One RINEX epoch per encoded epoch, each satellite once, in time order.
    QCOMPARE(epochs.size(), seconds * rate);
    const qint64 t0 = rtcm3peers::gpsMsecs(1562, first);
    QStringList flagged;
    for (int e = 0; e < epochs.size(); ++e) {
      QCOMPARE(epochs[e].msecs, t0 + shiftMs + e * 1000 / rate);
      // The records are keyed by satellite, so one listed twice would still count in sats but not
      // in records. Both sizes at 13 mean that each satellite stands there once.
      QCOMPARE(epochs[e].sats.size(), 13);
      QCOMPARE(epochs[e].records.size(), 13);
      // Bit 0 of the RINEX loss-of-lock indicator marks lost lock, and the other bits are ignored.
      // A type that is absent yields 0 and so no flag.
      for (auto r = epochs[e].records.cbegin(); r != epochs[e].records.cend(); ++r)
        for (const char* type : {"L1", "L2"})
          if (r.value().value(type).second & 1)
            flagged << QStringLiteral("%1 %2 %3").arg(e).arg(r.key(), type);
    }
    // The whole list is compared, so a flag at the first epoch, on another satellite or after the
    // slip fails the test too.
    QCOMPARE(flagged, QStringList({QStringLiteral("%1 G03 L1").arg(slipEpoch),
                                   QStringLiteral("%1 G03 L2").arg(slipEpoch)}));

    // The per-second file: one epoch per second, the one nearest to it.
    const QList<QStringList> blocks = fileBlocks(home.read("obs.txt"));
    QVERIFY2(blocks.size() >= seconds - 1, qPrintable(QString::number(blocks.size())));
    // The last second is not required, so nine blocks are checked. With the 600 ms shift block 1
    // must hold 515221.6; at 5 Hz it must hold 515221.0 and none of the four epochs that follow
    // within that second.
    for (int b = 0; b < seconds - 1; ++b) {
      QCOMPARE(blocks[b].size(), 13);
      QStringList block = blocks[b];
      // removeDuplicates returns how many entries it dropped, so 0 means that no satellite
      // repeats.
      QCOMPARE(int(block.removeDuplicates()), 0);
      for (const QString& s : block)
        QCOMPARE(s.section(' ', 1).toDouble(), first + b + shiftMs / 1000.0);
    }
  }

  // Real captures, also re-timed, against convbin's RINEX 2.11 of the same
  // bytes: the same epochs and satellites, the same ranges and phases, and
  // few loss-of-lock flags that convbin does not set.
  void capturesAgainstConvbin_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<int>("shiftMs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("epochCount");
    QTest::newRow("bndm") << "gpsd/daemon-rtcm3.bndm.log" << 0 << 1 << "2020-01-25"
                          << "02:16:00" << 33;
    QTest::newRow("testglo") << "rtklib/testglo.rtcm3" << 0 << 1 << "2009-12-18"
                             << "23:08:00" << 186;
    QTest::newRow("testglo 600 ms later") << "rtklib/testglo.rtcm3" << 600 << 1 << "2009-12-18"
                                          << "23:08:00" << 186;
    // Re-timing to 5 Hz makes 5 × 186 = 930 epochs of the capture, while the shift alone leaves
    // their number at 186.
    QTest::newRow("testglo at 5 Hz") << "rtklib/testglo.rtcm3" << 0 << 5 << "2009-12-18"
                                     << "23:08:00" << 930;
  }
  void capturesAgainstConvbin() {
    QFETCH(QString, capture);
    QFETCH(int, shiftMs);
    QFETCH(int, rate);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, epochCount);
    const QString original = rtcm3peers::sample(capture);
    if (original.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    const QString convbin = rtcm3peers::program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    Home home;
    QString input = original;
    // An unchanged capture is read in place; otherwise a re-timed copy is written, and both
    // programs read that same copy.
    if (shiftMs != 0 || rate != 1) {
      QFile f(original);
      QVERIFY(f.open(QIODevice::ReadOnly));
      input = home.file("capt0.rtcm3");
      QVERIFY(writeFile(input, bytesOf(rtcm3retime::retimed(bytesOf(f.readAll()), shiftMs, rate))));
    }
    const QString theirsPath = home.file("convbin.obs");
    // RTCM 3 observation messages carry no GPS week, so convbin needs an approximate time as well.
    // It takes the date with slashes; the replacement works on a copy because runFileMode needs
    // the dashes.
    QVERIFY(rtcm3peers::runPeer(convbin,
                                {"-r", "rtcm3", "-tr", QString(date).replace('-', '/'), time, "-v",
                                 "2.11", "-o", theirsPath, input},
                                QString()));
    QList<Rinex2Epoch> theirs, ours;
    QVERIFY(rtcm3peers::readRinex2Obs(theirsPath, theirs));
    const QString rinex = runFileMode(home, input, date, time);
    QVERIFY2(!rinex.isEmpty(), home.read("log").constData());
    QVERIFY(rtcm3peers::readRinex2Obs(rinex, ours));

    // Both counts are checked before the loop, which uses one index for the two lists.
    QCOMPARE(ours.size(), epochCount);
    QCOMPARE(theirs.size(), epochCount);
    int records = 0, extraFlags = 0, minSats = 99, maxSats = 0;
    QStringList problems;
    for (int e = 0; e < ours.size(); ++e) {
      const Rinex2Epoch& o = ours[e];
      const Rinex2Epoch& t = theirs[e];
      // The two programs may list satellites in different orders, so sorted copies are compared.
      // An epoch that differs is noted and skipped, as its records could not be paired.
      if (o.msecs != t.msecs || sorted(o.sats) != sorted(t.sats)) {
        problems << QStringLiteral("epoch %1: %2, convbin %3")
                        .arg(e)
                        .arg(o.sats.join(' '), t.sats.join(' '));
        continue;
      }
      minSats = std::min(minSats, int(o.sats.size()));
      maxSats = std::max(maxSats, int(o.sats.size()));
      for (const QString& sat : o.sats) {
        ++records;
        const auto& mine = o.records[sat];
        const auto& other = t.records[sat];
        // Only types that convbin wrote are compared; one missing on our side reads as 0 and so
        // shows up as a difference. RINEX values have three decimals: the limit lets a rounding
        // difference of 0.001 pass but not 0.002.
        for (const char* type : {"C1", "L1", "L2"})
          if (other.contains(type) && qAbs(mine.value(type).first - other[type].first) > 0.0015)
            problems << QStringLiteral("epoch %1 %2 %3").arg(e).arg(sat, type);
        // Counted in one direction only: a flag that convbin sets and the program does not is left
        // out of the count.
        for (const char* type : {"L1", "L2"})
          if ((mine.value(type).second & 1) && !(other.value(type).second & 1))
            ++extraFlags;
      }
    }
    // Prints at most ten differences before the comparison below ends the test.
    for (int i = 0; i < problems.size() && i < 10; ++i)
      qWarning().noquote() << problems[i];
    QCOMPARE(problems.size(), 0);
    qInfo("%d epochs of %d to %d satellites, %d satellite records, %d loss-of-lock flags not "
          "set by convbin (%.2f %%)",
          int(ours.size()), minSats, maxSats, records, extraFlags, 100.0 * extraFlags / records);
    // At most 2 % of the records: 3000 records allow 60 extra flags.
    QVERIFY(extraFlags * 50 <= records);
  }
};

QTEST_GUILESS_MAIN(TestE2EObsEpochs)
#include "tst_e2e_obsepochs.moc"
