// The RINEX writer inside a file-mode retrieval thread: the thread creates it
// from the settings, feeds it, lets it write the last epoch at the end of the
// file, and forwards its log lines.
#include <QtTest>

#include <atomic>

#include "testenv.h"
#include "vyrassembly.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrrinex.h"
#include "vyrrinexthread.h"
#include "vyrsettings.h"

namespace {
// One GPS observation per line "prn week seconds".
class LineDecoder : public GPSDecoder {
 public:
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override {
    errmsg.clear();
    pending.append(buffer, bufLen);
    int nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QList<QByteArray> f = pending.left(nl).split(' ');
      pending.remove(0, nl + 1);
      if (f.size() < 3)
        continue;
      t_obsInternal obs = emptyObs();
      obs.satNum = f[0].toInt();
      obs.GPSWeek = f[1].toInt();
      obs.GPSWeeks = f[2].toDouble();
      obs.C1 = 20000000.0 + obs.satNum;
      deliver(obs);
    }
    return 0;
  }
  QByteArray pending;
};

// The calls a writer gets, as text; made in the writer's thread alone and
// read once it has finished.
class CallLog : public vyrRinex {
 public:
  CallLog() : vyrRinex("ABCD", QUrl(), "RTCM_3", "", "", "no", t_rinexSettings()) {}
  void deepCopy(const t_obsInternal& r) override {
    calls << QString("copy %1 %2").arg(r.satNum).arg(r.GPSWeeks);
  }
  void dumpEpoch(qint64 msec) override { calls << QString("dump %1").arg(msec); }
  void setReconnectFlag(bool flag) override { calls << QString("reconnect %1").arg(flag); }
  void flushEpochs() override { calls << "flush"; }
  QStringList calls;
};

t_decoderChoice lineChoice(const QByteArray&, const QByteArray&) {
  return {"as lines", [](const t_decoderReceivers&) -> GPSDecoder* { return new LineDecoder; }};
}
} // namespace

class TestRinexThread : public QObject {
  Q_OBJECT
  QTemporaryDir home;

  // Runs one file through a file-mode thread, collecting its log lines.
  void runFile(const QByteArray& content, QList<QByteArray>& messages) {
    const QString input = QDir(home.path()).filePath("abcd0150.txt");
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    vyrGetThread t(vyrSettings::stream(), QFile::encodeName(input), "LINES");
    t.setRecordSink(t_assembly::recordSinkFor(t, vyrSettings::streamFiles()));
    connect(&t, &vyrGetThread::newMessage, this, [&messages](QByteArray m) { messages << m; });
    std::atomic<int> endCode{-1};
    t.setProgramEnd([&endCode](int code) { endCode = code; });
    t.start();
    QVERIFY(t.wait(20000));
    QCOMPARE(int(endCode), 0);
    QCoreApplication::processEvents();
  }

 private slots:
  void initTestCase() {
    testenv::isolateSettings(home);
    registerSharedMetaTypes();
    setDecoderFactory(lineChoice);
  }
  void cleanupTestCase() { setDecoderFactory(t_decoderFactory()); }
  void init() { QSettings().clear(); }

  void writesEveryEpoch() {
    const QString rnx = QDir(home.path()).filePath("rnx");
    QVERIFY(QDir().mkpath(rnx));
    QSettings s;
    s.setValue("rnxPath", rnx);
    s.setValue("rnxIntr", "1 day");
    s.setValue("rnxV3", 2);
    // 2008-01-15 is day 2 of GPS week 1462.
    QByteArray content;
    for (int e = 0; e < 3; ++e)
      for (int prn = 1; prn <= 2; ++prn)
        content +=
            QByteArray::number(prn) + " 1462 " + QByteArray::number(172800 + 36000 + e) + "\n";
    QList<QByteArray> messages;
    runFile(content, messages);
    const QByteArray file = [&] {
      QFile f(QDir(rnx).filePath("abcd0150.08O"));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QCOMPARE(file.count("\n> 2008 01 15 10 00  "), 3);
    // The last epoch too, written when the file ended.
    QVERIFY(file.contains("> 2008 01 15 10 00  2.0000000  0  2\nG01  20000001.000"));
    for (const QByteArray& m : messages)
      QVERIFY2(!m.contains("Cannot open"), m.constData());
  }

  // Driven from its own thread, the writer gets the calls it would get
  // directly, in their order: far more epochs than the queue holds, handed
  // over in reads of a few, a reconnection among them.
  void threadKeepsTheCallsAndTheirOrder() {
    CallLog writer;
    QStringList expected;
    {
      vyrRinexThread thread(&writer);
      for (int e = 0; e < 3000; ++e) {
        t_obsInternal records[2];
        for (int k = 0; k < 2; ++k) {
          records[k].satNum = k + 1;
          records[k].GPSWeeks = e;
          expected << QString("copy %1 %2").arg(k + 1).arg(e);
        }
        thread.addEpoch(records, 2, 1000LL * e);
        expected << QString("dump %1").arg(1000LL * e);
        if (e % 3 == 2)
          thread.submit();
        if (e == 1500) {
          thread.reconnect();
          expected << "reconnect 1";
        }
      }
      thread.finish();
      expected << "flush";
      QCOMPARE(writer.calls, expected);
    }
    QCOMPARE(writer.calls.size(), expected.size()); // nothing more from its end
  }

  void unwritableDirectoryLoggedOnce() {
    QSettings s;
    s.setValue("rnxPath", QDir(home.path()).filePath("missing/dir"));
    s.setValue("rnxIntr", "1 min");
    QByteArray content;
    for (int e = 0; e < 5; ++e)
      content += "1 1462 " + QByteArray::number(172800 + 36000 + 60 * e) + "\n";
    QList<QByteArray> messages;
    runFile(content, messages);
    int failures = 0;
    for (const QByteArray& m : messages) {
      if (m.startsWith("abcd: Cannot open RINEX file ")) {
        ++failures;
        QVERIFY(m.contains("missing/dir/abcd015K00.08O"));
      }
    }
    QCOMPARE(failures, 1);
  }
};

QTEST_GUILESS_MAIN(TestRinexThread)
#include "tst_rinex_thread.moc"
