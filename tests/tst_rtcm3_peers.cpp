// The RTCM 3 parser against independent decoders on real captures: convbin
// (rtklib) for observations and ephemerides, gpsdecode (gpsd) for message
// counts. Both run here, at test time; the test skips without them or
// without the sample captures.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "RTCM3/dolvex.h"
#include "rtcm3encoder.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrutils.h"

namespace {

using namespace rtcm3peers;

// ---- our side ---------------------------------------------------------------

struct Decoded {
  QList<obsepoch> epochs;
  QList<gpsephemeris> gps;
  QList<glonassephemeris> glonass;
  // Keyed by message number. Types that have no list above are counted here too.
  QMap<int, int> messageCounts;
};

// Decodes a whole capture in one pass. The week and second start the context's clock, which must
// lie near the capture because the messages carry only part of the full time. An unreadable file
// gives an empty Decoded, so callers check for content.
Decoded decodeFile(const QString& path, int week, int second) {
  Decoded d;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return d;
  const QByteArray bytes = f.readAll();
  auto ctx = rtcm3enc::newContext(week, second);
  rtcm3enc::feedBytes(*ctx, reinterpret_cast<const uint8_t*>(bytes.constData()),
                      size_t(bytes.size()), [&](int r, RTCM3ParseContext& c) {
                        // Counted by messageType and not by r, because r holds an epoch code
                        // instead of the message number when a message completes an epoch.
                        ++d.messageCounts[c.messageType];
                        // The context is reused for the next message, so each result is copied
                        // into its list here, inside the callback.
                        if (r == RTCM3_EPOCH || r == RTCM3_EPOCH_MODULO)
                          d.epochs << c.completedEpoch;
                        else if (r == 1019)
                          d.gps << c.lastGpsEphemeris;
                        else if (r == 1020)
                          d.glonass << c.lastGlonassEphemeris;
                      });
  return d;
}

// Measurement slot of a RINEX 3 observation code (C1C, L2W, S2C ...).
int slotOf(const QString& code) {
  // The third character is the tracking attribute: P, W, Y and M go to the P slots, all others to
  // the C/A slots. L2W becomes MEAS_L2P and C1C becomes MEAS_C1. The code must have three
  // characters.
  const bool p = QString("PWYM").contains(code.at(2));
  const int band = code.at(1).digitValue();
  if (band != 1 && band != 2)
    return -1;
  switch (code.at(0).toLatin1()) {
  case 'C':
    return band == 1 ? (p ? MEAS_P1 : MEAS_C1) : (p ? MEAS_P2 : MEAS_C2);
  case 'L':
    return band == 1 ? (p ? MEAS_L1P : MEAS_L1C) : (p ? MEAS_L2P : MEAS_L2C);
  case 'S':
    return band == 1 ? (p ? MEAS_S1P : MEAS_S1C) : (p ? MEAS_S2P : MEAS_S2C);
  // Other observation kinds, such as Doppler (D1C), have no slot. The caller skips codes that give
  // -1.
  default:
    return -1;
  }
}

// ---- RINEX 3 navigation files as convbin writes them ----------------------

struct NavRecord {
  QString sat;
  qint64 epoch;      // ms since 1970 of the record's calendar fields
  QVector<double> v; // the three clock values, then four per further line
};

// Reads the records in file order, repeats included. A file that cannot be opened gives an empty
// list.
QList<NavRecord> readRinexNav(const QString& path) {
  QList<NavRecord> records;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return records;
  // Header labels start at column 60. The end-of-file test ends the loop when the label never
  // comes.
  while (!f.atEnd() && !f.readLine().mid(60).startsWith("END OF HEADER")) {
  }
  auto number = [](const QString& s) {
    const QString t = s.trimmed().replace('D', 'E');
    return t.isEmpty() ? std::nan("") : t.toDouble();
  };
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).remove('\n');
    if (line.isEmpty())
      continue;
    // A record opens with its satellite name in column 0; its further lines start with a blank
    // there.
    if (line.at(0) != ' ') {
      NavRecord r;
      r.sat = line.left(3);
      const QStringList e = line.mid(4, 19).split(' ', Qt::SkipEmptyParts);
      // The fields are taken as UTC only to get a number, with no leap seconds applied. A GPS
      // record therefore stays on GPS time and a GLONASS record on UTC, and each compare function
      // must bring our time to the same scale.
      r.epoch = QDateTime(QDate(e[0].toInt(), e[1].toInt(), e[2].toInt()),
                          QTime(e[3].toInt(), e[4].toInt(), e[5].toInt()), Qt::UTC)
                    .toMSecsSinceEpoch();
      for (int i = 0; i < 3; ++i)
        r.v << number(line.mid(23 + 19 * i, 19));
      records << r;
    } else if (!records.isEmpty()) {
      // Further lines are indented by four columns. Missing trailing fields come out as NaN, so
      // each line adds exactly four values.
      for (int i = 0; i < 4; ++i)
        records.last().v << number(line.mid(4 + 19 * i, 19));
    }
  }
  return records;
}

