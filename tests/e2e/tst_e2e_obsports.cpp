// The observation ports of the running program, seen from outside: clients
// connect and the log names them.
#include <QtTest>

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

} // namespace

class TestE2EObsPorts : public QObject {
  Q_OBJECT
 private slots:
  // Clients connect one after another, each waited for in the log before the next, so the logged
  // numbers are predictable. The two ports count separately: usync is number 1 although sync came
  // before it, and sync2 is number 2.
  void clientsLogged() {
    Home home;
    const quint16 port = testenv::freePort();
    const quint16 uport = testenv::freePort();
    const QString log = home.file("log");
    // outFile goes in with the variable unexpanded. The later look for sync.txt in the home
    // directory holds only if the program replaces ${HOME} from the environment it was given.
    home.set({{"mountPoints", QStringList{oneEntry}},
              {"logFile", log},
              {"outPort", port},
              {"outUPort", uport},
              {"outFile", "${HOME}/sync.txt"},
              {"waitTime", "1"}});
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.start(testenv::vyrBinary(), {"-nw"});
    QVERIFY(p.waitForStarted());

    QTcpSocket sync, usync, sync2;
    QVERIFY(connectWithRetry(sync, port));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(" New Connection # 1\n"), 10000);
    QVERIFY(connectWithRetry(usync, uport));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(" New Connection (usync) # 1\n"), 10000);
    QVERIFY(connectWithRetry(sync2, port));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(" New Connection # 2\n"), 10000);
    // Nothing is sent at connection.
    QVERIFY(!sync.waitForReadyRead(200));
    QCOMPARE(sync.bytesAvailable(), 0);
    QVERIFY(QFile::exists(home.file("sync.txt")));

    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    // A process that dies of the signal itself counts as CrashExit, so NormalExit means that
    // SIGINT was handled and led to an orderly end.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The ports close with the synchronizer.
    QTRY_COMPARE_WITH_TIMEOUT(sync.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!readFile(log).contains("cannot listen"));
  }

  void portOutOfRange() {
    // Cut to 16 bits, this number is a port that can be opened: with 40000 free, 105536 would wrap
    // to 40000 and listening would succeed unnoticed. Likewise -7 would become 65529.
    const int outPort = 65536 + int(testenv::freePort());
    Home home;
    const QString log = home.file("log");
    home.set({{"mountPoints", QStringList{oneEntry}},
              {"logFile", log},
              {"outPort", outPort},
              {"outUPort", -7}});
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.start(testenv::vyrBinary(), {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Configuration read"), 10000);
    // Refused by the settings check: never wrapped into range, never listened on.
    const QByteArray text = readFile(log);
    // The log is read once, without retries, so both refusals must already be there when
    // "Configuration read" appears.
    QCOMPARE(text.count(" Setting outPort: \"" + QByteArray::number(outPort) +
                        "\" is not a port (1-65535); no port opened\n"),
             1);
    QCOMPARE(text.count(" Setting outUPort: \"-7\" is not a port (1-65535); no port opened\n"), 1);
    QVERIFY2(!text.contains("cannot listen"), text.constData());
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
  }
};

QTEST_GUILESS_MAIN(TestE2EObsPorts)
#include "tst_e2e_obsports.moc"
