// The RTCM 3 stream decoder on a real capture, read in chunks as a stream
// thread reads it, against convbin's RINEX (observation records) and
// gpsdecode (message numbers). Skips without the capture or the peers.

#include <QtTest>

#include <cmath>
#include <memory>

#include "RTCM3/RTCM3Decoder.h"
#include "obstap.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrsettings.h"

using namespace rtcm3peers;

namespace {

// Collects what one pass over the capture yields. Everything is added up across the Decode calls,
// so runs with different chunk sizes can be held against the same expected totals.
struct Run {
  QList<t_obsInternal> records;
  QMap<int, int> messageCounts;
  QList<GPSDecoder::t_antInfo> positions;
  int gpsEph = 0;
  int glonassEph = 0;
  int results[2] = {0, 0}; // calls returning 0, -1
};

// Feeds the file to a new decoder in pieces of chunk bytes and gathers its output after each call.
// A file that cannot be opened gives an empty Run, which then fails the callers' count checks.
Run decodeInChunks(const QString& path, int chunk) {
  Run run;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return run;
  RTCM3Decoder decoder(QStringLiteral("TEST"), vyrSettings::decoders().rtcm3);
  QObject::connect(&decoder, &RTCM3Decoder::newGPSEph,
                   [&run](const gpsephemeris&) { ++run.gpsEph; });
  QObject::connect(&decoder, &RTCM3Decoder::newGlonassEph,
                   [&run](const glonassephemeris&) { ++run.glonassEph; });
  t_obsTap tap(decoder);
  // QFile::read returns an empty array at the end of the file and on a read error alike, so either
  // one ends the loop.
  for (QByteArray bytes = f.read(chunk); !bytes.isEmpty(); bytes = f.read(chunk)) {
    QStringList errmsg;
    const int r = decoder.Decode(bytes.data(), int(bytes.size()), errmsg);
    ++run.results[r == 0 ? 0 : 1];
    run.records << tap.take();
    // The decoder's public lists are added to the run and then emptied, so that an entry is
    // counted once, for the call that completed its message.
    for (int type : decoder.messageTypes)
      ++run.messageCounts[type];
    run.positions += decoder.antennaPositions;
    decoder.messageTypes.clear();
    decoder.antennaPositions.clear();
    decoder.antennaDescriptors.clear();
  }
  return run;
}

// The record field that holds a RINEX 3 observation code; null for codes the
// record has no place for.
const double* fieldOf(const t_obsInternal& o, const QString& code) {
  // The third character is the tracking attribute: P, W, Y and M select the P-code fields and
  // anything else the C fields. C2W thus maps to P2, C1C to C1 and C5Q to null. Phases and signal
  // strengths have one field per band, so the attribute does not matter there. The code must have
  // three characters.
  const bool p = QString("PWYM").contains(code.at(2));
  const int band = code.at(1).digitValue();
  switch (code.at(0).toLatin1()) {
  case 'C':
    return band == 1 ? (p ? &o.P1 : &o.C1) : band == 2 ? (p ? &o.P2 : &o.C2) : nullptr;
  case 'L':
    return band == 1 ? &o.L1 : band == 2 ? &o.L2 : nullptr;
  case 'S':
    return band == 1 ? &o.S1 : band == 2 ? &o.S2 : nullptr;
  default:
    return nullptr;
  }
}

// The SNR digit of a carrier-to-noise ratio (0 when none was sent).
int snrDigit(double cnr) { return cnr <= 0 ? 0 : qBound(1, int(cnr / 4.0), 9); }

} // namespace