// Relative comparison, wide enough for the 12 digits of a printed value. Zero does not match a
// small non-zero value, and NaN matches nothing.
bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-11 * std::max(std::fabs(a), std::fabs(b)) + 1e-300;
}

// Nominal URA in metres of a URA index.
double uraMetres(int index) {
  // Both branches give 16 m at index 6. Index 3 gives 5.657 and index 7 gives 32.
  return index <= 6 ? std::pow(2.0, 1.0 + index / 2.0) : std::pow(2.0, index - 2.0);
}

// Collects mismatches instead of stopping at the first, so one run shows them all.
struct Comparison {
  QStringList problems;
  int compared = 0;
  // A negative tolerance selects the relative test of near(); otherwise the tolerance is absolute,
  // in the unit of the values. Passed and failed fields both count as compared.
  void field(const QString& what, double ours, double theirs, double tolerance = -1) {
    ++compared;
    const bool ok = tolerance < 0 ? near(ours, theirs) : std::fabs(ours - theirs) <= tolerance;
    if (!ok)
      problems << QString("%1: ours %2, convbin %3")
                      .arg(what)
                      .arg(ours, 0, 'g', 15)
                      .arg(theirs, 0, 'g', 15);
  }
};

void compareGps(const gpsephemeris& e, const NavRecord& r, Comparison& c) {
  const QString n = r.sat + " toe " + QString::number(e.toe);
  // The order is that of the navigation record, so entry i is compared with r.v[i]. Both arrays
  // must change together.
  const double ours[] = {e.af0, e.af1, e.af2, double(e.iode), e.crs,         e.deltaN, e.m0,
                         e.cuc, e.ecc, e.cus, e.sqrtA,        double(e.toe), e.cic,    e.omega0,
                         e.cis, e.i0,  e.crc, e.argPerigee,   e.omegaDot,    e.iDot};
  const char* names[] = {"af0", "af1", "af2", "IODE",  "Crs",      "dn",  "M0",
                         "Cuc", "e",   "Cus", "sqrtA", "toe",      "Cic", "Omega0",
                         "Cis", "i0",  "Crc", "omega", "OmegaDot", "IDOT"};
  for (int i = 0; i < 20; ++i)
    c.field(n + " " + names[i], ours[i], r.v.value(i));
  // Bit 0 stands for the P code and bit 1 for the C/A code, so a satellite with both gives 3.
  const int codes = ((e.flags & GPSEPHF_L2PCODE) ? 1 : 0) | ((e.flags & GPSEPHF_L2CACODE) ? 2 : 0);
  c.field(n + " codes on L2", codes, r.v.value(20));
  c.field(n + " week", e.week, r.v.value(21));
  c.field(n + " L2 P flag", (e.flags & GPSEPHF_L2PCODEDATA) ? 1 : 0, r.v.value(22));
  // The file may carry the value rounded to one decimal: 5.657 against 5.7 differs by 0.043,
  // within 0.06.
  c.field(n + " accuracy", uraMetres(e.accuracyIndex), r.v.value(23), 0.06);
  c.field(n + " health", e.health, r.v.value(24));
  c.field(n + " TGD", e.tgd, r.v.value(25));
  c.field(n + " IODC", e.iodc, r.v.value(26));
  // The record's calendar time is toc, not toe. Near 1.26e12 ms the relative limit would let about
  // 12 ms pass, so half a millisecond is given explicitly.
  c.field(n + " toc", double(gpsMsecs(e.week, e.toc)), double(r.epoch), 0.5);
}

