// Settings written by hand, as the README's service section has operators do,
// read by the real program: missing keys, bad values, unset variables,
// entries that cannot run, a start without a display, and the installed
// program.
#include <QtTest>

#include <QTemporaryDir>

#include <csignal>

#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrhome.h"

namespace {

using testenv::Home;
using testenv::readFile;
using testenv::Run;

// The capture spans 23:13 to 23:16 GPS time: two 15-minute files.
const char* const capture = "rtklib/testglo.rtcm2";
// File mode arguments for the capture. RTCM 2 messages carry only the time within the hour, so
// date and hour have to come from the command line. 18 December 2009 is day 352, which the
// expected RINEX file names contain.
const QStringList fileArgs(const QString& path) {
  return {"--file", path, "--format", "RTCM_2", "--date", "2009-12-18", "--time", "23:13:00"};
}

// Well formed, so a stream is started and counted, but it points at port 1 of the local host and
// needs no caster.
const QString goodEntry = "//user:secret@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no";

// Log lines without their time stamp: "20-01-15 03:49:36 " is 18 characters. Lines of 18
// characters or fewer are dropped, among them the empty piece after the last newline, so an index
// into the result counts only lines with text.
QList<QByteArray> logLines(const QString& path) {
  QList<QByteArray> lines;
  for (const QByteArray& line : readFile(path).split('\n'))
    if (line.size() > 18)
      lines << line.mid(18);
  return lines;
}

// Counts by prefix, so that a complaint with unexpected wording or about another key is counted
// too.
int countStartingWith(const QList<QByteArray>& lines, const QByteArray& start) {
  int n = 0;
  for (const QByteArray& line : lines)
    n += line.startsWith(start) ? 1 : 0;
  return n;
}

} // namespace

