// The synchronizer's outputs driven through newObs with made-up observations:
// the per-second release, the plain-text file and both binary ports with real
// clients on 127.0.0.1.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "GPSDecoder.h"
#include "obstext.h"
#include "rawclients.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrcaster.h"
#include "vyrhome.h"
#include "vyroutport.h"
#include "vyrportrecord.h"
#include "vyrrepeatedlines.h"

namespace {

const int week = 1500;

// The code value carries the satellite number, so satellite 12 shows up as 20000012.000 in the
// text file. Fields not set here keep their initial values, which plainTextLine expects to be
// written as zeros.
t_obsInternal makeObs(double sec, int prn = 1, char sys = 'G') {
  t_obsInternal o;
  o.satSys = sys;
  o.satNum = prn;
  o.GPSWeek = week;
  o.GPSWeeks = sec;
  o.C1 = 20000000.0 + prn;
  return o;
}

// Each call hands over a list with a single observation. The list is a temporary, so a block
// written by a later call cannot lean on it.
void feed(vyrCaster& caster, double sec, int prn = 1, const QByteArray& staID = "WTZR0",
          bool firstObs = true) {
  caster.newObs(staID, firstObs, {makeObs(sec, prn)});
}

using testenv::readFile;

// The seconds of week of the observations in the file, one list per epoch
// block, in file order.
QList<QList<double>> fileEpochs(const QByteArray& text, bool* wellFormed) {
  // Field 3 is the seconds column, after station, satellite and week. Lines with fewer fields are
  // left out of the lists, so a caller that cares about the format also has to look at wellFormed.
  QList<QList<double>> epochs;
  for (const obstext::t_block& block : obstext::blocks(text, wellFormed)) {
    epochs.append(QList<double>());
    for (const obstext::t_fields& f : block)
      if (f.size() > 3)
        epochs.last().append(f[3].toDouble());
  }
  return epochs;
}

// "BEGEPOCH", records, "ENDEPOCH", repeated; false on any other framing.
bool parseSync(const QByteArray& data, QList<QList<t_obsInternal>>& epochs) {
  int pos = 0;
  while (pos < data.size()) {
    if (data.mid(pos, 8) != "BEGEPOCH")
      return false;
    pos += 8;
    QList<t_obsInternal> epoch;
    while (data.mid(pos, 8) != "ENDEPOCH") {
      t_obsInternal rec;
      if (!portRecord::decode(data.constData() + pos, int(data.size() - pos), rec))
        return false;
      epoch.append(rec);
      pos += portRecord::size;
    }
    if (epoch.isEmpty())
      return false;
    pos += 8;
    epochs.append(epoch);
  }
  return true;
}

bool parseUsync(const QByteArray& data, QList<t_obsInternal>& records) {
  const int step = 6 + portRecord::size;
  if (data.size() % step != 0)
    return false;
  for (int pos = 0; pos < data.size(); pos += step) {
    t_obsInternal rec;
    if (data.mid(pos, 6) != "BEGOBS" ||
        !portRecord::decode(data.constData() + pos + 6, portRecord::size, rec))
      return false;
    records.append(rec);
  }
  return true;
}

QList<double> secondsOf(const QList<t_obsInternal>& records) {
  QList<double> out;
  for (const t_obsInternal& r : records)
    out << r.GPSWeeks;
  return out;
}

QList<QByteArray> messages(const QSignalSpy& spy) {
  QList<QByteArray> out;
  for (const QList<QVariant>& call : spy)
    out << call.at(0).toByteArray();
  return out;
}

// A client of one of the synchronizer's ports, connected and accepted.
class Client {
 public:
  bool open(quint16 port, QSignalSpy& spy) {
    // A connection can be complete for the client while the server has not accepted it yet, and
    // seconds released in between would not reach it. So open() also waits for a new message in
    // the spy. qWait runs the event loop, which the synchronizer in this same thread needs in
    // order to accept.
    const qsizetype before = spy.count();
    sock.connectToHost(QHostAddress::LocalHost, port);
    if (!sock.waitForConnected(5000))
      return false;
    QDeadlineTimer deadline(5000);
    while (spy.count() == before && !deadline.hasExpired())
      QTest::qWait(5);
    return spy.count() > before;
  }
  // Everything the port has sent once at least n bytes arrived.
  QByteArray readAtLeast(qint64 n) {
    // Waiting through the event loop lets the synchronizer send and the socket receive. After 5
    // seconds the bytes that did arrive are returned, so a missing record fails the caller's
    // comparison instead of hanging. Bytes returned once are gone from the socket, and the next
    // call gives just what came after them.
    QDeadlineTimer deadline(5000);
    while (sock.bytesAvailable() < n && !deadline.hasExpired())
      QTest::qWait(5);
    return sock.readAll();
  }
  QTcpSocket sock;
};

// A synchronizer without file, with both ports and one client on each. The
// settings must name uport as outUPort before open().
struct BothPorts {
  quint16 port = testenv::freePort();
  quint16 uport = testenv::freePort();
  std::unique_ptr<vyrCaster> caster;
  std::unique_ptr<QSignalSpy> spy;
  Client sync, usync;
  bool open() {
    caster = std::make_unique<vyrCaster>(testenv::casterSettingsWith(QString(), port));
    spy = std::make_unique<QSignalSpy>(caster.get(), &vyrCaster::newMessage);
    return sync.open(port, *spy) && usync.open(uport, *spy);
  }
};

// Bytes the kernel still holds for a socket: unsent, or received but unread.
int outQueue(const QAbstractSocket& s) {
  // A failed ioctl leaves -1, so a comparison with 0 does not take it for an empty queue.
  int n = -1;
  ::ioctl(int(s.socketDescriptor()), SIOCOUTQ, &n);
  return n;
}
int inQueue(const QAbstractSocket& s) {
  int n = -1;
  ::ioctl(int(s.socketDescriptor()), SIOCINQ, &n);
  return n;
}

} // namespace