// The epoch of a GLONASS record: tb moved to the day of the reception time,
// as UTC.
qint64 glonassEpoch(const glonassephemeris& e) {
  // updatetime changes both through the pointers, so it works on copies. It takes milliseconds,
  // while tb is in seconds.
  int week = e.week, second = e.secOfWeek;
  updatetime(&week, &second, e.tb * 1000, 1);
  return gpsMsecs(week, second);
}

// convbin writes an unchanged ephemeris once; its repeats differ from that
// record only in their later frame time.
void compareGlonass(const glonassephemeris& e, const NavRecord& r, bool repeat, Comparison& c) {
  const QString n = r.sat + " tb " + QString::number(e.tb);
  // RINEX stores the clock bias with its sign reversed, hence -tauN.
  c.field(n + " -tauN", -e.tauN, r.v.value(0));
  c.field(n + " gammaN", e.gammaN, r.v.value(1));
  // Frame time: Moscow seconds of day against UTC seconds of week.
  const int tkUtc = (e.tk - 10800 + 86400) % 86400;
  // A tk of 3600 (01:00 in Moscow) gives 79200, 22:00 UTC of the day before. The remainder takes
  // the day out of convbin's second of week, so only the time of day is compared.
  if (!repeat)
    c.field(n + " tk", tkUtc, std::fmod(r.v.value(2), 86400.0));
  // One row per axis, each closed by an unrelated value: health, channel and age. The rows start
  // at r.v[3], after the clock values.
  const double ours[] = {e.x, e.vx, e.ax, double(e.flags & GLOEPHF_UNHEALTHY),
                         e.y, e.vy, e.ay, double(e.frequencyChannel),
                         e.z, e.vz, e.az, double(e.ageOfData)};
  const char* names[] = {"x",  "vx",      "ax", "health", "y",  "vy",
                         "ay", "channel", "z",  "vz",     "az", "age"};
  for (int i = 0; i < 12; ++i)
    c.field(n + " " + names[i], ours[i], r.v.value(3 + i));
}

// Only prints, and at most 25 problems. The test fails through the caller's check of
// problems.size(), which must come after this call since a failed check returns at once.
void report(const Comparison& c) {
  for (int i = 0; i < c.problems.size() && i < 25; ++i)
    qWarning().noquote() << c.problems.at(i);
  if (c.problems.size() > 25)
    qWarning() << c.problems.size() - 25 << "more";
}

} // namespace

