// The real program stopped from outside (Ctrl-C, a service manager's SIGTERM,
// a closed terminal's SIGHUP) while a live stream comes in through a real
// caster: it ends normally and loses nothing it received. The seconds still
// waiting for late streams reach outFile, the last epoch and the end lines
// reach the RINEX 3 file, and the post-close script runs on every file.
#include <QtTest>

#include <QTcpSocket>
#include <csignal>

#include "GPSDecoder.h"
#include "obstext.h"
#include "portclient.h"
#include "secondfeeder.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrportrecord.h"
#include "vyrutils.h"

using testenv::Home;
using testpeer::Str2StrCaster;

namespace {
// Seconds of week of the records an unsynchronized-port client received.
QList<int> usyncSeconds(const QByteArray& bytes) {
  QList<int> out;
  for (qsizetype at = bytes.indexOf("BEGOBS"); at >= 0 && at + 6 + 136 <= bytes.size();
       at = bytes.indexOf("BEGOBS", at + 6 + 136)) {
    t_obsInternal o;
    if (portRecord::decode(bytes.constData() + at + 6, 136, o))
      out << int(o.GPSWeeks);
  }
  return out;
}

// Per BEGEPOCH block of the plain-text file: its second and satellite count.
QList<QPair<int, int>> fileBlocks(const QByteArray& text) {
  QList<QPair<int, int>> out;
  for (const obstext::t_block& block : obstext::blocks(text))
    out << qMakePair(block.isEmpty() ? -1 : int(block.last().value(3).toDouble()),
                     int(block.size()));
  return out;
}

const QByteArray endOfFile = ">                              4  1\nEND OF FILE\n";
} // namespace

class TestE2EStop : public QObject {
  Q_OBJECT
 private slots:
  void stopLosesNothing_data() {
    QTest::addColumn<int>("sig");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("SIGHUP");
    QTest::newRow("Ctrl-C") << int(SIGINT) << QByteArray("Ctrl-C");
  }
  void stopLosesNothing() {
    QFETCH(int, sig);
    QFETCH(QByteArray, name);
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    Str2StrCaster caster;
    QVERIFY(caster.start());
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, caster.inputPort());
    QVERIFY(feed.waitForConnected(5000));

    Home home;
    QVERIFY(QDir().mkpath(home.file("rnx")));
    const QString script = home.file("post.sh");
    {
      QFile f(script);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\necho \"$1\" >> \"" + home.file("script.log").toLocal8Bit() + "\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const quint16 uport = testenv::freePort();
    // The default wait: five seconds are still held when the signal comes.
    home.set({{"mountPoints", QStringList{caster.entry("RTCM_3")}},
              {"logFile", home.file("log")},
              {"outFile", home.file("obs.txt")},
              {"outUPort", uport},
              {"rnxPath", home.file("rnx")},
              {"rnxV3", 2},
              {"rnxScript", script},
              {"waitTime", "5"}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTcpSocket usync;
    QVERIFY(testenv::connectWithRetry(usync, uport));

    // Recent epochs, faster than real time, until the program gets them;
    // then a few more. The port shows every observation as it arrives.
    int week;
    double now;
    currentGPSWeeks(week, now);
    int next = int(now) - 60;
    QByteArray received;
    const QDeadlineTimer connectBy(30000);
    while (usyncSeconds(received).isEmpty() && !connectBy.hasExpired()) {
      feed.write(testenv::twoSatelliteEpoch(next++));
      feed.waitForBytesWritten(1000);
      usync.waitForReadyRead(150);
      received += usync.readAll();
    }
    QVERIFY(!usyncSeconds(received).isEmpty());
    for (int i = 0; i < 6; ++i) {
      feed.write(testenv::twoSatelliteEpoch(next++));
      feed.waitForBytesWritten(1000);
      QTest::qWait(150);
    }
    const int lastSent = next - 1;
    QTRY_VERIFY_WITH_TIMEOUT(
        (received += usync.readAll(), usyncSeconds(received).count(lastSent) == 2), 10000);

    ::kill(pid_t(p.processId()), sig);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), "Program Interrupted by " + name + "\nvyrApp::slotQuit\n");

    // Every second the program received, two satellites each, none after
    // the last one sent.
    const QList<int> seen = usyncSeconds(received);
    const int first = seen.first();
    QCOMPARE(seen.size(), 2 * (lastSent - first + 1));

    const QList<QPair<int, int>> blocks = fileBlocks(home.read("obs.txt"));
    QCOMPARE(blocks.size(), lastSent - first + 1);
    for (int i = 0; i < blocks.size(); ++i)
      QCOMPARE(blocks[i], qMakePair(first + i, 2));

    QStringList epochLines;
    const QDir rnx(home.file("rnx"));
    const QStringList files = rnx.entryList(QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString& f : files) {
      const QByteArray text = testenv::readFile(rnx.filePath(f));
      QVERIFY2(text.endsWith(endOfFile), qPrintable(f));
      for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("> 2"))
          epochLines << QString::fromLatin1(line);
    }
    // The script ran on each file, the last one too (it runs detached).
    QStringList closed;
    for (const QString& f : files)
      closed << rnx.filePath(f);
    const auto scriptRuns = [&home] {
      QStringList l =
          QString::fromLocal8Bit(home.read("script.log")).split('\n', Qt::SkipEmptyParts);
      l.sort();
      return l;
    };
    QTRY_COMPARE_WITH_TIMEOUT(scriptRuns(), closed, 10000);
    QCOMPARE(epochLines.size(), blocks.size());
    for (int i = 0; i < epochLines.size(); ++i) {
      const int sod = (first + i) % 86400;
      const QString time =
          QString::asprintf("%02d %02d %10.7f  0  2", sod / 3600, sod / 60 % 60, double(sod % 60));
      QVERIFY2(epochLines[i].endsWith(time), qPrintable(epochLines[i] + " / " + time));
    }
  }

  // A second signal while the program stops ends it at once, by that signal.
  void secondSignalEndsAtOnce() {
    Home home;
    home.set({{"mountPoints", QStringList{"//u:p@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no"}},
              {"logFile", home.file("log")}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains("Configuration read"), 10000);
    ::kill(pid_t(p.processId()), SIGTERM);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
  }
};

QTEST_GUILESS_MAIN(TestE2EStop)
#include "tst_e2e_stop.moc"