class TestCasterOutputs : public QObject {
  Q_OBJECT
 public:
  // Set by main() before the tests run; the observation file of each test lies in it.
  QString dir;

 private:
  QString obsFilePath() const { return QDir(dir).filePath("sync.txt"); }

  // Fresh settings for one synchronizer.
  void configure(const QVariantMap& values) {
    // Clearing first drops the keys of the preceding test, so a key not named in values is really
    // absent. This has to come before the synchronizer is constructed, unless the test is about a
    // later re-read.
    QSettings s;
    s.clear();
    for (auto it = values.begin(); it != values.end(); ++it)
      s.setValue(it.key(), it.value());
    s.sync();
  }

 private slots:
  // Runs before each data row as well, so blocks left by an earlier row are not counted in the
  // next one.
  void init() { QFile::remove(obsFilePath()); }

  // Each arrival is a second of week; after it, the number of epoch blocks
  // written so far is compared. The file then holds the given epochs.
  void releaseTiming_data() {
    QTest::addColumn<int>("waitTime");
    QTest::addColumn<QList<double>>("arrivals");
    QTest::addColumn<QList<int>>("blocksAfter");
    QTest::addColumn<QList<QList<double>>>("epochs");

    QTest::newRow("wait 1") << 1 << QList<double>{100, 100, 101, 102} << QList<int>{0, 0, 1, 2}
                            << QList<QList<double>>{{100, 100}, {101}};
    QTest::newRow("wait 5") << 5 << QList<double>{100, 101, 102, 103, 104, 105, 106}
                            << QList<int>{0, 0, 0, 0, 0, 1, 2}
                            << QList<QList<double>>{{100}, {101}};
    QTest::newRow("wait 0 is 1") << 0 << QList<double>{100, 101} << QList<int>{0, 1}
                                 << QList<QList<double>>{{100}};
    // 10.5 lies in second 11 and so releases second 10.
    // 10.6 is nearer to second 11 than 10.5 of the same station.
    QTest::newRow("rounding") << 1 << QList<double>{10.49, 10.5, 10.6, 12.0}
                              << QList<int>{0, 1, 1, 2} << QList<QList<double>>{{10.49}, {10.6}};
    // Empty seconds of a jump give no block at all.
    QTest::newRow("jump") << 5 << QList<double>{100, 102, 200} << QList<int>{0, 0, 2}
                          << QList<QList<double>>{{100}, {102}};
    // The later second is held back until its own wait is over.
    QTest::newRow("partial range")
        << 5 << QList<double>{100, 103, 106} << QList<int>{0, 0, 1} << QList<QList<double>>{{100}};
  }
  void releaseTiming() {
    QFETCH(int, waitTime);
    QFETCH(QList<double>, arrivals);
    QFETCH(QList<int>, blocksAfter);
    QFETCH(QList<QList<double>>, epochs);
    configure({{"waitTime", QString::number(waitTime)}, {"outFile", obsFilePath()}});
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
    for (int ii = 0; ii < arrivals.size(); ++ii) {
      feed(caster, arrivals[ii], ii + 1);
      QCOMPARE(readFile(obsFilePath()).count("BEGEPOCH\n"), blocksAfter[ii]);
    }
    bool wellFormed = false;
    QCOMPARE(fileEpochs(readFile(obsFilePath()), &wellFormed), epochs);
    QVERIFY(wellFormed);
  }

