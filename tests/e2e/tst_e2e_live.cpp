// A live RTCM 3 stream through a real caster to the synchronized port: one
// BEGEPOCH ... ENDEPOCH block per GPS second.
#include <QtTest>

#include <QTcpSocket>
#include <csignal>

#include "GPSDecoder.h"
#include "portclient.h"
#include "secondfeeder.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrportrecord.h"
#include "vyrutils.h"

using testenv::Home;
using testpeer::Str2StrCaster;

class TestE2ELive : public QObject {
  Q_OBJECT
 private slots:
  // The epochs pass from feed through the caster and the program to client. The program is ended
  // before the received bytes are examined, so the blocks are checked on a finished buffer.
  void oneBlockPerSecond() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    Str2StrCaster caster;
    QVERIFY(caster.start());
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, caster.inputPort());
    QVERIFY(feed.waitForConnected(5000));
    // The callback holds feed by reference, so feed must be declared before feeder and thus
    // outlive it.
    testenv::SecondFeeder feeder(
        [&feed](int second) { feed.write(testenv::twoSatelliteEpoch(second)); });

    Home home;
    const quint16 port = testenv::freePort();
    home.set({{"mountPoints", QStringList{caster.entry("RTCM_3")}},
              {"logFile", home.file("log")},
              {"outPort", port},
              {"waitTime", "1"}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());

    QTcpSocket client;
    // waitForStarted() does not tell that the port is open yet, hence the retries; the next line
    // checks the outcome.
    testenv::connectWithRetry(client, port);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);

    QByteArray received;
    // Each poll appends what has arrived. Four ends are awaited for three blocks because the
    // client may join in the middle of one, whose end then has no beginning in the buffer.
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).count("ENDEPOCH") >= 4, 30000);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(home.read("log").contains("Get Data: MNT0 in RTCM 3.x format"));

    // Each block: BEGEPOCH, two 136-byte records of one second, ENDEPOCH.
    int from = received.indexOf("BEGEPOCH");
    QVERIFY(from >= 0);
    qint64 previous = -1;
    for (int block = 0; block < 3; ++block) {
      // A block takes 8 + 2 * 136 + 8 = 288 bytes: the records start at from + 8 and from + 144,
      // ENDEPOCH at from + 280, and the next block must follow without a gap.
      QCOMPARE(received.mid(from, 8), QByteArray("BEGEPOCH"));
      t_obsInternal a, b;
      QVERIFY(portRecord::decode(received.constData() + from + 8, 136, a));
      QVERIFY(portRecord::decode(received.constData() + from + 8 + 136, 136, b));
      QCOMPARE(received.mid(from + 8 + 272, 8), QByteArray("ENDEPOCH"));
      QCOMPARE(QByteArray(a.StatID), QByteArray("MNT0"));
      // The sum holds whichever satellite comes first.
      QCOMPARE(a.satNum + b.satNum, 17);
      QCOMPARE(a.GPSWeeks, b.GPSWeeks);
      const qint64 key = epochKey(a.GPSWeek, a.GPSWeeks);
      // The first block has no predecessor; after it, a skipped or repeated second fails.
      if (previous >= 0)
        QCOMPARE(key, previous + 1);
      previous = key;
      from += 8 + 272 + 8;
    }
  }
};

QTEST_GUILESS_MAIN(TestE2ELive)
#include "tst_e2e_live.moc"