// The peers' output goes to one temporary directory, which is removed with the test object.
class TestRtcm3Peers : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;

  // Runs convbin on a capture; false (and a skip) when it cannot.
  bool convbin(const QString& file, const QString& date, const QString& time, QString& obs,
               QString& nav) {
    return convbinObs(file, date, time, tmp.path(), obs, nav);
  }

 private slots:
  // When this fails, QtTest runs none of the tests.
  void initTestCase() { QVERIFY(tmp.isValid()); }

  // Every GPS, SBAS and GLONASS value of all 186 epochs of testglo.
  void observationsAgainstConvbin() {
    const QString file = sample("rtklib/testglo.rtcm3");
    if (file.isEmpty())
      VYR_SKIP_OR_FAIL("sample rtklib/testglo.rtcm3 not found");
    if (program("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    QString obsPath, navPath;
    QVERIFY2(convbin(file, "2009/12/18", "23:00:00", obsPath, navPath), "convbin failed");
    RinexObs theirs;
    QVERIFY(readRinexObs(obsPath, theirs));
    // 2009-12-18 23:00:00 GPS: week 1562, Friday.
    const Decoded ours = decodeFile(file, 1562, 5 * 86400 + 23 * 3600);
    QCOMPARE(ours.epochs.size(), 186);
    QCOMPARE(theirs.epochs.size(), 186);

    Comparison c;
    int droppedCodes = 0;
    for (const obsepoch& e : ours.epochs) {
      // Both sides are matched by time in milliseconds, so epochs on fractions of a second keep
      // distinct keys.
      const qint64 key = gpsMsecs(e.week, e.timeOfWeekMs / 1000.0);
      if (!theirs.epochs.contains(key)) {
        c.problems << QString("epoch %1 %2 not in convbin's file").arg(e.week).arg(e.timeOfWeekMs);
        continue;
      }
      const auto& sats = theirs.epochs[key];
      // Our satellites of this epoch, for the reverse check after the loop: without it, a
      // satellite that only convbin has would go unnoticed.
      QSet<QString> seen;
      for (int i = 0; i < e.satCount; ++i) {
        const QString sat = satName(e.satNumbers[i]);
        seen << sat;
        const QString where = QString("%1 %2").arg(e.timeOfWeekMs / 1000.0, 0, 'f', 1).arg(sat);
        if (!sats.contains(sat)) {
          c.problems << where + ": not in convbin's epoch";
          continue;
        }
        const auto& values = sats[sat];
        const int flags = e.measurementFlags[i];
        for (const QString& code : theirs.types.value(sat.at(0))) {
          const int slot = slotOf(code);
          if (slot < 0)
            continue;
          // Bit n of the flags tells whether measurement slot n holds a value; a slot without its
          // bit must not be read.
          const bool mine = flags & (1 << slot);
          if (!values.contains(code)) {
            if (mine)
              c.problems << where + " " + code + ": only ours has it";
            continue;
          }
          if (!mine) {
            // The L1 pseudorange goes with an invalid L1 phase difference.
            const int phase = slot == MEAS_C1 ? MEAS_L1C : MEAS_L1P;
            // The phase slot chosen above has meaning only for the two L1 code slots, so the slot
            // is tested first. These cases are counted, not reported as problems.
            if ((slot == MEAS_C1 || slot == MEAS_P1) && !(flags & (1 << phase))) {
              ++droppedCodes;
              continue;
            }
            c.problems << where + " " + code + ": only convbin has it";
            continue;
          }
          // The tolerance is absolute. Rounding to the three decimals of a RINEX observation takes
          // up to 0.0005 of it.
          c.field(where + " " + code, e.measurements[i][slot], values[code], 0.002);
        }
      }
      for (auto it = sats.begin(); it != sats.end(); ++it)
        if (!seen.contains(it.key()))
          c.problems << QString("%1 %2: only in convbin's epoch")
                            .arg(e.timeOfWeekMs / 1000.0, 0, 'f', 1)
                            .arg(it.key());
    }
    qInfo("%d values compared, %d L1 codes without L1 phase left out", c.compared, droppedCodes);
    report(c);
    // A floor of 11904 values, on average 64 per epoch, so that a run that compared next to
    // nothing cannot pass.
    QVERIFY(c.compared > 186 * 16 * 4);
    QCOMPARE(c.problems.size(), 0);
  }

  void ephemeridesAgainstConvbin_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("lateSat"); // a satellite whose toe is in the week before
    QTest::addColumn<int>("gpsWeek");     // the week of all other GPS records
    QTest::newRow("testglo") << "rtklib/testglo.rtcm3"
                             << "2009/12/18"
                             << "23:00:00" << 1562 << 5 * 86400 + 23 * 3600 << QString() << 1562;
    // The capture starts at second 0 of week 1710, so an ephemeris of G28 with a toe before that
    // belongs to week 1709.
    QTest::newRow("GMSD7 across the week") << "rtklib/GMSD7_20121014.rtcm3"
                                           << "2012/10/14"
                                           << "00:00:00" << 1710 << 0 << "G28" << 1710;
  }
  // Every 1019 and 1020 field against convbin's navigation file.
  void ephemeridesAgainstConvbin() {
    QFETCH(QString, file);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, week);
    QFETCH(int, second);
    QFETCH(QString, lateSat);
    QFETCH(int, gpsWeek);
    const QString path = sample(file);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL(qPrintable("sample " + file + " not found"));
    if (program("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    QString obsPath, navPath;
    QVERIFY2(convbin(path, date, time, obsPath, navPath), "convbin failed");
    const QList<NavRecord> theirs = readRinexNav(navPath);
    const Decoded ours = decodeFile(path, week, second);
    QVERIFY(!ours.gps.isEmpty());
    QVERIFY(!ours.glonass.isEmpty());

    Comparison c;
    // Indices into theirs that one of our records has hit. They mark GLONASS repeats and, at the
    // end, reveal the records only convbin has.
    QSet<int> matched;
    // The unit of epoch depends on toe. With a toe, it is seconds since the start of GPS time,
    // checked against the record's own toe and week: week 1562 with toe 518400 is 945216000. With
    // a negative toe, it is milliseconds since 1970, checked against the calendar time. The first
    // hit wins, and -1 means none.
    auto find = [&](const QString& sat, qint64 epoch, double toe) {
      for (int i = 0; i < theirs.size(); ++i)
        if (theirs[i].sat == sat && (toe < 0 ? theirs[i].epoch == epoch
                                             : theirs[i].v.value(11) == toe &&
                                                   theirs[i].v.value(21) * 604800 + toe == epoch))
          return i;
      return -1;
    };
    for (const gpsephemeris& e : ours.gps) {
      const QString sat = satName(e.prn);
      // Unlike the collected problems, a wrong week ends the test here.
      QCOMPARE(e.week, sat == lateSat ? gpsWeek - 1 : gpsWeek);
      const int i = find(sat, qint64(e.week) * 604800 + e.toe, e.toe);
      if (i < 0) {
        c.problems
            << QString("%1 week %2 toe %3: not in convbin's file").arg(sat).arg(e.week).arg(e.toe);
        continue;
      }
      matched << i;
      compareGps(e, theirs[i], c);
    }
    for (const glonassephemeris& e : ours.glonass) {
      const QString sat = QString::asprintf("R%02d", e.slot);
      const int i = find(sat, glonassEpoch(e), -1);
      if (i < 0) {
        c.problems << QString("%1 tb %2: not in convbin's file").arg(sat).arg(e.tb);
        continue;
      }
      // The lookup in matched must come before the insertion below; the other way round every
      // record would count as a repeat and tk would never be compared.
      compareGlonass(e, theirs[i], matched.contains(i), c);
      matched << i;
    }
    for (int i = 0; i < theirs.size(); ++i)
      if (!matched.contains(i))
        c.problems << theirs[i].sat + ": only in convbin's file";
    qInfo("%d GPS and %d GLONASS records, %d fields compared", int(ours.gps.size()),
          int(ours.glonass.size()), c.compared);
    report(c);
    QCOMPARE(c.problems.size(), 0);
  }

  void messageCountsAgainstGpsdecode_data() {
    QTest::addColumn<QString>("file");
    for (const char* f :
         {"gpsd/daemon-rtcm3.bndm.log", "gpsd/daemon-rtcm3.log", "gpsd/daemon-rtcm3_102x135.log",
          "gpsd/rtcm3-1.log", "pyrtcm/pygpsdata-RTCM3.log", "pyrtcm/pygpsdata-MIXED-RTCM3.log",
          "pyrtcm/pygpsdata-RTCMMSM3.log", "pyrtcm/pygpsdata-NTRIP-4076.log",
          "pyrtcm/pygpsdata-NTRIP-1300-1302.log", "pyrtcm/pygpsdata-1240-1264.log",
          "rtklib/testglo.rtcm3", "rtklib/GMSD7_20121014.rtcm3"})
      QTest::newRow(f) << QString(f);
  }
  void messageCountsAgainstGpsdecode() {
    QFETCH(QString, file);
    const QString path = sample(file);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL(qPrintable("sample " + file + " not found"));
    const QString exe = program("gpsdecode");
    if (exe.isEmpty())
      VYR_SKIP_OR_FAIL("gpsdecode (gpsd-clients) not installed");
    QByteArray json;
    QVERIFY2(runPeer(exe, {"-j"}, path, &json), "gpsdecode failed");
    QMap<int, int> theirs;
    // A line that is not JSON parses to an empty object, which the class test then passes over.
    for (const QByteArray& line : json.split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("class").toString() == "RTCM3")
        ++theirs[o.value("type").toInt()];
    }
    // Without this, two empty maps would compare equal and the test would pass on nothing.
    QVERIFY(!theirs.isEmpty());
    // Any clock will do for counting; observation messages need a week.
    const Decoded ours = decodeFile(path, 1562, 0);
    // Map equality covers both directions: a type seen by one side only fails just as a different
    // count does.
    QCOMPARE(ours.messageCounts, theirs);
  }
};

QTEST_GUILESS_MAIN(TestRtcm3Peers)
#include "tst_rtcm3_peers.moc"
