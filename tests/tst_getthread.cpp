// The retrieval thread against a scripted caster and a scripted decoder: reply
// checks, the epoch check, firstObs, RINEX sampling, reconnects, file mode.
#include <QtTest>

#include <cmath>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "fakepeer.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrassembly.h"
#include "vyrblocking.h"
#include "vyrcaster.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrrinex.h"
#include "vyrsettings.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const int testWeek = 2300;

using testenv::setGpsNow;

// Atomic because the decoders are created in the stream threads while the tests read the number.
std::atomic<int> decodersCreated{0};

// Decodes text lines: "THROW" throws, "NOISE" is no frame, "SAY" reports two
// texts (one with the station id in front, as decoders write them) and a
// message type; otherwise tokens "sat@week:sec", one observation each, tagged
// with the decoder's number.
class ScriptDecoder : public GPSDecoder {
 public:
  explicit ScriptDecoder(const QByteArray& staID = QByteArray())
      : id(++decodersCreated), staID(staID) {}
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override {
    errmsg.clear();
    pending.append(buffer, bufLen);
    int nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(nl).trimmed();
      pending.remove(0, nl + 1);
      // A line is the format's frame; noise is any text without one.
      if (line == "NOISE")
        continue;
      ++framesFound;
      if (line == "THROW")
        throw std::runtime_error("test text");
      if (line == "SAY") {
        errmsg << QString::fromLatin1(staID) + QStringLiteral(": said with id")
               << QStringLiteral("said without id");
        messageTypes << 1004;
        continue;
      }
      for (const QByteArray& token : line.split(' ')) {
        const int at = token.indexOf('@');
        const int colon = token.indexOf(':');
        if (at < 0 || colon < 0)
          continue;
        t_obsInternal obs = emptyObs();
        obs.satNum = token.left(at).toInt();
        obs.GPSWeek = token.mid(at + 1, colon - at - 1).toInt();
        obs.GPSWeeks = token.mid(colon + 1).toDouble();
        obs.slot = id;
        deliver(obs);
      }
    }
    return 0;
  }
  const int id;
  const QByteArray staID;
  QByteArray pending;
};

t_decoderChoice scriptChoice(const QByteArray& format, const QByteArray& staID) {
  if (format != "SCRIPT")
    return chooseDecoder(format, staID, vyrSettings::decoders());
  return {"in script format",
          [staID](const t_decoderReceivers&) -> GPSDecoder* { return new ScriptDecoder(staID); }};
}

// Guards the list below: the writer is called in the stream thread, and the tests read the calls
// in the main thread.
QMutex rinexMutex;
QStringList rinexCalls;

class RecordingRinex : public vyrRinex {
 public:
  using vyrRinex::vyrRinex;
  // The base class is not called, so no RINEX file is written; the call is only noted.
  void deepCopy(const t_obsInternal& record) override {
    note(QString("copy %1").arg(record.GPSWeeks));
  }
  void dumpEpoch(qint64 msec) override {
    // The time counts milliseconds from the start of GPS time. Taking off the test week leaves
    // seconds of the week, for example "dump 29.600". The long long factor is needed, as the
    // product exceeds 32 bits.
    note(QString("dump %1").arg((msec - testWeek * 604800000LL) / 1000.0, 0, 'f', 3));
  }
  void setReconnectFlag(bool flag) override { note(QString("reconnect %1").arg(flag)); }
  void flushEpochs() override { note("flush"); }

 private:
  static void note(const QString& s) {
    QMutexLocker locker(&rinexMutex);
    rinexCalls << s;
  }
};

// Copies and clears under one lock, so a call made in between is neither lost nor returned twice.
QStringList takeRinexCalls() {
  QMutexLocker locker(&rinexMutex);
  const QStringList out = rinexCalls;
  rinexCalls.clear();
  return out;
}

struct Received {
  bool first;
  int sat;
  int decoder;
};

// Collects what a thread emits, in the main thread (queued, as in the program).
class Collector : public QObject {
 public:
  explicit Collector(vyrGetThread* t) {
    // With this object as context, the calls are queued from the stream thread to the main thread.
    // The lists need no lock, but they fill only while the event loop runs, hence the QTRY checks.
    connect(t, &vyrGetThread::newObs, this,
            [this](QByteArray, bool first, QList<t_obsInternal> epoch) {
              QList<int> sats;
              for (int i = 0; i < epoch.size(); ++i) {
                // The flag belongs to the whole batch; it is noted for its first observation only,
                // so that a test can name the satellite that led the batch.
                obs_ << Received{first && i == 0, epoch[i].satNum, epoch[i].slot};
                sats << epoch[i].satNum;
              }
              epochs << sats;
            });
    connect(t, &vyrGetThread::newMessage, this, [this](QByteArray msg) { messages << msg; });
    connect(t, &vyrGetThread::newBytes, this, [this](QByteArray, double n) { bytes << n; });
    // Queued behind everything the thread sent before it ended.
    connect(
        t, &QThread::finished, this, [this] { ended = true; }, Qt::QueuedConnection);
  }
  // Tests end their data with a satellite numbered in the nineties. Once it has arrived,
  // everything sent before it has been dealt with.
  bool hasSat(int sat) const {
    for (const Received& r : obs_)
      if (r.sat == sat)
        return true;
    return false;
  }
  // Counts messages equal to the whole text, while logged() finds a part of one.
  int count(const QByteArray& message) const { return int(messages.count(message)); }
  bool logged(const QByteArray& part) const {
    for (const QByteArray& m : messages)
      if (m.contains(part))
        return true;
    return false;
  }
  QList<Received> obs_;
  // The satellites of each hand-over.
  QList<QList<int>> epochs;
  QList<QByteArray> messages;
  QList<double> bytes;
  bool ended = false;
};

