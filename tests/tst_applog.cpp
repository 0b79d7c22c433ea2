/*
 * Checks how vyrApp writes its log file: time stamps, odd bytes, and recovery when the file, its
 * folder or the disk space goes away. main() stores the log path in isolated settings before it
 * makes the one vyrApp, which the tests reach through qApp. They share that log file and run in
 * the order declared: logLines() compares the whole content and so needs to come first, while the
 * later ones remove the file or compare with what was there before.
 */
#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "filesizelimit.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrhome.h"
#include "vyrutils.h"

namespace {
// The messages of a log file's lines, without their time stamps.
QList<QByteArray> lineEnds(const QByteArray& content) {
  QList<QByteArray> out;
  // A stamp such as "09-01-04 00:00:05 " takes 8 + 1 + 8 + 1 = 18 bytes. The empty piece after the
  // last newline is skipped, but a logged empty message stays, as its line still has the stamp.
  for (const QByteArray& line : content.split('\n'))
    if (!line.isEmpty())
      out << line.mid(18);
  return out;
}

// What f writes to standard error.
QByteArray capturedStderr(const std::function<void()>& f) {
  QTemporaryFile capture;
  if (!capture.open())
    return "cannot capture";
  // Text still buffered belongs to the old target, so it goes out before descriptor 2 is switched.
  // The same flush after f() brings its output into the capture before the switch back.
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(capture.handle(), 2);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // The duplicated descriptor shares its file offset with capture, which f() left at the end of
  // its output.
  capture.seek(0);
  return capture.readAll();
}
} // namespace

class TestAppLog : public QObject {
  Q_OBJECT
 public:
  QString logPath;

 private slots:
  void logLines() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QSignalSpy spy(app, &vyrApp::newMessage);
    // Stamps are in GPS time, 15 s ahead of UTC at this date: 23:59:50 becomes 00:00:05 of the
    // next day.
    testenv::setUtcNow(QDateTime(QDate(2009, 1, 3), QTime(23, 59, 50), Qt::UTC));
    app->slotMessage("first line");
    app->slotMessage(QByteArray("cut\0hidden", 10));
    app->slotMessage(QByteArray("raw \xe9\xff bytes"));
    app->slotMessage("");
    testenv::resetUtcNow();

    // The bare message is re-emitted whole, also past a zero byte.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArray("cut\0hidden", 10));

    QFile f(logPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file line ends at the zero byte where the signal carried all 10 bytes; bytes that are
    // not valid UTF-8 pass unchanged.
    const QByteArray expected = "09-01-04 00:00:05 first line\n"
                                "09-01-04 00:00:05 cut\n"
                                "09-01-04 00:00:05 raw \xe9\xff bytes\n"
                                "09-01-04 00:00:05 \n";
    QCOMPARE(f.readAll(), expected);
  }

  // A log whose file or folder goes away goes on in a new file of its name;
  // while it cannot, standard error says so once.
  void logFileGoneAndBack() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    const QString folder = QFileInfo(logPath).absolutePath();
    QVERIFY(QFile::remove(logPath));
    app->slotMessage("after removal");
    QCOMPARE(lineEnds(testenv::readFile(logPath)), QList<QByteArray>{"after removal"});

    // A renamed file must not receive further lines, as it would if the log went on writing
    // through an old open handle.
    QVERIFY(QFile::rename(logPath, logPath + ".1"));
    app->slotMessage("after rotation");
    QCOMPARE(lineEnds(testenv::readFile(logPath)), QList<QByteArray>{"after rotation"});
    QCOMPARE(lineEnds(testenv::readFile(logPath + ".1")), QList<QByteArray>{"after removal"});

    QVERIFY(QDir(folder).removeRecursively());
    const QByteArray err = capturedStderr([app] {
      for (int i = 0; i < 3; ++i)
        app->slotMessage("lost");
    });
    QCOMPARE(err, "Cannot open log file " + QFile::encodeName(logPath) +
                      ": No such file or directory\n");
    QVERIFY(QDir().mkpath(folder));
    app->slotMessage("folder back");
    // The three lost messages are not written later.
    QCOMPARE(lineEnds(testenv::readFile(logPath)), QList<QByteArray>{"folder back"});
  }

  // A full disk: no line in part, standard error says so once, and the log
  // goes on once there is room.
  void logFileFull() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    // Longer than what standard error gets: its capture is limited too.
    app->slotMessage("before " + QByteArray(300, 'x'));
    const QByteArray before = testenv::readFile(logPath);
    const QByteArray err = capturedStderr([app, &before] {
      // The stamped line needs 18 + 24 + 1 = 43 bytes but only 10 are left, so a plain write would
      // leave a piece of it behind.
      testenv::FileSizeLimit full(rlim_t(before.size() + 10));
      for (int i = 0; i < 3; ++i)
        app->slotMessage("a line that does not fit");
    });
    QCOMPARE(err, "Cannot write log file " + QFile::encodeName(logPath) + ": File too large\n");
    QCOMPARE(testenv::readFile(logPath), before);
    app->slotMessage("after");
    QCOMPARE(lineEnds(testenv::readFile(logPath)).mid(lineEnds(before).size()),
             QList<QByteArray>{"after"});
  }

  // Text and integer settings both count; zero, negative, non-numeric and absent ones give a wait
  // of 1.
  void correctionWait_data() {
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("wait");
    QTest::newRow("0") << QVariant("0") << 1;
    QTest::newRow("-3") << QVariant("-3") << 1;
    QTest::newRow("abc") << QVariant("abc") << 1;
    QTest::newRow("absent") << QVariant() << 1;
    QTest::newRow("5 text") << QVariant("5") << 5;
    QTest::newRow("7 int") << QVariant(7) << 7;
  }
  void correctionWait() {
    QFETCH(QVariant, setting);
    QFETCH(int, wait);
    QCOMPARE(correctionWaitTime(setting), wait);
  }

  void versionAndNames() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QCOMPARE(app->vyrVersion(), QString("VYR 1.6.1"));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  TestAppLog t;
  t.logPath = dir.filePath("logs/vyr.log");
  // The log's folder has to exist, since a missing one makes opening fail, as logFileGoneAndBack()
  // shows.
  QDir().mkpath(dir.filePath("logs"));
  {
    QSettings s;
    s.setValue("logFile", t.logPath);
    s.setValue("rnxAppend", 0);
  }
  // Declared after dir, so the application is gone before the directory with its log is deleted.
  vyrApp app(argc, argv, false);
  return QTest::qExec(&t, argc, argv);
}

#include "tst_applog.moc"