// Each test gives the program a Home of its own and judges it by exit code, output and files. Runs
// with --file end by themselves at the end of the capture; those with -nw and a usable entry go on
// until a signal stops them, so these tests first wait for a log line that shows the settings were
// read.
class TestE2ESettings : public QObject {
  Q_OBJECT
 private slots:
  // Only the two keys the README asks for: the documented 15-minute files.
  void missingKeysReadAsDocumented() {
    const QString path = rtcm3peers::sample(capture);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"mountPoints", QStringList{goodEntry}}, {"rnxPath", home.file("rnx")}});
    const Run r = home.run(fileArgs(path), {}, 50000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    const QStringList files = QDir(home.file("rnx")).entryList({"*O"}, QDir::Files, QDir::Name);
    // The data from 23:13 belong to the quarter hour that began at 23:00, those from 23:15 to the
    // next one. X stands for hour 23, followed by the starting minute. Sorting by name makes the
    // order of the list fixed.
    QCOMPARE(files, (QStringList{"test352X00.09O", "test352X15.09O"}));
  }

  // Each bad value: one line with the key, the value and what is used.
  void badValueSaidOnce_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    // Shared by rnxIntr and ephIntr, which accept the same intervals but fall back to different
    // ones, so the fallback is added in each row.
    const QByteArray intervals =
        " is not one of \"1 min\", \"2 min\", \"5 min\", \"10 min\", \"15 min\", \"30 min\", "
        "\"1 hour\", \"1 day\"; ";
    QTest::newRow("rnxIntr") << "rnxIntr"
                             << "garbage"
                             << "Setting rnxIntr: \"garbage\"" + intervals +
                                    "\"15 min\" used instead";
    QTest::newRow("ephIntr") << "ephIntr"
                             << "2 days"
                             << "Setting ephIntr: \"2 days\"" + intervals +
                                    "\"1 day\" used instead";
    QTest::newRow("rnxSampl") << "rnxSampl"
                              << "abc"
                              << QByteArray("Setting rnxSampl: \"abc\" is not a whole number; 0 "
                                            "used instead");
    // A whole number, but too small: the message names the lower limit, where text such as "abc"
    // is called no whole number.
    QTest::newRow("waitTime 0") << "waitTime"
                                << "0"
                                << QByteArray("Setting waitTime: \"0\" is below 1; 1 used instead");
    QTest::newRow("corrTime") << "corrTime"
                              << "soon"
                              << QByteArray("Setting corrTime: \"soon\" is not a whole number; 5 "
                                            "used instead");
    // Numeric but above 65535. It gets the same message as text does in the next row.
    QTest::newRow("outPort") << "outPort"
                             << "99999"
                             << QByteArray("Setting outPort: \"99999\" is not a port (1-65535); no "
                                           "port opened");
    QTest::newRow("corrPort text") << "corrPort"
                                   << "http"
                                   << QByteArray("Setting corrPort: \"http\" is not a port "
                                                 "(1-65535); no port opened");
    // Ports that open nothing here say what they leave instead.
    QTest::newRow("casterPort") << "casterPort"
                                << "abc"
                                << QByteArray("Setting casterPort: \"abc\" is not a port "
                                              "(1-65535); 2101 used instead");
    QTest::newRow("proxyPort") << "proxyPort"
                               << "80x"
                               << QByteArray("Setting proxyPort: \"80x\" is not a port "
                                             "(1-65535); no proxy used");
    QTest::newRow("rnxV3") << "rnxV3"
                           << "yes"
                           << QByteArray("Setting rnxV3: \"yes\" is neither 2 (on) nor 0 (off); "
                                         "off used instead");
    // The empty string is one of the accepted values here and also the fallback, so it shows as a
    // pair of quotes in the message.
    QTest::newRow("obsRate") << "obsRate"
                             << "3 Hz"
                             << QByteArray("Setting obsRate: \"3 Hz\" is not one of \"\", \"0.1 "
                                           "Hz\", \"0.2 Hz\", \"0.5 Hz\", \"1 Hz\", \"5 Hz\"; \"\" "
                                           "used instead");
    QTest::newRow("onTheFlyInterval")
        << "onTheFlyInterval"
        << "weekly"
        << QByteArray("Setting onTheFlyInterval: \"weekly\" is not one of \"1 day\", \"1 hour\", "
                      "\"1 min\"; \"1 day\" used instead");
  }
  // Runs with a single bad key beside a good entry and a log file. No row may use mountPoints or
  // logFile as its key, since those are already set here.
  void badValueSaidOnce() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    Home home;
    const QString log = home.file("log");
    home.set({{"mountPoints", QStringList{goodEntry}}, {"logFile", log}, {key, value}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    // The line with the stream count comes after the complaints about settings, so one reading of
    // the log after it is enough.
    QTRY_VERIFY_WITH_TIMEOUT(logLines(log).contains("Configuration read: 1 stream(s)"), 10000);
    const QList<QByteArray> lines = logLines(log);
    // Exactly one complaint in all: the bad value is not repeated, and none of the keys left out
    // is complained about.
    QCOMPARE(countStartingWith(lines, "Setting "), 1);
    QVERIFY2(lines.contains(line), readFile(log).constData());
    // Right after the start line, and on standard error for the journal.
    QCOMPARE(lines.value(1), line);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    // Read after the process has ended, so that everything it wrote to standard error has arrived.
    // There the line has the prefix "vyr: " in place of the time stamp.
    QVERIFY(p.readAllStandardError().contains("vyr: " + line + "\n"));
  }

  // No file at the root: the output is off, and the variable is named.
  void unsetVariableTurnsOutputOff() {
    const QString path = rtcm3peers::sample(capture);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    Home home;
    QDir().mkpath(home.file("rnx"));
    // Taken from the name of the home directory, so that a file of this name in the root directory
    // can be told from those of other runs.
    const QString name = "vyr-" + QFileInfo(home.path()).fileName() + ".log";
    // The variables stand at the start of one path and in the middle of the other. Replaced by
    // nothing, they would leave "/" plus the name, and out.txt in the home directory; the test
    // looks for both files.
    home.set({{"rnxPath", home.file("rnx")},
              {"logFile", "${NOSUCHVAR}/" + name},
              {"outFile", home.file("${NOSUCHVAR2}out.txt")}});
    // Removed explicitly, so that the result does not depend on the environment the test was
    // started from.
    QProcessEnvironment e = home.env();
    e.remove("NOSUCHVAR");
    e.remove("NOSUCHVAR2");
    const Run r = home.run(fileArgs(path), {}, 50000, e);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!QFile::exists("/" + name));
    QVERIFY(!QFile::exists(home.file("out.txt")));
    // With the log itself turned off, standard error is where the message has to be found.
    QVERIFY2(r.err.contains("vyr: Setting logFile: \"${NOSUCHVAR}/" + name.toUtf8() +
                            "\" names the unset or empty variable NOSUCHVAR; this output is off\n"),
             r.err.constData());
    QCOMPARE(r.err.count("NOSUCHVAR2; this output is off\n"), 1);
  }

  // Each entry that starts no stream is said once, with why; the count and
  // the exit say what runs.
  void entriesThatCannotRun_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("four fields") << "//u:p@127.0.0.1:1/FOUR RTCM_3 50 8"
                                 << QByteArray("//127.0.0.1:1/FOUR: fewer than five fields (4)");
    QTest::newRow("unknown format") << "//u:p@127.0.0.1:1/WORD CMR 50 8 no"
                                    << QByteArray("//127.0.0.1:1/WORD: unknown format CMR");
    // Five fields and a known format, so only the missing host is left to be refused.
    QTest::newRow("no host") << "MOUNT RTCM_3 50 8 no" << QByteArray("MOUNT: invalid URL");
  }
  // Runs the same bad entry twice, in separate homes: alone, where the program ends by itself with
  // 1, and beside a good entry, where it has to keep running until the signal and then end with 0.
  void entriesThatCannotRun() {
    QFETCH(QString, entry);
    QFETCH(QByteArray, why);
    const QByteArray logged = "Entry of mountPoints " + why + ", no stream started";
    {
      // Alone: exit 1, the entry named.
      Home home;
      home.set({{"mountPoints", QStringList{entry}}, {"logFile", home.file("log")}});
      const Run r = home.run({"-nw"});
      QCOMPARE(r.exitCode, 1);
      // The reason has to follow directly on the first line, so the start of the output is
      // compared and not just its content.
      QVERIFY2(r.err.startsWith("No usable mountpoint configured (setting mountPoints)\n"
                                "Entry skipped: " +
                                why + "\n"),
               r.err.constData());
      // A list that has an entry, though a bad one, must not bring the advice to add one.
      QVERIFY(!r.err.contains("Add one"));
      const QList<QByteArray> lines = logLines(home.file("log"));
      QCOMPARE(lines.count(logged), 1);
      // The count is logged even when it is 0 and the program is about to give up.
      QVERIFY(lines.contains("Configuration read: 0 stream(s)"));
    }
    // Beside a good one: that one runs and is the only one counted.
    Home home;
    const QString log = home.file("log");
    // The bad entry comes first, so the good one is reached only if reading goes on after a
    // refusal.
    home.set({{"mountPoints", QStringList{entry, goodEntry}}, {"logFile", log}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logLines(log).contains("Configuration read: 1 stream(s)"), 10000);
    QCOMPARE(logLines(log).count(logged), 1);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
  }

  // Window mode without a display: one line naming -nw, exit 1, nothing written.
  // Also when a display is named that nothing serves (a session since closed).
  void noDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("displayVar");
    QTest::addColumn<QString>("display");
    // X display :N is served through the socket XN in this directory. The loop takes the first
    // number from 900 on without one; if X900 exists, it tries :901.
    int unserved = 900;
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(unserved)))
      ++unserved;
    // Empty strings leave the platform and the display variable as the home's environment has
    // them.
    QTest::newRow("plain") << QStringList() << QString() << QString() << QString();
    // An option the program does not know leads to window mode too, and so to the same message.
    QTest::newRow("unknown option") << QStringList{"--help"} << QString() << QString() << QString();
    QTest::newRow("x11 named") << QStringList() << "xcb" << QString() << QString();
    QTest::newRow("x11 display not served")
        << QStringList() << QString() << "DISPLAY" << QString(":%1").arg(unserved);
    QTest::newRow("wayland display not served") << QStringList() << QString() << "WAYLAND_DISPLAY"
                                                << "vyr-no-compositor";
  }
  // Adds the row's platform and display to the environment and lets the program end by itself; no
  // signal is sent.
  void noDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(QString, displayVar);
    QFETCH(QString, display);
    Home home;
    QProcessEnvironment e = home.env();
    if (!platform.isEmpty())
      e.insert("QT_QPA_PLATFORM", platform);
    if (!displayVar.isEmpty())
      e.insert(displayVar, display);
    const Run r = home.run(args, {}, 20000, e);
    QCOMPARE(r.exitCode, 1);
    // A single newline means that the program's own message stands alone, with no lines from Qt
    // about platform plugins around it.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("\"vyr -nw\""), r.err.constData());
    QCOMPARE(r.out, QByteArray());
    // The program has to give up before it creates its settings file; platformWithoutDisplay uses
    // the same file as the sign of a successful start.
    QVERIFY(!QFile::exists(home.settingsFile()));
  }

  // A platform that needs no display opens the window as usual.
  void platformWithoutDisplay() {
    Home home;
    QProcessEnvironment e = home.env();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    home.start(p, {}, {}, e);
    QVERIFY(p.waitForStarted());
    // The test stores no settings in this home, so the file appears only when the program writes
    // it, which noDisplay requires not to happen on a failed start.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.settingsFile()), 10000);
    QCOMPARE(p.state(), QProcess::Running);
    // Sends SIGTERM. Only the end of the process is required here, not a particular exit code.
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
  }

  // The installed program runs from its prefix.
  void installedProgramRuns() {
    const QString path = rtcm3peers::sample(capture);
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample capture not found");
    // Removed with its content when the test returns, so it has to outlive the run of the program
    // installed in it.
    QTemporaryDir prefix;
    QProcess install;
    // Installs from the existing build directory with the CMake named at compile time; the prefix
    // given here replaces the configured one, so nothing outside the temporary directory is meant
    // to be written.
    install.start(QStringLiteral(VYR_CMAKE),
                  {"--install", QStringLiteral(VYR_BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    const QString installed = prefix.filePath("bin/vyr");
    QVERIFY(QFileInfo(installed).isExecutable());

    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"rnxPath", home.file("rnx")}, {"rnxIntr", "1 day"}});
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.setWorkingDirectory(home.path());
    // Started by its path under the prefix, so that it is the installed copy that runs, with the
    // home's environment and directory.
    p.start(installed, fileArgs(path));
    QVERIFY(p.waitForFinished(50000));
    QCOMPARE(p.exitCode(), 0);
    // With one file per day the name has 0 after the day number instead of an hour letter and
    // minute, and the data on both sides of 23:15 share it.
    QCOMPARE(QDir(home.file("rnx")).entryList({"*O"}, QDir::Files), QStringList{"test3520.09O"});
  }
};

// Creates a QCoreApplication, so the test itself needs no display; the window tests concern the
// child process alone.
QTEST_GUILESS_MAIN(TestE2ESettings)
#include "tst_e2e_settings.moc"
