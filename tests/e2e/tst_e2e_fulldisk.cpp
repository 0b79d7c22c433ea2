// vyr -nw with live streams from a real caster (str2str) while its output
// file system fills up and empties again, and while the RINEX directory is
// removed and made anew: every file stays readable, each failure is said
// once per file, and writing goes on.
#include <QtTest>

#include <QTcpSocket>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "obstext.h"
#include "rinex2obs.h"
#include "rinexnav.h"
#include "rtcm3encoder.h"
#include "secondfeeder.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrutils.h"

using testenv::Home;
using testpeer::Str2StrCaster;

namespace {
QString gpsDayPart() {
  // GPS date: UTC + 18 s.
  return QDateTime::currentDateTimeUtc().addSecs(18).toString("yyMMdd");
}

QString rinexName(const QString& dir, const QString& staID) {
  const QDateTime gps = QDateTime::currentDateTimeUtc().addSecs(18);
  return dir + "/" + staID.left(4) + QString::asprintf("%03d", gps.date().dayOfYear()) + "0." +
         gps.toString("yy") + "O";
}

qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

QString navName(const QString& dir) {
  const QDateTime gps = QDateTime::currentDateTimeUtc().addSecs(18);
  return dir + "/BRDC" + QString::asprintf("%03d", gps.date().dayOfYear()) + "0." +
         gps.toString("yy") + "N";
}

// A GPS ephemeris each second, of satellite 1 to 32 in turn, each newer than
// that satellite's one before: one navigation record a second, all of one size.
QByteArray ephemerisOfSecond(int secondOfWeek) {
  int week;
  double sec;
  currentGPSWeeks(week, sec);
  rtcm3enc::GpsEphFields f;
  f.id = 1 + secondOfWeek % 32;
  f.week = week % 1024;
  f.toc = f.toe = (secondOfWeek / 16) % 37800;
  f.iode = f.iodc = secondOfWeek % 200;
  f.sqrtA = 2700000000u;
  return testenv::bytesOf(rtcm3enc::frame(rtcm3enc::gpsEphemeris(f)));
}

// A small file system of its own (tmpfs), mounted for the test's life; only
// the superuser may mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const QString& at) : path(at) {
    QDir().mkpath(at);
    QProcess p;
    p.start("mount", {"-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", at});
    mounted =
        p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    why = p.readAllStandardError().trimmed();
  }
  ~SmallFileSystem() {
    if (mounted)
      QProcess::execute("umount", {"-l", path});
  }
  // Takes every free byte with a file of its own; false when it could not.
  bool fill() {
    const int fd = ::open(QFile::encodeName(path + "/filler").constData(),
                          O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
      return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
    return true;
  }
  bool empty() { return QFile::remove(path + "/filler"); }

  QString path;
  bool mounted = false;
  QByteArray why;
};

bool interruptAndEnd(QProcess& p) {
  ::kill(pid_t(p.processId()), SIGINT);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The epochs that the independent reader finds in a RINEX file; -1 when it
// does not read it.
int epochsReadByPeer(const QString& file, const QString& out) {
  QProcess p;
  p.start("convbin", {"-r", "rinex", "-v", "3.03", "-od", "-os", "-o", out, file});
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return -1;
  return int(testenv::readFile(out).count("\n> "));
}
} // namespace