class TestRtcm3DecoderPeers : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;
  // Holds the isolated settings, which must be in place before decodeInChunks reads vyrSettings.
  QTemporaryDir home;
  QString capture;

 private slots:
  void initTestCase() {
    QVERIFY(tmp.isValid());
    testenv::isolateSettings(home);
    capture = sample("rtklib/testglo.rtcm3");
  }
  void init() {
    // An empty path marks a missing capture. The check sits in init, which QtTest runs before
    // every data row, so no test body starts without the file.
    if (capture.isEmpty())
      VYR_SKIP_OR_FAIL("sample rtklib/testglo.rtcm3 not found");
    // The parser clock: 2009-12-18 23:08:00 GPS, 15 leap seconds.
    testenv::setUtcNow(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 45), Qt::UTC));
  }
  // init fixes the clock because RTCM 3 observation messages carry no week number. The week 1562
  // expected below depends on it, and the reset keeps the fixed time from outliving the row.
  void cleanup() { testenv::resetUtcNow(); }

  // The sizes move the chunk borders through the messages, so a message is often split over
  // several calls. With one byte per call, at most one message can end in a call, which makes the
  // number of successful calls predictable.
  void recordsAgainstConvbin_data() {
    QTest::addColumn<int>("chunk");
    QTest::newRow("1024 bytes, as file mode reads") << 1024;
    QTest::newRow("333 bytes") << 333;
    QTest::newRow("byte by byte") << 1;
  }
  // Every record of every epoch: satellites, time and each value that
  // convbin writes, in the record field it belongs to.
  void recordsAgainstConvbin() {
    QFETCH(int, chunk);
    if (program("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    QString obsPath, navPath;
    // The date and time tell convbin roughly when the capture starts, since the observation
    // messages alone do not fix the week.
    QVERIFY2(convbinObs(capture, "2009/12/18", "23:00:00", tmp.path(), obsPath, navPath),
             "convbin failed");
    RinexObs theirs;
    QVERIFY(readRinexObs(obsPath, theirs));

    const Run ours = decodeInChunks(capture, chunk);
    // Whole milliseconds serve as the key, so that GPS and GLONASS records of one instant share an
    // epoch and the keys compare exactly with convbin's.
    QMap<qint64, QList<t_obsInternal>> epochs;
    for (const t_obsInternal& o : ours.records)
      epochs[gpsMsecs(o.GPSWeek, o.GPSWeeks)] << o;
    // The fixed counts belong to this capture. They keep the test from passing when both sides
    // come out equally empty.
    QCOMPARE(epochs.size(), 186);
    QCOMPARE(epochs.keys(), theirs.epochs.keys());
    QCOMPARE(ours.gpsEph, 19);
    QCOMPARE(ours.glonassEph, 19);
    // Byte by byte, each call that completes an epoch or an ephemeris succeeds.
    if (chunk == 1)
      QCOMPARE(ours.results[0], 186 + 19 + 19);

    // Differences are collected instead of failing at the first one, so a single run shows up to
    // 20 of them.
    QStringList problems;
    int compared = 0;
    for (auto e = epochs.cbegin(); e != epochs.cend(); ++e) {
      const auto& sats = theirs.epochs[e.key()];
      QStringList mine;
      for (const t_obsInternal& o : e.value()) {
        const QString sat = QString::asprintf("%c%02d", o.satSys, o.satNum);
        mine << sat;
        const QString where = QString::number(o.GPSWeeks, 'f', 1) + " " + sat;
        // RTCM 3 sends lock-time indicators and no slip counters, so both slip counts must stay at
        // -1.
        if (o.GPSWeek != 1562 || o.slip_cnt_L1 != -1 || o.slip_cnt_L2 != -1)
          problems << where + ": week or slip counts";
        const auto& values = sats.value(sat);
        for (const QString& code : theirs.types.value(sat.at(0))) {
          const double* field = fieldOf(o, code);
          if (!field)
            continue;
          ++compared;
          // A value that convbin does not list counts as 0, so the record field must be 0 as well.
          const double v = values.value(code, 0.0);
          // RINEX writes three decimals, so rounding alone can account for 0.0005 of the
          // tolerance.
          if (std::fabs(*field - v) > 0.002)
            problems << QString("%1 %2: ours %3, convbin %4")
                            .arg(where, code)
                            .arg(*field, 0, 'f', 3)
                            .arg(v, 0, 'f', 3);
        }
        // Digits and lock-time indicators go with the phases.
        if (snrDigit(o.L1 != 0 ? o.S1 : 0) != o.SNR1 || (o.L1 != 0) != (o.lock_timei_L1 >= 0))
          problems << where + ": L1 digit or lock indicator";
        // The digit is a quarter of the ratio, cut to 1 through 9: 30 gives 7 and 45 gives 9. For
        // L2 it is compared only when a ratio was sent.
        if ((o.L2 != 0) != (o.lock_timei_L2 >= 0) || (o.S2 > 0 && snrDigit(o.S2) != o.SNR2))
          problems << where + ": L2 digit or lock indicator";
      }
      QStringList listed = sats.keys();
      // Records arrive in decoding order, so the names are sorted before the comparison. Missing,
      // extra and doubled satellites all make the lists differ.
      std::sort(mine.begin(), mine.end());
      if (mine != listed)
        problems << QString("%1: satellites %2, convbin %3")
                        .arg(e.value().first().GPSWeeks)
                        .arg(mine.join(' '), listed.join(' '));
    }
    for (int i = 0; i < problems.size() && i < 20; ++i)
      qWarning().noquote() << problems[i];
    qInfo("%d values compared", compared);
    // Demands more than 14880 comparisons, so that a field mapping that returns null too often
    // cannot pass unnoticed.
    QVERIFY(compared > 186 * 16 * 5);
    QCOMPARE(problems.size(), 0);
  }

  // Message numbers as gpsdecode counts them, and the station's position.
  void messagesAgainstGpsdecode() {
    const QString exe = program("gpsdecode");
    if (exe.isEmpty())
      VYR_SKIP_OR_FAIL("gpsdecode (gpsd-clients) not installed");
    QByteArray json;
    QVERIFY2(runPeer(exe, {"-j"}, capture, &json), "gpsdecode failed");
    QMap<int, int> theirs;
    QList<QJsonObject> positions;
    // Lines that are not JSON objects, such as the empty one after the last newline, parse to an
    // empty object and drop out at the class check.
    for (const QByteArray& line : json.split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("class").toString() != "RTCM3")
        continue;
      ++theirs[o.value("type").toInt()];
      if (o.value("type").toInt() == 1005)
        positions << o;
    }
    const Run ours = decodeInChunks(capture, 1024);
    // Comparing whole maps also catches a message type that only one side reports.
    QCOMPARE(ours.messageCounts, theirs);
    QCOMPARE(ours.positions.size(), positions.size());
    // Positions are paired by their order in the stream; the size check above keeps the index
    // valid.
    for (int i = 0; i < positions.size(); ++i) {
      const GPSDecoder::t_antInfo& a = ours.positions[i];
      QCOMPARE(a.sourceMessage, 1005);
      // Message 1005 has no antenna height field, unlike 1006. Its coordinates come in steps of
      // 0.1 mm, which is the tolerance used below.
      QCOMPARE(a.antennaHeightValid, false);
      QVERIFY(std::fabs(a.xx - positions[i].value("x").toDouble()) < 1e-4);
      QVERIFY(std::fabs(a.yy - positions[i].value("y").toDouble()) < 1e-4);
      QVERIFY(std::fabs(a.zz - positions[i].value("z").toDouble()) < 1e-4);
    }
  }
};

QTEST_GUILESS_MAIN(TestRtcm3DecoderPeers)
#include "tst_rtcm3decoder_peers.moc"
