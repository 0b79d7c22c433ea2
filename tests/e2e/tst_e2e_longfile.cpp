// File mode on recordings longer than a day, built with the test-side
// encoders: the date and time given place the first epoch, the recording's
// own epochs carry the time on (across days, a week end, gaps and the RTCM 2
// hour), and every epoch reaches the plain-text file and the RINEX files.
// The RTCM 3 values are those that convbin decodes from the same file.
#include <QtTest>

#include <cmath>

#include "obstext.h"
#include "rtcm2fixtures.h"
#include "rtcm3encoder.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrutils.h"

using testenv::Home;

namespace {

// 2009-12-19 10:00:00 GPS, a Saturday: week 1562 ends 14 hours later.
const int startWeek = 1562;
const int startSec = 6 * 86400 + 10 * 3600;

qint64 gpsSecond(int week, double sec) { return qint64(week) * 604800 + qint64(std::floor(sec)); }

// One RTCM 3 epoch: GPS (1004) and GLONASS (1012) satellites whose values
// change with the epoch, so that a value put under the wrong epoch shows.
void appendRtcm3Epoch(rtcm3enc::Bytes& out, qint64 t, int n) {
  using namespace rtcm3enc;
  const int sow = int(t % 604800);
  std::vector<ObsSat> gps;
  for (int id : {3, 7, 19, 28}) {
    ObsSat s;
    s.id = id;
    s.ambiguity = 70 + id % 3;
    s.range = uint32_t(1000000 + 37 * id + 11 * (n % 5000));
    s.phase1 = 1000 + 3 * id + (n % 700);
    s.cnr1 = 160 - id;
    s.code2 = 50 + id;
    s.phase2 = 1200 + id + (n % 300);
    s.cnr2 = 120;
    gps.push_back(s);
  }
  std::vector<ObsSat> glo;
  for (int slot : {2, 9}) {
    ObsSat s;
    s.id = slot;
    s.channel = 7 + (slot == 2 ? -4 : 2);
    s.ambiguity = 35;
    s.range = uint32_t(2000000 + 29 * slot + 7 * (n % 5000));
    s.phase1 = 800 + slot + (n % 500);
    s.cnr1 = 150;
    s.code2 = 40;
    s.phase2 = 900 + (n % 200);
    s.cnr2 = 110;
    glo.push_back(s);
  }
  append(out, frame(observations(1004, uint32_t(sow) * 1000u, true, gps)));
  append(out, frame(observations(1012, glonassTod(sow), false, glo)));
}

struct t_recording {
  QByteArray bytes;
  QList<qint64> epochs; // the GPS seconds that belong in the output, in order
};

// count epochs every step seconds from the start; gapAfter > 0 leaves out
// gapSec seconds after that many epochs; corruptAt >= 0 sends that epoch a
// day ahead instead (it belongs nowhere).
t_recording rtcm3Recording(int count, int step, int gapAfter = 0, int gapSec = 0,
                           int corruptAt = -1) {
  t_recording r;
  rtcm3enc::Bytes out;
  qint64 t = gpsSecond(startWeek, startSec);
  for (int n = 0; n < count; ++n) {
    if (gapAfter > 0 && n == gapAfter)
      t += gapSec;
    if (n == corruptAt) {
      appendRtcm3Epoch(out, t + 86400, n);
    } else {
      appendRtcm3Epoch(out, t, n);
      r.epochs << t;
    }
    t += step;
  }
  r.bytes = QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
  return r;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// outFile's epochs: second -> satellite -> its line's fields.
struct t_textEpochs {
  QList<qint64> order;
  QMap<qint64, QMap<QString, obstext::t_fields>> lines;
};
t_textEpochs readText(const QByteArray& text) {
  t_textEpochs out;
  bool wellFormed = false;
  for (const obstext::t_block& block : obstext::blocks(text, &wellFormed)) {
    const qint64 t = gpsSecond(block.first()[2].toInt(), block.first()[3].toDouble());
    out.order << t;
    for (const obstext::t_fields& f : block)
      out.lines[t][QString::fromLatin1(f[1])] = f;
  }
  if (!wellFormed)
    out.order.clear();
  return out;
}

// The epochs of every RINEX 2 file below dir, files in name order.
QList<qint64> rinexEpochs(const QString& dir, QStringList* programDates = nullptr) {
  QList<qint64> out;
  const QStringList names = QDir(dir).entryList({"*O"}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QString path = QDir(dir).filePath(name);
    QList<rtcm3peers::Rinex2Epoch> epochs;
    if (!rtcm3peers::readRinex2Obs(path, epochs))
      return {};
    for (const rtcm3peers::Rinex2Epoch& e : epochs)
      out << (e.msecs - rtcm3peers::gpsMsecs(0, 0)) / 1000;
    if (programDates) {
      for (const QByteArray& line : testenv::readFile(path).split('\n'))
        if (line.contains("PGM / RUN BY / DATE"))
          *programDates << QString::fromLatin1(line.mid(40, 20)).trimmed();
    }
  }
  return out;
}

// Runs the program on the file in a fresh home; RINEX 2.11 files of a day.
testenv::Run convert(Home& home, const QString& input, const QString& format, const QString& date,
                     const QString& time) {
  QDir().mkpath(home.file("rnx"));
  home.set({{"rnxPath", home.file("rnx")},
            {"rnxIntr", "1 day"},
            {"outFile", home.file("obs.txt")},
            {"logFile", home.file("log")},
            {"waitTime", 1}});
  return home.run({"--file", input, "--format", format, "--date", date, "--time", time}, {},
                  120000);
}

// Satellite code of convbin's RINEX 3 and the field of outFile that holds it.
struct t_valueField {
  const char* code;
  int field;
};
const t_valueField comparedValues[] = {{"C1C", 4}, {"L1C", 8}, {"S1C", 10}};

} // namespace

class TestE2ELongFile : public QObject {
  Q_OBJECT

