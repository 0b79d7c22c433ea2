// The ephemeris and correction ports of the running program, seen from
// outside: they listen from the start, take clients silently (the log has no
// line for a client of these two ports), and a port that cannot be opened is
// logged before the start line.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>

#include "portclient.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::connectWithRetry;
using testenv::Home;
using testenv::readFile;

namespace {

// One complete entry keeps the program running; nothing answers on port 1.
const QString oneEntry = "//user:secret@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no";

// The log lines without their time stamps.
QList<QByteArray> logLines(const QString& path) {
  QList<QByteArray> out;
  for (const QByteArray& line : readFile(path).split('\n'))
    if (line.size() > 18)
      out << line.mid(18);
  return out;
}

void stop(QProcess& p) {
  ::kill(pid_t(p.processId()), SIGINT);
  QVERIFY(p.waitForFinished(10000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
}

} // namespace

class TestE2EAppPorts : public QObject {
  Q_OBJECT
 private slots:
  void portsListen() {
    Home home;
    const quint16 ephPort = testenv::freePort();
    const quint16 corrPort = testenv::freePort();
    const QString log = home.file("log");
    home.set({{"mountPoints", QStringList{oneEntry}},
              {"logFile", log},
              {"outEphPort", ephPort},
              {"corrPort", corrPort},
              {"ephPath", "${HOME}"}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());

    QTcpSocket eph1, eph2, corr1, corr2;
    QVERIFY(connectWithRetry(eph1, ephPort));
    QVERIFY(connectWithRetry(eph2, ephPort));
    QVERIFY(connectWithRetry(corr1, corrPort));
    QVERIFY(connectWithRetry(corr2, corrPort));
    QTRY_VERIFY_WITH_TIMEOUT(logLines(log).contains("Configuration read: 1 stream(s)"), 10000);
    // Nothing is sent at connection, and the clients stay connected.
    QVERIFY(!eph1.waitForReadyRead(300));
    QVERIFY(!corr1.waitForReadyRead(10));
    QCOMPARE(eph1.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(corr2.state(), QAbstractSocket::ConnectedState);

    const QList<QByteArray> lines = logLines(log);
    QVERIFY2(lines.size() >= 2, readFile(log).constData());
    QCOMPARE(lines.at(0), QByteArray("============ Start VYR ============"));
    for (const QByteArray& line : lines) {
      QVERIFY2(!line.contains("cannot listen"), line.constData());
      QVERIFY2(!line.contains("New Connection"), line.constData());
      QVERIFY2(!line.contains("secret"), line.constData());
    }
    // No navigation file before the first ephemeris.
    QVERIFY(QDir(home.path()).entryList({"BRDC*"}, QDir::Files).isEmpty());

    stop(p);
    // The ports close with the program.
    QTRY_COMPARE_WITH_TIMEOUT(eph2.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(corr1.state(), QAbstractSocket::UnconnectedState, 5000);
  }

  void portsRefused_data() {
    QTest::addColumn<int>("ephPort");
    QTest::addColumn<int>("corrPort");
    QTest::newRow("out of range") << 65536 + int(testenv::freePort()) << -7;
    QTest::newRow("in use") << -1 << -1;
  }
  void portsRefused() {
    QFETCH(int, ephPort);
    QFETCH(int, corrPort);
    QTcpServer busyEph, busyCorr;
    const bool inRange = ephPort == -1;
    if (ephPort == -1) {
      QVERIFY(busyEph.listen(QHostAddress::AnyIPv4, 0));
      QVERIFY(busyCorr.listen(QHostAddress::AnyIPv4, 0));
      ephPort = busyEph.serverPort();
      corrPort = busyCorr.serverPort();
    }
    Home home;
    const QString log = home.file("log");
    home.set({{"mountPoints", QStringList{oneEntry}},
              {"logFile", log},
              {"outEphPort", ephPort},
              {"corrPort", corrPort}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logLines(log).contains("Configuration read: 1 stream(s)"), 10000);
    const QList<QByteArray> lines = logLines(log);
    QVERIFY2(lines.size() >= 3, readFile(log).constData());
    // After the start line, each with the port and why; the same on standard error.
    QCOMPARE(lines.at(0), QByteArray("============ Start VYR ============"));
    const QByteArray eph = QByteArray::number(ephPort), corr = QByteArray::number(corrPort);
    const QByteArray inUse = ": The bound address is already in use";
    const QList<QByteArray> said =
        inRange ? QList<QByteArray>{"vyrApp: cannot listen on ephemeris port " + eph + inUse,
                                    "vyrApp: cannot listen on correction port " + corr + inUse}
                : QList<QByteArray>{
                      "Setting outEphPort: \"" + eph + "\" is not a port (1-65535); no port opened",
                      "Setting corrPort: \"" + corr + "\" is not a port (1-65535); no port opened"};
    QCOMPARE(lines.mid(1, 2), said);
    if (inRange) {
      // Standard error may come after the log file has the lines.
      QByteArray err;
      for (const QByteArray& line : said)
        QTRY_VERIFY2_WITH_TIMEOUT((err += p.readAllStandardError()).contains("vyr: " + line + "\n"),
                                  err.constData(), 5000);
    }
    // The program runs on without the two ports.
    QCOMPARE(p.state(), QProcess::Running);
    stop(p);
  }
};

QTEST_GUILESS_MAIN(TestE2EAppPorts)
#include "tst_e2e_appports.moc"
