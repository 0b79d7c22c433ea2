// A live RTCM 2 stream through a real caster (str2str on 127.0.0.1): the Bend
// capture with a message 22 of no data words spliced in. The program skips
// that message with a log line and stays connected.
#include <QtTest>

#include <QTcpSocket>
#include <csignal>

#include "RTCM2/RTCM2.h"
#include "RTCM2/RTCM2Decoder.h"
#include "rtcm2encoder.h"
#include "rtcm3peers.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;
using testpeer::Str2StrCaster;

namespace {
// The capture with an empty message 22 in front of its n-th header word; a
// filler word after it ends as the word before that header did.
QByteArray spliceEmpty22(const QByteArray& capture, int n) {
  rtcm2::ThirtyBitWord w;
  QList<int> dataBytes; // positions of the bytes that carry data
  for (int i = 0; i < capture.size(); ++i) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if ((c & 0x40) == 0)
      continue;
    dataBytes << i;
    w.append(c);
    if (w.isHeader() && --n == 0) {
      // Above the header word: D29* and D30* of the word before it.
      const unsigned int previous = w.all() >> 30;
      const int first = dataBytes[dataBytes.size() - 5];
      rtcm2enc::Stream s;
      s.last = previous;
      s.packet(22, 205, 100, 0, rtcm2enc::Bits());
      s.align((previous >> 1) & 1, previous & 1);
      return capture.left(first) + s.bytes + capture.mid(first);
    }
  }
  return QByteArray();
}
} // namespace

class TestE2ERtcm2Stream : public QObject {
  Q_OBJECT
 private slots:
  void emptyMessageKeepsTheConnection() {
    if (!Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    const QString path = rtcm3peers::sample("gpsd/daemon-rtcm2.bend.log");
    if (path.isEmpty())
      VYR_SKIP_OR_FAIL("sample gpsd/daemon-rtcm2.bend.log not found");
    QByteArray capture = testenv::readFile(path);
    const QByteArray stream = spliceEmpty22(capture, 60);
    QVERIFY(!stream.isEmpty());

    Str2StrCaster caster;
    QVERIFY(caster.start());
    Home home;
    home.set({{"mountPoints", QStringList{caster.entry("RTCM_2")}},
              {"logFile", home.file("log")},
              {"messTypes", "MNT0"}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    // The caster relays to the clients connected: the program is one of them
    // once it has its decoder.
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains("Get Data: MNT0 in RTCM 2.x format"), 15000);
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, caster.inputPort());
    QVERIFY(feed.waitForConnected(5000));
    feed.write(stream);
    QVERIFY(feed.waitForBytesWritten(5000));

    // Each message is logged by the scan, so the last line comes after
    // everything behind the splice.
    RTCM2Decoder reference("MNT0");
    QByteArray copy = stream;
    QStringList errors;
    reference.Decode(copy.data(), int(copy.size()), errors);
    const int messages = int(reference.messageTypes.size());
    QVERIFY(messages > 150);
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").count(" MNT0: Received message type ") >= messages,
                             20000);
    const QByteArray log = home.read("log");
    QCOMPARE(log.count(" MNT0: Received message type "), messages);
    QCOMPARE(log.count(" MNT0: Received message type 22 "), reference.messageTypes.count(22));
    QCOMPARE(log.count("MNT0: Message type 22 with 0 data words skipped"), 1);
    QVERIFY2(!log.contains("reconnecting"), log.constData());
    QVERIFY(!log.contains("Error"));
    QCOMPARE(log.count("Get Data: MNT0"), 1);

    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
  }
};

QTEST_GUILESS_MAIN(TestE2ERtcm2Stream)
#include "tst_e2e_rtcm2stream.moc"
