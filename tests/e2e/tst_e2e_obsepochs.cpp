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

// Failure comes back as a value because QVERIFY only returns from the function it stands in; the
// caller wraps this call in QVERIFY and so stops its own test. The file is closed when f goes out
// of scope, so its content is written out before another process opens the path.
bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Runs the program on a recorded stream; the RINEX file it wrote (2.11
// unless the settings say otherwise), or empty.
QString runFileMode(const Home& home, const QString& input, const QString& date,
                    const QString& time, const QVariantMap& more = {}) {
  // The RINEX output gets a directory of its own, apart from obs.txt, the log and the input, so
  // that the file count at the end sees nothing else.
  QDir().mkpath(home.file("rnx"));
  QVariantMap settings = {{"rnxPath", home.file("rnx")},
                          {"outFile", home.file("obs.txt")},
                          {"logFile", home.file("log")},
                          {"waitTime", 1}};
  // Entries of more replace defaults of the same key, so a caller can add settings such as
  // rnxSampl or override those above.
  settings.insert(more);
  home.set(settings);
  const testenv::Run r =
      home.run({"--file", input, "--format", "RTCM_3", "--date", date, "--time", time}, {}, 120000);
  if (r.exitCode != 0)
    return QString();
  const QStringList files = QDir(home.file("rnx")).entryList(QDir::Files);
  // Exactly one output file is accepted. None, or several, gives the same empty string as a failed
  // run, and the callers then print the program's log.
  return files.size() == 1 ? QDir(home.file("rnx")).filePath(files.first()) : QString();
}

// The plain-text file's blocks: per block the satellites with their epoch,
// "G05 515220.6".
QList<QStringList> fileBlocks(const QByteArray& text) {
  QList<QStringList> blocks;
  for (const obstext::t_block& block : obstext::blocks(text)) {
    // The block is added before its lines are looked at, so a block without a single 14-field line
    // stays in the list as an empty entry and fails the callers' size check instead of vanishing.
    blocks << QStringList();
    for (const obstext::t_fields& f : block)
      if (f.size() == 14)
        blocks.last() << QString::fromLatin1(f[1] + ' ' + f[3]);
  }
  return blocks;
}

// Takes its list by value, so sorting leaves the caller's satellite order alone.
QStringList sorted(QStringList l) {
  std::sort(l.begin(), l.end());
  return l;
}

} // namespace

