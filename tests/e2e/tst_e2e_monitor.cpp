// Outage reports and the advisory script, seen from outside: a stream whose
// caster is missing, then appears; a caster that accepts and stays silent.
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
QString writeScript(const Home& home) {
  const QString path = home.file("advise.sh");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(("#!/bin/sh\necho \"$1|$2\" >> '" + home.file("events") + "'\n").toLocal8Bit());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

void configure(const Home& home, const Str2StrCaster& caster, const QString& obsRate) {
  home.set({{"mountPoints", QStringList{caster.entry()}},
            {"rnxPath", home.path()},
            {"logFile", home.file("log")},
            {"obsRate", obsRate},
            {"adviseFail", "0"},
            {"adviseReco", "0"},
            {"adviseScript", writeScript(home)}});
}

void stop(QProcess& p) {
  ::kill(pid_t(p.processId()), SIGINT);
  QVERIFY(p.waitForFinished(5000));
  QCOMPARE(p.exitCode(), 0);
}

const QRegularExpression stamp("\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
} // namespace

class TestE2EMonitor : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    if (QStandardPaths::findExecutable("nohup").isEmpty())
      VYR_SKIP_OR_FAIL("nohup is not installed");
  }

  void outageOfMissingCasterAndItsEnd() {
    Str2StrCaster caster;
    QVERIFY(caster.start());
    caster.kill(); // its port is closed now
    Home home;
    configure(home, caster, "1 Hz");
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        home.read("log").contains("MNT0: Failure threshold exceeded, outage since "), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(home.read("events").startsWith("MNT0|Begin_Outage "), 5000);
    const QByteArray begin =
        home.read("events").trimmed().mid(QByteArray("MNT0|Begin_Outage ").size());
    QVERIFY2(QRegularExpression("^" + stamp.pattern() + "$")
                 .match(QString::fromLatin1(begin))
                 .hasMatch(),
             begin.constData());

    QVERIFY(caster.start());
    caster.startFeeding();
    QTRY_VERIFY_WITH_TIMEOUT(
        home.read("log").contains("MNT0: Recovery threshold exceeded, outage ended "), 45000);
    QTRY_VERIFY_WITH_TIMEOUT(home.read("events").contains("MNT0|End_Outage "), 5000);
    const QList<QByteArray> events = home.read("events").trimmed().split('\n');
    QCOMPARE(events.size(), 2);
    QVERIFY2(events[1].endsWith(" Begin was " + begin), events[1].constData());
    stop(p);
  }

  void silentCasterIsAnOutage() {
    Str2StrCaster caster;
    QVERIFY(caster.start()); // accepts the request, no data ever comes
    Home home;
    configure(home, caster, "1 Hz");
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    // Two silent connections of 20 s each.
    QTRY_VERIFY_WITH_TIMEOUT(
        home.read("log").contains("MNT0: Failure threshold exceeded, outage since "), 70000);
    QTRY_VERIFY_WITH_TIMEOUT(home.read("events").startsWith("MNT0|Begin_Outage "), 5000);
    stop(p);
  }

  void noReportsWithoutObsRate() {
    // A caster that lacks the mountpoint answers with its table (as str2str
    // does): every attempt fails, and the check that would report the outage
    // follows each failed retry. Here the attempts can be counted.
    FakePeer caster([](const QByteArray&, int) {
      return Reply{"SOURCETABLE 200 OK\r\nSTR;MNT0;\r\nENDSOURCETABLE\r\n", true, 0};
    });
    Home home;
    home.set({{"mountPoints",
               QStringList{QStringLiteral("//user:pass@127.0.0.1:%1/MNTX ZERO 50.09 8.66 no")
                               .arg(caster.port())}},
              {"rnxPath", home.path()},
              {"logFile", home.file("log")},
              {"obsRate", ""},
              {"adviseFail", "0"},
              {"adviseReco", "0"},
              {"adviseScript", writeScript(home)}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    // The first attempt and two failed retries: the report the first retry
    // would give stands in the log before the third attempt.
    QVERIFY(caster.waitForConnections(3, 30000));
    QTRY_VERIFY(home.read("log").contains(" MNTX: Wrong Caster Response:"));
    stop(p);
    QVERIFY(!home.read("log").contains("threshold"));
    QVERIFY(!QFileInfo::exists(home.file("events")));
  }
};

QTEST_GUILESS_MAIN(TestE2EMonitor)
#include "tst_e2e_monitor.moc"