  // A second holds one epoch per station, the one nearest to it, and each
  // satellite once; file and port alike.
  void oneEpochPerStation_data() {
    QTest::addColumn<QStringList>("arrivals"); // "station prn seconds"
    QTest::addColumn<QStringList>("blocks");   // per block, "station prn seconds" lines
    QTest::newRow("5 Hz") << QStringList{"A 1 9.6",  "A 2 9.6",  "A 1 9.8",  "A 1 10.0",
                                         "A 2 10.0", "A 1 10.2", "A 2 10.4", "A 1 11.6"}
                          << QStringList{"A 2 10|A 1 10"};
    QTest::newRow("600 ms after the second")
        << QStringList{"A 1 9.6", "A 2 9.6", "A 1 10.6", "A 2 10.6", "A 1 11.6"}
        << QStringList{"A 2 9.6|A 1 9.6", "A 2 10.6|A 1 10.6"};
    QTest::newRow("two stations") << QStringList{"A 1 10.0", "B 1 9.6", "B 1 10.4", "A 1 12.0"}
                                  << QStringList{"B 1 9.6|A 1 10"};
    QTest::newRow("equally near") << QStringList{"A 1 10.3", "A 2 9.7", "A 1 12.0"}
                                  << QStringList{"A 2 9.7"};
    QTest::newRow("satellite twice") << QStringList{"A 1 10.0", "A 2 10.0", "A 1 10.0", "A 1 12.0"}
                                     << QStringList{"A 1 10|A 2 10"};
  }
  void oneEpochPerStation() {
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, blocks);
    configure({{"waitTime", "1"}});
    const quint16 port = testenv::freePort();
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), port));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    Client sync;
    QVERIFY(sync.open(port, spy));
    for (const QString& a : arrivals) {
      const QStringList f = a.split(' ');
      feed(caster, f[2].toDouble(), f[1].toInt(), f[0].toLatin1());
    }
    QStringList fromFile;
    for (const obstext::t_block& block : obstext::blocks(readFile(obsFilePath()))) {
      fromFile << QString();
      for (const obstext::t_fields& f : block)
        if (f.size() > 3)
          fromFile.last() += QStringLiteral("%1%2 %3 %4")
                                 .arg(fromFile.last().isEmpty() ? "" : "|", f[0])
                                 .arg(f[1].mid(1).toInt())
                                 .arg(f[3].toDouble());
    }
    QCOMPARE(fromFile, blocks);
    qint64 records = 0;
    for (const QString& b : blocks)
      records += b.count('|') + 1;
    QList<QList<t_obsInternal>> epochs;
    QVERIFY(parseSync(sync.readAtLeast(16 * blocks.size() + records * portRecord::size), epochs));
    QStringList fromPort;
    for (const QList<t_obsInternal>& e : epochs) {
      QStringList lines;
      for (const t_obsInternal& r : e)
        lines << QStringLiteral("%1 %2 %3").arg(r.StatID).arg(r.satNum).arg(r.GPSWeeks);
      fromPort << lines.join('|');
    }
    QCOMPARE(fromPort, blocks);
  }

  void releaseSettingsRereadWithMountpoints() {
    configure({{"waitTime", "5"}});
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
    QSettings().setValue("waitTime", "1");
    caster.slotReadMountPoints();
    feed(caster, 100);
    feed(caster, 101);
    QCOMPARE(readFile(obsFilePath()).count("BEGEPOCH\n"), 1);
  }

  // Records filed, released or dropped: what is written later comes from the
  // synchronizer's own copies, a second already released is not written again.
  void recordsFiledReleasedOrDropped() {
    configure({{"waitTime", "1"}, {"outFile", obsFilePath()}});
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
    feed(caster, 100);
    feed(caster, 101);
    feed(caster, 99);
    feed(caster, 102);
    bool wellFormed = false;
    QCOMPARE(fileEpochs(readFile(obsFilePath()), &wellFormed),
             (QList<QList<double>>{{100}, {101}}));
  }

  void oldEpoch_data() {
    QTest::addColumn<QString>("outFile");
    QTest::addColumn<int>("outPort");
    QTest::addColumn<bool>("firstObs");
    QTest::addColumn<double>("late");
    QTest::addColumn<QByteArray>("message");
    const QByteArray msg = "Station LATE1: old epoch 101 thrown away";
    const int port = testenv::freePort();
    QTest::newRow("file set") << "f" << 0 << true << 101.0 << msg;
    QTest::newRow("port set") << "" << port << true << 101.0 << msg;
    QTest::newRow("rounded") << "f" << 0 << true << 100.5 << msg;
    QTest::newRow("earlier second")
        << "f" << 0 << true << 95.2 << QByteArray("Station LATE1: old epoch 95 thrown away");
    QTest::newRow("not first") << "f" << 0 << false << 101.0 << QByteArray();
    QTest::newRow("no output set") << "" << 0 << true << 101.0 << QByteArray();
  }
  void oldEpoch() {
    QFETCH(QString, outFile);
    QFETCH(int, outPort);
    QFETCH(bool, firstObs);
    QFETCH(double, late);
    QFETCH(QByteArray, message);
    configure({{"waitTime", "1"}});
    vyrCaster caster(
        testenv::casterSettingsWith(outFile.isEmpty() ? QString() : obsFilePath(), outPort));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    feed(caster, 100);
    feed(caster, 102); // releases 100 and 101
    feed(caster, late, 7, "LATE1", firstObs);
    QCOMPARE(messages(spy), message.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{message});
    // The second is not written again.
    feed(caster, 103);
    if (outFile.isEmpty())
      return;
    bool wellFormed = false;
    QCOMPARE(fileEpochs(readFile(obsFilePath()), &wellFormed),
             (QList<QList<double>>{{100}, {102}}));
  }

  // A stream 8 s behind another for 5 minutes, with a wait of 5 s: every one
  // of its epochs comes too late. The first is said, the others counted at
  // growing intervals of the limiter's clock (moved here with the data).
  // Its id holds an escape and a byte that is no UTF-8: escaped in each line.
  void lateStreamBoundedLog() {
    static qint64 nowMs = 0;
    nowMs = 0;
    t_repeatedLines::setDefaultClock([] { return nowMs; });
    configure({{"waitTime", "5"}});
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    for (int s = 0; s < 300; ++s) {
      nowMs = s * 1000;
      feed(caster, 1000 + s, 1, "ONTIME");
      feed(caster, 1000 + s - 8, 2, "LATE\x1b\xfc");
    }
    t_repeatedLines::setDefaultClock(nullptr);
    const QByteArray station = "Station LATE\\x1B\\xFC: old epoch ";
    QCOMPARE(
        messages(spy),
        (QList<QByteArray>{station + "992 thrown away",
                           station + "1052 thrown away (repeated 60 times since last logged)",
                           station + "1172 thrown away (repeated 120 times since last logged)"}));
  }

  void binSampl() {
    configure({{"waitTime", "1"}, {"binSampl", 30}});
    const quint16 port = testenv::freePort();
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), port));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    Client client;
    QVERIFY(client.open(port, spy));
    // Epoch keys are whole seconds since the start of GPS time: week 1500
    // starts at a multiple of 30.
    for (double sec : {59.0, 60.0, 61.0, 89.0, 90.0, 91.0, 119.0, 150.0})
      feed(caster, sec);
    bool wellFormed = false;
    QCOMPARE(fileEpochs(readFile(obsFilePath()), &wellFormed), (QList<QList<double>>{{60}, {90}}));
    const QByteArray data = client.readAtLeast(2 * (16 + portRecord::size));
    QList<QList<t_obsInternal>> epochs;
    QVERIFY(parseSync(data, epochs));
    QCOMPARE(epochs.size(), 2);
    QCOMPARE(epochs[0][0].GPSWeeks, 60.0);
    QCOMPARE(epochs[1][0].GPSWeeks, 90.0);
  }

  // Two stations and a long id: the file and the port agree on the order
  // (latest arrival first) and on the cut id.
  void orderAndStationId() {
    configure({{"waitTime", "1"}, {"outUPort", testenv::freePort()}});
    const quint16 port = testenv::freePort();
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), port));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    Client sync;
    QVERIFY(sync.open(port, spy));
    const QByteArray longId = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    feed(caster, 100.0, 1, "STA_A");
    feed(caster, 100.2, 2, longId);
    feed(caster, 100.1, 3, "STA_C");
    feed(caster, 101.0, 4, "STA_A");

    const QByteArray text = readFile(obsFilePath());
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[1].startsWith("STA_C G03 "));
    QVERIFY(lines[2].startsWith("ABCDEFGHIJKLMNOPQRST G02 "));
    QVERIFY(lines[3].startsWith("STA_A G01 "));

    QList<QList<t_obsInternal>> epochs;
    QVERIFY(parseSync(sync.readAtLeast(16 + 3 * portRecord::size), epochs));
    QCOMPARE(epochs.size(), 1);
    QCOMPARE(epochs[0].size(), 3);
    QCOMPARE(QByteArray(epochs[0][0].StatID), QByteArray("STA_C"));
    QCOMPARE(QByteArray(epochs[0][1].StatID), QByteArray("ABCDEFGHIJKLMNOPQRST"));
    QCOMPARE(QByteArray(epochs[0][2].StatID), QByteArray("STA_A"));
  }

  // The unsynchronized port sends every arrival at once, the late one too.
  void unsyncSeesDropped() {
    BothPorts ports;
    configure({{"waitTime", "1"}, {"outUPort", ports.uport}});
    QVERIFY(ports.open());
    vyrCaster& caster = *ports.caster;
    Client& sync = ports.sync;
    Client& usync = ports.usync;
    // The two ports count their clients separately, so both start at 1.
    QCOMPARE(messages(*ports.spy),
             (QList<QByteArray>{"New Connection # 1", "New Connection (usync) # 1"}));

    feed(caster, 100.0, 1);
    QList<t_obsInternal> records;
    // One record of 142 bytes has to be there although second 100 has not been released on the
    // synchronized port.
    QVERIFY(parseUsync(usync.readAtLeast(142), records));
    QCOMPARE(secondsOf(records), QList<double>{100.0});

    feed(caster, 101.0, 2);
    feed(caster, 99.0, 3); // too old
    feed(caster, 102.0, 4);
    // Three more records are awaited, since the first was already taken from the socket. They are
    // appended to the same list, which then holds all four arrivals in their order, the late 99
    // included.
    QVERIFY(parseUsync(usync.readAtLeast(3 * 142), records));
    QCOMPARE(secondsOf(records), (QList<double>{100, 101, 99, 102}));
    QCOMPARE(records[2].satNum, 3);
    QCOMPARE(QByteArray(records[2].StatID), QByteArray("WTZR0"));

    QList<QList<t_obsInternal>> epochs;
    // The synchronized port gets 100 and 101 only: 99 was dropped and 102 is still waiting.
    QVERIFY(parseSync(sync.readAtLeast(2 * (16 + 136)), epochs));
    QCOMPARE(epochs.size(), 2);
    QCOMPARE(secondsOf(epochs[0]), QList<double>{100});
    QCOMPARE(secondsOf(epochs[1]), QList<double>{101});
  }

  void plainTextLine() {
    configure({{"waitTime", "1"}});
    vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
    t_obsInternal a = makeObs(3600.1234567, 5, 'G');
    t_obsInternal& r = a;
    r.C1 = 20000000.1234;
    r.C2 = -1.0;
    r.P1 = 0.0;
    r.P2 = 1234567890123.0; // wider than its column
    r.L1 = 105100000.2496;
    r.L2 = -81234567.891;
    r.slip_cnt_L1 = 17;
    r.lock_timei_L2 = 99;
    r.S1 = 45.25;
    r.S2 = 3.0;
    r.SNR1 = 7;
    r.SNR2 = 1;
    caster.newObs("WTZR0", true, {a});
    const t_obsInternal b = makeObs(3600.0, 12, 'R');
    caster.newObs("ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, {b});
    feed(caster, 3601.0);
    const QByteArray expected =
        "BEGEPOCH\n"
        "ABCDEFGHIJKLMNOPQRST R12 1500   3600.0000000   20000012.000          0.000"
        "          0.000          0.000          0.000          0.000          0.000"
        "          0.000 0 0\n"
        "WTZR0 G05 1500   3600.1234567   20000000.123         -1.000          0.000"
        " 1234567890123.000  105100000.250  -81234567.891         45.250          3.000"
        " 7 1\n"
        "ENDEPOCH\n";
    QCOMPARE(readFile(obsFilePath()), expected);
  }

  void plainTextAppend_data() {
    QTest::addColumn<int>("rnxAppend");
    QTest::addColumn<int>("blocks");
    // Each run writes both of its seconds, the second one at its end.
    QTest::newRow("append") << 2 << 4;
    QTest::newRow("truncate") << 0 << 2;
  }
  void plainTextAppend() {
    QFETCH(int, rnxAppend);
    QFETCH(int, blocks);
    configure({{"waitTime", "1"}, {"rnxAppend", rnxAppend}});
    for (int run = 0; run < 2; ++run) {
      vyrCaster caster(testenv::casterSettingsWith(obsFilePath(), 0));
      feed(caster, 100);
      feed(caster, 101);
    }
    QCOMPARE(readFile(obsFilePath()).count("BEGEPOCH\n"), blocks);
  }

  // A file that does not open is said once and tried again at every released
  // second: once its folder is there it holds the seconds from then on.
  void plainTextOpenedLater() {
    configure({{"waitTime", "1"}});
    const QString folder = QDir(dir).filePath("later");
    const QString file = folder + "/sync.txt";
    QList<QByteArray> said;
    vyrCaster caster(testenv::casterSettingsWith(file, 0),
                     [&said](const QByteArray& line) { said << line; });
    for (int sec = 100; sec < 104; ++sec)
      feed(caster, sec);
    QVERIFY(QDir().mkpath(folder));
    for (int sec = 104; sec < 107; ++sec)
      feed(caster, sec);
    bool wellFormed = false;
    QCOMPARE(fileEpochs(readFile(file), &wellFormed), (QList<QList<double>>{{103}, {104}, {105}}));
    QVERIFY(wellFormed);
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0], "vyrCaster: Cannot open observation file " + QFile::encodeName(file) +
                          ": No such file or directory");
  }

  // What the constructor reports, caught on its way to the application log.
  void constructionMessages_data() {
    QTest::addColumn<bool>("badFile");
    QTest::addColumn<int>("syncPort");
    QTest::addColumn<int>("uPort");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray syncMsg = "vyrCaster: cannot listen on sync port";
    const QByteArray usyncMsg = "vyrCaster: cannot listen on usync port";
    QTest::newRow("file") << true << 0 << 0
                          << QList<QByteArray>{"vyrCaster: Cannot open observation file "};
    QTest::newRow("sync above range") << false << 65536 + 2101 << 0 << QList<QByteArray>{syncMsg};
    // Refused by the settings check, before any listening.
    QTest::newRow("usync negative")
        << false << 0 << -5
        << QList<QByteArray>{"Setting outUPort: \"-5\" is not a port (1-65535); no port opened"};
    QTest::newRow("both in use") << false << -1 << -1 << QList<QByteArray>{syncMsg, usyncMsg};
  }
  void constructionMessages() {
    QFETCH(bool, badFile);
    QFETCH(int, syncPort);
    QFETCH(int, uPort);
    QFETCH(QList<QByteArray>, expected);
    // -1: a port that another server holds.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    if (syncPort == -1)
      syncPort = holder.serverPort();
    if (uPort == -1)
      uPort = holder.serverPort();
    configure({{"outUPort", uPort}});
    const QString file = badFile ? QDir(dir).filePath("missing/sync.txt") : QString();
    QList<QByteArray> got;
    vyrCaster caster(testenv::casterSettingsWith(file, syncPort),
                     [&got](const QByteArray& line) { got << line; });
    QCOMPARE(got.size(), expected.size());
    for (int ii = 0; ii < got.size(); ++ii)
      QVERIFY2(got[ii].startsWith(expected[ii]), got[ii].constData());
    // Never listening on a port number wrapped into range.
    for (QTcpServer* server : caster.findChildren<QTcpServer*>())
      QVERIFY(!server->isListening());
  }

  // Connection numbers count the clients listed; a client that leaves is
  // forgotten at once, and what clients send is thrown away.
  void clientsAcceptedAndForgotten() {
    configure({{"waitTime", "1"}});
    const quint16 port = testenv::freePort();
    vyrCaster caster(testenv::casterSettingsWith(QString(), port));
    QSignalSpy spy(&caster, &vyrCaster::newMessage);
    Client c1, c2, c3;
    QVERIFY(c1.open(port, spy));
    QVERIFY(c2.open(port, spy));
    c1.sock.disconnectFromHost();
    QTRY_COMPARE(caster.findChildren<QTcpSocket*>().size(), 1);
    QVERIFY(c3.open(port, spy));
    QCOMPARE(messages(spy),
             (QList<QByteArray>{"New Connection # 1", "New Connection # 2", "New Connection # 2"}));

    c3.sock.write(QByteArray(4 << 20, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(c3.sock.bytesToWrite() == 0 && outQueue(c3.sock) == 0, 10000);
    for (QTcpSocket* server : caster.findChildren<QTcpSocket*>())
      QTRY_VERIFY(inQueue(*server) == 0 && server->bytesAvailable() == 0);

    feed(caster, 100);
    feed(caster, 101);
    QList<QList<t_obsInternal>> e2, e3;
    QVERIFY(parseSync(c2.readAtLeast(16 + 136), e2));
    QVERIFY(parseSync(c3.readAtLeast(16 + 136), e3));
    QCOMPARE(e2.size(), 1);
    QCOMPARE(e3.size(), 1);
  }

  // A client that reads nothing is dropped once more than 1 MiB waits for it,
  // not before: what the system does not take stays queued instead of being
  // waited for. The other client gets everything meanwhile.
  void stalledClientDropped_data() {
    QTest::addColumn<bool>("synchronized");
    QTest::newRow("sync port") << true;
    QTest::newRow("usync port") << false;
  }
  void stalledClientDropped() {
    QFETCH(bool, synchronized);
    const quint16 uport = testenv::freePort();
    const quint16 port = testenv::freePort();
    configure({{"waitTime", "1"}, {"outUPort", uport}});
    auto* caster = new vyrCaster(testenv::casterSettingsWith(QString(), port));
    QSignalSpy spy(caster, &vyrCaster::newMessage);
    const quint16 used = synchronized ? port : uport;
    testenv::ThreadedReader healthy(used);
    testenv::StalledClient stalled(used);
    QVERIFY(healthy.connected && stalled.connected);
    QTRY_COMPARE(spy.count(), 2);

    const int perSecond = 50;
    int seconds = 0;
    int afterDrop = 0;
    qint64 mostWaiting = 0;
    // Bounded, in case a fault keeps the stalled client.
    QDeadlineTimer deadline(30000);
    while (seconds < 5000 && afterDrop < 10 && !deadline.hasExpired()) {
      for (int prn = 1; prn <= perSecond; ++prn)
        feed(*caster, 100 + seconds, prn);
      ++seconds;
      QCoreApplication::processEvents();
      const QList<QTcpSocket*> listed = caster->findChildren<QTcpSocket*>();
      for (const QTcpSocket* s : listed)
        mostWaiting = qMax(mostWaiting, s->bytesToWrite());
      if (listed.size() == 1)
        ++afterDrop;
    }
    QCOMPARE(afterDrop, 10);
    // Kept while it had up to 1 MiB waiting, and far beyond what one write adds.
    QVERIFY2(mostWaiting > maxClientBacklog / 2 && mostWaiting <= maxClientBacklog,
             QByteArray::number(mostWaiting).constData());

    QByteArray stalledData;
    QVERIFY(stalled.drainUntilClosed(stalledData));

    for (QTcpSocket* s : caster->findChildren<QTcpSocket*>())
      QTRY_COMPARE(s->bytesToWrite(), 0);
    delete caster;
    QTRY_VERIFY_WITH_TIMEOUT(healthy.done, 15000);
    QVERIFY(healthy.endedByPeer);
    const QByteArray& all = healthy.received;
    if (synchronized) {
      QList<QList<t_obsInternal>> epochs;
      QVERIFY(parseSync(all, epochs));
      // The last second, still waiting for late streams, goes out at the end.
      QCOMPARE(epochs.size(), seconds);
      QCOMPARE(epochs.last().size(), perSecond);
    } else {
      QCOMPARE(all.size(), qsizetype(seconds) * perSecond * 142);
    }
    QVERIFY(stalledData.size() < all.size());
    QVERIFY(all.startsWith(stalledData));
  }

  // Every field goes out in the 136-byte record on both ports and reads
  // back the same.
  void recordsFieldForField() {
    BothPorts ports;
    configure({{"waitTime", "1"}, {"outUPort", ports.uport}});
    QVERIFY(ports.open());
    vyrCaster& caster = *ports.caster;
    Client& sync = ports.sync;
    Client& usync = ports.usync;

    // The time 86399.9 rounds to second 86400, so the observation at 86402 below is late enough to
    // release it. Apart from the time, the fractional values are exact in binary, so equality on
    // reading back does not depend on rounding.
    t_obsInternal obs = makeObs(86399.9, 22, 'S');
    t_obsInternal want = obs;
    want.flags = 0;
    want.slot = 0;
    want.C1 = 1.5;
    want.C2 = -2.25;
    want.P1 = 21234567.125;
    want.P2 = 21234569.5;
    want.L1 = 111589123.0625;
    want.L2 = -86952311.75;
    want.slip_cnt_L1 = 3;
    want.slip_cnt_L2 = -1;
    want.lock_timei_L1 = 127;
    want.lock_timei_L2 = 0;
    want.S1 = 47.5;
    want.S2 = 38.25;
    want.SNR1 = 8;
    want.SNR2 = 6;
    // Copied before the station id is filled in: the id of the outgoing record has to come from
    // the first argument of newObs.
    obs = want;
    qstrcpy(want.StatID, "REC01");
    caster.newObs("REC01", true, {obs});
    feed(caster, 86402.0);

    QList<t_obsInternal> urecs;
    QVERIFY(parseUsync(usync.readAtLeast(2 * 142), urecs));
    QList<QList<t_obsInternal>> epochs;
    const QByteArray syncData = sync.readAtLeast(16 + 136);
    // The exact size shows that the second observation is still waiting. The unsynchronized port
    // has already sent both, and the first of its records is the one compared.
    QCOMPARE(syncData.size(), 16 + 136);
    QVERIFY(parseSync(syncData, epochs));
    QCOMPARE(epochs.size(), 1);
    for (const t_obsInternal& got : {urecs[0], epochs[0][0]}) {
      QCOMPARE(got.flags, want.flags);
      QCOMPARE(QByteArray(got.StatID), QByteArray(want.StatID));
      QCOMPARE(got.satSys, want.satSys);
      QCOMPARE(got.satNum, want.satNum);
      QCOMPARE(got.slot, want.slot);
      QCOMPARE(got.GPSWeek, want.GPSWeek);
      QCOMPARE(got.GPSWeeks, want.GPSWeeks);
      QCOMPARE(got.C1, want.C1);
      QCOMPARE(got.C2, want.C2);
      QCOMPARE(got.P1, want.P1);
      QCOMPARE(got.P2, want.P2);
      QCOMPARE(got.L1, want.L1);
      QCOMPARE(got.L2, want.L2);
      QCOMPARE(got.slip_cnt_L1, want.slip_cnt_L1);
      QCOMPARE(got.slip_cnt_L2, want.slip_cnt_L2);
      QCOMPARE(got.lock_timei_L1, want.lock_timei_L1);
      QCOMPARE(got.lock_timei_L2, want.lock_timei_L2);
      QCOMPARE(got.S1, want.S1);
      QCOMPARE(got.S2, want.S2);
      QCOMPARE(got.SNR1, want.SNR1);
      QCOMPARE(got.SNR2, want.SNR2);
    }
  }
};

// The settings are redirected before the application object is made, so it does not touch the
// user's own. A vyrApp is needed because constructionMessages catches its newMessage signal. The
// directory is declared first and so outlives the application and the tests that write into it.
int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, false);
  TestCasterOutputs t;
  t.dir = dir.path();
  return QTest::qExec(&t, argc, argv);
}

#include "tst_caster_outputs.moc"
