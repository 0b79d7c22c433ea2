// One mountpoint name on three casters, and the timed re-read of the list
// stopping exactly the stream whose entry was removed.
#include <QtTest>

#include <csignal>
#include <memory>

#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;
using testpeer::Str2StrCaster;

class TestE2EReread : public QObject {
  Q_OBJECT
 private slots:
  void removedEntryStopsItsStream() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    const QString fakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (!QFileInfo::exists(fakeTime))
      VYR_SKIP_OR_FAIL("libfaketime is not installed");
    std::unique_ptr<Str2StrCaster> casters[3];
    QStringList entries;
    for (auto& c : casters) {
      c.reset(new Str2StrCaster);
      QVERIFY(c->start());
      c->startFeeding();
      entries << c->entry();
    }
    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"mountPoints", entries},
              {"onTheFlyInterval", "1 min"},
              {"rnxPath", home.file("rnx")},
              {"logFile", home.file("log")}});

    // GPS 10:20:31 (UTC + 18 s) on a running clock: the first re-read comes
    // after the 30 s minimum, not at the next full minute. Preloaded directly,
    // so that Ctrl-C reaches the program itself.
    QProcessEnvironment env = home.env();
    env.insert("LD_PRELOAD", fakeTime);
    env.insert("FAKETIME", "@2025-03-04 10:20:13");
    env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    QProcess p;
    home.start(p, {"-nw"}, {}, env);
    QVERIFY(p.waitForStarted());
    const QString raw[3] = {home.file("rnx/MNT0_250304"), home.file("rnx/MNT1_250304"),
                            home.file("rnx/MNT2_250304")};
    for (const QString& f : raw)
      QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f).size() > 500, 15000);
    QVERIFY(home.read("log").contains(" Configuration read: 3 stream(s)\n"));

    home.set({{"mountPoints", QStringList{entries[0], entries[2]}}});
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains(" Configuration read: 2 stream(s)\n"),
                             45000);
    // The read that logged this line has stopped MNT1's thread and closed its
    // file; what the two others store after it, while all three casters go
    // on sending, is the marker.
    qint64 sizes[3];
    for (int i = 0; i < 3; ++i)
      sizes[i] = QFileInfo(raw[i]).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(raw[0]).size() > sizes[0] + 500 &&
                                 QFileInfo(raw[2]).size() > sizes[2] + 500,
                             15000);
    QCOMPARE(QFileInfo(raw[1]).size(), sizes[1]);

    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(home.read("log").count("Get Data:"), 3);
  }
};

QTEST_GUILESS_MAIN(TestE2EReread)
#include "tst_e2e_reread.moc"
