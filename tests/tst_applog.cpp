#include <QtTest>

#include "testenv.h"
#include "vyrapp.h"
#include "vyrutils.h"

class TestAppLog : public QObject {
  Q_OBJECT
 public:
  QString logPath;

 private slots:
  void logLines() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QSignalSpy spy(app, &vyrApp::newMessage);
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
    const QByteArray expected = "09-01-04 00:00:05 first line\n"
                                "09-01-04 00:00:05 cut\n"
                                "09-01-04 00:00:05 raw \xe9\xff bytes\n"
                                "09-01-04 00:00:05 \n";
    QCOMPARE(f.readAll(), expected);
  }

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
  t.logPath = dir.filePath("vyr.log");
  {
    QSettings s;
    s.setValue("logFile", t.logPath);
    s.setValue("rnxAppend", 0);
  }
  vyrApp app(argc, argv, false);
  return QTest::qExec(&t, argc, argv);
}

#include "tst_applog.moc"