// A started thread that is stopped cooperatively when the test ends.
struct Running {
  std::unique_ptr<vyrGetThread> thread;
  std::unique_ptr<Collector> collector;
  // The thread gets the RINEX writer the assembly would give it.
  explicit Running(vyrGetThread* t) : thread(t), collector(new Collector(t)) {
    t->setRecordSink(t_assembly::recordSinkFor(*t, vyrSettings::streamFiles()));
  }
  ~Running() {
    thread->requestInterruption();
    thread->wait();
  }
  void start() { thread->start(); }
  // The thread has ended and all it sent has arrived.
  bool ended(int timeoutMs = 10000) {
    if (!thread->wait(timeoutMs))
      return false;
    QDeadlineTimer deadline(10000);
    while (!collector->ended && !deadline.hasExpired())
      QTest::qWait(5);
    return collector->ended;
  }
  Collector& c() { return *collector; }
};

// User and password are part of the address so that a test can check that the password does not
// show up in a message.
QUrl urlOf(const FakePeer& peer, const QString& path = "/MNT0") {
  return QUrl(QStringLiteral("//user:secret@127.0.0.1:%1%2").arg(peer.port()).arg(path));
}

Reply icy(const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; }

// Sleeps that end the thread at the first reconnection attempt.
bool noReconnect(int) { return false; }

// Three decimals, enough to write times one millisecond beyond the limits of the epoch check.
QByteArray token(int sat, int week, double sec) {
  return QByteArray::number(sat) + '@' + QByteArray::number(week) + ':' +
         QByteArray::number(sec, 'f', 3);
}
} // namespace

class TestGetThread : public QObject {
  Q_OBJECT
  QTemporaryDir home;

