// Start-up, settings, log file and the no-window ends, seen from outside:
// the real program in a fresh home directory.
#include <QtTest>

#include <QDeadlineTimer>

#include <csignal>
#include <sys/stat.h>

#include "testenv.h"
#include "vyrhome.h"

namespace {

using testenv::Home;
using testenv::readFile;
using testenv::Run;

// Compared byte by byte with standard output in usageText, so a change in the program's help text,
// even in its spacing, has to be repeated here.
const QByteArray usage = "Usage: vyr --file <fileName>\n"
                         "           --format <RTIGS | RTCM_2 | RTCM_3>\n"
                         "           --date YYYY-MM-DD  --time HH:MM:SS\n"
                         "           (the GPS date and time of the recording's start; any\n"
                         "           time within a few days before its first epoch works)\n";

// One complete entry for a caster on the local machine, so the test needs no network. Its password
// is the word that ctrlCEndsNoWindowMode searches for in the log.
const QString oneEntry = "//user:secret@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no";

} // namespace

// Each test builds its own Home, so no settings or log pass from one test to another and their
// order does not matter. A slot ending in _data supplies the rows for the test of the same name.
class TestE2EStart : public QObject {
  Q_OBJECT
 private slots:
  void firstStartWritesDefaults() {
    Home home;
    const Run r = home.run({"-nw"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err.count('\n'), 2);
    QVERIFY(r.err.contains("mountPoints"));

    QSettings s(home.settingsFile(), QSettings::IniFormat);
    const QStringList expectedKeys = {"adviseFail", "adviseReco", "casterHost", "casterHostList",
                                      "casterPort", "corrIntr",   "corrTime",   "ephIntr",
                                      "makePause",  "messTypes",  "obsRate",    "perfIntr",
                                      "rnxIntr",    "rnxSkel",    "waitTime"};
    QStringList keys = s.allKeys();
    // Sorted so that the comparison does not depend on the order in which QSettings returns the
    // keys.
    keys.sort();
    QCOMPARE(keys, expectedKeys);
    // A missing key reads as an empty string too. That the keys with empty defaults were really
    // written is shown by the key list above, not by these comparisons.
    QCOMPARE(s.value("casterHost").toString(), QString());
    QCOMPARE(s.value("casterHostList").toString(), QString());
    // Looks at the raw text because QSettings stores an empty string list as @Invalid(), which
    // also reads back as an empty string.
    QVERIFY(home.read("cfg/QOR/Telvane.conf").contains("\ncasterHostList=\n"));
    QCOMPARE(s.value("casterPort").toInt(), 2101);
    QCOMPARE(s.value("rnxIntr").toString(), QString("15 min"));
    QCOMPARE(s.value("ephIntr").toString(), QString("1 day"));
    QCOMPARE(s.value("corrIntr").toString(), QString("1 day"));
    QCOMPARE(s.value("rnxSkel").toString(), QString("SKL"));
    QCOMPARE(s.value("waitTime").toString(), QString("5"));
    QCOMPARE(s.value("makePause").toInt(), 0);
    QCOMPARE(s.value("obsRate").toString(), QString());
    QCOMPARE(s.value("adviseFail").toString(), QString("15"));
    QCOMPARE(s.value("adviseReco").toString(), QString("5"));
    QCOMPARE(s.value("perfIntr").toString(), QString());
    QCOMPARE(s.value("corrTime").toString(), QString("5"));
    QCOMPARE(s.value("messTypes").toString(), QString());

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(home.settingsFile()).constData(), &st), 0);
    // The mask drops the file type bits. Entries in this file can hold caster passwords, so group
    // and others get no access.
    QCOMPARE(int(st.st_mode & 0777), 0600);
  }

  // A newcomer on a machine without a display, with nothing but a home
  // directory, learns where the settings are and what an entry looks like.
  void firstStartTellsWhatToDo() {
    Home home;
    QProcessEnvironment e = home.env();
    // Without this variable the settings go to .config below the home directory, not to the cfg
    // directory that firstStartWritesDefaults reads.
    e.remove("XDG_CONFIG_HOME");
    const Run r = home.run({"-nw"}, {}, 20000, e);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    const QString settings = home.file(".config/QOR/Telvane.conf");
    QVERIFY(QFile::exists(settings));
    QCOMPARE(r.err, "No usable mountpoint configured (setting mountPoints)\nAdd one in " +
                        QFile::encodeName(settings) +
                        ", for example \"mountPoints=//user:password@caster.example:2101/MOUNT "
                        "RTCM_3 50.09 8.66 no\" (README.md, section Configuration)\n");

    // The example, added to the file as it stands, is one complete entry.
    const QByteArray example = r.err.split('"').value(1);
    QFile f(settings);
    QVERIFY(f.open(QIODevice::Append));
    f.write(example + '\n');
    f.close();
    // QSettings splits an unquoted value at commas, so a size of 1 shows that the example can be
    // pasted without quotes. Its five fields are the address, RTCM_3, 50.09, 8.66 and no.
    const QStringList entries =
        QSettings(settings, QSettings::IniFormat).value("mountPoints").toStringList();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].split(' ').size(), 5);
  }

  void logStartLineStampedWithGpsTime() {
    Home home;
    home.set({{"logFile", home.file("log")}});
    // GPS time runs 18 s ahead of UTC. The two times taken around the run enclose the moment at
    // which the program stamps its first line.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(18);
    const Run r = home.run({"-nw"});
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(18);
    QCOMPARE(r.exitCode, 1);
    const QByteArray log = readFile(home.file("log"));
    // Cuts out the first line with its newline. Without a newline in the log indexOf gives -1, the
    // cut is empty and the check fails.
    QVERIFY2(log.left(log.indexOf('\n') + 1).endsWith(" ============ Start VYR ============\n"),
             log.constData());
    QVERIFY2(log.endsWith(" Configuration read: 0 stream(s)\n"), log.constData());
    QDateTime stamp = QDateTime::fromString(QString::fromLatin1(log.left(17)), "yy-MM-dd hh:mm:ss");
    // Qt reads a two-digit year as 19yy, so 26 becomes 1926 and needs 100 years added. Building
    // the value anew from date and time marks it as UTC without shifting it from local time.
    stamp = QDateTime(stamp.date().addYears(100), stamp.time(), Qt::UTC);
    // The stamp has whole seconds but the limits have milliseconds: a line written at 12:00:05.8
    // is stamped 12:00:05 and may lie before a start taken at 12:00:05.7.
    QVERIFY2(stamp >= before.addSecs(-2) && stamp <= after.addSecs(2), log.constData());
  }

  void logStampUnderFakedClock_data() {
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QByteArray>("stamp");
    // GPS time was 14 s ahead of UTC until the leap second at the end of this day, so a fixed 18 s
    // would fail here.
    QTest::newRow("2008") << "2008-12-31 12:00:00" << QByteArray("08-12-31 12:00:14 ");
    // From 2009 on the difference is 15 s: Saturday 23:59:50 becomes Sunday 00:00:05, which
    // crosses both the day and the GPS week.
    QTest::newRow("2009 week end") << "2009-01-03 23:59:50" << QByteArray("09-01-04 00:00:05 ");
  }
  void logStampUnderFakedClock() {
    QFETCH(QString, clock);
    QFETCH(QByteArray, stamp);
    if (QStandardPaths::findExecutable("faketime").isEmpty())
      VYR_SKIP_OR_FAIL("faketime is not installed");
    Home home;
    home.set({{"logFile", home.file("log")}});
    // An absolute time passed with -f stands still, so the stamp can be compared to the second
    // however long the start takes.
    const Run r = home.run({"-nw"}, {"faketime", "-f", clock});
    QCOMPARE(r.exitCode, 1);
    const QByteArray log = readFile(home.file("log"));
    QVERIFY2(log.startsWith(stamp), log.constData());
  }

  void usageText_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("format alone") << QStringList{"-format", "RTCM_3"} << QByteArray();
    QTest::newRow("file last") << QStringList{"--file"} << QByteArray();
    QTest::newRow("no time") << QStringList{"--file", "x.rtc",  "--format",
                                            "ZERO",   "--date", "2008-10-27"}
                             << QByteArray();
    QTest::newRow("bad date") << QStringList{"--file", "x.rtc",      "--format", "ZERO",
                                             "--date", "27.10.2008", "--time",   "12:00:00"}
                              << QByteArray("vyr: --date 27.10.2008 is not a date YYYY-MM-DD\n");
    // Options work with one dash as well, while the message names them with two.
    QTest::newRow("bad time") << QStringList{"-file", "x.rtc",      "-format", "ZERO",
                                             "-date", "2008-10-27", "-time",   "noon"}
                              << QByteArray("vyr: --time noon is not a time HH:MM:SS\n");
  }
  void usageText() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    Home home;
    const Run r = home.run(args);
    QCOMPARE(r.out, usage);
    // Incomplete options give the usage text alone. A value that cannot be read adds one line on
    // standard error.
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, 2);
  }

  void dateAloneStartsWindowMode() {
    Home home;
    QProcess p;
    QProcessEnvironment e = home.env();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The toolkit names each control it builds: the window's Start button is
    // the proof that the window came up.
    e.insert("QT_LOGGING_RULES", "qt.accessibility.cache.debug=true");
    p.setProcessEnvironment(e);
    p.start(testenv::vyrBinary(), {"-date", "2008-01-01"});
    QVERIFY(p.waitForStarted());
    QByteArray err;
    QDeadlineTimer deadline(30000);
    // Output is collected in err because the searched text may arrive split over two reads. The
    // loop also ends when the program exits, so a failed start does not use up the 30 s.
    while (!err.contains("name=\"Start\" role=Button") && !deadline.hasExpired() &&
           p.state() == QProcess::Running) {
      p.waitForReadyRead(100);
      err += p.readAllStandardError();
    }
    QVERIFY2(err.contains("name=\"Start\" role=Button"), err.right(2000).constData());
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished();
  }

  void casterHostListCut() {
    Home home;
    const QStringList seven = {"a", "b", "c", "d", "e", "f", "g"};
    home.set({{"casterHostList", seven}});
    home.run({"-nw"});
    QSettings s(home.settingsFile(), QSettings::IniFormat);
    QCOMPARE(s.value("casterHostList").toStringList(), seven.mid(0, 5));

    const QByteArray before = readFile(home.settingsFile());
    const QDateTime mtime = QFileInfo(home.settingsFile()).lastModified();
    // Longer than one second, so that a rewrite with the same content would change the
    // modification time even on a file system that stores whole seconds.
    QTest::qWait(1100);
    home.run({"-nw"});
    QCOMPARE(readFile(home.settingsFile()), before);
    QCOMPARE(QFileInfo(home.settingsFile()).lastModified(), mtime);
  }

  void logAppendFollowsRnxAppend_data() {
    QTest::addColumn<int>("rnxAppend");
    QTest::addColumn<int>("lines");
    // Each run logs its start line and one configuration read.
    QTest::newRow("append") << 2 << 4;
    QTest::newRow("truncate") << 0 << 2;
  }
  void logAppendFollowsRnxAppend() {
    QFETCH(int, rnxAppend);
    QFETCH(int, lines);
    Home home;
    // The program itself has to expand ${HOME}, since no shell is involved: the log is read back
    // from the home directory below.
    home.set({{"logFile", "${HOME}/log"}, {"rnxAppend", rnxAppend}});
    home.run({"-nw"});
    home.run({"-nw"});
    QCOMPARE(readFile(home.file("log")).count('\n'), lines);
  }

  void ctrlCEndsNoWindowMode() {
    Home home;
    // With an entry configured the program keeps running instead of ending with code 1 as in
    // firstStartWritesDefaults.
    home.set({{"mountPoints", QStringList{oneEntry}}, {"logFile", home.file("log")}});
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.start(testenv::vyrBinary(), {"-nw"});
    QVERIFY(p.waitForStarted());
    // A signal sent before the program has installed its handler would kill it, and the exit
    // status below would be CrashExit.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(home.file("log")).contains("Start VYR"), 10000);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(),
             QByteArray("Program Interrupted by Ctrl-C\nvyrApp::slotQuit\n"));
    // The password reaches no output file.
    QVERIFY(!readFile(home.file("log")).contains("secret"));
  }
};

// The test process needs no display of its own, as the window in dateAloneStartsWindowMode belongs
// to the started program.
QTEST_GUILESS_MAIN(TestE2EStart)
#include "tst_e2e_start.moc"
