// A caster that goes away for 10 s and comes back: the stream reconnects by
// itself and goes on in the same raw file with the same decoder.
#include <QtTest>

#include <csignal>

#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;
using testpeer::Str2StrCaster;

class TestE2EReconnect : public QObject {
  Q_OBJECT
 private slots:
  void casterRestarted() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    Str2StrCaster caster;
    QVERIFY(caster.start());
    caster.startFeeding();
    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"mountPoints", QStringList{caster.entry()}},
              {"rnxPath", home.file("rnx")},
              {"logFile", home.file("log")}});
    const QString raw =
        home.file("rnx/MNT0_" + QDateTime::currentDateTimeUtc().addSecs(18).toString("yyMMdd"));
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(raw).size() > 1000, 15000);

    caster.kill();
    QTRY_VERIFY_WITH_TIMEOUT(
        home.read("log").contains("MNT0: Socket not connected, reconnecting") ||
            home.read("log").contains("MNT0: Data Timeout, reconnecting"),
        5000);
    const qint64 sizeAtLoss = QFileInfo(raw).size();
    // Down until a reconnection attempt has failed.
    QTRY_VERIFY_WITH_TIMEOUT(
        home.read("log").contains("MNT0: Reconnection failed (Connection refused)"), 15000);
    QCOMPARE(QFileInfo(raw).size(), sizeAtLoss);
    QVERIFY(caster.start());
    // Waits of 1, 2-7, 4-19 ... s: the attempt after the restart comes within about 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(raw).size() > sizeAtLoss + 1000, 40000);

    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray log = home.read("log");
    QCOMPARE(log.count("Get Data: MNT0 in original format"), 1);
    QVERIFY(!log.contains("initRun failed"));
    QCOMPARE(QDir(home.file("rnx")).entryList(QDir::Files).size(), 1);
    // The stream's coming back is said once, after its failure.
    const QByteArray back = "MNT0: Reconnection succeeded, data received again\n";
    QCOMPARE(log.count(back), 1);
    QVERIFY(log.indexOf(back) > log.indexOf("MNT0: Reconnection failed (Connection refused)"));
  }
};

QTEST_GUILESS_MAIN(TestE2EReconnect)
#include "tst_e2e_reconnect.moc"
