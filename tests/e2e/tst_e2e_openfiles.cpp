// The real program under a low open-file limit, with more streams than the
// limit leaves room for: it stays up, says once for each stream that it could
// not start, and the streams that run deliver to the port and their files.
#include <QtTest>

#include <QTcpSocket>
#include <csignal>
#include <sys/resource.h>

#include "GPSDecoder.h"
#include "fakepeer.h"
#include "portclient.h"
#include "secondfeeder.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrportrecord.h"
#include "vyrutils.h"

using testenv::Home;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const int streams = 40;
// Leaves room for a handful of streams only.
const rlim_t openFileLimit = 64;

// Station id and second of every record on the unsynchronized port.
void takeRecords(QByteArray& buffer, QMultiHash<QByteArray, qint64>& seen) {
  const int step = 6 + portRecord::size;
  int pos = 0;
  for (; pos + step <= buffer.size(); pos += step) {
    t_obsInternal rec;
    if (buffer.mid(pos, 6) == "BEGOBS" &&
        portRecord::decode(buffer.constData() + pos + 6, portRecord::size, rec))
      seen.insert(QByteArray(rec.StatID), epochKey(rec.GPSWeek, rec.GPSWeeks));
  }
  buffer.remove(0, pos);
}
} // namespace

class TestE2EOpenFiles : public QObject {
  Q_OBJECT
 private slots:
  void moreStreamsThanDescriptors() {
    // Streams for every mountpoint; a table without the streams' network,
    // so that no skeleton is looked for.
    FakePeer caster([](const QByteArray& request, int) {
      return request.startsWith("GET / ")
                 ? Reply{"SOURCETABLE 200 OK\r\nENDSOURCETABLE\r\n", true, 0}
                 : Reply{"ICY 200 OK\r\n", false, 0};
    });
    Home home;
    QVERIFY(QDir().mkpath(home.file("rnx")));
    QStringList entries;
    for (int i = 0; i < streams; ++i)
      entries << QStringLiteral("//u:p@127.0.0.1:%1/S%2X RTCM_3 50 8 no")
                     .arg(caster.port())
                     .arg(i, 2, 10, QLatin1Char('0'));
    const quint16 uport = testenv::freePort();
    home.set({{"mountPoints", entries},
              {"logFile", home.file("log")},
              {"rnxPath", home.file("rnx")},
              {"rnxIntr", "1 day"},
              {"outUPort", uport},
              {"waitTime", "1"}});

    testenv::SecondFeeder feeder(
        [&caster](int second) { caster.send(testenv::twoSatelliteEpoch(second)); });

    QProcess p;
    p.setChildProcessModifier([] {
      const rlimit limit{openFileLimit, openFileLimit};
      setrlimit(RLIMIT_NOFILE, &limit);
    });
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTcpSocket usync;
    QVERIFY(testenv::connectWithRetry(usync, uport));

    // Some streams run, the others said why they could not.
    QMultiHash<QByteArray, qint64> seen;
    QByteArray buffer;
    const auto refused = [&home]() {
      return home.read("log").count("initRun failed (Too many open files), reconnecting");
    };
    QTRY_VERIFY_WITH_TIMEOUT((buffer += usync.readAll(), takeRecords(buffer, seen),
                              seen.uniqueKeys().size() >= 2 && refused() > 0),
                             30000);
    const qint64 refusedAt = *std::max_element(seen.cbegin(), seen.cend());
    // Still up and delivering after it: later seconds keep coming.
    QTRY_VERIFY_WITH_TIMEOUT((buffer += usync.readAll(), takeRecords(buffer, seen),
                              *std::max_element(seen.cbegin(), seen.cend()) >= refusedAt + 3),
                             30000);
    QCOMPARE(p.state(), QProcess::Running);

    const QByteArray log = home.read("log");
    const QList<QByteArray> running = seen.uniqueKeys();
    QVERIFY(running.size() + refused() <= streams);
    for (const QByteArray& id : running)
      QVERIFY2(!log.contains(id + ": initRun failed"), id.constData());
    // Once per stream, whatever the number of attempts.
    for (int i = 0; i < streams; ++i) {
      const QByteArray id = QStringLiteral("S%1X").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
      QVERIFY(log.count(id + ": initRun failed") <= 1);
    }

    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The running streams' RINEX files hold their epochs.
    for (const QByteArray& id : running) {
      const QStringList files =
          QDir(home.file("rnx")).entryList({QString::fromLatin1(id.left(4)) + "*"}, QDir::Files);
      QCOMPARE(files.size(), 1);
      const QByteArray rinex = testenv::readFile(QDir(home.file("rnx")).filePath(files.first()));
      // Epoch lines: flag 0, the two satellites.
      QVERIFY2(rinex.count("  0  2G 5G12\n") >= 3, rinex.constData());
    }
  }
};

QTEST_GUILESS_MAIN(TestE2EOpenFiles)
#include "tst_e2e_openfiles.moc"