  Running* streaming(FakePeer& peer, const QByteArray& format = "SCRIPT") {
    Running* r = new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), format, "50", "8", "no", 0));
    r->thread->setReconnectSleep(noReconnect);
    r->start();
    return r;
  }

 private slots:
  void initTestCase() {
    testenv::isolateSettings(home);
    registerSharedMetaTypes();
    setDecoderFactory(scriptChoice);
    t_assembly::setRinexFactory([](const vyrGetThread& t) -> vyrRinex* {
      return new RecordingRinex(t.staID(), t.mountPoint(), t.dataFormat(), t.latitude(),
                                t.longitude(), t.nmeaSetting(), vyrSettings::rinex());
    });
  }
  void cleanupTestCase() {
    setDecoderFactory(t_decoderFactory());
    t_assembly::setRinexFactory(t_assembly::t_rinexFactory());
  }
  void init() {
    QSettings().clear();
    setGpsNow(testWeek, 100000.0);
    takeRinexCalls();
  }
  void cleanup() { testenv::resetUtcNow(); }

  void reply_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<bool>("retried");
    QTest::newRow("caster") << QByteArray("ICY 200 OK\r\n") << false
                            << QByteArray("Get Data: MNT0 in script format") << false;
    QTest::newRow("through a proxy")
        << QByteArray("HTTP/1.1 200 OK\r\nVia: proxy\r\n \r\nICY 200 OK\r\n") << false
        << QByteArray("Get Data: MNT0 in script format") << false;
    QTest::newRow("proxy header never ends")
        << QByteArray("HTTP/1.0 200 OK\r\nVia: proxy\r\n") << false
        << QByteArray("MNT0: Wrong Caster Response:\nVia: proxy") << true;
    QTest::newRow("unknown mountpoint")
        << QByteArray("SOURCETABLE 200 OK\r\nServer: x\r\n\r\nSTR;MNT9;\r\nENDSOURCETABLE\r\n")
        << false << QByteArray("MNT0: Wrong Caster Response:\nSOURCETABLE 200 OK") << true;
    QTest::newRow("more behind ICY 200 OK")
        << QByteArray("ICY 200 OK\x1b[31m\r\n") << false
        << QByteArray("MNT0: Wrong Caster Response:\nICY 200 OK\\x1B[31m") << true;
    QTest::newRow("silent") << QByteArray() << false << QByteArray("MNT0: Response Timeout")
                            << true;
    QTest::newRow("reply line cut")
        << QByteArray("IC") << false << QByteArray("MNT0: Response Timeout") << true;
    QTest::newRow("closed within the reply line")
        << QByteArray("IC") << true
        << QByteArray("MNT0: Connection closed before the caster's reply: "
                      "The remote host closed the connection")
        << true;
  }
  void reply() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(QByteArray, logged);
    QFETCH(bool, retried);
    FakePeer peer([=](const QByteArray&, int) { return Reply{answer, close, 0}; });
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setReadTimeout(1000);
    r->thread->setReconnectSleep(noReconnect);
    r->start();
    QVERIFY(r->ended());
    QTRY_VERIFY2(r->c().messages.contains(logged), r->c().messages.join('|').constData());
    QCOMPARE(r->c().messages.contains("MNT0: initRun failed, reconnecting"), retried);
    QCOMPARE(r->c().logged("Get Data"), !retried);
    QVERIFY(!r->c().logged("secret"));
  }

  // A reply that comes in many small reads is waited for as a whole.
  void replyInPieces() {
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 60}; });
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setReconnectSleep(noReconnect);
    r->start();
    QTRY_VERIFY_WITH_TIMEOUT(r->c().logged("Get Data: MNT0 in script format"), 10000);
    QVERIFY(!r->c().logged("Response Timeout"));
  }

  void unauthorizedEndsThread() {
    const QByteArray table = "SOURCETABLE 200 OK\r\n"
                             "NET;NET0;op;B;N;http://web;http://info/;http://wrong/;\r\n"
                             "STR;MNT0;MNT0;RTCM 3;;2;GPS;NET1;DEU;50;8;0;0;sw;none;B;N;500;\r\n"
                             "NET;NET1;op;B;N;http://web;http://info/;http://register/;\r\n"
                             "ENDSOURCETABLE\r\n";
    FakePeer peer([table](const QByteArray& request, int) {
      if (request.startsWith("GET / "))
        return Reply{table, true, 0};
      return Reply{"HTTP/1.0 401 Unauthorized\r\n", true, 0};
    });
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    int sleeps = 0;
    r->thread->setReconnectSleep([&sleeps](int) { return ++sleeps, false; });
    r->start();
    QVERIFY(r->ended());
    QTRY_COMPARE(r->c().messages.size(), 1);
    QCOMPARE(r->c().messages.first(),
             QByteArray("MNT0: Caster Response: HTTP/1.0 401 Unauthorized\n"
                        "          Adjust User-ID and Password Register, see\n"
                        "          http://register/"));
    QCOMPARE(sleeps, 0);
    // The table was fetched anew (forced), without credentials.
    QCOMPARE(peer.connections(), 2);
    QVERIFY(!peer.received(1).contains("Authorization"));
  }

  // An entry that no request can be made of is said once, and not retried.
  void invalidUrlEndsThread() {
    FakePeer peer(icy);
    QUrl url = urlOf(peer);
    url.setPath(QStringLiteral("/MNT0\r\nX: 1"), QUrl::DecodedMode);
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "SCRIPT", "", "", "no", 0)));
    int sleeps = 0;
    r->thread->setReconnectSleep([&sleeps](int) { return ++sleeps, true; });
    r->start();
    QVERIFY(r->ended());
    QTRY_COMPARE(r->c().messages, QList<QByteArray>{"MNT0\\x0D\\x0AX: 1: Invalid mountpoint URL"});
    QCOMPARE(sleeps, 0);
    QCOMPARE(peer.connections(), 0);
  }

  // The limit is 600 s in both directions, with the limit itself accepted. Rows around the turn of
  // the week check that week and second are compared together: 2301:50 is 604850 s of week 2300,
  // 100 s after 604750.
  void epochCheck_data() {
    QTest::addColumn<int>("nowWeek");
    QTest::addColumn<double>("nowSec");
    QTest::addColumn<int>("obsWeek");
    QTest::addColumn<double>("obsSec");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("600 s old") << testWeek << 100000.0 << testWeek << 99400.0 << true;
    QTest::newRow("600.001 s old") << testWeek << 100000.0 << testWeek << 99399.999 << false;
    QTest::newRow("600 s ahead") << testWeek << 100000.0 << testWeek << 100600.0 << true;
    QTest::newRow("600.001 s ahead") << testWeek << 100000.0 << testWeek << 100600.001 << false;
    QTest::newRow("next week, 100 s ahead") << testWeek << 604750.0 << testWeek + 1 << 50.0 << true;
    QTest::newRow("last week, 150 s old") << testWeek << 50.0 << testWeek - 1 << 604700.0 << true;
    QTest::newRow("next week, far") << testWeek << 604750.0 << testWeek + 1 << 900.0 << false;
    // 604900 s ahead. The two seconds of the week alone would look like the accepted row with 100
    // s.
    QTest::newRow("two weeks ahead") << testWeek << 604750.0 << testWeek + 2 << 50.0 << false;
    QTest::newRow("same second, other week")
        << testWeek << 100000.0 << testWeek - 1 << 100000.0 << false;
  }
  void epochCheck() {
    QFETCH(int, nowWeek);
    QFETCH(double, nowSec);
    QFETCH(int, obsWeek);
    QFETCH(double, obsSec);
    QFETCH(bool, accepted);
    setGpsNow(nowWeek, nowSec);
    FakePeer peer(icy);
    std::unique_ptr<Running> r(streaming(peer));
    QVERIFY(peer.waitForConnections(1));
    QTRY_VERIFY(r->c().logged("Get Data"));
    // Satellite 1 is the one under test. Satellite 99 has the current time and is accepted in each
    // row, so its arrival shows that satellite 1 has been judged.
    peer.send(token(1, obsWeek, obsSec) + ' ' + token(99, nowWeek, nowSec) + '\n');
    QTRY_VERIFY(r->c().hasSat(99));
    QCOMPARE(r->c().hasSat(1), accepted);
    QCOMPARE(r->c().count("MNT0: Wrong observation epoch(s)"), accepted ? 0 : 1);
  }

  void wrongEpochOncePerRun() {
    FakePeer peer(icy);
    std::unique_ptr<Running> r(streaming(peer));
    QVERIFY(peer.waitForConnections(1));
    const QByteArray bad = token(2, testWeek, 1000.0);
    const QByteArray good = token(3, testWeek, 100000.0);
    QByteArray line = bad.repeated(1);
    for (int i = 1; i < 10; ++i)
      line += ' ' + bad;
    line += ' ' + good + ' ' + bad + ' ' + bad + ' ' + token(99, testWeek, 100000.0) + '\n';
    peer.send(line);
    QTRY_VERIFY(r->c().hasSat(99));
    // The second run comes within the minute: counted, said at the end.
    QCOMPARE(r->c().count("MNT0: Wrong observation epoch(s)"), 1);
    // A run goes on across reads.
    peer.send(bad + '\n');
    peer.send(bad + ' ' + token(98, testWeek, 100000.0) + '\n');
    QTRY_VERIFY(r->c().hasSat(98));
    QCOMPARE(r->c().obs_.size(), 3);
    r->thread->requestInterruption();
    QVERIFY(r->ended());
    QCOMPARE(r->c().count("MNT0: Wrong observation epoch(s)"), 1);
    QCOMPARE(r->c().count("MNT0: Wrong observation epoch(s) (repeated 2 times since last logged)"),
             1);
  }

  void firstObs() {
    FakePeer peer(icy);
    std::unique_ptr<Running> r(streaming(peer));
    QVERIFY(peer.waitForConnections(1));
    // Each send is meant to reach the decoder as one batch, since the flag is set by batch.
    peer.send(token(1, testWeek, 100000) + ' ' + token(2, testWeek, 100000) + ' ' +
              token(91, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(91));
    // The first one dropped by the epoch check: no observation of the batch is first.
    peer.send(token(4, testWeek, 1) + ' ' + token(5, testWeek, 100001) + ' ' +
              token(92, testWeek, 100001) + '\n');
    QTRY_VERIFY(r->c().hasSat(92));
    // Two epochs in one batch go on one after the other; the first leads.
    peer.send(token(6, testWeek, 100002) + ' ' + token(7, testWeek, 100002) + ' ' +
              token(8, testWeek, 100002.5) + ' ' + token(93, testWeek, 100002.5) + '\n');
    QTRY_VERIFY(r->c().hasSat(93));
    QList<int> firsts;
    for (const Received& o : r->c().obs_)
      if (o.first)
        firsts << o.sat;
    // Satellites 1 and 6 lead their batches. In the second batch satellite 4 was dropped, and
    // satellite 5 does not inherit the flag.
    QCOMPARE(firsts, (QList<int>{1, 6}));
    // One hand-over for each epoch: the last batch holds two epochs, 100002.0 and 100002.5, and is
    // split into two.
    QCOMPARE(r->c().epochs, (QList<QList<int>>{{1, 2, 91}, {5, 92}, {6, 7}, {8, 93}}));
  }

  // The writer samples the epochs itself: it gets every observation.
  void rinexWriterGetsEveryObservation() {
    QSettings s;
    s.setValue("rnxPath", home.path());
    s.setValue("rnxSampl", 30);
    setGpsNow(testWeek, 100.0);
    FakePeer peer(icy);
    std::unique_ptr<Running> r(streaming(peer));
    QVERIFY(peer.waitForConnections(1));
    peer.send(token(1, testWeek, 29.6) + ' ' + token(2, testWeek, 60.2) + ' ' +
              token(99, testWeek, 29.4) + '\n');
    QTRY_VERIFY(r->c().hasSat(99));
    QCOMPARE(takeRinexCalls(), QStringList({"copy 29.6", "dump 29.600", "copy 60.2", "dump 60.200",
                                            "copy 29.4", "dump 29.400"}));
  }

  // Waits of 1 s, then doubling plus 0-5 s, also when every start succeeds
  // but the caster closes at once; a failing connection is logged once.
  void reconnectDelays_data() {
    QTest::addColumn<bool>("casterUp");
    QTest::newRow("refused") << false;
    QTest::newRow("accepts and closes") << true;
  }
  void reconnectDelays() {
    QFETCH(bool, casterUp);
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", true, 0}; });
    QUrl url = urlOf(peer);
    if (!casterUp)
      url.setPort(testenv::freePort());
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "SCRIPT", "", "", "no", 0)));
    QList<int> delays;
    const int attempts = casterUp ? 8 : 16;
    r->thread->setReconnectSleep([&delays, attempts](int seconds) {
      delays << seconds;
      return delays.size() < attempts;
    });
    r->start();
    QVERIFY(r->ended(20000));
    QCOMPARE(delays.size(), attempts);
    QCOMPARE(delays.first(), 1);
    for (int i = 1; i < delays.size(); ++i) {
      const int base = qMin(2 * delays[i - 1], 256);
      QVERIFY2(delays[i] >= base && delays[i] <= base + 5,
               QByteArray::number(delays[i]).constData());
    }
    if (casterUp)
      return;
    QVERIFY(delays.last() >= 256 && delays.last() <= 261);
    QTRY_COMPARE(r->c().messages,
                 QList<QByteArray>{"MNT0: initRun failed (Connection refused), reconnecting"});
  }

  // The wait returns to 1 s only after a connection delivered data for 60 s.
  void delayResetsAfterSteadyData_data() {
    QTest::addColumn<int>("dataSeconds");
    QTest::addColumn<bool>("reset");
    QTest::newRow("59 s") << 59 << false;
    QTest::newRow("60 s") << 60 << true;
  }
  void delayResetsAfterSteadyData() {
    QFETCH(int, dataSeconds);
    QFETCH(bool, reset);
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    static std::atomic<qint64> nowMs{0};
    nowMs = 0;
    r->thread->setReconnectPolicy(
        t_reconnectPolicy([] { return qint64(nowMs); }, [] { return 0; }));
    QList<int> delays;
    QMutex delaysMutex;
    r->thread->setReconnectSleep([&](int seconds) {
      QMutexLocker locker(&delaysMutex);
      delays << seconds;
      return true;
    });
    r->start();
    // A short connection: the next wait grows.
    QVERIFY(peer.waitForConnections(1));
    peer.send(token(1, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(1));
    peer.closeAll();
    QVERIFY(peer.waitForConnections(2));
    peer.send(token(2, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(2));
    nowMs = dataSeconds * 1000;
    peer.send(token(3, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(3));
    peer.closeAll();
    QVERIFY(peer.waitForConnections(3));
    QMutexLocker locker(&delaysMutex);
    QCOMPARE(delays, QList<int>({1, reset ? 1 : 2}));
  }

  void thrownTextReconnectsKeepingDecoder() {
    QSettings().setValue("rnxPath", home.path());
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    QList<int> delays;
    r->thread->setReconnectSleep([&delays](int seconds) { return delays << seconds, true; });
    const int before = decodersCreated;
    r->start();
    QVERIFY(peer.waitForConnections(1));
    // What was decoded before the bad data is still handed over.
    peer.send(token(1, testWeek, 100000) + "\nTHROW\n");
    QTRY_VERIFY(r->c().messages.contains("MNT0: test text"));
    QVERIFY(peer.waitForConnections(2));
    QVERIFY(peer.waitForClosed(0));
    peer.send(token(2, testWeek, 100000) + "\nTHROW\n");
    QVERIFY(peer.waitForConnections(3));
    // The same text again within the minute is counted, not said.
    QCOMPARE(r->c().count("MNT0: test text"), 1);
    peer.send(token(3, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(3));
    QCOMPARE(decodersCreated - before, 1);
    QCOMPARE(r->c().count("Get Data: MNT0 in script format"), 1);
    QCOMPARE(r->c().obs_.size(), 3);
    for (const Received& o : r->c().obs_)
      QCOMPARE(o.decoder, r->c().obs_.first().decoder);
    // Connections without a minute of data: the wait grows.
    QCOMPARE(delays.size(), 2);
    QCOMPARE(delays.first(), 1);
    QVERIFY(delays.last() >= 2 && delays.last() <= 7);
    QVERIFY(takeRinexCalls().contains("reconnect 1"));
  }

  // A caster that sends noise, no frame of the stream's format, holds the
  // stream only so long: it is said once and the stream reconnects on the
  // back-off, which grows, since noise is no data of the stream. Frames
  // keep a stream however long it runs.
  void noFrameReconnects_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("noise") << QByteArray("NOISE\n") << true;
    QTest::newRow("frames") << token(1, testWeek, 100000) + '\n' << false;
  }
  void noFrameReconnects() {
    QFETCH(QByteArray, line);
    QFETCH(bool, reconnects);
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setFrameTimeout(1500);
    QList<int> delays;
    QMutex delaysMutex;
    r->thread->setReconnectSleep([&](int seconds) {
      QMutexLocker locker(&delaysMutex);
      delays << seconds;
      return true;
    });
    r->start();
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, [&peer, line] { peer.send(line); });
    feeder.start(100);
    const QByteArray said = "MNT0: No complete SCRIPT frame for 1.5 s, reconnecting";
    if (reconnects) {
      // The feeder runs in this thread's event loop.
      QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 3, 20000);
      QTRY_COMPARE(r->c().count(said), 1);
      QMutexLocker locker(&delaysMutex);
      QCOMPARE(delays.first(), 1);
      QVERIFY(delays.at(1) >= 2 && delays.at(1) <= 7);
    } else {
      // Twice the time without a frame that would end it.
      QTRY_VERIFY_WITH_TIMEOUT(r->c().obs_.size() >= 30, 20000);
      QCOMPARE(peer.connections(), 1);
      QVERIFY(!r->c().logged("No complete"));
    }
  }

  // A real caster (str2str) serving bytes that hold no RTCM 3 frame (its
  // input is fed a counting pattern): the stream is reconnected after the
  // time without a frame, said once, the repeat counted.
  void noFrameFromRealCaster() {
    if (!testpeer::Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str is not installed");
    testpeer::Str2StrCaster caster;
    QVERIFY(caster.start());
    caster.startFeeding();
    const QUrl url(caster.entry("RTCM_3").section(QLatin1Char(' '), 0, 0));
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "RTCM_3", "", "", "no", 0)));
    r->thread->setFrameTimeout(2000);
    std::atomic<int> attempts{0};
    r->thread->setReconnectSleep([&attempts](int) { return ++attempts < 2; });
    r->start();
    QVERIFY(r->ended(30000));
    const QByteArray said = "MNT0: No complete RTCM_3 frame for 2 s, reconnecting";
    QCOMPARE(r->c().count(said), 1);
    QCOMPARE(r->c().count(said + " (repeated once since last logged)"), 1);
    QCOMPARE(int(attempts), 2);
  }

  // After failed attempts, the first data of a connection is said, behind
  // the counts of the failures; a reconnection that did not fail says
  // nothing.
  void recoveryIsSaid() {
    FakePeer peer([](const QByteArray&, int connection) {
      return connection < 2 ? Reply{QByteArray(), true, 0} : Reply{"ICY 200 OK\r\n", false, 0};
    });
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setReconnectSleep([](int) { return true; });
    r->start();
    QVERIFY(peer.waitForConnections(3));
    QTRY_VERIFY(r->c().logged("Get Data"));
    peer.send(token(1, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(1));
    const QByteArray back = "MNT0: Reconnection succeeded, data received again";
    QTRY_COMPARE(r->c().count(back), 1);
    const QList<QByteArray>& m = r->c().messages;
    const QByteArray closed = "MNT0: Connection closed before the caster's reply: "
                              "The remote host closed the connection";
    QCOMPARE(m.count(closed), 1);
    QVERIFY(m.indexOf(closed + " (repeated once since last logged)") < m.indexOf(back));
    QVERIFY(m.indexOf(closed + " (repeated once since last logged)") > m.indexOf(closed));
    peer.closeAll();
    QVERIFY(peer.waitForConnections(4));
    peer.send(token(2, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(2));
    QCOMPARE(r->c().count(back), 1);
  }

  // A station id with bytes that are no UTF-8 (a mountpoint name with "ü" and
  // a C1 control, as Latin-1 bytes): every line of the stream and of its
  // decoder carries it escaped.
  void stationIdEscapedEverywhere() {
    QSettings().setValue("messTypes", "ALL");
    FakePeer peer(icy);
    QUrl url = urlOf(peer);
    url.setPath(QStringLiteral("/M\u00fc\u009b"), QUrl::DecodedMode);
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "SCRIPT", "", "", "no", 0)));
    r->thread->setReadTimeout(1000);
    r->thread->setReconnectSleep(noReconnect);
    r->start();
    QVERIFY(peer.waitForConnections(1));
    peer.send("SAY\n" + token(2, testWeek, 1000.0) + ' ' + token(1, testWeek, 100000) + '\n');
    QVERIFY(r->ended());
    const QList<QByteArray>& m = r->c().messages;
    const QByteArray id = "M\\xFC\\x9B";
    QVERIFY2(m.size() >= 6, m.join('|').constData());
    for (const QByteArray& line :
         {"Get Data: " + id + " in script format", id + ": said with id", id + ": said without id",
          id + ": Received message type 1004 ", id + ": Wrong observation epoch(s)",
          id + ": Data Timeout, reconnecting"})
      QVERIFY2(m.contains(line), (line + " not in " + m.join('|')).constData());
    for (const QByteArray& line : m)
      QVERIFY2(escapedPeerText(line) == line, line.constData());

    // An id with an escape is refused (it would reach the request line), and
    // said escaped.
    url.setPath(QStringLiteral("/M\x1b[2J"), QUrl::DecodedMode);
    std::unique_ptr<Running> refused(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "SCRIPT", "", "", "no", 0)));
    refused->start();
    QVERIFY(refused->ended());
    QCOMPARE(refused->c().messages, QList<QByteArray>{"M\\x1B[2J: Invalid mountpoint URL"});
  }

  void closedByCasterReconnects() {
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setReconnectSleep([](int) { return true; });
    r->start();
    QVERIFY(peer.waitForConnections(1));
    peer.send(token(1, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(1));
    peer.closeAll();
    QVERIFY(peer.waitForConnections(2));
    QTRY_VERIFY(r->c().logged("MNT0: Socket not connected, reconnecting"));
    peer.send(token(2, testWeek, 100000) + '\n');
    QTRY_VERIFY(r->c().hasSat(2));
    QCOMPARE(r->c().count("Get Data: MNT0 in script format"), 1);
  }

  void dataTimeout() {
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    r->thread->setReadTimeout(500);
    r->thread->setReconnectSleep(noReconnect);
    r->start();
    QVERIFY(r->ended());
    QTRY_VERIFY(r->c().messages.contains("MNT0: Data Timeout, reconnecting"));
  }

  void stopsWithinASecond_data() {
    QTest::addColumn<bool>("casterUp");
    QTest::newRow("waiting for data") << true;
    QTest::newRow("waiting to reconnect") << false;
  }
  void stopsWithinASecond() {
    QFETCH(bool, casterUp);
    QSettings().setValue("rnxPath", home.path());
    FakePeer peer(icy);
    QUrl url = urlOf(peer);
    if (!casterUp)
      url.setPort(testenv::freePort());
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), url, "SCRIPT", "", "", "no", 0)));
    r->start();
    if (casterUp)
      QTRY_VERIFY(r->c().logged("Get Data"));
    else
      QTRY_VERIFY(r->c().logged("initRun failed"));
    QTest::qWait(300);
    r->thread->requestInterruption();
    // The read time-out is 20 s and the reconnection waits grow: only a
    // cooperative stop ends this well within the bound.
    QVERIFY(r->thread->wait(5000));
    if (casterUp)
      QVERIFY(peer.waitForClosed(0));
    // The writer is told to write what it holds, in either state.
    const QStringList calls = takeRinexCalls();
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.last(), QString("flush"));
  }

  // With no descriptor left the thread still starts (it needs none of its
  // own), says once why it cannot connect, and connects once there is room.
  void fullDescriptorTable() {
#ifdef VYR_SANITIZED
    QSKIP("The sanitizers' runtime needs descriptors of its own for its checks; the release "
          "build runs this");
#endif
    FakePeer peer(icy);
    std::unique_ptr<Running> r(new Running(
        new vyrGetThread(vyrSettings::stream(), urlOf(peer), "SCRIPT", "", "", "no", 0)));
    std::atomic<int> attempts{0};
    r->thread->setReconnectSleep([&attempts](int) {
      ++attempts;
      return interruptibleSleep(20);
    });
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;)
      filler.push_back(fd);
    QCOMPARE(errno, EMFILE);
    const auto freeAll = [&]() {
      for (int fd : filler)
        ::close(fd);
      filler.clear();
      setrlimit(RLIMIT_NOFILE, &saved);
    };

    r->start();
    const QByteArray refused = "MNT0: initRun failed (Too many open files), reconnecting";
    const bool said = QTest::qWaitFor([&]() { return r->c().count(refused) == 1; }, 10000);
    // Several more attempts, none of them said again.
    const bool retried = QTest::qWaitFor([&]() { return attempts >= 5; }, 10000);
    freeAll();
    QVERIFY(said);
    QVERIFY(retried);
    QTRY_VERIFY(r->c().logged("Get Data: MNT0"));
    QCOMPARE(r->c().count(refused), 1);
    QVERIFY(!r->c().logged("Reconnection failed"));
  }

  void unknownFormat() {
    FakePeer peer(icy);
    std::unique_ptr<Running> r(streaming(peer, "RTCM_9"));
    QVERIFY(r->ended());
    // The complete list is compared, so "Get Data" or a message on reconnecting would fail the
    // test too.
    QTRY_COMPARE(r->c().messages, QList<QByteArray>{"MNT0: Unknown data format RTCM_9"});
  }

  void duplicateRule_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("index");
    QTest::addColumn<QSet<QByteArray>>("taken");
    QTest::addColumn<QByteArray>("staID");
    const QString e = "//u:p@%1:2101/ABCD0 RTCM_3 50 8 no";
    const QStringList three = {e.arg("a"), e.arg("b"), e.arg("c")};
    QTest::newRow("first") << three << 0 << QSet<QByteArray>() << QByteArray("ABCD0");
    QTest::newRow("second") << three << 1 << QSet<QByteArray>() << QByteArray("ABCD1");
    QTest::newRow("third") << three << 2 << QSet<QByteArray>() << QByteArray("ABCD2");
    QTest::newRow("one-field entry not counted") << QStringList{"//x:2101/ABCD0", e.arg("a")} << 1
                                                 << QSet<QByteArray>() << QByteArray("ABCD0");
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
      twelve << e.arg(QString("h%1").arg(i));
    QTest::newRow("twelfth") << twelve << 11 << QSet<QByteArray>() << QByteArray("ABCD11");
    QTest::newRow("id in use") << three << 1 << QSet<QByteArray>{"ABCD0", "ABCD1", "ABCD2"}
                               << QByteArray("ABCD3");
    QTest::newRow("other stream's name")
        << QStringList{e.arg("a"), e.arg("b"), "//u:p@c:2101/ABCD1 RTCM_3 50 8 no"} << 2
        << QSet<QByteArray>{"ABCD0", "ABCD1"} << QByteArray("ABCD2");
  }
  void duplicateRule() {
    QFETCH(QStringList, entries);
    QFETCH(int, index);
    QFETCH(QSet<QByteArray>, taken);
    QFETCH(QByteArray, staID);
    QSettings().setValue("mountPoints", entries);
    const QStringList f = entries[index].split(' ');
    vyrGetThread t(vyrSettings::stream(), QUrl(f[0]), "RTCM_3", "50", "8", "no", index, taken);
    QCOMPARE(t.staID(), staID);
    QCOMPARE(t.mountPoint(), QUrl(f[0]));
  }

  void fileModeStationId_data() {
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("staID");
    QTest::newRow("path") << QByteArray("/data/abcd0330.rtc") << QByteArray("abcd");
    QTest::newRow("short") << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("relative") << QByteArray("x/y/WXYZ9") << QByteArray("WXYZ");
  }
  void fileModeStationId() {
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, staID);
    QSettings().setValue("rnxPath", home.path());
    vyrGetThread t(vyrSettings::stream(), fileName, "SCRIPT");
    QCOMPARE(t.staID(), staID);
  }

  void fileMode() {
    QSettings().setValue("rnxPath", home.path());
    // Old data: file mode checks no epochs.
    QByteArray content;
    // More than one read, and more blocks than may wait for this thread.
    for (int i = 0; content.size() <= 2 * t_fileSource::readSize; ++i)
      content += token(i % 300, 1500, 1000 + i) + '\n';
    const int lines = int(content.count('\n'));
    const QString name = home.filePath("abcd0330.rtc");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), QFile::encodeName(name), "SCRIPT")));
    std::atomic<int> endCode{-1};
    r->thread->setProgramEnd([&endCode](int code) { endCode = code; });
    r->start();
    // Its epochs wait for this thread: the reading stops while none are
    // taken and goes on as they are.
    QVERIFY(!r->thread->wait(300));
    QTRY_VERIFY_WITH_TIMEOUT(r->thread->isFinished(), 10000);
    QVERIFY(r->ended());
    QCOMPARE(int(endCode), 0);
    QTRY_COMPARE(r->c().obs_.size(), lines);
    // The step size for every step, the last shorter one and the empty read
    // at the end included.
    const int block = t_fileSource::blockSize;
    const int blocks = int((content.size() + block - 1) / block);
    QCOMPARE(r->c().bytes, QList<double>(blocks + 1, double(block)));
    // The writer writes what it holds once, when the stream ends.
    const QStringList calls = takeRinexCalls();
    QCOMPARE(calls.last(), QString("flush"));
    QCOMPARE(calls.count("flush"), 1);
  }

  // A recorded file converts while the main thread takes no events at all:
  // outFile alone takes its epochs, and their text is made beside the
  // decoding. The file holds far more reads than may wait for a thread.
  void fileModeNeedsNoMainThread() {
    QSettings().setValue("rnxPath", home.path());
    QByteArray content;
    int seconds = 0;
    for (; content.size() <= 20 * t_fileSource::readSize; ++seconds)
      for (int sat = 1; sat <= 10; ++sat)
        content += token(sat, 1500, 1000 + seconds) + '\n';
    const QString name = home.filePath("abcd0330.rtc");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const QString text = home.filePath("obs.txt");
    QFile::remove(text);
    {
      vyrCaster caster(testenv::casterSettingsWith(text, 0));
      vyrGetThread* t = new vyrGetThread(vyrSettings::stream(), QFile::encodeName(name), "SCRIPT");
      std::atomic<int> endCode{-1};
      t->setProgramEnd([&endCode](int code) { endCode = code; });
      caster.addGetThread(t);
      QVERIFY(t->wait(60000));
      QCOMPARE(int(endCode), 0);
    }
    // The synchronizer's last seconds went out as it closed.
    QFile out(text);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray written = out.readAll();
    QCOMPARE(int(written.count("BEGEPOCH\n")), seconds);
    QCOMPARE(int(written.count("\nabcd G")), 10 * seconds);
    takeRinexCalls();
  }

  // File mode: an epoch far from the one before is held until the next one
  // decides: near it, both pass (a gap in the recording); near the epoch
  // before, the far one is dropped (a corrupt time). Satellite n is the n-th epoch.
  void fileModeEpochCheck_data() {
    QTest::addColumn<QList<double>>("times"); // seconds from the first epoch
    QTest::addColumn<QList<int>>("dropped");
    QTest::newRow("600 s apart") << QList<double>{0, 600, 1200} << QList<int>{};
    QTest::newRow("two-hour gap") << QList<double>{0, 1, 7201, 7202, 7203} << QList<int>{};
    QTest::newRow("gap across the week end")
        << QList<double>{0, 1, 86400 * 3, 86400 * 3 + 1} << QList<int>{};
    QTest::newRow("corrupt far ahead") << QList<double>{0, 1, 90000, 2, 3} << QList<int>{3};
    QTest::newRow("600.001 s ahead, then back") << QList<double>{0, 600.001, 1} << QList<int>{2};
    QTest::newRow("corrupt far behind") << QList<double>{5000, 10, 5001} << QList<int>{2};
  }
  void fileModeEpochCheck() {
    QFETCH(QList<double>, times);
    QFETCH(QList<int>, dropped);
    QSettings().setValue("rnxPath", home.path());
    const QString name = home.filePath("abcd0330.rtc");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // From the end of a week on, the times given in the week of the first.
    const double start = 604000.0;
    for (int i = 0; i < times.size(); ++i) {
      const double t = start + times[i];
      const int week = 1500 + int(t / 604800);
      f.write(token(i + 1, week, t - (week - 1500) * 604800.0) + '\n');
    }
    f.write(token(99, 1500 + int((start + times.last() + 1) / 604800),
                  std::fmod(start + times.last() + 1, 604800.0)) +
            '\n');
    f.close();
    std::unique_ptr<Running> r(
        new Running(new vyrGetThread(vyrSettings::stream(), QFile::encodeName(name), "SCRIPT")));
    r->thread->setProgramEnd([](int) {});
    r->start();
    QVERIFY(r->ended());
    QTRY_VERIFY(r->c().hasSat(99));
    for (int i = 1; i <= times.size(); ++i)
      QCOMPARE(r->c().hasSat(i), !dropped.contains(i));
    QCOMPARE(r->c().count("abcd: Wrong observation epoch(s)"), dropped.size());
  }

  void fileModeEnds_data() {
    QTest::addColumn<bool>("rnxPath");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown format") << true << QByteArray("RTCM_9") << 1;
    QTest::newRow("unreadable file") << true << QByteArray("SCRIPT") << 1;
  }
  void fileModeEnds() {
    QFETCH(bool, rnxPath);
    QFETCH(QByteArray, format);
    QFETCH(int, code);
    if (rnxPath)
      QSettings().setValue("rnxPath", home.path());
    std::unique_ptr<Running> r(new Running(new vyrGetThread(
        vyrSettings::stream(), QFile::encodeName(home.filePath("missing.rtc")), format)));
    std::atomic<int> endCode{-1};
    r->thread->setProgramEnd([&endCode](int c) { endCode = c; });
    r->start();
    QVERIFY(r->ended());
    QCOMPARE(int(endCode), code);
    QVERIFY(r->c().obs_.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestGetThread)
#include "tst_getthread.moc"
