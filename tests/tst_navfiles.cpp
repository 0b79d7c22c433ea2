// Broadcast ephemerides handed to the application object: the newest record
// per satellite, the RINEX navigation files, their change per interval, the
// ephemeris port with real clients on 127.0.0.1.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <functional>
#include <memory>

#include "GPSDecoder.h"
#include "filesizelimit.h"
#include "portclient.h"
#include "rinexnav.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrhome.h"

namespace {

// Qt keeps references to argc and argv for the life of the application object. At namespace scope
// they outlive each application created by NavApp.
int appArgc = 1;
char appName[] = "tst_navfiles";
char* appArgv[] = {appName, nullptr};

const double pi = 3.1415926535898;
// Two to the power e, for the binary scale factors of the broadcast fields. The result is exact,
// so the records carry no rounding of their own from the scale.
double p2(int e) { return std::ldexp(1.0, e); }

// GPS time of the runs: day 354 of 2008, GPS week 1510.
const QDateTime gpsNow(QDate(2008, 12, 19), QTime(10, 20, 30), Qt::UTC);

// Values as the RTCM 3 parser delivers them: field values times their scale.
gpsephemeris gpsEph(int prn = 28, int week = 1510, int toc = 446400) {
  gpsephemeris e{};
  e.flags = GPSEPHF_L2CACODE;
  e.prn = prn;
  e.iode = 77;
  e.accuracyIndex = 1;
  e.health = 0;
  e.week = week;
  e.iodc = 589;
  e.transmitTime = 0;
  e.toc = toc;
  e.toe = 446400;
  e.af0 = -2000000 * p2(-31);
  e.af1 = 1000 * p2(-43);
  e.af2 = -3 * p2(-55);
  e.crs = -1234 * p2(-5);
  e.deltaN = 14000 * pi * p2(-43);
  e.m0 = -2000000000 * pi * p2(-31);
  e.cuc = -3000 * p2(-29);
  e.ecc = 40000000 * p2(-33);
  e.cus = 4000 * p2(-29);
  e.sqrtA = 2702000000.0 * p2(-19);
  e.cic = -5 * p2(-29);
  e.omega0 = 1999999999 * pi * p2(-31);
  e.cis = 6 * p2(-29);
  e.i0 = 660000000 * pi * p2(-31);
  e.crc = 7000 * p2(-5);
  e.argPerigee = -1000000000 * pi * p2(-31);
  e.omegaDot = -22400 * pi * p2(-43);
  e.iDot = -1234 * pi * p2(-43);
  e.tgd = -11 * p2(-31);
  return e;
}

// Received Friday 04:00:30 GPS (07:00:16 Moscow time); tb 07:00 Moscow time
// is 04:00:00 UTC.
glonassephemeris gloEph(int slot = 13, int tb = 25200, int secOfWeek = 446430) {
  glonassephemeris e{};
  e.week = 1510;
  e.secOfWeek = secOfWeek;
  e.flags = GLOEPHF_PAVAILABLE;
  e.slot = slot;
  e.frequencyChannel = -2;
  e.tb = tb;
  e.tk = 25170;
  e.ageOfData = 1;
  e.tauN = 107374 * p2(-30);
  e.gammaN = p2(-40);
  e.x = -29292120 * p2(-11);
  e.vx = 1638400 * p2(-20);
  e.ax = p2(-30);
  e.y = 30000000 * p2(-11);
  e.vy = -2000000 * p2(-20);
  e.ay = -2 * p2(-30);
  e.z = 25000000 * p2(-11);
  e.vz = 1500000 * p2(-20);
  e.az = 0;
  return e;
}

// The expected texts of these two records.
const QByteArray gpsFirstV2 =
    "28 08 12 19 04 00  0.0 -9.31322574615e-04  1.13686837722e-10 -8.32667268469e-17\n";
const QByteArray gpsFirstV3 =
    "G28 2008 12 19 04 00 00 -9.31322574615e-04  1.13686837722e-10 -8.32667268469e-17\n";
const QByteArray gpsRest =
    "     7.70000000000e+01 -3.85625000000e+01  5.00020827875e-09 -2.92583615853e+00\n"
    "    -5.58793544769e-06  4.65661287308e-03  7.45058059692e-06  5.15365600586e+03\n"
    "     4.46400000000e+05 -9.31322574615e-09  2.92583615707e+00  1.11758708954e-08\n"
    "     9.65525932316e-01  2.18750000000e+02 -1.46291807927e+00 -8.00033324599e-09\n"
    "    -4.40732643998e-10  2.00000000000e+00  1.51000000000e+03  0.00000000000e+00\n"
    "     2.90000000000e+00  0.00000000000e+00 -5.12227416039e-09  5.89000000000e+02\n"
    "     0.00000000000e+00  0.00000000000e+00\n";
const QByteArray gloFirstV2 =
    "13 08 12 19 04 00  0.0 -9.99998301268e-05  9.09494701773e-13  1.43700000000e+04\n";
// The frame time in UTC seconds of day in version 2, of the week in version 3.
const QByteArray gloFirstV3 =
    "R13 2008 12 19 04 00 00 -9.99998301268e-05  9.09494701773e-13  4.46370000000e+05\n";
// Positions, velocities and accelerations in kilometres, one axis per line, each closed by one
// further field: health, frequency channel and age of data.
const QByteArray gloRest =
    "    -1.43027929688e+04  1.56250000000e+00  9.31322574615e-10  0.00000000000e+00\n"
    "     1.46484375000e+04 -1.90734863281e+00 -1.86264514923e-09 -2.00000000000e+00\n"
    "     1.22070312500e+04  1.43051147461e+00  0.00000000000e+00  1.00000000000e+00\n";

// The creation time comes from the fixed clock of the tests. Version 3 carries date and time,
// version 2 the date alone, so these texts match files created on the day of gpsNow.
const QByteArray headerV3 =
    "     3.00           N: GNSS NAV DATA    M: Mixed            RINEX VERSION / TYPE\n"
    "VYR 1.6.1           tester              20081219 102030 UTC PGM / RUN BY / DATE\n"
    "                                                            END OF HEADER\n";
const QByteArray headerV2Gps =
    "     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
    "VYR 1.6.1           tester              19-Dec-2008         PGM / RUN BY / DATE\n"
    "                                                            END OF HEADER\n";
const QByteArray headerV2Glo =
    "     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
    "VYR 1.6.1           tester              19-Dec-2008         PGM / RUN BY / DATE\n"
    "                                                            END OF HEADER\n";

// The same record for another satellite: only the number changes.
QByteArray withNumber(QByteArray first, int number) {
  const QByteArray nn = QByteArray::number(number).rightJustified(2, '0');
  first.replace(first.at(0) == 'G' || first.at(0) == 'R' ? 1 : 0, 2, nn);
  return first;
}

using testenv::readFile;

// The first lines of the records in a navigation text (header skipped).
QList<QByteArray> firstLines(const QByteArray& text) {
  QList<QByteArray> out;
  const qsizetype end = text.indexOf("END OF HEADER\n");
  // 14 is the length of the searched text with its line feed. Port data and files without a header
  // lack it and are taken whole.
  const QByteArray body = end < 0 ? text : text.mid(end + 14);
  for (const QByteArray& line : body.split('\n'))
    if (!line.isEmpty() && line.at(0) != ' ')
      out << line;
  return out;
}

// Field n (0-based) of a record line after the four leading blanks.
double field(const QByteArray& line, int n) {
  return line.mid(4 + 19 * n, 18).trimmed().toDouble();
}

// Takes the first argument of each recorded signal, in the order of emission.
QList<QByteArray> messages(const QSignalSpy& spy) {
  QList<QByteArray> out;
  for (const QList<QVariant>& call : spy)
    out << call.at(0).toByteArray();
  return out;
}

// One application object per test: the navigation settings are fixed by its
// first ephemeris.
struct NavApp {
  QTemporaryDir dir;
  std::unique_ptr<vyrApp> app;
  std::unique_ptr<QSignalSpy> logSpy;

