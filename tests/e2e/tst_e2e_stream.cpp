// vyr -nw against a real caster (str2str on 127.0.0.1) fed with a known byte
// pattern: a raw stream, a refused login and an unknown mountpoint.
#include <QtTest>

#include <csignal>

#include "fakepeer.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;
using testpeer::FakePeer;
using testpeer::Reply;
using testpeer::Str2StrCaster;

namespace {
QString rawFile(const Home& home, const QString& staID) {
  // GPS date: UTC + 18 s.
  return home.file("rnx/" + staID + "_" +
                   QDateTime::currentDateTimeUtc().addSecs(18).toString("yyMMdd"));
}

void prepare(const Home& home, const QStringList& entries) {
  QDir().mkpath(home.file("rnx"));
  home.set(
      {{"mountPoints", entries}, {"rnxPath", home.file("rnx")}, {"logFile", home.file("log")}});
}

bool interruptAndEnd(QProcess& p, qint64* stopMs = nullptr) {
  QElapsedTimer clock;
  clock.start();
  ::kill(pid_t(p.processId()), SIGINT);
  // Streams stop within a second; a thread stuck in a 20 s read would not.
  const bool ended = p.waitForFinished(5000);
  if (stopMs)
    *stopMs = clock.elapsed();
  return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

class TestE2EStream : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
  }

  void rawStream() {
    Str2StrCaster caster("MNT0", "user", "s3cr3tpw");
    QVERIFY(caster.start());
    caster.startFeeding();
    Home home;
    prepare(home, {caster.entry()});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains("Get Data: MNT0 in original format"), 15000);
    QVERIFY(home.read("log").contains(" Configuration read: 1 stream(s)\n"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rawFile(home, "MNT0")).size() > 2000, 15000);
    const qint64 first = QFileInfo(rawFile(home, "MNT0")).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rawFile(home, "MNT0")).size() > first + 2000, 15000);

    qint64 stopMs = 0;
    QVERIFY(interruptAndEnd(p, &stopMs));
    qInfo("stopped %lld ms after Ctrl-C", stopMs);
    QCOMPARE(p.readAllStandardOutput(),
             QByteArray("Program Interrupted by Ctrl-C\nvyrApp::slotQuit\n"));
    const QByteArray raw = testenv::readFile(rawFile(home, "MNT0"));
    QVERIFY(Str2StrCaster::isPatternRun(raw));
    for (const QString& f : QDir(home.file("rnx")).entryList(QDir::Files))
      QVERIFY(!testenv::readFile(home.file("rnx/" + f)).contains("s3cr3tpw"));
    QVERIFY(!home.read("log").contains("s3cr3tpw"));
    QVERIFY(!p.readAllStandardError().contains("s3cr3tpw"));
  }

  void refusedLogin() {
    Str2StrCaster caster;
    QVERIFY(caster.start());
    Home home;
    // Beside it, starting with it, a stream that a caster refuses, retried
    // after 1 s and then after 2 to 7 s: its second retry, 3 s or more after
    // the start, is the marker that the refused stream (whose first retry
    // would wait 1 s) would have been retried by now. Its own caster counts
    // the attempts (its repeated lines are only counted in the log).
    FakePeer marker([](const QByteArray&, int) {
      return Reply{"SOURCETABLE 200 OK\r\nENDSOURCETABLE\r\n", true, 0};
    });
    const QString unknown =
        QStringLiteral("//user:pass@127.0.0.1:%1/MNTX ZERO 50.09 8.66 no").arg(marker.port());
    prepare(home, {caster.entry("ZERO", "wrongpw"), unknown});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    const QByteArray expected = " MNT0: Caster Response: HTTP/1.0 401 Unauthorized\n"
                                "          Adjust User-ID and Password Register, see\n"
                                "          \n";
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(expected), 15000);
    QVERIFY(marker.waitForConnections(3, 30000));
    // Not retried: nothing more for the stream, and the program runs on.
    const QByteArray log = home.read("log");
    QCOMPARE(log.count("MNT0"), 1);
    QCOMPARE(p.state(), QProcess::Running);
    QVERIFY(interruptAndEnd(p));
    QVERIFY(!log.contains("wrongpw"));
  }

  // Two entries for MNT0 make the second MNT1; a stream really named MNT1
  // then gets another id instead of sharing one.
  void uniqueStationIds() {
    Str2StrCaster caster;
    QVERIFY(caster.start());
    Home home;
    QString other = caster.entry();
    other.replace("//user:", "//other:");
    QString named = caster.entry();
    named.replace("/MNT0 ", "/MNT1 ");
    prepare(home, {caster.entry(), other, named});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(" Configuration read: 3 stream(s)\n"),
                             15000);
    QVERIFY(home.read("log").contains(
        " MNT2: Station id MNT1 is in use by another stream, MNT2 chosen\n"));
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(" MNT1: Caster Response: HTTP/1.0 401"),
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(" MNT2: Wrong Caster Response:"), 15000);
    QVERIFY(interruptAndEnd(p));
  }

  void unknownMountpoint() {
    Str2StrCaster caster;
    QVERIFY(caster.start());
    Home home;
    QString entry = caster.entry();
    entry.replace("/MNT0 ", "/MNTX ");
    prepare(home, {entry});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(" MNTX: initRun failed, reconnecting\n"),
                             15000);
    const QByteArray log = home.read("log");
    const int wrong = log.indexOf(" MNTX: Wrong Caster Response:\nSOURCETABLE 200 OK\n");
    QVERIFY2(wrong >= 0, log.constData());
    QVERIFY(wrong < log.indexOf("initRun failed"));
    QVERIFY(interruptAndEnd(p));
  }
};

QTEST_GUILESS_MAIN(TestE2EStream)
#include "tst_e2e_stream.moc"
