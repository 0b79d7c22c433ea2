/*
 * Feeds bytes through the pass-through decoder into a raw file and compares the files found on
 * disk with what was sent. Each test builds a RawStream under its own station ID, pushes data with
 * feed and reads the result back from a temporary directory that all tests share. Settings and
 * clock are global state: init resets both before every test or data row, so a test changes them
 * only after that and before the stream has to see them.
 */
#include <QtTest>

#include "testenv.h"
#include "vyrhome.h"
#include "vyrrawfile.h"
#include "vyrsettings.h"
#include "vyrzerodecoder.h"

namespace {
using testenv::readFile;

// The pass-through decoder handing its bytes to a raw file, as a stream
// wires them; the file's log lines are kept in said.
struct RawStream {
  // Members are built in this order and destroyed in reverse, so the callbacks below, which
  // capture this, find said and file alive for as long as file and dec exist.
  QStringList said;
  t_rawFile file;
  vyrZeroDecoder dec;
  explicit RawStream(const QByteArray& staID)
      : file(staID, vyrSettings::streamFiles().rawFile, nullptr,
             [this](const QByteArray& line) { said << QString::fromLocal8Bit(line); }),
        dec([this](const char* bytes, int size) { file.write(bytes, size); }) {}
};

// Returns the result of Decode, or -100 if the decoder itself reported anything. On success err is
// replaced, not extended, by the lines logged since the previous call.
int feed(RawStream& stream, const QByteArray& bytes, QStringList* err = nullptr) {
  QStringList decoderSaid;
  QByteArray copy = bytes;
  const int result = stream.dec.Decode(copy.data(), int(copy.size()), decoderSaid);
  if (!decoderSaid.isEmpty())
    return -100;
  if (err)
    *err = stream.said;
  stream.said.clear();
  return result;
}
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}
} // namespace