  // ephPath is the temporary directory unless the settings name one.
  void start(QVariantMap settings = {}, const QDateTime& now = gpsNow) {
    QSettings s;
    s.clear();
    if (!settings.contains("ephPath"))
      settings["ephPath"] = dir.path();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
      s.setValue(it.key(), it.value());
    s.sync();
    app = std::make_unique<vyrApp>(appArgc, appArgv, false);
    registerSharedMetaTypes();
    logSpy = std::make_unique<QSignalSpy>(app.get(), &vyrApp::newMessage);
    setNow(now);
  }
  void setNow(const QDateTime& gpsTime) {
    app->setDataClock(std::make_shared<t_timeContext>(gpsTime::fromDateTime(gpsTime)));
  }
  QString file(const QString& name) const { return dir.filePath(name); }
  QByteArray read(const QString& name) const { return readFile(file(name)); }
  int acceptedClients() const { return int(app->findChildren<QTcpSocket*>().size()); }

  // Opens the ephemeris port at the first call; connects the client to it.
  quint16 port = 0;
  // Waits until the server side has one socket more. The client's own connected state is not
  // enough: the system completes the connection before the application accepts it, and a record
  // sent in between would not reach this client.
  bool connect(testenv::PortClient& client) {
    if (port == 0) {
      // Kept in the member so that further clients of the same test join the port already open and
      // do not cause a second setPort().
      port = testenv::freePort();
      app->setPort(port);
    }
    const int before = acceptedClients();
    return client.open(port, [&] { return acceptedClients() > before; });
  }

