// The RINEX observation writer driven as the retrieval thread drives it:
// copies and epoch keys in, files out, compared byte for byte; skeletons from
// disk and from a scripted HTTP peer; an independent RINEX reader (convbin)
// reads the files back.
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "fakepeer.h"
#include "testenv.h"
#include "vyrrinex.h"
#include "vyrsettings.h"
#include "vyrutils.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
struct Sat {
  char sys;
  int num;
  double C1, C2, P1, P2, L1, L2, S1, S2;
  int snr1, snr2;
  int slip1 = -1, slip2 = -1, lock1 = -1, lock2 = -1;
};

const Sat G05 = {
    'G', 5, 21000000.125, 21000001.25, 21000000.375, 0.0, 110356789.5, 85992654.75, 45.25, 38.5,
    7,   6};
const Sat G12 = {'G',          12,         22000000.5, 0.0,   22000000.75, 22000002.125,
                 115611111.25, 90086580.5, 40.0,       30.75, 6,           5};
const Sat R07 = {'R',          7,    19500000.25, 19500001.0, 19500000.5, 19500001.5, 104200000.125,
                 81044444.375, 42.0, 39.0,        6,          6};
const Sat S20 = {'S', 20, 38000000.5, 0.0, 0.0, 0.0, 199690000.25, 0.0, 35.5, 0.0, 5, 0};

// GPS calendar fields as the writer's date-times hold them.
QDateTime gps(const QString& iso) {
  QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
  t.setTimeSpec(Qt::UTC);
  return t;
}

void weekSeconds(const QDateTime& t, int& week, double& sec) {
  const qint64 days = QDate(1980, 1, 6).daysTo(t.date());
  week = int(days / 7);
  sec = double(days % 7) * 86400.0 + t.time().msecsSinceStartOfDay() / 1000.0;
}

qint64 msecOf(const QDateTime& t) {
  int week;
  double sec;
  weekSeconds(t, week, sec);
  return epochMsec(week, sec);
}

// One epoch as the retrieval thread hands it on: a copy of each observation,
// then the dump at that observation's key.
void feed(vyrRinex& w, const QDateTime& t, const QList<Sat>& sats) {
  int week;
  double sec;
  weekSeconds(t, week, sec);
  for (const Sat& s : sats) {
    t_obsInternal o;
    o.satSys = s.sys;
    o.satNum = s.num;
    o.GPSWeek = week;
    o.GPSWeeks = sec;
    o.C1 = s.C1, o.C2 = s.C2, o.P1 = s.P1, o.P2 = s.P2;
    o.L1 = s.L1, o.L2 = s.L2, o.S1 = s.S1, o.S2 = s.S2;
    o.SNR1 = s.snr1, o.SNR2 = s.snr2;
    o.slip_cnt_L1 = s.slip1, o.slip_cnt_L2 = s.slip2;
    o.lock_timei_L1 = s.lock1, o.lock_timei_L2 = s.lock2;
    w.deepCopy(o);
    w.dumpEpoch(epochMsec(week, sec));
  }
}

// The first observation of a later epoch writes what is buffered.
void flushAt(vyrRinex& w, const QDateTime& t) { w.dumpEpoch(msecOf(t)); }

QByteArray pad(const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); }

QByteArray readAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& name, const QByteArray& content) {
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(content);
}

const QByteArray v3Version =
    "     3.00           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n";
const QByteArray v2Version =
    "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n";
// Now is 2008-01-15 12:00:00 UTC: 12:00:14 GPS.
const QByteArray v3Program =
    "VYR 1.6.1           tester              20080115 120014 UTC PGM / RUN BY / DATE\n";
const QByteArray v2Program =
    "VYR 1.6.1           tester              15-Jan-2008         PGM / RUN BY / DATE\n";
const QByteArray v3Types =
    "G   10 C1C C1P L1C S1C C2X C2P L2X S2X L2P S2P              SYS / # / OBS TYPES\n"
    "R   10 C1C C1P L1C S1C C2C C2P L2C S2C L2P S2P              SYS / # / OBS TYPES\n"
    "S    3 C1C L1C S1C                                          SYS / # / OBS TYPES\n";
const QByteArray v2Types =
    "     8    C1    C2    P1    P2    L1    L2    S1    S2      # / TYPES OF OBSERV\n";
const QByteArray wavelength =
    "     1     1                                                WAVELENGTH FACT L1/2\n";
const QByteArray endOfHeader = QByteArray(60, ' ') + "END OF HEADER\n";
const QByteArray endOfFile = ">                              4  1\nEND OF FILE\n";

QByteArray firstObs(const QByteArray& fields) {
  return fields + "     GPS         TIME OF FIRST OBS\n";
}
QByteArray comment(const QByteArray& text) { return pad(text, 60) + "COMMENT\n"; }

// The records of G05 G12 R07 S20 without loss-of-lock flags.
const QByteArray v3Records =
    "G05  21000000.125    21000000.375   110356789.500 7        45.250    21000001.250           "
    "0.000    85992654.750 6        38.500           0.000           0.000  \n"
    "G12  22000000.500    22000000.750   115611111.250 6        40.000           0.000    "
    "22000002.125           0.000           0.000    90086580.500 5        30.750\n"
    "R07  19500000.250    19500000.500   104200000.125 6        42.000    19500001.000    "
    "19500001.500           0.000           0.000    81044444.375 6        39.000\n"
    "S20  38000000.500   199690000.250 5        35.500\n";
const QByteArray v2Records =
    "  21000000.125    21000001.250    21000000.375           0.000   110356789.500 7\n"
    "  85992654.750 6        45.250          38.500\n"
    "  22000000.500           0.000    22000000.750    22000002.125   115611111.250 6\n"
    "  90086580.500 5        40.000          30.750\n"
    "  19500000.250    19500001.000    19500000.500    19500001.500   104200000.125 6\n"
    "  81044444.375 6        42.000          39.000\n"
    "  38000000.500           0.000           0.000           0.000   199690000.250 5\n"
    "         0.000 0        35.500           0.000\n";

// Port 1: no caster there, so the skeleton download fails at once.
const QString mountUrl = QStringLiteral("http://user:s3cr3t@127.0.0.1:1/ABCD0");
} // namespace