class TestZeroDecoder : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

 private slots:
  // Noon on 27 October 2008 gives the file names their _081027 ending.
  void init() {
    QSettings s;
    s.clear();
    s.setValue("rnxPath", dir.path());
    testenv::setUtcNow(utc(2008, 10, 27, 12, 0, 0));
  }
  void cleanup() { testenv::resetUtcNow(); }

  void storesBytesPerGpsDay() {
    const QString day1 = dir.filePath("ABCD0_081027");
    const QString day2 = dir.filePath("ABCD0_081028");
    {
      RawStream dec("ABCD0");
      // The length is explicit because the data starts with a zero byte, and the literal is split
      // so that "abc" is not read as more hex digits of \x01.
      QCOMPARE(feed(dec, QByteArray("\x00\x01"
                                    "abc",
                                    5)),
               0);
      QCOMPARE(feed(dec, "def"), 0);
      // Read while the stream is still open, so the bytes must reach the disk without a close.
      QCOMPARE(readFile(day1), QByteArray("\x00\x01"
                                          "abcdef",
                                          8));
      // 23:59:50 UTC is already the next GPS day (14 leap seconds in 2008).
      testenv::setUtcNow(utc(2008, 10, 27, 23, 59, 50));
      // 23:59:50 plus 14 s is 00:00:04 on the 28th, so these bytes belong in the second file.
      QCOMPARE(feed(dec, "ghi"), 0);
    }
    QCOMPARE(readFile(day1), QByteArray("\x00\x01"
                                        "abcdef",
                                        8));
    QCOMPARE(readFile(day2), QByteArray("ghi"));
  }

  // A call with no bytes still has to open the file, which stays at size 0.
  void emptyCallCreatesFile() {
    RawStream dec("EMPT0");
    QCOMPARE(feed(dec, QByteArray()), 0);
    QVERIFY(QFileInfo::exists(dir.filePath("EMPT0_081027")));
    QCOMPARE(QFileInfo(dir.filePath("EMPT0_081027")).size(), 0);
  }

  void restartFollowsRnxAppend_data() {
    QTest::addColumn<int>("rnxAppend");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("overwrite") << 0 << QByteArray("second");
    QTest::newRow("append") << 2 << QByteArray("firstsecond");
  }
  void restartFollowsRnxAppend() {
    QFETCH(int, rnxAppend);
    QFETCH(QByteArray, expected);
    QSettings().setValue("rnxAppend", rnxAppend);
    // A separate ID per row (APP0, APP2) keeps one row's file from affecting the other.
    const QByteArray id = "APP" + QByteArray::number(rnxAppend);
    {
      RawStream dec(id);
      feed(dec, "first");
    }
    {
      RawStream dec(id);
      feed(dec, "second");
    }
    QCOMPARE(readFile(dir.filePath(QString::fromLatin1(id) + "_081027")), expected);
  }

  void pathRules_data() {
    QTest::addColumn<QString>("rnxPath");
    QTest::addColumn<QByteArray>("staID");
    QTest::addColumn<QString>("expected"); // relative to the temporary directory
    QTest::newRow("trailing slash") << "%1/" << QByteArray("SL0") << "SL0_081027";
    QTest::newRow("env var") << "${VYR_RAW_DIR}/sub" << QByteArray("ENV0") << "sub/ENV0_081027";
    // The leading dot and the slash each become an underscore, so the name cannot climb out of the
    // directory.
    QTest::newRow("dot dot") << "%1" << QByteArray("../x") << "_._x_081027";
    QTest::newRow("slash") << "%1" << QByteArray("a/b") << "a_b_081027";
  }
  void pathRules() {
    QFETCH(QString, rnxPath);
    QFETCH(QByteArray, staID);
    QFETCH(QString, expected);
    qputenv("VYR_RAW_DIR", dir.path().toLocal8Bit());
    QDir(dir.path()).mkpath("sub");
    // The row without %1 is stored as it stands, leaving the variable for the code under test to
    // expand.
    QSettings().setValue("rnxPath", rnxPath.contains("%1") ? rnxPath.arg(dir.path()) : rnxPath);
    {
      RawStream dec(staID);
      feed(dec, "x");
    }
    QCOMPARE(readFile(dir.filePath(expected)), QByteArray("x"));
  }

  void unwritableDirectoryReportedOnce() {
    QSettings().setValue("rnxPath", dir.filePath("missing/dir"));
    RawStream dec("BAD0");
    QStringList err;
    // A failed open shows only in the log; the decoder's result stays 0.
    QCOMPARE(feed(dec, "lost", &err), 0);
    QCOMPARE(err.size(), 1);
    QVERIFY(err.first().startsWith("BAD0: Cannot open raw file "));
    QVERIFY(err.first().contains(dir.filePath("missing/dir/BAD0_081027")));
    QCOMPARE(feed(dec, "lost", &err), 0);
    QVERIFY(err.isEmpty());
    // Once the directory exists the stream is stored again.
    QDir(dir.path()).mkpath("missing/dir");
    QCOMPARE(feed(dec, "kept", &err), 0);
    QCOMPARE(readFile(dir.filePath("missing/dir/BAD0_081027")), QByteArray("kept"));
  }

  // A full disk: said once, tried again at every read, and the file goes
  // on once the disk takes data again.
  void fullDisk() {
    const QString name = dir.filePath("FULL0_081027");
    // On Linux /dev/full opens normally but fails each write with "No space left on device".
    QVERIFY(QFile::link("/dev/full", name));
    RawStream dec("FULL0");
    QStringList err;
    for (const char* bytes : {"lost1", "lost2", "lost3"}) {
      QStringList e;
      feed(dec, bytes, &e);
      err << e;
    }
    QCOMPARE(err,
             QStringList{"FULL0: Cannot write raw file " + name + ": No space left on device"});
    // Removes only the link, so the stream must create a regular file under the same name; the
    // lost bytes are not written later.
    QVERIFY(QFile::remove(name));
    err.clear();
    feed(dec, "kept", &err);
    feed(dec, "more", &err);
    QVERIFY(err.isEmpty());
    QCOMPARE(readFile(name), QByteArray("keptmore"));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  // Must come before the tests, since init clears the whole settings store.
  testenv::isolateSettings(cfg);
  QCoreApplication app(argc, argv);
  TestZeroDecoder t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_zerodecoder.moc"