  // Starts without files, lets send() hand over records and returns the
  // lines of the first size bytes a port client got.
  QList<QByteArray> portLines(const std::function<void(vyrApp&)>& send, qsizetype size) {
    start({{"ephPath", ""}});
    testenv::PortClient client;
    if (!connect(client))
      return {};
    send(*app);
    return client.readAtLeast(size).split('\n');
  }
};

} // namespace

class TestNavFiles : public QObject {
  Q_OBJECT
 private slots:
  void init() { registerSharedMetaTypes(); }

  // Two satellites of each system, one GPS record repeated: the repeat is not
  // filed again.
  void files_data() {
    QTest::addColumn<int>("ephV3");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");
    const QByteArray gps28 = gpsFirstV2 + gpsRest;
    const QByteArray gps05 = withNumber(gpsFirstV2, 5) + gpsRest;
    const QByteArray glo13 = gloFirstV2 + gloRest;
    const QByteArray glo02 = withNumber(gloFirstV2, 2) + gloRest;
    // Names are listed in the sorted order of entryList(), so G stands before N. The digits read
    // as day 354 of the year and a 0 for the daily file, followed by the two-digit year.
    QTest::newRow("RINEX 2.11") << 0 << QStringList{"BRDC3540.08G", "BRDC3540.08N"}
                                << QList<QByteArray>{headerV2Glo + glo13 + glo02,
                                                     headerV2Gps + gps28 + gps05};
    // Version 3 puts both systems into a single file, so the records stand in their order of
    // arrival: GPS 28, GLONASS 13, GPS 5, GLONASS 2.
    QTest::newRow("RINEX 3.00") << 2 << QStringList{"BRDC3540.08P"}
                                << QList<QByteArray>{headerV3 + gpsFirstV3 + gpsRest + gloFirstV3 +
                                                     gloRest + withNumber(gpsFirstV3, 5) + gpsRest +
                                                     withNumber(gloFirstV3, 2) + gloRest};
  }
  void files() {
    QFETCH(int, ephV3);
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);
    NavApp nav;
    nav.start({{"ephV3", ephV3}, {"ephIntr", "1 day"}});
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));
    // Repeats of GPS 28 here and of GLONASS 13 at the end are missing from the expected contents,
    // though records of other satellites or systems came in between: the comparison is per
    // satellite, not with the last record.
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGPSEph(gpsEph(5));
    nav.app->slotNewGlonassEph(gloEph(2));
    nav.app->slotNewGlonassEph(gloEph(13));
    QCOMPARE(QDir(nav.dir.path()).entryList(QDir::Files), names);
    for (int i = 0; i < names.size(); ++i)
      QCOMPARE(nav.read(names[i]), contents[i]);
    QCOMPARE(nav.logSpy->count(), 0);
  }

  // A second record of PRN 28 after (1510, 446400): filed only when newer.
  void newestGps_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("toc");
    QTest::addColumn<bool>("filed");
    QTest::newRow("same") << 1510 << 446400 << false;
    QTest::newRow("later toc") << 1510 << 453600 << true;
    QTest::newRow("earlier toc") << 1510 << 439200 << false;
    QTest::newRow("later week, earlier toc") << 1511 << 0 << true;
    QTest::newRow("earlier week, later toc") << 1509 << 600000 << false;
  }
  void newestGps() {
    QFETCH(int, week);
    QFETCH(int, toc);
    QFETCH(bool, filed);
    NavApp nav;
    nav.start();
    testenv::PortClient client;
    QVERIFY(nav.connect(client));

    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGPSEph(gpsEph(28, week, toc));
    // A third copy of the second record is never filed.
    nav.app->slotNewGPSEph(gpsEph(28, week, toc));

    QCOMPARE(firstLines(nav.read("BRDC3540.08N")).size(), filed ? 2 : 1);
    const QByteArray text = client.readAtLeast(3 * (gpsFirstV3.size() + gpsRest.size()));
    QCOMPARE(firstLines(text).size(), 3);
  }

  void newestGlonass_data() {
    QTest::addColumn<int>("tb");
    QTest::addColumn<int>("secOfWeek");
    QTest::addColumn<bool>("filed");
    // The decisive time is the reference time tb with its date, not the reception: a record
    // received 570 s later with the same tb is not filed. In the last row 900 s is 00:15 in
    // Moscow, smaller than 25200 but on the following day, so the date has to be part of the
    // comparison.
    QTest::newRow("same") << 25200 << 446430 << false;
    QTest::newRow("same tb, received later") << 25200 << 447000 << false;
    QTest::newRow("later tb") << 27000 << 447000 << true;
    QTest::newRow("earlier tb") << 23400 << 446430 << false;
    QTest::newRow("next day, smaller tb") << 900 << 446430 + 86400 << true;
  }
  void newestGlonass() {
    QFETCH(int, tb);
    QFETCH(int, secOfWeek);
    QFETCH(bool, filed);
    NavApp nav;
    nav.start();
    nav.app->slotNewGlonassEph(gloEph(13));
    nav.app->slotNewGlonassEph(gloEph(13, tb, secOfWeek));
    QCOMPARE(firstLines(nav.read("BRDC3540.08G")).size(), filed ? 2 : 1);
  }

  // Numbers outside the tables reach the port, never a file,
  // and leave the kept records alone.
  void outsideTables_data() {
    QTest::addColumn<bool>("gps");
    QTest::addColumn<int>("number");
    QTest::newRow("PRN 0") << true << 0;
    QTest::newRow("PRN 33") << true << 33;
    QTest::newRow("SBAS PRN 120") << true << 120;
    QTest::newRow("slot 0") << false << 0;
    QTest::newRow("slot 25") << false << 25;
  }
  void outsideTables() {
    QFETCH(bool, gps);
    QFETCH(int, number);
    NavApp nav;
    nav.start({{"ephV3", 2}});
    testenv::PortClient client;
    QVERIFY(nav.connect(client));

    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));
    for (int i = 0; i < 2; ++i) {
      if (gps)
        nav.app->slotNewGPSEph(gpsEph(number));
      else
        nav.app->slotNewGlonassEph(gloEph(number));
    }
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));

    QCOMPARE(nav.read("BRDC3540.08P"), headerV3 + gpsFirstV3 + gpsRest + gloFirstV3 + gloRest);
    const QByteArray gps28 = gpsFirstV3 + gpsRest;
    const QByteArray glo13 = gloFirstV3 + gloRest;
    const QByteArray outside =
        gps ? withNumber(gpsFirstV3, number) + gpsRest : withNumber(gloFirstV3, number) + gloRest;
    const QByteArray expected = gps28 + glo13 + outside + outside + gps28 + glo13;
    QCOMPARE(client.readAtLeast(expected.size()), expected);
    QCOMPARE(nav.logSpy->count(), 0);
  }

  // The file name follows ephIntr and the GPS clock; a new file starts with a
  // header and gets every satellite again. In RINEX 2.11 the GLONASS file
  // changes with the GPS file.
  void fileChange_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QDateTime>("second");
    QTest::addColumn<QString>("secondName");
    const QDate day(2008, 12, 19);
    // For daily files the day of the year is followed by 0, for shorter intervals by a letter for
    // the hour, A being hour 0, so 10:20 gives K and 11:00 gives L. Intervals below an hour add
    // the minute at which they begin: 10:20:30 and 10:29:59 both lie in the quarter named 15,
    // while 10:30 starts the one named 30.
    QTest::newRow("1 day, same day") << "1 day" << gpsNow << "BRDC3540.08"
                                     << QDateTime(day, QTime(23, 59, 59), Qt::UTC) << "BRDC3540.08";
    QTest::newRow("1 day, next day")
        << "1 day" << QDateTime(day, QTime(23, 59, 59), Qt::UTC) << "BRDC3540.08"
        << QDateTime(day.addDays(1), QTime(0, 0, 1), Qt::UTC) << "BRDC3550.08";
    // 2008 is a leap year, so its last day is 366. Day and year must change together at midnight.
    QTest::newRow("1 day, next year")
        << "1 day" << QDateTime(QDate(2008, 12, 31), QTime(23, 0), Qt::UTC) << "BRDC3660.08"
        << QDateTime(QDate(2009, 1, 1), QTime(0, 0), Qt::UTC) << "BRDC0010.09";
    QTest::newRow("1 hour") << "1 hour" << gpsNow << "BRDC354K.08"
                            << QDateTime(day, QTime(11, 0), Qt::UTC) << "BRDC354L.08";
    QTest::newRow("15 min, same quarter")
        << "15 min" << gpsNow << "BRDC354K15.08" << QDateTime(day, QTime(10, 29, 59), Qt::UTC)
        << "BRDC354K15.08";
    QTest::newRow("15 min, next quarter")
        << "15 min" << gpsNow << "BRDC354K15.08" << QDateTime(day, QTime(10, 30), Qt::UTC)
        << "BRDC354K30.08";
  }
  void fileChange() {
    QFETCH(QString, interval);
    QFETCH(QDateTime, first);
    QFETCH(QString, firstName);
    QFETCH(QDateTime, second);
    QFETCH(QString, secondName);
    NavApp nav;
    nav.start({{"ephIntr", interval}}, first);
    nav.app->slotNewGPSEph(gpsEph(28));
    // The record sent after this is identical to the first. It is filed again only if the new time
    // leads to a new file name; its second copy is not filed in either case.
    nav.setNow(second);
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGPSEph(gpsEph(28));

    const bool changed = firstName != secondName;
    QCOMPARE(firstLines(nav.read(firstName + "N")).size(), 1);
    // Just GPS records are sent, yet the GLONASS file must exist, because both version 2 files are
    // opened together.
    QVERIFY(QFile::exists(nav.file(firstName + "G")));
    if (changed) {
      QCOMPARE(firstLines(nav.read(secondName + "N")).size(), 1);
      // Compares the first 60 columns only, the part with version and file type, since the line
      // after it holds a creation date that differs from the one in the constant.
      QVERIFY(nav.read(secondName + "N").startsWith(headerV2Gps.left(60)));
      QVERIFY(nav.read(secondName + "G").startsWith(headerV2Glo.left(60)));
      // Two names with an N and a G file each make four files; an unchanged name leaves two.
      QCOMPARE(QDir(nav.dir.path()).entryList(QDir::Files).size(), 4);
    } else {
      QCOMPARE(QDir(nav.dir.path()).entryList(QDir::Files).size(), 2);
    }
  }

  // rnxAppend 2 appends to a file that exists, without header; a file that
  // does not exist yet gets its header. Otherwise existing files are truncated.
  void append_data() {
    QTest::addColumn<int>("rnxAppend");
    QTest::addColumn<QByteArray>("gpsFile");
    QTest::addColumn<QByteArray>("gloFile");
    // Just the GPS file is created beforehand. It must keep its old line and get no header in
    // append mode, while the GLONASS file is new and starts with one in both rows.
    QTest::newRow("append") << 2 << QByteArray("OLD LINE\n" + gpsFirstV2 + gpsRest)
                            << QByteArray(headerV2Glo + gloFirstV2 + gloRest);
    QTest::newRow("truncate") << 0 << QByteArray(headerV2Gps + gpsFirstV2 + gpsRest)
                              << QByteArray(headerV2Glo + gloFirstV2 + gloRest);
  }
  void append() {
    QFETCH(int, rnxAppend);
    QFETCH(QByteArray, gpsFile);
    QFETCH(QByteArray, gloFile);
    NavApp nav;
    {
      QFile old(nav.file("BRDC3540.08N"));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("OLD LINE\n");
    }
    nav.start({{"rnxAppend", rnxAppend}});
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));
    QCOMPARE(nav.read("BRDC3540.08N"), gpsFile);
    QCOMPARE(nav.read("BRDC3540.08G"), gloFile);
  }

  // The environment reference in ephPath is expanded, the separator added.
  void pathExpanded() {
    NavApp nav;
    // Set before the application starts, as the reference has to resolve when the settings are
    // used.
    qputenv("VYR_NAV_TEST_DIR", nav.dir.path().toLocal8Bit());
    nav.start({{"ephPath", "${VYR_NAV_TEST_DIR}"}, {"ephV3", 2}});
    nav.app->slotNewGPSEph(gpsEph(28));
    QCOMPARE(nav.read("BRDC3540.08P"), headerV3 + gpsFirstV3 + gpsRest);
    qunsetenv("VYR_NAV_TEST_DIR");
  }

  // Without ephPath nothing is written, the port gets every record.
  void noPath() {
    NavApp nav;
    nav.start({{"ephPath", ""}});
    testenv::PortClient client;
    QVERIFY(nav.connect(client));
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));
    const QByteArray expected = gpsFirstV3 + gpsRest + gpsFirstV3 + gpsRest + gloFirstV3 + gloRest;
    QCOMPARE(client.readAtLeast(expected.size()), expected);
    QVERIFY(QDir(nav.dir.path()).entryList(QDir::Files).isEmpty());
    // An empty path must not turn into a bare file name, which would place the file in the working
    // directory.
    QVERIFY(QDir::current().entryList({"BRDC*"}, QDir::Files).isEmpty());
  }

  // A navigation file that cannot be opened is logged once per file; the
  // port still gets the records, and once the folder is there the file is
  // opened at the next record, header first.
  // A full disk: the records that do not fit are not in the file, not even
  // in part; one line says so; the records after it, once there is room, are.
  void fullDisk() {
    NavApp nav;
    nav.start();
    const QString name = nav.file("BRDC3540.08N");
    nav.app->slotNewGPSEph(gpsEph(28));
    const QByteArray first = readFile(name);
    const int headerEnd = int(first.indexOf("END OF HEADER\n")) + 14;
    const int recordSize = int(first.size()) - headerEnd;
    QVERIFY(headerEnd > 14 && recordSize > 100);
    {
      testenv::FileSizeLimit full(rlim_t(first.size() + recordSize / 2));
      QVERIFY(full.ok);
      nav.app->slotNewGPSEph(gpsEph(5));
      nav.app->slotNewGPSEph(gpsEph(7));
    }
    QCOMPARE(readFile(name), first);
    nav.app->slotNewGPSEph(gpsEph(9));
    QCOMPARE(readFile(name).size(), first.size() + recordSize);
    QStringList sats;
    for (const testenv::NavRecord& r : testenv::readRinexNav(name))
      sats << r.sat;
    QCOMPARE(sats, (QStringList{"G28", "G09"}));
    QCOMPARE(messages(*nav.logSpy),
             QList<QByteArray>{"vyrApp: Cannot write navigation file " + QFile::encodeName(name) +
                               ": File too large"});
  }

  void unopenableFile() {
    NavApp nav;
    const QString missing = nav.file("missing") + "/";
    nav.start({{"ephPath", missing}});
    testenv::PortClient client;
    QVERIFY(nav.connect(client));
    nav.app->slotNewGPSEph(gpsEph(28));
    nav.app->slotNewGlonassEph(gloEph(13));
    nav.app->slotNewGPSEph(gpsEph(5));
    const QList<QByteArray> log = messages(*nav.logSpy);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[0].startsWith("vyrApp: Cannot open navigation file " + missing.toLocal8Bit() +
                               "BRDC3540.08N: "),
             log[0].constData());
    QVERIFY2(log[1].startsWith("vyrApp: Cannot open navigation file " + missing.toLocal8Bit() +
                               "BRDC3540.08G: "),
             log[1].constData());
    QCOMPARE(firstLines(client.readAtLeast(2 * gpsRest.size() + gloRest.size())).size(), 3);
    QVERIFY(QDir().mkpath(missing));
    nav.app->slotNewGPSEph(gpsEph(7));
    const QByteArray written = testenv::readFile(missing + "BRDC3540.08N");
    QVERIFY2(written.startsWith("     2.11           N: GPS NAV DATA"), written.constData());
    QCOMPARE(written.count("END OF HEADER"), 1);
    QVERIFY(written.contains("END OF HEADER\n07 "));
    QCOMPARE(messages(*nav.logSpy).size(), 2);
  }

  // A week that cannot be dated is logged, handed on, and written nowhere.
  void undatable_data() {
    QTest::addColumn<bool>("gps");
    QTest::addColumn<int>("week");
    QTest::newRow("GPS week 5000") << true << 5000;
    QTest::newRow("GPS week -1") << true << -1;
    QTest::newRow("GLONASS week 100000") << false << 100000;
    QTest::newRow("GLONASS week -1") << false << -1;
  }
  void undatable() {
    QFETCH(bool, gps);
    QFETCH(int, week);
    NavApp nav;
    nav.start();
    testenv::PortClient client;
    QVERIFY(nav.connect(client));
    // Damaged data brings such records by the thousand: said once, the rest
    // counted (other satellites alike).
    for (int prn : {28, 29, 28}) {
      if (gps) {
        nav.app->slotNewGPSEph(gpsEph(prn, week));
      } else {
        glonassephemeris e = gloEph(prn - 15);
        e.week = week;
        nav.app->slotNewGlonassEph(e);
      }
    }
    nav.app->slotNewGPSEph(gpsEph(5));
    QCOMPARE(nav.logSpy->count(), 1);
    QVERIFY(nav.logSpy->at(0).at(0).toByteArray().contains(" ignored"));
    QCOMPARE(client.readAtLeast(gpsRest.size() + gpsFirstV3.size()),
             withNumber(gpsFirstV3, 5) + gpsRest);
    QCOMPARE(firstLines(nav.read("BRDC3540.08N")).size(), 1);
  }

  // The derived GPS fields: SV accuracy from the URA index, codes on L2 and
  // the L2 P data flag from the flags.
  void gpsDerived_data() {
    QTest::addColumn<int>("ura");
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<double>("codes");
    QTest::addColumn<double>("l2pData");
    const double metres[] = {2.0, 2.9, 4.0, 5.7, 8.0, 11.4, 16.0, 32.0, 64.0};
    for (int i = 0; i <= 8; ++i)
      QTest::addRow("URA %d", i) << i << 0 << metres[i] << 0.0 << 0.0;
    QTest::newRow("URA 15") << 15 << 0 << 8192.0 << 0.0 << 0.0;
    QTest::newRow("P code") << 0 << 2 << 2.0 << 1.0 << 0.0;
    QTest::newRow("C/A code") << 0 << 4 << 2.0 << 2.0 << 0.0;
    QTest::newRow("both codes, L2 P data") << 0 << 7 << 2.0 << 3.0 << 1.0;
  }
  void gpsDerived() {
    QFETCH(int, ura);
    QFETCH(int, flags);
    QFETCH(double, accuracy);
    QFETCH(double, codes);
    QFETCH(double, l2pData);
    NavApp nav;
    nav.start({{"ephPath", ""}});
    testenv::PortClient client;
    QVERIFY(nav.connect(client));
    gpsephemeris e = gpsEph(28);
    e.accuracyIndex = ura;
    e.flags = flags;
    nav.app->slotNewGPSEph(e);
    const QList<QByteArray> lines =
        client.readAtLeast(gpsFirstV3.size() + gpsRest.size()).split('\n');
    QCOMPARE(lines.size(), 9);
    QCOMPARE(field(lines[5], 1), codes);
    QCOMPARE(field(lines[5], 3), l2pData);
    QCOMPARE(field(lines[6], 0), accuracy);
  }

  // GLONASS: message frame time in UTC seconds of day in a RINEX 2.11 file,
  // of the UTC week in RINEX 3 (file and port); health from the flags. The
  // records are of a Friday, epoch 04:00 UTC, unless received on a Sunday.
  void glonassDerived_data() {
    QTest::addColumn<int>("tk");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("sunday"); // epoch Sunday 00:30 UTC
    QTest::addColumn<double>("frameTime");
    QTest::addColumn<double>("frameTimeOfWeek");
    QTest::addColumn<double>("health");
    QTest::newRow("tk 3600: Thursday") << 3600 << 8 << false << 79200.0 << 424800.0 << 0.0;
    QTest::newRow("tk 20000") << 20000 << 8 << false << 9200.0 << 441200.0 << 0.0;
    QTest::newRow("tk 10800: midnight") << 10800 << 8 << false << 0.0 << 432000.0 << 0.0;
    QTest::newRow("unhealthy") << 25170 << 9 << false << 14370.0 << 446370.0 << 1.0;
    QTest::newRow("almanac flags only") << 25170 << 6 << false << 14370.0 << 446370.0 << 0.0;
    QTest::newRow("Sunday, frame in the week before")
        << 10200 << 8 << true << 85800.0 << 604200.0 << 0.0;
    QTest::newRow("Sunday, frame the same day") << 12000 << 8 << true << 1200.0 << 1200.0 << 0.0;
  }
  void glonassDerived() {
    QFETCH(int, tk);
    QFETCH(int, flags);
    QFETCH(bool, sunday);
    QFETCH(double, frameTime);
    QFETCH(double, frameTimeOfWeek);
    QFETCH(double, health);
    for (int ephV3 : {0, 2}) {
      NavApp nav;
      nav.start({{"ephV3", ephV3}});
      testenv::PortClient client;
      QVERIFY(nav.connect(client));
      // tb 03:30 Moscow time, received 00:30:14 GPS on Sunday.
      glonassephemeris e = sunday ? gloEph(13, 12600, 1814) : gloEph(13);
      e.tk = tk;
      e.flags = flags;
      nav.app->slotNewGlonassEph(e);
      const QList<QByteArray> lines =
          client.readAtLeast(gloFirstV3.size() + gloRest.size()).split('\n');
      QCOMPARE(lines.size(), 5);
      QCOMPARE(lines[0].mid(62, 18).trimmed().toDouble(), frameTimeOfWeek);
      QCOMPARE(field(lines[1], 3), health);
      const QStringList files = QDir(nav.dir.path()).entryList({"BRDC*"}, QDir::Files);
      const QString name = files.filter(ephV3 == 2 ? "P" : "G").value(0);
      const QList<QByteArray> file = nav.read(name).split('\n');
      QVERIFY2(file.size() > 3, qPrintable(name));
      QCOMPARE(file[3].mid(ephV3 == 2 ? 62 : 61, 18).trimmed().toDouble(),
               ephV3 == 2 ? frameTimeOfWeek : frameTime);
    }
  }

  // Clients get the records that arrive after they connected, nothing at
  // connection; a new setPort replaces server and clients.
  void portClients() {
    NavApp nav;
    nav.start({{"ephPath", ""}});
    testenv::PortClient early;
    QVERIFY(nav.connect(early));
    // Waits a short while for data that must not come: a new client gets no backlog or greeting.
    QVERIFY(!early.sock.waitForReadyRead(100));
    nav.app->slotNewGPSEph(gpsEph(28));
    testenv::PortClient late;
    QVERIFY(nav.connect(late));
    nav.app->slotNewGlonassEph(gloEph(13));
    nav.app->slotNewGPSEph(gpsEph(28));

    const QByteArray gps = gpsFirstV3 + gpsRest;
    const QByteArray glo = gloFirstV3 + gloRest;
    QCOMPARE(early.readAtLeast(2 * gps.size() + glo.size()), gps + glo + gps);
    QCOMPARE(late.readAtLeast(gps.size() + glo.size()), glo + gps);

    // Port 0 changes nothing.
    nav.app->setPort(0);
    nav.app->slotNewGPSEph(gpsEph(5));
    QCOMPARE(early.readAtLeast(gps.size()), withNumber(gpsFirstV3, 5) + gpsRest);

    // The member is set by hand so that the later connect() uses the new port and does not open
    // yet another one.
    nav.port = testenv::freePort();
    nav.app->setPort(nav.port);
    // The old clients notice the closed connection only as events are processed, so their state is
    // polled for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(early.sock.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(late.sock.state(), QAbstractSocket::UnconnectedState, 5000);
    testenv::PortClient next;
    QVERIFY(nav.connect(next));
    nav.app->slotNewGPSEph(gpsEph(5));
    QCOMPARE(next.readAtLeast(gps.size()), withNumber(gpsFirstV3, 5) + gpsRest);
    QCOMPARE(nav.logSpy->count(), 0);
  }

  // A client that leaves is forgotten; the next record goes to the others.
  void clientLeaves() {
    NavApp nav;
    nav.start({{"ephPath", ""}});
    testenv::PortClient staying, leaving;
    QVERIFY(nav.connect(staying));
    QVERIFY(nav.connect(leaving));
    leaving.sock.disconnectFromHost();
    // The server drops its socket when the disconnection has been processed. The record is sent
    // after that, so it goes out with one client left.
    QTRY_COMPARE_WITH_TIMEOUT(nav.acceptedClients(), 1, 5000);
    nav.app->slotNewGPSEph(gpsEph(28));
    QCOMPARE(staying.readAtLeast(gpsFirstV3.size() + gpsRest.size()), gpsFirstV3 + gpsRest);
  }

  void portRefused_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("65536") << 65536;
    QTest::newRow("negative") << -5;
    QTest::newRow("wraps to a free port") << 65536 + int(testenv::freePort());
    QTest::newRow("in use") << -1;
  }
  void portRefused() {
    QFETCH(int, port);
    QTcpServer busy;
    // The line names the port and why: the system's reason when it refused.
    QByteArray why = "not a port (1-65535)";
    if (port == -1) {
      QVERIFY(busy.listen(QHostAddress::AnyIPv4, 0));
      port = busy.serverPort();
      why = "The bound address is already in use";
    }
    NavApp nav;
    nav.start({{"ephPath", ""}});
    nav.app->setPort(port);
    QCOMPARE(messages(*nav.logSpy), QList<QByteArray>{"vyrApp: cannot listen on ephemeris port " +
                                                      QByteArray::number(port) + ": " + why});
    // The records still pass without a client.
    nav.app->slotNewGPSEph(gpsEph(28));
    QCOMPARE(nav.logSpy->count(), 1);
  }
};

// Creates no application object, because each test brings its own through NavApp and Qt allows one
// at a time. The settings directory lives here and so outlasts all of them.
int main(int argc, char** argv) {
  QTemporaryDir cfg;
  testenv::isolateSettings(cfg);
  TestNavFiles t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_navfiles.moc"
