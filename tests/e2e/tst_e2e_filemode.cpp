// File mode: a recorded stream read to its end; without epochs, the date given
// names the raw file and stamps the log.
#include <QtTest>

#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;

namespace {
// refusedStarts() replaces the format by its index, 3, so the value after "--format" has to keep
// that place.
const QStringList args = {"--file", "abcd0330.rtc", "--format", "ZERO",
                          "--date", "2008-10-27",   "--time",   "12:00:00"};

// The bytes depend on size alone. QVERIFY here leaves only this helper: a failed open marks the
// test as failed, but the caller goes on. The file is closed, and so flushed, when f goes out of
// scope, before the program reads it.
void writeInput(const Home& home, int size) {
  QByteArray bytes(size, '\0');
  // A fixed seed gives the same bytes in each run. The quint32 product wraps modulo 2^32, and the
  // top eight bits are taken because the low bits of such a generator repeat after short periods.
  quint32 x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  QFile f(home.file("abcd0330.rtc"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
} // namespace

class TestE2EFileMode : public QObject {
  Q_OBJECT

 private slots:
  void recordedStreamCopied_data() {
    QTest::addColumn<int>("size");
    // 10317 bytes, which leaves 77 after the last multiple of 1024.
    QTest::newRow("blocks and a rest") << 10 * 1024 + 77;
    QTest::newRow("whole blocks") << 4 * 1024;
    QTest::newRow("one byte") << 1;
  }
  void recordedStreamCopied() {
    QFETCH(int, size);
    Home home;
    QDir().mkpath(home.file("rnx"));
    home.set({{"rnxPath", home.file("rnx")}, {"logFile", home.file("log")}});
    writeInput(home, size);
    const testenv::Run r = home.run(args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    // cmp ends with 0 only when both files have the same bytes and the same length, so a lost tail
    // or an added byte fails here.
    QCOMPARE(QProcess::execute("cmp", {home.file("abcd0330.rtc"), home.file("rnx/abcd_081027")}),
             0);

    const QList<QByteArray> lines = home.read("log").split('\n');
    QVERIFY(lines.size() >= 3);
    QVERIFY(lines[0].endsWith("============ Start VYR ============"));
    // The line before is compared by its end only, whatever its stamp; from here on the stamp must
    // be the date and time given in args.
    QCOMPARE(lines[1], QByteArray("08-10-27 12:00:00 Get Data: abcd in original format"));
    // The split leaves an empty element after the last line feed, hence the isEmpty().
    for (const QByteArray& line : lines.mid(1))
      QVERIFY(line.isEmpty() || line.startsWith("08-10-27 12:00:00 "));
  }

  void refusedStarts_data() {
    QTest::addColumn<bool>("rnxPath");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("no RINEX path") << false << "ZERO" << QByteArray("no RINEX path specified\n");
    QTest::newRow("unknown format") << true << "RTCM_9" << QByteArray("Uknown data format\n");
  }
  void refusedStarts() {
    QFETCH(bool, rnxPath);
    QFETCH(QString, format);
    QFETCH(QByteArray, err);
    Home home;
    QDir().mkpath(home.file("rnx"));
    if (rnxPath)
      home.set({{"rnxPath", home.file("rnx")}});
    else
      home.set({{"logFile", home.file("log")}});
    writeInput(home, 100);
    QStringList a = args;
    a[3] = format;
    const testenv::Run r = home.run(a);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, QByteArray());
    // The folder is made in both rows, even where no setting names it, so a refused start must
    // leave no file behind in it.
    QVERIFY(QDir(home.file("rnx")).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestE2EFileMode)
#include "tst_e2e_filemode.moc"