 private slots:
  // 30 hours across a week end, one epoch a minute: every epoch, with
  // convbin's values, whether the start or a time two days before it is given.
  void rtcm3AcrossWeekAsConvbin_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::newRow("its start") << "2009-12-19"
                               << "10:00:00";
    QTest::newRow("two days before its start") << "2009-12-17"
                                               << "09:30:00";
  }
  void rtcm3AcrossWeekAsConvbin() {
    QFETCH(QString, date);
    QFETCH(QString, time);
    if (rtcm3peers::program("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");
    Home home;
    const t_recording rec = rtcm3Recording(30 * 60, 60);
    writeFile(home.file("long.rtcm3"), rec.bytes);
    // The recording holds no ephemeris: convbin writes no navigation file.
    const QString obsPath = home.file("peer.obs");
    QVERIFY2(rtcm3peers::runPeer(rtcm3peers::program("convbin"),
                                 {"-r", "rtcm3", "-tr", "2009/12/19", "10:00:00", "-v", "3.00",
                                  "-os", "-o", obsPath, home.file("long.rtcm3")},
                                 QString()),
             "convbin failed");
    rtcm3peers::RinexObs theirs;
    QVERIFY(rtcm3peers::readRinexObs(obsPath, theirs));
    QCOMPARE(theirs.epochs.size(), rec.epochs.size());

    const testenv::Run r = convert(home, home.file("long.rtcm3"), "RTCM_3", date, time);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    QCOMPARE(r.err, QByteArray());
    QVERIFY(!home.read("log").contains("Wrong observation epoch"));

    const t_textEpochs ours = readText(home.read("obs.txt"));
    QCOMPARE(ours.order, rec.epochs);
    QStringList problems;
    const qint64 unixGps = rtcm3peers::gpsMsecs(0, 0);
    for (auto it = theirs.epochs.cbegin(); it != theirs.epochs.cend(); ++it) {
      const qint64 t = (it.key() - unixGps) / 1000;
      const QMap<QString, obstext::t_fields>& lines = ours.lines.value(t);
      if (lines.keys() != it.value().keys()) {
        problems << QString("%1: satellites differ").arg(t);
        continue;
      }
      for (auto sat = it.value().cbegin(); sat != it.value().cend(); ++sat) {
        for (const t_valueField& v : comparedValues) {
          if (!sat.value().contains(v.code))
            continue;
          const double mine = lines[sat.key()][v.field].toDouble();
          if (std::fabs(mine - sat.value()[v.code]) > 0.0015)
            problems << QString("%1 %2 %3: %4 against %5")
                            .arg(t)
                            .arg(sat.key(), v.code)
                            .arg(mine, 0, 'f', 3)
                            .arg(sat.value()[v.code], 0, 'f', 3);
        }
      }
    }
    for (int i = 0; i < problems.size() && i < 10; ++i)
      qWarning().noquote() << problems[i];
    QCOMPARE(problems.size(), 0);

    // The RINEX files hold every epoch in order; their headers are dated by
    // the data (the first epoch of each file), not by the time given.
    QStringList dates;
    QCOMPARE(rinexEpochs(home.file("rnx"), &dates), rec.epochs);
    QCOMPARE(dates, QStringList({"19-Dec-2009", "20-Dec-2009"}));
    // The log's first line after the start is stamped with the time given.
    const QList<QByteArray> log = home.read("log").split('\n');
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[1], (date.mid(2) + ' ' + time).toLatin1() + " Get Data: long in RTCM 3.x format");
  }