class TestE2EFullDisk : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    if (QStandardPaths::findExecutable("convbin").isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) is not installed");
  }

  // RINEX observation and navigation, plain text and raw files on a file
  // system that fills up while the streams run, then gets its space back.
  void fullFileSystem() {
    Home home;
    SmallFileSystem fs(home.file("fs"));
    if (!fs.mounted)
      QSKIP(qPrintable("A small tmpfs cannot be mounted here (needs the superuser): " +
                       QString::fromLocal8Bit(fs.why)));

    Str2StrCaster obsCaster("OBS0");
    QVERIFY(obsCaster.start());
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, obsCaster.inputPort());
    QVERIFY(feed.waitForConnected(5000));
    testenv::SecondFeeder feeder([&feed](int second) {
      feed.write(testenv::twoSatelliteEpoch(second) + ephemerisOfSecond(second));
    });
    Str2StrCaster rawCaster("RAW0");
    QVERIFY(rawCaster.start());
    rawCaster.startFeeding();

    const QString rnx = fs.path + "/rnx";
    QVERIFY(QDir().mkpath(rnx));
    QVERIFY(QDir().mkpath(fs.path + "/eph"));
    home.set({{"mountPoints", QStringList{obsCaster.entry("RTCM_3"), rawCaster.entry("ZERO")}},
              {"rnxPath", rnx},
              {"rnxIntr", "1 day"},
              {"outFile", fs.path + "/out.txt"},
              {"ephPath", fs.path + "/eph"},
              {"ephIntr", "1 day"},
              {"waitTime", "1"},
              {"logFile", home.file("log")}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());

    const QString obsFile = rinexName(rnx, "OBS0");
    const QString rawFile = rnx + "/RAW0_" + gpsDayPart();
    const QString outFile = fs.path + "/out.txt";
    const QString navFile = navName(fs.path + "/eph");
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(obsFile) > 0 && sizeOf(outFile) > 0 && sizeOf(rawFile) > 0 &&
                                 sizeOf(navFile) > 0,
                             30000);
    QVERIFY(fs.fill());
    // Every writer meets the full disk.
    const auto failures = [&home](const QString& file) {
      return int(home.read("log").count(" file " + QFile::encodeName(file) +
                                        ": No space left on device\n"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(failures(obsFile) > 0 && failures(outFile) > 0 &&
                                 failures(rawFile) > 0 && failures(navFile) > 0,
                             60000);
    const qint64 obsFull = sizeOf(obsFile), outFull = sizeOf(outFile), rawFull = sizeOf(rawFile),
                 navFull = sizeOf(navFile);

    // Space again: each of them goes on.
    QVERIFY(fs.empty());
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(obsFile) > obsFull + 400 && sizeOf(outFile) > outFull + 400 &&
                                 sizeOf(rawFile) > rawFull + 4000 &&
                                 sizeOf(navFile) > navFull + 2000,
                             30000);
    QVERIFY(interruptAndEnd(p));
    rawCaster.stopFeeding();

    const QByteArray log = home.read("log");
    // One line for each file whose records are the same size; a raw stream
    // of reads of any size may meet room for a smaller one in between.
    QCOMPARE(failures(obsFile), 1);
    QCOMPARE(failures(outFile), 1);
    QCOMPARE(failures(navFile), 1);
    QVERIFY(failures(rawFile) >= 1);
    QCOMPARE(log.count("Cannot write"),
             failures(obsFile) + failures(outFile) + failures(rawFile) + failures(navFile));
    QVERIFY(!log.contains("Cannot open"));

    // Whole epochs only, before and after the full disk.
    rinex2::Obs obs;
    QVERIFY2(rinex2::read(obsFile, obs), testenv::readFile(obsFile).right(600).constData());
    QVERIFY(obs.epochs.size() >= 4);
    const int peerEpochs = epochsReadByPeer(obsFile, home.file("peer.obs"));
    QCOMPARE(peerEpochs, int(obs.epochs.size()));
    QCOMPARE(testenv::readFile(obsFile).count("END OF HEADER"), 1);
    for (const auto& sats : obs.epochs)
      QCOMPARE(sats.size(), 2);
    bool wellFormed = false;
    const QList<obstext::t_block> blocks = obstext::blocks(testenv::readFile(outFile), &wellFormed);
    QVERIFY(wellFormed);
    for (const obstext::t_block& b : blocks)
      QCOMPARE(b.size(), 2);
    // Whole navigation records: a header of three lines, eight lines a record.
    const QByteArray nav = testenv::readFile(navFile);
    QCOMPARE(nav.count("END OF HEADER"), 1);
    QVERIFY(nav.endsWith('\n'));
    const QList<testenv::NavRecord> records = testenv::readRinexNav(navFile);
    QVERIFY(records.size() >= 4);
    QCOMPARE(nav.count('\n'), 3 + 8 * records.size());
  }

  // The RINEX directory removed and made anew while streams run: the RINEX
  // and raw files are opened again at their next write, one line each.
  void rinexDirectoryReplaced() {
    Home home;
    Str2StrCaster obsCaster("OBS0");
    QVERIFY(obsCaster.start());
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, obsCaster.inputPort());
    QVERIFY(feed.waitForConnected(5000));
    testenv::SecondFeeder feeder(
        [&feed](int second) { feed.write(testenv::twoSatelliteEpoch(second)); });
    Str2StrCaster rawCaster("RAW0");
    QVERIFY(rawCaster.start());
    rawCaster.startFeeding();

    const QString rnx = home.file("rnx");
    QVERIFY(QDir().mkpath(rnx));
    home.set({{"mountPoints", QStringList{obsCaster.entry("RTCM_3"), rawCaster.entry("ZERO")}},
              {"rnxPath", rnx},
              {"rnxIntr", "1 day"},
              {"logFile", home.file("log")}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    const QString obsFile = rinexName(rnx, "OBS0");
    const QString rawFile = rnx + "/RAW0_" + gpsDayPart();
    QTRY_VERIFY2_WITH_TIMEOUT(testenv::readFile(obsFile).count("G12") >= 2 && sizeOf(rawFile) > 0,
                              qPrintable(QDir(rnx).entryList().join(' ') + '\n' +
                                         QString::fromLocal8Bit(home.read("log"))),
                              30000);

    QVERIFY(QDir(rnx).removeRecursively());
    QVERIFY(QDir().mkpath(rnx));
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(testenv::readFile(obsFile).count("G12") >= 1, 10000);
    qInfo("RINEX data in the new file %lld ms after the directory came back", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(rawFile) > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(testenv::readFile(obsFile).count("G12") >= 3, 10000);
    QVERIFY(interruptAndEnd(p));
    rawCaster.stopFeeding();

    const QByteArray log = home.read("log");
    QCOMPARE(log.count(" was removed or replaced: opened again"), 2);
    QCOMPARE(log.count("OBS0: RINEX file " + QFile::encodeName(obsFile) +
                       " was removed or replaced: opened again\n"),
             1);
    QCOMPARE(log.count("RAW0: raw file " + QFile::encodeName(rawFile) +
                       " was removed or replaced: opened again\n"),
             1);
    QVERIFY(!log.contains("Cannot "));
    // The new file starts with the header.
    rinex2::Obs obs;
    QVERIFY(rinex2::read(obsFile, obs));
    QCOMPARE(epochsReadByPeer(obsFile, home.file("peer.obs")), int(obs.epochs.size()));
  }
};

QTEST_GUILESS_MAIN(TestE2EFullDisk)
#include "tst_e2e_fulldisk.moc"