// Each test slot runs once per row of its _data slot and creates a new Home every time, so output
// of one row can't be counted in the next. The comparisons with convbin give both programs the
// same input file and skip or fail when convbin is absent.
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
    // Scaled by the rate so that the slip stays 6 s into the stream: epoch 6 at 1 Hz, epoch 30 at
    // 5 Hz.
    const int slipEpoch = 6 * rate; // G03's lock time falls here
    rtcm3enc::Bytes stream;
    for (int e = 0; e < seconds * rate; ++e) {
      // Milliseconds since first. At 5 Hz epoch 7 gives 1400, sent below as second first + 1 and
      // 400 ms.
      const int ms = shiftMs + e * 1000 / rate;
      std::vector<ObsSat> gps, glo;
      for (int id = 1; id <= 13; ++id) {
        ObsSat s;
        // Numbers 1 to 8 are GPS satellites; 9 to 13 become GLONASS slots 1 to 5.
        s.id = id <= 8 ? id : id - 8;
        s.range = 1000000u + uint32_t(100 * id + e);
        s.ambiguity = 70;
        s.cnr1 = s.cnr2 = 180;
        s.l2Code = 1;
        // The test is on id, not s.id, so GLONASS slot 3 (id 11) keeps its lock. At 1 Hz G03 sends
        // 25, 1, 27 around the slip: the value falls once and then rises again, which must give
        // one flagged epoch and not two.
        s.lock1 = s.lock2 = id == 3 && e == slipEpoch ? 1 : 20 + e;
        (id <= 8 ? gps : glo).push_back(s);
      }
      // The true argument says that more messages of this epoch follow; the 1012 message below
      // carries false and completes it. Both messages must therefore stand for the same instant,
      // in this order.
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
      // Compared in milliseconds, so an epoch rounded to the whole second fails in the 600 ms and
      // 5 Hz rows.
      QCOMPARE(epochs[e].msecs, t0 + shiftMs + e * 1000 / rate);
      QCOMPARE(epochs[e].sats.size(), 13);
      // sats lists the satellites as read while records is keyed by satellite, so 13 in both rules
      // out one listed twice in place of another.
      QCOMPARE(epochs[e].records.size(), 13);
      for (auto r = epochs[e].records.cbegin(); r != epochs[e].records.cend(); ++r)
        for (const char* type : {"L1", "L2"})
          if (r.value().value(type).second & 1)
            flagged << QStringLiteral("%1 %2 %3").arg(e).arg(r.key(), type);
    }
    // The whole list is compared: a flag on the first epoch, on the epoch after the slip or on
    // another satellite fails as surely as a missing one.
    QCOMPARE(flagged, QStringList({QStringLiteral("%1 G03 L1").arg(slipEpoch),
                                   QStringLiteral("%1 G03 L2").arg(slipEpoch)}));

    // The per-second file: one epoch per second, the one nearest to it.
    const QList<QStringList> blocks = fileBlocks(home.read("obs.txt"));
    // The block of the last second may be absent; the loop below checks the first nine.
    QVERIFY2(blocks.size() >= seconds - 1, qPrintable(QString::number(blocks.size())));
    for (int b = 0; b < seconds - 1; ++b) {
      QCOMPARE(blocks[b].size(), 13);
      QStringList block = blocks[b];
      QCOMPARE(int(block.removeDuplicates()), 0);
      for (const QString& s : block)
        QCOMPARE(s.section(' ', 1).toDouble(), first + b + shiftMs / 1000.0);
    }
  }

  // rnxSampl on a 5 Hz stream that starts between multiples, against
  // convbin -ti: the same epochs, and G03's loss of lock at 12.4 s (its lock
  // time falls there) on the next epoch written.
  void sampledAgainstConvbin_data() {
    QTest::addColumn<int>("sampling");
    QTest::addColumn<int>("epochCount"); // convbin's
    // The stream runs from -0.6 s to 69.2 s around first, itself a multiple of 30. That leaves 0
    // to 69 for 1 s, 0 to 65 for 5 s, and 0, 30 and 60 for 30 s.
    QTest::newRow("1 s") << 1 << 70;
    QTest::newRow("5 s") << 5 << 14;
    QTest::newRow("30 s") << 30 << 3;
  }
  void sampledAgainstConvbin() {
    QFETCH(int, sampling);
    QFETCH(int, epochCount);
    const QString convbin = rtcm3peers::program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    const int first = 515220; // 2009-12-18 23:07:00 GPS
    const int startMs = -600, epochs = 5 * 70, slipMs = 12400;
    rtcm3enc::Bytes stream;
    for (int e = 0; e < epochs; ++e) {
      const int ms = startMs + e * 200;
      // Integer division truncates towards zero, so -600 / 1000 would give 0; the second before
      // first has to be chosen explicitly. One second back is enough because startMs is above
      // -1000.
      const int sec = first + (ms < 0 ? -1 : ms / 1000);
      // The remainder of a negative number is negative in C++; adding 1000 turns -600 into 400, so
      // the first epoch is 515219.400.
      const int msOfSec = ((ms % 1000) + 1000) % 1000;
      std::vector<ObsSat> gps;
      for (int id = 1; id <= 8; ++id) {
        ObsSat s;
        s.id = id;
        s.range = 1000000u + uint32_t(100 * id + e);
        s.ambiguity = 70;
        s.cnr1 = s.cnr2 = 180;
        s.l2Code = 1;
        // Lock-time indicators in seconds up to 23 s.
        const int lockMs = id == 3 && ms >= slipMs ? ms - slipMs : ms + 5000;
        // G03 goes from 17 at 12.2 s to 0 at 12.4 s, and from there its lock time counts from the
        // slip. The other satellites rise to 23 and stay there.
        s.lock1 = s.lock2 = qMin(23, lockMs / 1000);
        gps.push_back(s);
      }
      // GPS is the only system here, so this message carries false and completes its epoch by
      // itself.
      rtcm3enc::append(stream, rtcm3enc::frame(rtcm3enc::observations(
                                   1004, uint32_t(sec) * 1000u + uint32_t(msOfSec), false, gps)));
    }
    Home home;
    QVERIFY(writeFile(home.file("samp0.rtcm3"), bytesOf(stream)));
    const QString theirsPath = home.file("convbin.obs");
    QVERIFY(
        rtcm3peers::runPeer(convbin,
                            {"-r", "rtcm3", "-tr", "2009/12/18", "23:07:00", "-v", "2.11", "-ti",
                             QString::number(sampling), "-o", theirsPath, home.file("samp0.rtcm3")},
                            QString()));
    const QString rinex = runFileMode(home, home.file("samp0.rtcm3"), "2009-12-18", "23:07:00",
                                      {{"rnxSampl", sampling}});
    QVERIFY2(!rinex.isEmpty(), home.read("log").constData());
    QList<Rinex2Epoch> theirs, ours;
    QVERIFY(rtcm3peers::readRinex2Obs(theirsPath, theirs));
    QVERIFY(rtcm3peers::readRinex2Obs(rinex, ours));
    QList<qint64> ourTimes, theirTimes;
    for (const Rinex2Epoch& e : ours)
      ourTimes << e.msecs;
    for (const Rinex2Epoch& e : theirs)
      theirTimes << e.msecs;
    // Checking convbin's count against the fixed number first keeps two equally short or empty
    // lists from passing as equal.
    QCOMPARE(theirTimes.size(), epochCount);
    QCOMPARE(ourTimes, theirTimes);
    // The first epoch written after the slip carries it.
    const qint64 t0 = rtcm3peers::gpsMsecs(1562, first);
    // Stays -1 if G03 is never flagged, which then fails the comparison with next.
    qint64 flaggedAt = -1;
    for (const Rinex2Epoch& e : ours)
      if (flaggedAt < 0 && (e.records.value("G03").value("L1").second & 1))
        flaggedAt = e.msecs - t0;
    // First multiple of the sampling after the slip: 13000, 15000 and 30000 ms. In the 30 s case
    // G03's lock time is 5 at 0 s and 17 at 30 s, so comparing written epochs alone shows no fall;
    // the slip has to be carried over from the epochs left out. The formula relies on slipMs not
    // being a multiple itself.
    const qint64 next = (slipMs / (1000 * sampling) + 1) * 1000 * sampling;
    QCOMPARE(flaggedAt, next);
    const rtcm3peers::LossOfLockComparison lli = rtcm3peers::compareLossOfLock(rinex, theirsPath);
    // Empty lists below mean agreement only if both files were read.
    QVERIFY(lli.read);
    qInfo("%d phases compared, %d loss-of-lock flags as convbin's", lli.compared, lli.flagged);
    QCOMPARE(lli.missing, QStringList());
    QCOMPARE(lli.extra, QStringList());
  }

  // Real captures, also re-timed, against convbin's RINEX 2.11 and 3.00 of
  // the same bytes: the same epochs and satellites, the same ranges and
  // phases, and the same loss-of-lock flags but for a satellite's first epoch
  // (which convbin flags).
  void capturesAgainstConvbin_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<int>("shiftMs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("epochCount");
    QTest::addColumn<int>("version");
    for (int version : {2, 3}) {
      const QString v = version == 2 ? " 2.11" : " 3.00";
      QTest::newRow(qPrintable("bndm" + v))
          << "gpsd/daemon-rtcm3.bndm.log" << 0 << 1 << "2020-01-25"
          << "02:16:00" << 33 << version;
      QTest::newRow(qPrintable("testglo" + v)) << "rtklib/testglo.rtcm3" << 0 << 1 << "2009-12-18"
                                               << "23:08:00" << 186 << version;
      QTest::newRow(qPrintable("testglo 600 ms later" + v))
          << "rtklib/testglo.rtcm3" << 600 << 1 << "2009-12-18"
          << "23:08:00" << 186 << version;
      QTest::newRow(qPrintable("testglo at 5 Hz" + v))
          << "rtklib/testglo.rtcm3" << 0 << 5 << "2009-12-18"
          << "23:08:00" << 930 << version;
    }
  }
  void capturesAgainstConvbin() {
    QFETCH(QString, capture);
    QFETCH(int, shiftMs);
    QFETCH(int, rate);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, epochCount);
    QFETCH(int, version);
    const QString original = rtcm3peers::sample(capture);
    if (original.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    const QString convbin = rtcm3peers::program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    Home home;
    QString input = original;
    // An unchanged capture is read in place; otherwise a re-timed copy goes into the home, and
    // both programs get that copy.
    if (shiftMs != 0 || rate != 1) {
      QFile f(original);
      QVERIFY(f.open(QIODevice::ReadOnly));
      input = home.file("capt0.rtcm3");
      QVERIFY(writeFile(input, bytesOf(rtcm3retime::retimed(bytesOf(f.readAll()), shiftMs, rate))));
    }
    const QString theirsPath = home.file("convbin.obs");
    QVERIFY(rtcm3peers::runPeer(convbin,
                                {"-r", "rtcm3", "-tr", QString(date).replace('-', '/'), time, "-v",
                                 version == 2 ? "2.11" : "3.00", "-o", theirsPath, input},
                                QString()));
    const QString rinex = runFileMode(home, input, date, time, {{"rnxV3", version == 3 ? 2 : 0}});
    QVERIFY2(!rinex.isEmpty(), home.read("log").constData());

    if (version == 2) {
      QList<Rinex2Epoch> theirs, ours;
      QVERIFY(rtcm3peers::readRinex2Obs(theirsPath, theirs));
      QVERIFY(rtcm3peers::readRinex2Obs(rinex, ours));
      // Both sizes are settled before the loop, which uses one index for the two lists.
      QCOMPARE(ours.size(), epochCount);
      QCOMPARE(theirs.size(), epochCount);
      QStringList problems;
      for (int e = 0; e < ours.size(); ++e) {
        const Rinex2Epoch& o = ours[e];
        const Rinex2Epoch& t = theirs[e];
        // Satellites are compared as sets, since the order within an epoch may differ. After a
        // mismatch the values are skipped, so one bad epoch gives one problem.
        if (o.msecs != t.msecs || sorted(o.sats) != sorted(t.sats)) {
          problems << QStringLiteral("epoch %1: %2, convbin %3")
                          .arg(e)
                          .arg(o.sats.join(' '), t.sats.join(' '));
          continue;
        }
        for (const QString& sat : o.sats) {
          const auto& mine = o.records[sat];
          const auto& other = t.records[sat];
          // Only values that convbin holds are compared. One missing on our side reads as 0 and so
          // shows up as a difference. The files give three decimals: the tolerance lets 0.001 pass
          // and stops 0.002.
          for (const char* type : {"C1", "L1", "L2"})
            if (other.contains(type) && qAbs(mine.value(type).first - other[type].first) > 0.0015)
              problems << QStringLiteral("epoch %1 %2 %3").arg(e).arg(sat, type);
        }
      }
      for (int i = 0; i < problems.size() && i < 10; ++i)
        qWarning().noquote() << problems[i];
      QCOMPARE(problems.size(), 0);
    } else {
      rtcm3peers::RinexObs theirs, ours;
      QVERIFY(rtcm3peers::readRinexObs(theirsPath, theirs));
      QVERIFY(rtcm3peers::readRinexObs(rinex, ours));
      QCOMPARE(ours.epochs.size(), epochCount);
      QCOMPARE(ours.epochs.keys(), theirs.epochs.keys());
      // Every phase and C/A range that convbin writes, by band.
      QStringList problems;
      for (auto e = theirs.epochs.cbegin(); e != theirs.epochs.cend(); ++e) {
        const auto& mine = ours.epochs[e.key()];
        if (mine.keys() != e.value().keys())
          problems << QStringLiteral("%1: satellites differ").arg(e.key());
        for (auto sat = e.value().cbegin(); sat != e.value().cend(); ++sat)
          for (auto v = sat.value().cbegin(); v != sat.value().cend(); ++v) {
            // Leaves out signal strengths, Doppler and the ranges other than C1C.
            if (!v.key().startsWith('L') && v.key() != "C1C")
              continue;
            double value = 0.0;
            // A phase matches on its first two characters, so L2W and L2X count as the same band
            // whatever the tracking letter; C1C must match in full. Zeros are passed over as empty
            // fields, and if nothing matches, value stays 0.0 and differs from convbin's.
            for (auto m = mine[sat.key()].cbegin(); m != mine[sat.key()].cend(); ++m)
              if (m.key().left(2) == v.key().left(2) && m.value() != 0.0 &&
                  (v.key() != "C1C" || m.key() == "C1C"))
                value = m.value();
            if (qAbs(value - v.value()) > 0.0015)
              problems << QStringLiteral("%1 %2 %3").arg(e.key()).arg(sat.key(), v.key());
          }
      }
      // At most ten problems are printed, but all of them count in the check below.
      for (int i = 0; i < problems.size() && i < 10; ++i)
        qWarning().noquote() << problems[i];
      QCOMPARE(problems.size(), 0);
    }

    const rtcm3peers::LossOfLockComparison lli = rtcm3peers::compareLossOfLock(rinex, theirsPath);
    QVERIFY(lli.read);
    for (int i = 0; i < lli.missing.size() && i < 10; ++i)
      qWarning().noquote() << "missing:" << lli.missing[i];
    for (int i = 0; i < lli.extra.size() && i < 10; ++i)
      qWarning().noquote() << "not set by convbin:" << lli.extra[i];
    qInfo("%d phases compared, %d loss-of-lock flags as convbin's", lli.compared, lli.flagged);
    // Guards against a comparison that passes because it found little to compare: 33 epochs need
    // more than 330 phases, 930 need more than 9300.
    QVERIFY(lli.compared > epochCount * 10);
    QCOMPARE(lli.missing.size(), 0);
    QCOMPARE(lli.extra.size(), 0);
  }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestE2EObsEpochs)
#include "tst_e2e_obsepochs.moc"