  // A receiver off for two hours: the epochs after the gap are kept. One
  // epoch a day ahead amid good ones is dropped, and only that one.
  void rtcm3GapAndCorruptEpoch_data() {
    QTest::addColumn<int>("gapAfter");
    QTest::addColumn<int>("corruptAt");
    QTest::addColumn<int>("wrongLines");
    QTest::newRow("two-hour gap") << 200 << -1 << 0;
    QTest::newRow("corrupt epoch") << 0 << 250 << 1;
    QTest::newRow("corrupt epoch after a gap") << 200 << 201 << 1;
  }
  void rtcm3GapAndCorruptEpoch() {
    QFETCH(int, gapAfter);
    QFETCH(int, corruptAt);
    QFETCH(int, wrongLines);
    Home home;
    const t_recording rec = rtcm3Recording(500, 30, gapAfter, 7200, corruptAt);
    writeFile(home.file("gap.rtcm3"), rec.bytes);
    const testenv::Run r =
        convert(home, home.file("gap.rtcm3"), "RTCM_3", "2009-12-19", "10:00:00");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(readText(home.read("obs.txt")).order, rec.epochs);
    QCOMPARE(rinexEpochs(home.file("rnx")), rec.epochs);
    const QByteArray log = home.read("log");
    QCOMPARE(int(log.count("gap.: Wrong observation epoch(s)")), wrongLines);
    // Stamped with the time of the data around it, not the time given.
    if (wrongLines > 0 && gapAfter == 0) {
      const qint64 before = rec.epochs[corruptAt - 1];
      const int at = int(log.indexOf("gap.: Wrong observation epoch(s)"));
      QDateTime logged = QDateTime::fromString(
          "20" + QString::fromLatin1(log.mid(log.lastIndexOf('\n', at) + 1, 17)),
          "yyyy-MM-dd hh:mm:ss");
      logged.setTimeSpec(Qt::UTC);
      const QDateTime epoch = dateAndTimeFromGPSweek(int(before / 604800), double(before % 604800));
      QVERIFY2(std::abs(logged.secsTo(epoch)) <= 300,
               log.mid(log.lastIndexOf('\n', at) + 1, 17).constData());
    }
  }

  // RTCM 2 gives the time within the hour only: three hours of one epoch a
  // minute, each placed in the hour of the epoch before.
  void rtcm2ThreeHours() {
    using rtcm2fix::ObsBlock;
    Home home;
    rtcm2enc::Stream s = rtcm2enc::startedStream();
    QList<qint64> expected;
    // From 23:13 GPS on, across midnight.
    const qint64 start = gpsSecond(startWeek, 5 * 86400 + 23 * 3600 + 13 * 60);
    for (int n = 0; n < 180; ++n) {
      const qint64 t = start + 60 * n;
      expected << t;
      const int zcount = int((t % 3600) * 10 / 6);
      // An epoch counts once L1 and L2 phases and ranges are all sent.
      QList<ObsBlock> l1, l2, c1, p2;
      for (int sat : {5, 12, 25}) {
        l1.append({sat, false, false, -256 * (1000 * sat + n), 0});
        l2.append({sat, false, false, -256 * (700 * sat + n), 0});
        c1.append({sat, false, false, qint64(21000000.0 / 0.02) + 100 * sat + n, 0});
        p2.append({sat, false, true, qint64(21000000.0 / 0.02) + 100 * sat + n + 3, 0});
      }
      const QList<QPair<int, QList<ObsBlock>>> packets = {{18, l1}, {18, l2}, {19, c1}, {19, p2}};
      for (int i = 0; i < packets.size(); ++i)
        s.packet(packets[i].first, 7, zcount, (4 * n + i) % 8,
                 rtcm2fix::obsMessage(packets[i].first, i % 2 == 1, 0, packets[i].second));
    }
    writeFile(home.file("hour.rtcm2"), s.bytes);
    const testenv::Run r =
        convert(home, home.file("hour.rtcm2"), "RTCM_2", "2009-12-18", "23:00:00");
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    const t_textEpochs ours = readText(home.read("obs.txt"));
    QCOMPARE(ours.order, expected);
    for (qint64 t : expected)
      QCOMPARE(ours.lines[t].keys(), QStringList({"G05", "G12", "G25"}));
    QCOMPARE(rinexEpochs(home.file("rnx")), expected);
  }

  // An input that cannot be read or gives nothing to write ends with its
  // reason on standard error and exit code 1.
  void unusableInput_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("missing") << "none.rtcm3"
                             << "RTCM_3"
                             << QByteArray(
                                    "Cannot open input file %1: No such file or directory\n");
    QTest::newRow("directory") << "rnx"
                               << "RTCM_3"
                               << QByteArray("Cannot open input file %1: Is a directory\n");
    QTest::newRow("RTCM 3 read as RTCM 2")
        << "rec.rtcm3"
        << "RTCM_2" << QByteArray("Nothing to write: no RTCM_2 data found in %1\n");
  }
  void unusableInput() {
    QFETCH(QString, input);
    QFETCH(QString, format);
    QFETCH(QByteArray, err);
    Home home;
    writeFile(home.file("rec.rtcm3"), rtcm3Recording(20, 1).bytes);
    const testenv::Run r = convert(home, home.file(input), format, "2009-12-19", "10:00:00");
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QString::fromLatin1(err).arg(home.file(input)).toLocal8Bit());
    QCOMPARE(QDir(home.file("rnx")).entryList(QDir::Files), QStringList());
  }
};

QTEST_GUILESS_MAIN(TestE2ELongFile)
#include "tst_e2e_longfile.moc"