class TestRinex : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  std::unique_ptr<QTemporaryDir> dir;
  QList<QByteArray> messages;

  // The skeleton server: source table at "/", skeletons below "/skl/".
  std::unique_ptr<FakePeer> http;
  QMutex requestMutex;
  QStringList requests;
  QMap<QByteArray, Reply> skeletons;

  QString path(const QString& name) const { return QDir(dir->path()).filePath(name); }

  std::unique_ptr<vyrRinex> writer(const QByteArray& staID = "ABCD0", const QString& url = mountUrl,
                                   const QByteArray& nmea = "no") {
    std::unique_ptr<vyrRinex> w(
        new vyrRinex(staID, QUrl(url), "RTCM_3.0", "47.10", "8.50", nmea, vyrSettings::rinex()));
    w->setMessageSink([this](const QByteArray& line) { messages << line; });
    return w;
  }
  void set(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }
  QStringList files() const { return QDir(dir->path()).entryList(QDir::Files, QDir::Name); }
  int requestCount(const QString& p) {
    QMutexLocker locker(&requestMutex);
    return int(requests.count(p));
  }
  QString httpUrl(const QString& mount) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(http->port()).arg(mount);
  }

  QByteArray sourceTable() const {
    const QString skl = QStringLiteral("http://127.0.0.1:%1/skl").arg(http->port());
    QByteArray t = "SOURCETABLE 200 OK\r\nServer: fake\r\n\r\n";
    const QList<QPair<QString, QString>> nets = {
        {"GOOD", skl},    {"TRUN", skl},
        {"HUGE", skl},    {"SLOW", skl},
        {"NONE", "none"}, {"HTTS", QStringLiteral("https://127.0.0.1:%1/skl").arg(http->port())}};
    for (const auto& n : nets) {
      const QByteArray name = n.first.toLatin1();
      t += "STR;" + name + "0;" + name + ";RTCM 3;1004(1);2;GPS;NET" + name +
           ";CHE;47.10;8.50;0;0;RX;none;B;N;500;\r\n";
      t += QStringLiteral("NET;NET%1;Operator;B;N;http://example.invalid; %2 ;http://reg;\r\n")
               .arg(n.first, n.second)
               .toLatin1();
    }
    return t + "ENDSOURCETABLE\r\n";
  }

  static QByteArray skeletonBody(const QByteArray& middle = QByteArray()) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
           "Skeleton of GOOD\r\n"
           "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\r\n"
           "GOOD                                                        MARKER NAME\r\n"
           "12345M001                                                   MARKER NUMBER\r\n" +
           middle +
           "  4331297.3480   567555.6390  4633133.7280                  APPROX POSITION XYZ\r\n"
           "                                                            END OF HEADER\r\n"
           "not a header line\r\n";
  }

 private slots:
  void initTestCase() {
    testenv::isolateSettings(home);
    qputenv("USER", "tester");
    testenv::setUtcNow(QDateTime(QDate(2008, 1, 15), QTime(12, 0), Qt::UTC));

    skeletons.insert("/skl/good.skl", Reply{skeletonBody()});
    skeletons.insert("/skl/trun.skl", Reply{skeletonBody().left(200)});
    QByteArray many;
    for (int i = 0; i < 1000; ++i)
      many += comment("filler " + QByteArray::number(i)).replace("\n", "\r\n");
    skeletons.insert("/skl/huge.skl", Reply{skeletonBody(many)});
    skeletons.insert("/skl/slow.skl", Reply{skeletonBody(), true, 20});
    http.reset(new FakePeer([this](const QByteArray& request, int) {
      const QByteArray p = request.split(' ').value(1);
      {
        QMutexLocker locker(&requestMutex);
        requests << QString::fromLatin1(p);
      }
      if (p == "/")
        return Reply{sourceTable()};
      return skeletons.value(p, Reply{"HTTP/1.0 404 Not Found\r\n\r\n"});
    }));
  }
  void cleanupTestCase() {
    http.reset();
    testenv::resetUtcNow();
  }
  void init() {
    QSettings().clear();
    dir.reset(new QTemporaryDir);
    messages.clear();
    set("rnxPath", dir->path());
    set("rnxIntr", "1 day");
    set("mountPoints", QStringList{"//user:pw@127.0.0.1:2101/ABCD0 RTCM_3.0 47.10 8.50 no"});
  }

  void fileNames_data() {
    QTest::addColumn<int>("rnxV3");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QByteArray>("staID");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("name");
    // Station ids of the other streams alive beside this one.
    QTest::addColumn<QByteArrayList>("others");
    const QStringList two = {"//h:2101/ABCD0 RTCM_3 0 0 no", "//h:2101/ABCD1 RTCM_3 0 0 no"};
    QTest::newRow("15 min, second of two")
        << 0 << "15 min" << QByteArray("ABCD1") << two << "2008-01-15T00:17:00"
        << "ABCD015A15_1.08O" << QByteArrayList{};
    QTest::newRow("1 day") << 0 << "1 day" << QByteArray("ABCD1") << two << "2008-01-15T00:17:00"
                           << "ABCD0150_1.08O" << QByteArrayList{};
    QTest::newRow("1 hour, version 3")
        << 2 << "1 hour" << QByteArray("ABCD1") << two << "2008-01-15T00:17:00"
        << "ABCD015A_1.08O" << QByteArrayList{};
    QTest::newRow("alone: no suffix")
        << 2 << "15 min" << QByteArray("ABCD0") << QStringList{two.first()} << "2009-12-31T23:59:00"
        << "ABCD365X45.09O" << QByteArrayList{};
    QTest::newRow("four characters")
        << 0 << "5 min" << QByteArray("ABCD") << two << "2008-02-01T13:04:59"
        << "ABCD032N00_.08O" << QByteArrayList{};
    // Another station whose host merely holds the same four characters.
    QTest::newRow("host holds the id")
        << 0 << "1 day" << QByteArray("WXYZ0")
        << QStringList{"//h/WXYZ0 R 0 0 no", "//WXYZ.net/OTHER0 R 0 0 no"} << "2008-01-15T10:00:00"
        << "WXYZ0150_0.08O" << QByteArrayList{};
    QTest::newRow("unsafe id") << 0 << "1 day" << QByteArray("../x/y") << QStringList{}
                               << "2008-01-15T10:00:00"
                               << "_._x0150.08O" << QByteArrayList{};
    // Twelve entries of one four-character name: ABCD, ABC1, ..., ABC9,
    // ABC10, ABC11. The eleventh and the second share four characters, so
    // both take the suffix; the second of only two streams keeps none.
    const QString same = "//h%1:2101/ABCD RTCM_3 0 0 no";
    QStringList twelve;
    QByteArrayList ids{"ABCD"};
    for (int i = 0; i < 12; ++i) {
      twelve << same.arg(i);
      if (i > 0)
        ids << "ABC" + QByteArray::number(i);
    }
    const auto others = [&ids](const QByteArray& own) {
      QByteArrayList o = ids;
      o.removeAll(own);
      return o;
    };
    QTest::newRow("eleventh of one name")
        << 0 << "15 min" << QByteArray("ABC10") << twelve << "2008-01-15T00:17:00"
        << "ABC1015A15_0.08O" << others("ABC10");
    QTest::newRow("second beside the eleventh")
        << 0 << "15 min" << QByteArray("ABC1") << twelve << "2008-01-15T00:17:00"
        << "ABC1015A15_.08O" << others("ABC1");
    QTest::newRow("second of two")
        << 0 << "15 min" << QByteArray("ABC1") << twelve.mid(0, 2) << "2008-01-15T00:17:00"
        << "ABC1015A15.08O" << QByteArrayList{"ABCD"};
  }
  void fileNames() {
    QFETCH(int, rnxV3);
    QFETCH(QString, interval);
    QFETCH(QByteArray, staID);
    QFETCH(QStringList, entries);
    QFETCH(QString, time);
    QFETCH(QString, name);
    QFETCH(QByteArrayList, others);
    set("rnxV3", rnxV3);
    set("rnxIntr", interval);
    set("mountPoints", entries);
    std::vector<std::unique_ptr<vyrRinex>> beside;
    for (const QByteArray& id : others)
      beside.push_back(writer(id));
    std::unique_ptr<vyrRinex> w = writer(staID);
    feed(*w, gps(time), {G05});
    flushAt(*w, gps(time).addSecs(1));
    QCOMPARE(files(), QStringList{name});
    QVERIFY(messages.isEmpty());
  }

  void defaultHeader_data() {
    QTest::addColumn<int>("rnxV3");
    QTest::addColumn<QByteArray>("nmea");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray v3Common =
        pad("ABCD0", 60) + "MARKER NAME\n" + pad("unknown", 60) + "MARKER TYPE      \n";
    const QByteArray common =
        pad("unknown             unknown", 60) + "OBSERVER / AGENCY\n" +
        "unknown             unknown             unknown             REC # / TYPE / VERS\n"
        "unknown             unknown                                 ANT # / TYPE\n"
        "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ\n"
        "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n";
    const QByteArray first = firstObs("  2008    01    15    10    14   59.0000000");
    const QByteArray stream = comment("RTCM_3 127.0.0.1/ABCD0");
    const QByteArray nmeaLine = comment("NMEA LAT=47.10 LONG=8.50");
    QTest::newRow("version 3") << 2 << QByteArray("no")
                               << v3Version + v3Program + v3Common + common + v3Types + first +
                                      stream + endOfHeader;
    QTest::newRow("version 3, NMEA") << 2 << QByteArray("yes")
                                     << v3Version + v3Program + v3Common + common + v3Types +
                                            first + stream + nmeaLine + endOfHeader;
    QTest::newRow("version 2") << 0 << QByteArray("no")
                               << v2Version + v2Program + pad("ABCD0", 60) + "MARKER NAME\n" +
                                      common + wavelength + v2Types + first + stream + endOfHeader;
    QTest::newRow("version 2, NMEA in capitals")
        << 0 << QByteArray("YES")
        << v2Version + v2Program + pad("ABCD0", 60) + "MARKER NAME\n" + common + wavelength +
               v2Types + first + stream + endOfHeader;
  }
  // Also the records of GPS, GLONASS and SBAS, byte for byte.
  void defaultHeader() {
    QFETCH(int, rnxV3);
    QFETCH(QByteArray, nmea);
    QFETCH(QByteArray, expected);
    set("rnxV3", rnxV3);
    {
      std::unique_ptr<vyrRinex> w = writer("ABCD0", mountUrl, nmea);
      feed(*w, gps("2008-01-15T10:14:59"), {G05, G12, R07, S20});
      flushAt(*w, gps("2008-01-15T10:15:00"));
    }
    const QByteArray body = rnxV3 == 2
                                ? "> 2008 01 15 10 14 59.0000000  0  4\n" + v3Records + endOfFile
                                : " 08 01 15 10 14 59.0000000  0  4G 5G12R 7S20\n" + v2Records;
    const QByteArray file = readAll(path("ABCD0150.08O"));
    QCOMPARE(file, expected + body);
    QVERIFY(!file.contains("s3cr3t"));
  }

  void epochs_data() {
    QTest::addColumn<int>("rnxV3");
    QTest::addColumn<int>("satellites");
    QTest::addColumn<QByteArray>("epochLines");
    QTest::newRow("v2, 12")
        << 0 << 12
        << QByteArray(" 08 01 15 10 14 59.0000000  0 12G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12\n");
    QTest::newRow("v2, 13")
        << 0 << 13
        << QByteArray(" 08 01 15 10 14 59.0000000  0 13G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12\n"
                      "                                G13\n");
    QTest::newRow("v2, 25")
        << 0 << 25
        << QByteArray(" 08 01 15 10 14 59.0000000  0 25G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12\n"
                      "                                G13G14G15G16G17G18G19G20G21G22G23G24\n"
                      "                                G25\n");
    QTest::newRow("v3, 13") << 2 << 13 << QByteArray("> 2008 01 15 10 14 59.0000000  0 13\n");
  }
  void epochs() {
    QFETCH(int, rnxV3);
    QFETCH(int, satellites);
    QFETCH(QByteArray, epochLines);
    set("rnxV3", rnxV3);
    std::unique_ptr<vyrRinex> w = writer();
    QList<Sat> sats;
    for (int i = 1; i <= satellites; ++i) {
      Sat s = G12;
      s.num = i;
      sats << s;
    }
    feed(*w, gps("2008-01-15T10:14:59"), sats);
    flushAt(*w, gps("2008-01-15T10:15:00"));
    const QByteArray file = readAll(path("ABCD0150.08O"));
    const QByteArray body = file.mid(file.indexOf("END OF HEADER\n") + 14);
    QVERIFY2(body.startsWith(epochLines), body.left(300).constData());
    QCOMPARE(body.count('\n'), epochLines.count('\n') + satellites * (rnxV3 == 2 ? 1 : 2));
  }

  // Copies go into epochs by their exact time, each satellite once; an epoch
  // is written when a copy of another time arrives, also an earlier one.
  void epochGrouping_data() {
    QTest::addColumn<QList<double>>("times"); // seconds after 10:14:59, one per copy
    QTest::addColumn<QList<int>>("sats");     // GPS satellite of each copy
    QTest::addColumn<QStringList>("epochs");  // "seconds sat sat ..." per written epoch
    QTest::newRow("1 Hz") << QList<double>{0, 0, 1, 1} << QList<int>{1, 2, 1, 2}
                          << QStringList{"59.0000000 G01 G02", "0.0000000 G01 G02"};
    QTest::newRow("600 ms after the second")
        << QList<double>{0.6, 0.6, 0.6, 1.6, 1.6, 1.6} << QList<int>{1, 2, 3, 1, 2, 3}
        << QStringList{"59.6000000 G01 G02 G03", "0.6000000 G01 G02 G03"};
    QTest::newRow("5 Hz") << QList<double>{0, 0, 0.2, 0.2, 0.4, 0.4, 0.6, 0.6, 0.8, 0.8}
                          << QList<int>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}
                          << QStringList{"59.0000000 G01 G02", "59.2000000 G01 G02",
                                         "59.4000000 G01 G02", "59.6000000 G01 G02",
                                         "59.8000000 G01 G02"};
    QTest::newRow("40 ms apart") << QList<double>{0, 0.04} << QList<int>{1, 1}
                                 << QStringList{"59.0000000 G01", "59.0400000 G01"};
    QTest::newRow("satellite twice")
        << QList<double>{0, 0, 0} << QList<int>{1, 2, 1} << QStringList{"59.0000000 G01 G02"};
    // A stream that starts over: the later epoch held is complete, the
    // earlier ones after it are old (below).
    QTest::newRow("time goes back") << QList<double>{10, 10, 0, 0, 1} << QList<int>{1, 2, 1, 2, 1}
                                    << QStringList{"9.0000000 G01 G02"};
  }
  void epochGrouping() {
    QFETCH(QList<double>, times);
    QFETCH(QList<int>, sats);
    QFETCH(QStringList, epochs);
    set("rnxV3", 2);
    std::unique_ptr<vyrRinex> w = writer();
    const QDateTime base = gps("2008-01-15T10:14:59");
    for (int i = 0; i < times.size(); ++i) {
      Sat s = G12;
      s.num = sats[i];
      s.C1 += i;
      feed(*w, base.addMSecs(qRound64(times[i] * 1000)), {s});
    }
    flushAt(*w, base.addSecs(60));
    QStringList written;
    for (const QByteArray& line : readAll(path("ABCD0150.08O")).split('\n')) {
      if (line.startsWith("> 2008"))
        written << QString::fromLatin1(line.mid(19, 10).trimmed());
      else if (line.startsWith('G') && !written.isEmpty())
        written.last() += ' ' + QString::fromLatin1(line.left(3));
    }
    QCOMPARE(written, epochs);
    if (QByteArray(QTest::currentDataTag()) == "satellite twice") // the later copy counts
      QVERIFY(readAll(path("ABCD0150.08O")).contains("\nG01  22000002.500"));
  }

  // A file's epochs strictly increase: an epoch not after the last one is
  // dropped, with one line per run of them.
  void timeNeverBack_data() {
    QTest::addColumn<QList<int>>("times");   // seconds after 10:15:00, one epoch each
    QTest::addColumn<QList<int>>("written"); // the seconds written, in file order
    QTest::addColumn<QStringList>("runs");   // seconds of each run's first and of the last
    QTest::newRow("forward") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3} << QStringList();
    QTest::newRow("back 40 s") << QList<int>{40, 41, 1, 2, 3, 42} << QList<int>{40, 41, 42}
                               << QStringList{"01 41"};
    QTest::newRow("repeated") << QList<int>{10, 11, 10, 11, 12} << QList<int>{10, 11, 12}
                              << QStringList{"10 11"};
    QTest::newRow("two runs") << QList<int>{10, 5, 11, 6, 7, 12} << QList<int>{10, 11, 12}
                              << QStringList{"05 10", "06 11"};
  }
  void timeNeverBack() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, written);
    QFETCH(QStringList, runs);
    set("rnxV3", 2);
    std::unique_ptr<vyrRinex> w = writer();
    const QDateTime base = gps("2008-01-15T10:15:00");
    for (int t : times)
      feed(*w, base.addSecs(t), {G05, G12});
    w->flushEpochs();
    QList<int> seconds;
    for (const QByteArray& line : readAll(path("ABCD0150.08O")).split('\n'))
      if (line.startsWith("> 2008"))
        seconds << line.mid(19, 10).trimmed().toDouble();
    QCOMPARE(seconds, written);
    QList<QByteArray> expected;
    for (const QString& m : runs)
      expected << "ABCD0: RINEX epochs from 2008-01-15 10:15:" + m.left(2).toLatin1() +
                      ".000 not after 2008-01-15 10:15:" + m.mid(3).toLatin1() + ".000 thrown away";
    QCOMPARE(messages, expected);
  }

  // rnxSampl: epochs on a multiple of it, to the millisecond; a stream whose
  // epochs never fall on one keeps the first of each interval.
  void sampling_data() {
    QTest::addColumn<int>("sampling");
    QTest::addColumn<int>("firstMs"); // of the first epoch, after 10:00:00
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("written"); // ms after 10:00:00
    QTest::newRow("off") << 0 << 0 << 400 << 4 << QList<int>{0, 400, 800, 1200};
    QTest::newRow("5 Hz, 1 s") << 1 << 0 << 200 << 11 << QList<int>{0, 1000, 2000};
    QTest::newRow("5 Hz, 5 s") << 5 << 0 << 200 << 51 << QList<int>{0, 5000, 10000};
    QTest::newRow("5 Hz from 29.8 s, 30 s")
        << 30 << 29800 << 200 << 152 << QList<int>{30000, 60000};
    QTest::newRow("5 Hz from 27.4 s, 5 s") << 5 << 27400 << 200 << 20 << QList<int>{30000};
    QTest::newRow("1 Hz at .6 s, 5 s") << 5 << 600 << 1000 << 12 << QList<int>{600, 5600, 10600};
    QTest::newRow("1 Hz at .6 s, 1 s") << 1 << 600 << 1000 << 3 << QList<int>{600, 1600, 2600};
    QTest::newRow("every 10 s from 3 s, 30 s")
        << 30 << 3000 << 10000 << 7 << QList<int>{3000, 33000, 63000};
    QTest::newRow("every 2 s, 5 s") << 5 << 0 << 2000 << 8 << QList<int>{0, 10000};
  }
  void sampling() {
    QFETCH(int, sampling);
    QFETCH(int, firstMs);
    QFETCH(int, stepMs);
    QFETCH(int, count);
    QFETCH(QList<int>, written);
    set("rnxV3", 2);
    set("rnxSampl", sampling);
    std::unique_ptr<vyrRinex> w = writer();
    const QDateTime base = gps("2008-01-15T10:00:00");
    for (int e = 0; e < count; ++e)
      feed(*w, base.addMSecs(firstMs + qint64(e) * stepMs), {G05});
    w->flushEpochs();
    QList<int> ms;
    for (const QByteArray& line : readAll(path("ABCD0150.08O")).split('\n'))
      if (line.startsWith("> 2008"))
        ms << qRound(line.mid(16, 2).toInt() * 60000 + line.mid(19, 10).toDouble() * 1000);
    QCOMPARE(ms, written);
  }

  // A loss of lock in an epoch that sampling leaves out goes to the next
  // written epoch of the satellite and band, also past one without the phase.
  void samplingCarriesLossOfLock_data() {
    QTest::addColumn<QList<int>>("locks");   // per second from 10:00:00, G05's L1 lock time
    QTest::addColumn<QList<int>>("slips");   // per second, G05's L2 slip counter
    QTest::addColumn<QList<bool>>("phases"); // per second, G05 has its L1 phase
    QTest::addColumn<QByteArray>("flags");   // per written epoch (0, 10, 20, 30 s): L1 L2
    const QList<bool> all(31, true);
    QList<int> grows, slipsFlat(31, 3);
    for (int i = 0; i < 31; ++i)
      grows << 20 + i;
    QTest::newRow("locked") << grows << slipsFlat << all << QByteArray("        ");
    QList<int> fallsAt12 = grows;
    for (int i = 12; i < 31; ++i)
      fallsAt12[i] = i - 12;
    QTest::newRow("lock falls at 12 s") << fallsAt12 << slipsFlat << all << QByteArray("    1   ");
    QList<int> slipAt15 = slipsFlat;
    for (int i = 15; i < 31; ++i)
      slipAt15[i] = 4;
    QTest::newRow("slip at 15 s") << grows << slipAt15 << all << QByteArray("     1  ");
    QList<bool> noPhaseAt20 = all;
    noPhaseAt20[20] = false;
    QTest::newRow("lock falls at 12 s, no phase at 20 s")
        << fallsAt12 << slipsFlat << noPhaseAt20 << QByteArray("      1 ");
  }
  void samplingCarriesLossOfLock() {
    QFETCH(QList<int>, locks);
    QFETCH(QList<int>, slips);
    QFETCH(QList<bool>, phases);
    QFETCH(QByteArray, flags);
    set("rnxV3", 2);
    set("rnxSampl", 10);
    std::unique_ptr<vyrRinex> w = writer();
    const QDateTime base = gps("2008-01-15T10:00:00");
    for (int i = 0; i < locks.size(); ++i) {
      Sat g = G05;
      g.P2 = 21000002.5; // L2 in the L2P column
      g.lock1 = phases[i] ? locks[i] : -1;
      g.L1 = phases[i] ? g.L1 : 0.0;
      g.slip2 = slips[i];
      feed(*w, base.addSecs(i), {g});
    }
    w->flushEpochs();
    QByteArray got;
    for (const QByteArray& line : readAll(path("ABCD0150.08O")).split('\n'))
      if (line.startsWith("G05"))
        got += line.mid(3 + 2 * 16 + 14, 1) + line.mid(3 + 8 * 16 + 14, 1);
    QCOMPARE(got, flags);
  }

  // The stream's end writes the epoch still waiting for a later one, and
  // only that one, before the file's end lines.
  void endWritesBufferedEpoch() {
    set("rnxV3", 2);
    std::unique_ptr<vyrRinex> w = writer();
    feed(*w, gps("2008-01-15T10:14:59"), {G05});
    feed(*w, gps("2008-01-15T10:15:00"), {G05, G12});
    w->flushEpochs();
    w->flushEpochs();
    w.reset();
    const QByteArray file = readAll(path("ABCD0150.08O"));
    QCOMPARE(file.count("\n> 2008"), 2);
    QVERIFY2(file.endsWith("> 2008 01 15 10 15  0.0000000  0  2\n" +
                           v3Records.left(v3Records.indexOf("R07")) + endOfFile),
             file.right(600).constData());
  }

  // The flag rules per satellite (system and number) and band.
  void lossOfLock_data() {
    const int absent = INT_MIN;            // G05 not in that epoch
    const int noGps = INT_MIN + 1;         // no GPS satellite in that epoch
    QTest::addColumn<int>("stepMs");       // between epochs
    QTest::addColumn<QList<int>>("slips"); // per epoch, slip_cnt_L1/L2 of G05
    QTest::addColumn<QList<int>>("locks"); // per epoch, lock_timei_L1/L2 of G05
    QTest::addColumn<QByteArray>("flags"); // per epoch, G05's flag ('-': absent)
    QTest::newRow("lock time grows")
        << 1000 << QList<int>{-1, -1, -1, -1} << QList<int>{0, 1, 2, 127} << QByteArray("    ");
    QTest::newRow("lock time holds")
        << 1000 << QList<int>{-1, -1, -1} << QList<int>{60, 60, 60} << QByteArray("   ");
    QTest::newRow("lock time falls")
        << 1000 << QList<int>{-1, -1, -1} << QList<int>{10, 5, 6} << QByteArray(" 1 ");
    QTest::newRow("lock time 0 again and again")
        << 1000 << QList<int>{-1, -1, -1, -1} << QList<int>{0, 0, 0, 1} << QByteArray(" 11 ");
    QTest::newRow("5 Hz, lock time 0 again and again")
        << 200 << QList<int>{-1, -1, -1, -1, -1, -1} << QList<int>{0, 0, 0, 0, 0, 1}
        << QByteArray(" 1111 ");
    QTest::newRow("absent an epoch, locked throughout")
        << 1000 << QList<int>{-1, absent, -1, -1} << QList<int>{10, 0, 12, 13}
        << QByteArray(" -  ");
    QTest::newRow("absent, lock time shorter than the gap")
        << 1000 << QList<int>{-1, absent, absent, absent, -1} << QList<int>{1, 0, 0, 0, 2}
        << QByteArray(" ---1");
    QTest::newRow("10 s apart, lock time 9 s")
        << 10000 << QList<int>{-1, -1} << QList<int>{5, 9} << QByteArray(" 1");
    QTest::newRow("10 s apart, lock time 10 s")
        << 10000 << QList<int>{-1, -1} << QList<int>{5, 10} << QByteArray("  ");
    // 100 is 424 s up to 440 s, shorter than the 450 s; 101 may reach 456 s.
    QTest::newRow("450 s apart, coarse steps")
        << 450000 << QList<int>{-1, -1, -1} << QList<int>{100, 100, 101} << QByteArray(" 1 ");
    QTest::newRow("127 holds far apart")
        << 900000 << QList<int>{-1, -1} << QList<int>{127, 127} << QByteArray("  ");
    // GPS sent at a lower rate than GLONASS and SBAS: no gap.
    QTest::newRow("system absent an epoch") << 1000 << QList<int>{-1, noGps, -1, noGps, -1}
                                            << QList<int>{10, 0, 12, 0, 14} << QByteArray(" - - ");
    QTest::newRow("phase missing an epoch")
        << 1000 << QList<int>{-1, -1, -1, -1} << QList<int>{10, -1, 12, 13} << QByteArray("    ");
    QTest::newRow("slip counter +1")
        << 1000 << QList<int>{3, 3, 4, 4} << QList<int>{-1, -1, -1, -1} << QByteArray("  1 ");
    QTest::newRow("slip counter falls")
        << 1000 << QList<int>{5, 4, 4} << QList<int>{-1, -1, -1} << QByteArray(" 1 ");
    QTest::newRow("slip counter wraps")
        << 1000 << QList<int>{30, 31, 0, 0} << QList<int>{-1, -1, -1, -1} << QByteArray(" 11 ");
    QTest::newRow("slip counter across a gap")
        << 1000 << QList<int>{7, absent, 7} << QList<int>{-1, -1, -1} << QByteArray(" - ");
    QTest::newRow("slip counter decides")
        << 1000 << QList<int>{2, 2} << QList<int>{10, 5} << QByteArray("  ");
    QTest::newRow("undefined") << 1000 << QList<int>{-1, -1} << QList<int>{-1, -1}
                               << QByteArray("  ");
  }
  void lossOfLock() {
    QFETCH(int, stepMs);
    QFETCH(QList<int>, slips);
    QFETCH(QList<int>, locks);
    QFETCH(QByteArray, flags);
    std::unique_ptr<vyrRinex> w = writer();
    QDateTime t = gps("2008-01-15T10:00:00");
    for (int i = 0; i < slips.size(); ++i) {
      QList<Sat> sats;
      if (slips[i] > INT_MIN + 1) {
        Sat g = G05;
        g.slip1 = g.slip2 = slips[i];
        g.lock1 = g.lock2 = locks[i];
        sats << g;
      }
      // Another GPS satellite, locked throughout.
      if (slips[i] != INT_MIN + 1) {
        Sat g = G12;
        g.lock1 = g.lock2 = qMin(125 + i, 127);
        sats << g;
      }
      // Same number, other systems: R05's slip counter changes every epoch,
      // S05's lock time grows.
      Sat r = R07;
      r.num = 5;
      r.slip1 = r.slip2 = 100 + i;
      Sat s = S20;
      s.num = 5;
      s.lock1 = s.lock2 = qMin(125 + i, 127);
      feed(*w, t.addMSecs(qint64(i) * stepMs), sats << r << s);
    }
    flushAt(*w, t.addMSecs(qint64(slips.size()) * stepMs));

    // Version 2: the epoch line lists the satellites, two lines follow per
    // satellite; the L1 flag closes the first, the L2 flag follows the first
    // value of the second.
    QByteArray g05L1, g05L2, r05, s05;
    const QList<QByteArray> lines = readAll(path("ABCD0150.08O")).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
      if (!lines[i].startsWith(" 08 "))
        continue;
      const int n = lines[i].mid(29, 3).trimmed().toInt();
      if (!lines[i].contains("G 5")) {
        g05L1 += '-';
        g05L2 += '-';
      }
      for (int k = 0; k < n; ++k) {
        const QByteArray sat = lines[i].mid(32 + 3 * k, 3);
        const QByteArray first = lines[i + 1 + 2 * k], second = lines[i + 2 + 2 * k];
        QCOMPARE(first.at(78), second.at(14)); // both bands alike here
        if (sat == "G 5") {
          g05L1 += first.at(78);
          g05L2 += second.at(14);
        } else if (sat == "G12") {
          QCOMPARE(first.at(78), ' ');
        } else {
          (sat == "R 5" ? r05 : s05) += first.at(78);
        }
      }
    }
    QCOMPARE(g05L1, flags);
    QCOMPARE(g05L2, flags);
    QCOMPARE(r05, " " + QByteArray(slips.size() - 1, '1'));
    QCOMPARE(s05, QByteArray(slips.size(), ' '));
  }

  // Values that cannot keep their columns.
  void outOfRangeValues() {
    set("rnxV3", 2);
    std::unique_ptr<vyrRinex> w = writer();
    Sat s = S20;
    s.C1 = 1e12;
    s.L1 = std::nan("");
    s.snr1 = 12;
    feed(*w, gps("2008-01-15T10:00:00"), {s});
    flushAt(*w, gps("2008-01-15T10:00:01"));
    QVERIFY(readAll(path("ABCD0150.08O"))
                .contains("\nS20         0.000           0.000 9        35.500\n"));
  }

  // The column's limits: a value that needs a 15th column is written as none.
  void valueColumnLimits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("widest") << 9999999999.999 << QByteArray("9999999999.999");
    QTest::newRow("rounds to a 15th column") << 9999999999.9996 << QByteArray("         0.000");
    QTest::newRow("widest negative") << -999999999.999 << QByteArray("-999999999.999");
    QTest::newRow("negative, rounds to a 15th column")
        << -999999999.9996 << QByteArray("         0.000");
    QTest::newRow("negative zero") << -0.0 << QByteArray("        -0.000");
    QTest::newRow("negative, rounds to zero") << -0.0004 << QByteArray("        -0.000");
  }
  void valueColumnLimits() {
    QFETCH(double, value);
    QFETCH(QByteArray, field);
    set("rnxV3", 2);
    std::unique_ptr<vyrRinex> w = writer();
    Sat s = S20;
    s.C1 = value;
    feed(*w, gps("2008-01-15T10:00:00"), {s});
    flushAt(*w, gps("2008-01-15T10:00:01"));
    const QByteArray file = readAll(path("ABCD0150.08O"));
    QVERIFY2(file.contains("\nS20" + field + "   199690000.250 5        35.500\n"),
             file.constData());
  }

  void personalSkeleton_data() {
    QTest::addColumn<int>("rnxV3");
    QTest::addColumn<bool>("withEnd");
    QTest::newRow("version 3") << 2 << true;
    QTest::newRow("version 2") << 0 << true;
    QTest::newRow("version 2, no end line") << 0 << false;
  }
  void personalSkeleton() {
    QFETCH(int, rnxV3);
    QFETCH(bool, withEnd);
    set("rnxV3", rnxV3);
    set("rnxSkel", "SKL");
    const QByteArray ownVersion =
        "     2.10           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n";
    const QByteArray marker =
        "ABCD                                                        MARKER NAME\n";
    const QByteArray remark = comment("operator's own remark");
    QByteArray skeleton = ownVersion + "old           PGM / RUN BY / DATE\n" + marker + remark +
                          "   # / TYPES OF OBSERV\n" + "TIME OF FIRST OBS\n";
    if (withEnd)
      skeleton += endOfHeader + "after the end\n";
    writeFile(path("ABCD.SKL"), skeleton);
    {
      std::unique_ptr<vyrRinex> w = writer();
      feed(*w, gps("2008-01-15T10:14:59.5"), {G05});
      flushAt(*w, gps("2008-01-15T10:15:01"));
    }
    const bool v3 = rnxV3 == 2;
    const QByteArray expected =
        ownVersion + (v3 ? v3Program : v2Program) + marker +
        (v3 ? pad("GEODETIC", 60) + "MARKER TYPE\n" : QByteArray()) + remark +
        (v3 ? v3Types : v2Types) + firstObs("  2008    01    15    10    14   59.5000000") +
        comment("RTCM_3 127.0.0.1/ABCD0") + (withEnd ? endOfHeader : QByteArray()) +
        (v3 ? "> 2008 01 15 10 14 59.5000000  0  1\n" : " 08 01 15 10 14 59.5000000  0  1G 5\n");
    const QByteArray file = readAll(path("ABCD0150.08O"));
    QVERIFY2(file.startsWith(expected), file.constData());
    QVERIFY(!file.contains("after the end"));
  }

  void downloadedSkeleton_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<int>("rnxV3");
    QTest::addColumn<bool>("used");
    QTest::addColumn<int>("skeletonRequests");
    QTest::newRow("version 3") << "GOOD0" << 2 << true << 1;
    QTest::newRow("version 2") << "GOOD0" << 0 << true << 1;
    // A failed download is tried once more with a fresh source table.
    QTest::newRow("truncated") << "TRUN0" << 2 << false << 2;
    QTest::newRow("oversized") << "HUGE0" << 0 << false << 2;
    QTest::newRow("too slow") << "SLOW0" << 2 << false << 2;
    QTest::newRow("no directory") << "NONE0" << 2 << false << 0;
    QTest::newRow("not http") << "HTTS0" << 2 << false << 0;
  }
  void downloadedSkeleton() {
    QFETCH(QString, mount);
    QFETCH(int, rnxV3);
    QFETCH(bool, used);
    QFETCH(int, skeletonRequests);
    set("rnxV3", rnxV3);
    const vyrRinex::t_skeletonLimits defaults;
    vyrRinex::t_skeletonLimits limits;
    limits.totalMs = 1000;
    vyrRinex::setSkeletonLimits(limits);
    const QString skl = "/skl/" + mount.left(4).toLower() + ".skl";
    const int before = requestCount(skl);
    const int tablesBefore = requestCount("/");
    {
      std::unique_ptr<vyrRinex> w = writer(mount.toLatin1(), httpUrl(mount));
      feed(*w, gps("2008-01-15T10:14:59"), {G05});
      flushAt(*w, gps("2008-01-15T10:15:00"));
    }
    vyrRinex::setSkeletonLimits(defaults);
    QCOMPARE(requestCount(skl) - before, skeletonRequests);
    // The forced retry fetches the table afresh.
    QCOMPARE(requestCount("/") - tablesBefore, (tablesBefore == 0 ? 1 : 0) + (used ? 0 : 1));

    const QByteArray file = readAll(path(mount.left(4) + "0150.08O"));
    const bool v3 = rnxV3 == 2;
    const QByteArray first = firstObs("  2008    01    15    10    14   59.0000000");
    const QByteArray stream = comment("RTCM_3 127.0.0.1/" + mount.toLatin1());
    QByteArray expected;
    if (used) {
      const QByteArray rest =
          "12345M001                                                   MARKER NUMBER\n"
          "  4331297.3480   567555.6390  4633133.7280                  APPROX POSITION XYZ\n";
      expected = (v3 ? v3Version + v3Program : v2Version + v2Program) +
                 "GOOD                                                        MARKER NAME\n" +
                 (v3 ? pad("GEODETIC", 60) + "MARKER TYPE\n" : QByteArray()) + rest +
                 (v3 ? v3Types : v2Types + wavelength) + first + stream + endOfHeader;
    } else {
      expected = (v3 ? v3Version + v3Program : v2Version + v2Program) + pad(mount.toLatin1(), 60) +
                 "MARKER NAME\n";
    }
    QVERIFY2(file.startsWith(expected), file.constData());
    QVERIFY(!file.contains('\r'));
  }

  // One successful download a day; lines of a good download stay when a later
  // one fails.
  void skeletonOncePerDay() {
    set("rnxIntr", "1 hour");
    const int before = requestCount("/skl/good.skl");
    std::unique_ptr<vyrRinex> w = writer("GOOD0", httpUrl("GOOD0"));
    feed(*w, gps("2008-01-15T10:59:59"), {G05});
    feed(*w, gps("2008-01-15T11:00:00"), {G05});
    flushAt(*w, gps("2008-01-15T11:00:01"));
    w.reset();
    QCOMPARE(requestCount("/skl/good.skl") - before, 1);
    QCOMPARE(files(), QStringList({"GOOD015K.08O", "GOOD015L.08O"}));
    for (const QString& f : files())
      QVERIFY(readAll(path(f)).contains("MARKER NUMBER"));
  }

  // At the interval end the file is closed, the script runs on it, and the
  // next file begins with that epoch.
  void fileChange() {
    set("rnxV3", 2);
    set("rnxIntr", "15 min");
    const QString script = path("post.sh");
    writeFile(script, "#!/bin/sh\necho \"$1\" >> \"" + path("script.log").toLocal8Bit() + "\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("RNXTEST_DIR", dir->path().toLocal8Bit());
    set("rnxScript", "${RNXTEST_DIR}/post.sh");
    {
      std::unique_ptr<vyrRinex> w = writer();
      feed(*w, gps("2008-01-15T10:14:59"), {G05});
      feed(*w, gps("2008-01-15T10:15:00"), {G05});
      flushAt(*w, gps("2008-01-15T10:15:01"));
      // Rounded to 10:30:00: the next interval already.
      feed(*w, gps("2008-01-15T10:29:59.8"), {G12});
      flushAt(*w, gps("2008-01-15T10:30:01"));
    }
    const QByteArray k00 = readAll(path("ABCD015K00.08O"));
    QVERIFY(k00.contains(firstObs("  2008    01    15    10    14   59.0000000")));
    QVERIFY(k00.endsWith("\n> 2008 01 15 10 14 59.0000000  0  1\n" +
                         v3Records.left(v3Records.indexOf('\n') + 1) + endOfFile));
    const QByteArray k15 = readAll(path("ABCD015K15.08O"));
    QVERIFY(k15.contains(firstObs("  2008    01    15    10    15   00.0000000")));
    QVERIFY(k15.contains("> 2008 01 15 10 15  0.0000000  0  1\n"));
    QVERIFY(k15.endsWith(endOfFile));
    const QByteArray k30 = readAll(path("ABCD015K30.08O"));
    QVERIFY(k30.contains(firstObs("  2008    01    15    10    29   59.8000000")));
    QVERIFY(k30.contains("> 2008 01 15 10 29 59.8000000  0  1\nG12"));
    QVERIFY(k30.endsWith(endOfFile)); // the destructor, rnxAppend off
    // The scripts run detached, in any order; the destructor starts one for
    // the file it closes.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(path("script.log")).count('\n'), 3, 10000);
    QStringList closed =
        QString::fromLocal8Bit(readAll(path("script.log"))).split('\n', Qt::SkipEmptyParts);
    closed.sort();
    QCOMPARE(closed,
             QStringList({path("ABCD015K00.08O"), path("ABCD015K15.08O"), path("ABCD015K30.08O")}));
    QCOMPARE(files(), QStringList({"ABCD015K00.08O", "ABCD015K15.08O", "ABCD015K30.08O", "post.sh",
                                   "script.log"}));
  }

  void existingFile_data() {
    QTest::addColumn<int>("rnxAppend");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("firstAppended");
    QTest::addColumn<bool>("secondAppended");
    QTest::newRow("truncated") << 0 << false << false << false;
    QTest::newRow("rnxAppend") << 2 << false << true << true;
    // The flag serves one opening only.
    QTest::newRow("reconnect") << 0 << true << true << false;
  }
  void existingFile() {
    QFETCH(int, rnxAppend);
    QFETCH(bool, reconnect);
    QFETCH(bool, firstAppended);
    QFETCH(bool, secondAppended);
    set("rnxV3", 2);
    set("rnxAppend", rnxAppend);
    set("rnxIntr", "1 hour");
    writeFile(path("ABCD015K.08O"), "OLD\n");
    writeFile(path("ABCD015L.08O"), "OLD\n");
    {
      std::unique_ptr<vyrRinex> w = writer();
      w->setReconnectFlag(reconnect);
      feed(*w, gps("2008-01-15T10:59:59"), {G05});
      feed(*w, gps("2008-01-15T11:00:00"), {G05});
      flushAt(*w, gps("2008-01-15T11:00:01"));
    }
    const QByteArray k = readAll(path("ABCD015K.08O"));
    const QByteArray l = readAll(path("ABCD015L.08O"));
    const QByteArray epochK = "> 2008 01 15 10 59 59.0000000  0  1\n";
    const QByteArray epochL = "> 2008 01 15 11 00  0.0000000  0  1\n";
    if (firstAppended)
      QVERIFY(k.startsWith("OLD\n" + epochK));
    else
      QVERIFY(k.startsWith(v3Version) && k.contains(epochK));
    QVERIFY(k.endsWith(endOfFile)); // a file change always ends the file
    if (secondAppended)
      QVERIFY(l.startsWith("OLD\n" + epochL));
    else
      QVERIFY(l.startsWith(v3Version) && l.contains(epochL));
    // At the writer's end an appended file stays open for the next run.
    QCOMPARE(l.endsWith(endOfFile), rnxAppend != 2);
  }

  void unwritableDirectory() {
    set("rnxIntr", "1 min");
    set("rnxPath", path("missing/dir"));
    std::unique_ptr<vyrRinex> w = writer();
    for (int i = 0; i < 3; ++i)
      feed(*w, gps("2008-01-15T10:00:00").addSecs(60 * i), {G05});
    flushAt(*w, gps("2008-01-15T10:03:00"));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("ABCD0: Cannot open RINEX file " +
                                    QFile::encodeName(path("missing/dir/ABCD015K00.08O"))),
             messages[0].constData());
    // Once writable again, files are written; a later failure is reported anew.
    QVERIFY(QDir().mkpath(path("missing/dir")));
    feed(*w, gps("2008-01-15T10:04:00"), {G05});
    flushAt(*w, gps("2008-01-15T10:05:00"));
    QVERIFY(QFile::exists(path("missing/dir/ABCD015K04.08O")));
    QVERIFY(QDir(path("missing/dir")).removeRecursively());
    feed(*w, gps("2008-01-15T10:06:00"), {G05});
    flushAt(*w, gps("2008-01-15T10:07:00"));
    QCOMPARE(messages.size(), 2);
  }

  // A user name beyond ASCII keeps the header's columns, counted in bytes.
  void nonAsciiUser() {
    qputenv("USER", "j\xc3\xbcrgen");
    std::unique_ptr<vyrRinex> w = writer();
    qputenv("USER", "tester");
    feed(*w, gps("2008-01-15T10:00:00"), {G05});
    flushAt(*w, gps("2008-01-15T10:00:01"));
    QVERIFY(readAll(path("ABCD0150.08O"))
                .contains("VYR 1.6.1           j\xc3\xbcrgen             15-Jan-2008         "
                          "PGM / RUN BY / DATE\n"));
  }

  // A read-only or full RINEX directory: one line naming the file and the
  // reason, a new try at every epoch, and the file written once the disk
  // takes data again.
  void failingDisk_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("read-only directory") << false;
    QTest::newRow("full file system") << true;
  }
  void failingDisk() {
    QFETCH(bool, full);
    set("rnxV3", 2);
    const QString rnx = path("rnx");
    QVERIFY(QDir().mkpath(rnx));
    set("rnxPath", rnx);
    const QString name = rnx + "/ABCD0150.08O";
    QByteArray logged;
    std::function<void()> restore;
    if (full) {
      QVERIFY(QFile::link("/dev/full", name));
      logged = "Cannot write RINEX file " + QFile::encodeName(name) + ": No space left on device";
      restore = [name] { QVERIFY(QFile::remove(name)); };
    } else if (::geteuid() != 0) {
      QVERIFY(QFile::setPermissions(rnx, QFile::ReadOwner | QFile::ExeOwner));
      logged = "Cannot open RINEX file " + QFile::encodeName(name) + ": Permission denied";
      restore = [rnx] {
        QVERIFY(QFile::setPermissions(rnx, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
      };
    } else {
      qInfo("Running as root, whom a read-only directory does not stop: a file takes the "
            "directory's place instead.");
      QVERIFY(QDir().rename(rnx, rnx + ".away"));
      writeFile(rnx, "in the way\n");
      logged = "Cannot open RINEX file " + QFile::encodeName(name) + ": Not a directory";
      restore = [rnx] {
        QVERIFY(QFile::remove(rnx));
        QVERIFY(QDir().rename(rnx + ".away", rnx));
      };
    }
    std::unique_ptr<vyrRinex> w = writer();
    for (int s = 0; s < 3; ++s)
      feed(*w, gps("2008-01-15T10:00:00").addSecs(s), {G05});
    QCOMPARE(messages, QList<QByteArray>{"ABCD0: " + logged});
    restore();
    feed(*w, gps("2008-01-15T10:00:03"), {G05});
    flushAt(*w, gps("2008-01-15T10:00:04"));
    const QByteArray written = readAll(name);
    QVERIFY2(written.startsWith(v3Version), written.constData());
    QVERIFY(!written.contains("> 2008 01 15 10 00  1.0000000"));
    QVERIFY(written.contains("> 2008 01 15 10 00  2.0000000  0  1\nG05"));
    QVERIFY(written.contains("> 2008 01 15 10 00  3.0000000  0  1\nG05"));
    // The full device gave way to a file of the name: that one is said too.
    const QList<QByteArray> expected =
        full
            ? QList<QByteArray>{"ABCD0: " + logged, "ABCD0: RINEX file " + QFile::encodeName(name) +
                                                        " was removed or replaced: opened again"}
            : QList<QByteArray>{"ABCD0: " + logged};
    QCOMPARE(messages, expected);
  }

  // An independent RINEX reader reads the files back with the values written.
  void independentReader_data() {
    QTest::addColumn<int>("rnxV3");
    QTest::newRow("2.11") << 0;
    QTest::newRow("3.00") << 2;
  }
  void independentReader() {
    QFETCH(int, rnxV3);
    if (QStandardPaths::findExecutable("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) is not installed");
    set("rnxV3", rnxV3);
    QList<QList<Sat>> epochs;
    for (int e = 0; e < 3; ++e) {
      QList<Sat> sats;
      for (Sat s : {G05, G12, R07}) {
        s.C1 += e * 100.5, s.P1 += e * 100.5, s.C2 += s.C2 ? e * 100.25 : 0;
        s.P2 += s.P2 ? e * 100.75 : 0, s.L1 += e * 525.125, s.L2 += e * 409.5;
        s.slip1 = e == 2 && s.num == 12 ? 1 : 0;
        sats << s;
      }
      epochs << sats;
    }
    {
      std::unique_ptr<vyrRinex> w = writer();
      for (int e = 0; e < epochs.size(); ++e)
        feed(*w, gps("2008-01-15T10:00:00").addSecs(e), epochs[e]);
      flushAt(*w, gps("2008-01-15T10:00:03"));
    }
    const QString out = path("read.obs");
    QProcess p;
    p.start("convbin",
            {"-r", "rinex", "-v", "3.03", "-od", "-os", "-o", out, path("ABCD0150.08O")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);

    // The reader's own file: per epoch and satellite, every value with its type.
    QMap<char, QStringList> types;
    QMap<QString, double> read; // "epoch sat type" -> value
    QMap<QString, int> lli;
    int epoch = -1;
    bool inHeader = true;
    const QList<QByteArray> lines = readAll(out).split('\n');
    for (const QByteArray& line : lines) {
      if (inHeader) {
        if (line.mid(60).startsWith("SYS / # / OBS TYPES") && line[0] != ' ')
          types[line[0]] = QString::fromLatin1(line.mid(7, 52)).split(' ', Qt::SkipEmptyParts);
        else if (line.mid(60).startsWith("SYS / # / OBS TYPES"))
          types[types.lastKey()] +=
              QString::fromLatin1(line.mid(7, 52)).split(' ', Qt::SkipEmptyParts);
        inHeader = !line.mid(60).startsWith("END OF HEADER");
        continue;
      }
      if (line.startsWith("> ")) {
        ++epoch;
        const QList<QByteArray> f = line.simplified().split(' ');
        QCOMPARE(f.mid(1, 5), QList<QByteArray>({"2008", "01", "15", "10", "00"}));
        QCOMPARE(f.value(6).toDouble(), double(epoch));
        continue;
      }
      if (line.size() < 3)
        continue;
      const QStringList& t = types[line[0]];
      for (int i = 0; i < t.size(); ++i) {
        const QByteArray field = line.mid(3 + 16 * i, 14).trimmed();
        if (field.isEmpty())
          continue;
        const QString key =
            QStringLiteral("%1 %2 %3").arg(epoch).arg(QString::fromLatin1(line.left(3)), t[i]);
        read[key] = field.toDouble();
        lli[key] = line.mid(3 + 16 * i + 14, 1).trimmed().toInt();
      }
    }
    QCOMPARE(epoch, 2);
    // Each value written must come back under a type of its kind and band.
    for (int e = 0; e < epochs.size(); ++e) {
      for (const Sat& s : epochs[e]) {
        const QString sat = QString::asprintf("%c%02d", s.sys, s.num);
        const QList<QPair<QString, double>> written = {{"C1", s.C1}, {"C1", s.P1}, {"C2", s.C2},
                                                       {"C2", s.P2}, {"L1", s.L1}, {"L2", s.L2},
                                                       {"S1", s.S1}, {"S2", s.S2}};
        for (const auto& wv : written) {
          if (wv.second == 0.0)
            continue;
          bool found = false;
          for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
            const QStringList k = it.key().split(' ');
            if (k[0].toInt() == e && k[1] == sat && k[2].startsWith(wv.first) &&
                qAbs(it.value() - wv.second) < 0.0005)
              found = true;
          }
          QVERIFY2(found, qPrintable(QStringLiteral("%1 %2 %3 %4")
                                         .arg(e)
                                         .arg(sat, wv.first)
                                         .arg(wv.second, 0, 'f', 3)));
        }
        // The slip of G12 in the last epoch: loss of lock on its L1 phase (the
        // reader marks every first epoch on its own).
        for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
          const QStringList k = it.key().split(' ');
          if (e > 0 && k[0].toInt() == e && k[1] == sat && k[2].startsWith("L1"))
            QVERIFY2(bool(lli[it.key()] & 1) == (e == 2 && s.num == 12), qPrintable(it.key()));
        }
      }
    }
  }
};

QTEST_GUILESS_MAIN(TestRinex)
#include "tst_rinex.moc"
