// An RTCM 2 stream through a real retrieval thread: the format picks the
// decoder, and the GPS ephemerides that reach the assembly, from any stream,
// let it turn RTK corrections into observations.
#include <QtTest>
#include <atomic>
#include <memory>

#include "fakepeer.h"
#include "rtcm2fixtures.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrassembly.h"
#include "vyrgetthread.h"
#include "vyrsettings.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const int week0 = 2300;

using testenv::setGpsNow;

Reply icy(const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; }

// A started RTCM 2 stream thread on the peer's MNT0; its log lines are
// collected in the context's thread.
vyrGetThread* started(const FakePeer& peer, QObject* context, QList<QByteArray>& messages) {
  vyrGetThread* thread = new vyrGetThread(
      vyrSettings::stream(), QUrl(QStringLiteral("//127.0.0.1:%1/MNT0").arg(peer.port())),
      "RTCM_2.3", "", "", "no", 0);
  QObject::connect(thread, &vyrGetThread::newMessage, context,
                   [&messages](QByteArray m) { messages << m; });
  thread->start();
  return thread;
}

struct Seen {
  int satNum;
  double weeks;
  double c1;
};

} // namespace

class TestRtcm2Thread : public QObject {
  Q_OBJECT

 public:
  vyrApp* app = nullptr;

 private slots:
  void initTestCase() { registerSharedMetaTypes(); }
  void cleanup() { testenv::resetUtcNow(); }
  void ephemerisHandedToDecoder();
  void repeatedTextsLoggedOnce();
};

void TestRtcm2Thread::ephemerisHandedToDecoder() {
  // The epoch of the stream (1800 s of hour 27) is a second before now.
  setGpsNow(week0, 99001.0);
  // The scan logs each message after its bytes were decoded: the marker that
  // the thread got past them.
  QSettings().setValue("messTypes", "MNT0");
  FakePeer peer(icy);
  const QString url = QStringLiteral("//127.0.0.1:%1/%2").arg(peer.port());
  std::unique_ptr<vyrGetThread> thread(
      new vyrGetThread(vyrSettings::stream(), QUrl(url.arg("MNT0")), "RTCM_2.3", "", "", "no", 0));
  // A stream of another format beside it.
  std::unique_ptr<vyrGetThread> other(
      new vyrGetThread(vyrSettings::stream(), QUrl(url.arg("MNT1")), "RTCM_3", "", "", "no", 1));
  t_assembly assembly(*app, t_startOptions());
  QList<QByteArray> messages;
  QList<Seen> seen;
  for (vyrGetThread* t : {thread.get(), other.get()}) {
    assembly.connectStream(t);
    connect(t, &vyrGetThread::newMessage, this, [&messages](QByteArray m) { messages << m; });
  }
  connect(thread.get(), &vyrGetThread::newObs, this,
          [&seen](QByteArray, bool, QList<t_obsInternal> epoch) {
            for (const t_obsInternal& obs : epoch)
              seen << Seen{obs.satNum, obs.GPSWeeks, obs.C1};
          });
  thread->start();
  other->start();
  QTRY_VERIFY_WITH_TIMEOUT(messages.contains("Get Data: MNT0 in RTCM 2.x format") &&
                               messages.contains("Get Data: MNT1 in RTCM 3.x format"),
                           10000);

  // Corrections before the ephemeris: nothing comes out.
  rtcm2enc::Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(4027894.0, 307045.0, 4919474.0));
  s.packet(21, 7, 3000, 1,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  peer.send(s.bytes);
  QTRY_VERIFY_WITH_TIMEOUT(messages.contains("MNT0: Received message type 21 "), 10000);
  QVERIFY(seen.isEmpty());

  // Where a stream's decoder delivers it.
  assembly.takeGpsEphemeris(rtcm2fix::ephemeris(5, week0, 100800, 33));
  s.bytes.clear();
  s.packet(21, 7, 3001, 2,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  peer.send(s.bytes);
  QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
  // The first observation of the stream is that of the second message: the
  // first, decoded before the ephemeris came, gave none.
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].satNum, 5);
  QCOMPARE(seen[0].weeks, 99000.6);
  QVERIFY(seen[0].c1 > 1.0e7 && seen[0].c1 < 4.0e7);

  thread->requestInterruption();
  QVERIFY(thread->wait(10000));
  QSettings().remove("messTypes");
}
// Corrections without ephemerides and an empty message 22 at every epoch: each
// text is logged once.
void TestRtcm2Thread::repeatedTextsLoggedOnce() {
  setGpsNow(week0, 99001.0);
  FakePeer peer(icy);
  QList<QByteArray> messages;
  std::unique_ptr<vyrGetThread> thread(started(peer, this, messages));
  QTRY_VERIFY_WITH_TIMEOUT(messages.contains("Get Data: MNT0 in RTCM 2.x format"), 10000);

  rtcm2enc::Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(4027894.0, 307045.0, 4919474.0));
  for (int epoch = 0; epoch < 5; ++epoch) {
    s.packet(21, 7, 3000 + epoch, 1,
             rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
    s.packet(22, 7, 3000 + epoch, 2, rtcm2enc::Bits());
    peer.send(s.bytes);
    s.bytes.clear();
  }
  // A text of its own, after all the others.
  s.packet(19, 7, 3005, 3, rtcm2enc::Bits().put(0, 48));
  peer.send(s.bytes);
  QTRY_VERIFY_WITH_TIMEOUT(messages.contains("MNT0: Message type 19 with 2 data words skipped"),
                           10000);
  QCOMPARE(messages.count("MNT0: missing eph for G05"), 1);
  QCOMPARE(messages.count("MNT0: Message type 22 with 0 data words skipped"), 1);

  thread->requestInterruption();
  QVERIFY(thread->wait(10000));
}

int main(int argc, char** argv) {
  QTemporaryDir home;
  testenv::isolateSettings(home);
  vyrApp app(argc, argv, false);
  TestRtcm2Thread t;
  t.app = &app;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_rtcm2_thread.moc"
