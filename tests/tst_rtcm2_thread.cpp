// An RTCM 2 stream through a real retrieval thread: the format picks the
// decoder, and the GPS ephemerides that the application object hands on let
// it turn RTK corrections into observations. Only such streams hear of them.
#include <QtTest>
#include <atomic>
#include <memory>

#include "fakepeer.h"
#include "rtcm2fixtures.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrgetthread.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const int week0 = 2300;

void setGpsNow(int week, double sec) {
  testenv::setUtcNow(QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC)
                         .addDays(qint64(week) * 7)
                         .addMSecs(qint64(sec * 1000.0) - 18000));
}

struct Seen {
  int satNum;
  double weeks;
  double c1;
};

class App : public vyrApp {
 public:
  using vyrApp::vyrApp;
  // The streams that an ephemeris reaches.
  int ephemerisReceivers() const { return receivers(SIGNAL(newEphGPS(gpsephemeris))); }
};
} // namespace

class TestRtcm2Thread : public QObject {
  Q_OBJECT

 public:
  App* app = nullptr;

 private slots:
  void initTestCase() { registerSharedMetaTypes(); }
  void cleanup() { testenv::resetUtcNow(); }
  void ephemerisHandedToDecoder();
};

void TestRtcm2Thread::ephemerisHandedToDecoder() {
  // The epoch of the stream (1800 s of hour 27) is a second before now.
  setGpsNow(week0, 99001.0);
  FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; });
  const QString url = QStringLiteral("//127.0.0.1:%1/%2").arg(peer.port());
  std::unique_ptr<vyrGetThread> thread(
      new vyrGetThread(QUrl(url.arg("MNT0")), "RTCM_2.3", "", "", "no", 0));
  // A stream of another format beside it.
  std::unique_ptr<vyrGetThread> other(
      new vyrGetThread(QUrl(url.arg("MNT1")), "RTCM_3", "", "", "no", 1));
  QList<QByteArray> messages;
  QList<Seen> seen;
  for (vyrGetThread* t : {thread.get(), other.get()})
    connect(t, &vyrGetThread::newMessage, this, [&messages](QByteArray m) { messages << m; });
  connect(thread.get(), &vyrGetThread::newObs, this, [&seen](QByteArray, bool, QList<p_obs> epoch) {
    for (const p_obs& obs : epoch) {
      seen << Seen{obs->record.satNum, obs->record.GPSWeeks, obs->record.C1};
      delete obs.data();
    }
  });
  QCOMPARE(app->ephemerisReceivers(), 0);
  thread->start();
  other->start();
  QTRY_VERIFY_WITH_TIMEOUT(messages.contains("Get Data: MNT0 in RTCM 2.x format") &&
                               messages.contains("Get Data: MNT1 in RTCM 3.x format"),
                           10000);
  // Only the stream whose decoder uses them.
  QCOMPARE(app->ephemerisReceivers(), 1);

  // Corrections before the ephemeris: nothing comes out.
  rtcm2enc::Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(4027894.0, 307045.0, 4919474.0));
  s.packet(21, 7, 3000, 1,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  peer.send(s.bytes);
  QTRY_VERIFY_WITH_TIMEOUT(peer.connections() == 2, 10000);
  QTest::qWait(300);
  QVERIFY(seen.isEmpty());

  // Through the application object, as a decoder delivers it.
  app->slotNewGPSEph(new gpsephemeris(rtcm2fix::ephemeris(5, week0, 100800, 33)));
  s.bytes.clear();
  s.packet(21, 7, 3001, 2,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  peer.send(s.bytes);
  QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].satNum, 5);
  QCOMPARE(seen[0].weeks, 99000.6);
  QVERIFY(seen[0].c1 > 1.0e7 && seen[0].c1 < 4.0e7);

  thread->requestInterruption();
  QVERIFY(thread->wait(10000));
}

int main(int argc, char** argv) {
  QTemporaryDir home;
  testenv::isolateSettings(home);
  App app(argc, argv, false);
  TestRtcm2Thread t;
  t.app = &app;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_rtcm2_thread.moc"
