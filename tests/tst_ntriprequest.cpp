// The NTRIP request as a caster or proxy receives it, byte for byte, and the
// caster's reply as the stream reads and classifies it.
#include <QtTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakepeer.h"
#include "testenv.h"
#include "vyrgetthread.h"
#include "vyrntriprequest.h"

using ntrip::t_replyKind;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
// Stands in the expected bytes of each request compared in full below, so a changed agent string
// in the request code has to be changed here too.
const QByteArray agent = "User-Agent: NTRIP VYR/1.6.1\r\n";

// Sends one request to a silent peer and returns what the peer received.
QByteArray sent(FakePeer& peer, const QUrl& url, const QByteArray& lat = QByteArray(),
                const QByteArray& lon = QByteArray(), const QByteArray& nmea = QByteArray()) {
  // The connection count before the request is the index of the connection it is about to open,
  // since the peer numbers connections from zero. It has to be read first, and it lets one peer
  // serve several requests.
  QString msg;
  const int index = peer.connections();
  std::unique_ptr<QTcpSocket> socket(vyrGetThread::request(url, lat, lon, nmea, 5000, msg));
  // Failures come back as text in place of the request, so the caller's comparison fails and
  // prints the reason. A message counts as a failure even when a socket was returned.
  if (!socket || !msg.isEmpty())
    return "request failed: " + msg.toLatin1();
  if (!peer.waitForConnections(index + 1))
    return "peer saw no connection";
  // Deleting the socket closes our end. Only after the peer has seen that close is its buffer
  // complete, so bytes wrongly sent after the header would show up as well.
  socket.reset();
  if (!peer.waitForClosed(index))
    return "peer saw no close";
  return peer.received(index);
}

QUrl casterUrl(const FakePeer& peer, const QString& userInfoAndPath) {
  const int at = userInfoAndPath.indexOf('@');
  const QString user = at < 0 ? QString() : userInfoAndPath.left(at + 1);
  const QString path = userInfoAndPath.mid(at + 1);
  return QUrl("//" + user + "127.0.0.1:" + QString::number(peer.port()) + path);
}
} // namespace

// Settings, proxy and clock are shared by the whole process, so they are set afresh around each
// test, while the peers are local to the test that uses them.
class TestNtripRequest : public QObject {
  Q_OBJECT
  QTemporaryDir home;

 private slots:
  // Runs before the first init(), so that the clear() there works on the settings set up here.
  void initTestCase() { testenv::isolateSettings(home); }
  // Qt Test calls this before every data row too, so a proxy set by one row does not reach the
  // next.
  void init() {
    QSettings().clear();
    ntrip::setProxy({});
    // Gives the 123456 in the expected GGA sentences. The 900 ms show that the time is cut to
    // whole seconds; rounding would give 123457.
    testenv::setUtcNow(QDateTime(QDate(2024, 5, 6), QTime(12, 34, 56, 900), Qt::UTC));
  }
  void cleanup() { testenv::resetUtcNow(); }

  void authorization_data() {
    QTest::addColumn<QString>("userAndPath");
    QTest::addColumn<QByteArray>("credentials");
    // A null array means that no Authorization line is expected at all.
    QTest::newRow("none") << "/MNT0" << QByteArray();
    QTest::newRow("empty user and password") << ":@/MNT0" << QByteArray();
    QTest::newRow("plain") << "user:pass@/MNT0" << QByteArray("user:pass");
    QTest::newRow("empty user") << ":secret@/MNT0" << QByteArray(":secret");
    // The colon is sent even without a password: "user" is encoded as "user:".
    QTest::newRow("user only") << "user@/MNT0" << QByteArray("user:");
    // Percent escapes are decoded before the Base64 step, so the caster gets "p@ss" and not
    // "p%40ss".
    QTest::newRow("%40 in password") << "user:p%40ss@/MNT0" << QByteArray("user:p@ss");
    QTest::newRow("%40 and %3A in user") << "a%40b%3Ac:pw@/MNT0" << QByteArray("a@b:c:pw");
    QTest::newRow("%3A in password") << "u:x%3Ay@/MNT0" << QByteArray("u:x:y");
  }
  void authorization() {
    QFETCH(QString, userAndPath);
    QFETCH(QByteArray, credentials);
    FakePeer peer;
    QByteArray expected = "GET /MNT0 HTTP/1.0\r\n" + agent;
    if (!credentials.isNull())
      expected += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    expected += "\r\n";
    QCOMPARE(sent(peer, casterUrl(peer, userAndPath)), expected);
  }

  void requestLine_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("source table") << "" << QByteArray("GET / HTTP/1.0\r\n");
    QTest::newRow("root") << "/" << QByteArray("GET / HTTP/1.0\r\n");
    QTest::newRow("mountpoint") << "/MNT0" << QByteArray("GET /MNT0 HTTP/1.0\r\n");
    // The blank is escaped, but the escapes already present are kept; escaping them again would
    // give %25C3%25A9.
    QTest::newRow("encoded") << "/A B%C3%A9" << QByteArray("GET /A%20B%C3%A9 HTTP/1.0\r\n");
  }
  void requestLine() {
    QFETCH(QString, path);
    QFETCH(QByteArray, line);
    FakePeer peer;
    QCOMPARE(sent(peer, casterUrl(peer, path)), line + agent + "\r\n");
  }

  void throughProxy_data() {
    QTest::addColumn<QString>("userAndPath");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("source table") << "" << QByteArray("/") << QByteArray();
    // dTpw is the Base64 form of "u:p".
    QTest::newRow("stream") << "u:p@/MNT0" << QByteArray("/MNT0")
                            << QByteArray("Authorization: Basic dTpw\r\n");
  }
  void throughProxy() {
    QFETCH(QString, userAndPath);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, authorization);
    FakePeer proxy;
    // The peer plays the proxy here. Port 2101 occurs only in the URL and the request target,
    // which is why casterUrl(), which puts in the peer's own port, is not used.
    ntrip::setProxy({QStringLiteral("127.0.0.1"), proxy.port()});
    const int at = userAndPath.indexOf('@');
    const QUrl url("//" + (at < 0 ? QString() : userAndPath.left(at + 1)) + "127.0.0.1:2101" +
                   userAndPath.mid(at + 1));
    QCOMPARE(sent(proxy, url), "GET http://127.0.0.1:2101" + target + " HTTP/1.0\r\n" + agent +
                                   "Host: 127.0.0.1\r\n" + authorization + "\r\n");
  }

  void ggaAppended() {
    FakePeer peer;
    // The sentence follows the blank line that ends the header. Degrees become degrees and
    // minutes: 0.0905 * 60 = 5.43 gives 5005.4300, and 0.6628 * 60 = 39.768 gives 00839.7680.
    QCOMPARE(sent(peer, casterUrl(peer, "/MNT0"), "50.0905", "8.6628", "yes"),
             "GET /MNT0 HTTP/1.0\r\n" + agent + "\r\n" +
                 "$GPGGA,123456,5005.4300,N,00839.7680,E,1,05,1.00,+00100,M,10.000,M,,*48\r\n");
  }

  void ggaOnlyForStreams_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("nmea");
    QTest::addColumn<bool>("gga");
    QTest::newRow("source table") << "" << QByteArray("yes") << false;
    QTest::newRow("root") << "/" << QByteArray("yes") << false;
    // The length counts the slash: "/A" has two characters and gets no sentence, "/AB" has three
    // and gets one.
    QTest::newRow("two characters") << "/A" << QByteArray("yes") << false;
    QTest::newRow("three characters") << "/AB" << QByteArray("yes") << true;
    QTest::newRow("skeleton") << "/info/MNT0.skl" << QByteArray("yes") << false;
    QTest::newRow("no") << "/MNT0" << QByteArray("no") << false;
    // The switch is compared with case, so only the exact "yes" turns the sentence on.
    QTest::newRow("Yes") << "/MNT0" << QByteArray("Yes") << false;
  }
  void ggaOnlyForStreams() {
    QFETCH(QString, path);
    QFETCH(QByteArray, nmea);
    QFETCH(bool, gga);
    FakePeer peer;
    const QByteArray bytes = sent(peer, casterUrl(peer, path), "50", "8", nmea);
    // Error text from sent() contains no GGA either, so this check comes first and prints it.
    QVERIFY2(bytes.startsWith("GET "), bytes.constData());
    QCOMPARE(bytes.contains("$GPGGA,"), gga);
    QVERIFY(gga ? bytes.endsWith("\r\n\r\n$GPGGA,123456,5000.0000,N,00800.0000,E,1,05,1.00,"
                                 "+00100,M,10.000,M,,*49\r\n")
                : bytes.endsWith("\r\n\r\n"));
  }

  void ggaPositions_data() {
    QTest::addColumn<QByteArray>("lat");
    QTest::addColumn<QByteArray>("lon");
    QTest::addColumn<QByteArray>("fields");
    QTest::newRow("example") << QByteArray("50.0905") << QByteArray("8.6628")
                             << QByteArray("5005.4300,N,00839.7680,E");
    // Longitudes are brought into -180 to 180 first: 351.6 - 360 = -8.4, which is 8 degrees 24
    // minutes west. Likewise -200 + 360 = 160 east in a later row.
    QTest::newRow("east beyond 180")
        << QByteArray("0") << QByteArray("351.6") << QByteArray("0000.0000,N,00824.0000,W");
    QTest::newRow("west") << QByteArray("10.5") << QByteArray("-71.25")
                          << QByteArray("1030.0000,N,07115.0000,W");
    QTest::newRow("below -180") << QByteArray("0") << QByteArray("-200")
                                << QByteArray("0000.0000,N,16000.0000,E");
    QTest::newRow("south") << QByteArray("-33.9") << QByteArray("18.4")
                           << QByteArray("3354.0000,S,01824.0000,E");
    // 0.9999999 * 60 = 59.999994 rounds to 60.0000 at four decimals. It must carry into the
    // degrees and give 4800.0000, not 4760.0000.
    QTest::newRow("minutes carry") << QByteArray("47.9999999") << QByteArray("-0.99999999")
                                   << QByteArray("4800.0000,N,00100.0000,W");
    // Text that is no number, or empty, counts as zero, with N and E as the hemispheres.
    QTest::newRow("not numbers") << QByteArray("abc") << QByteArray("")
                                 << QByteArray("0000.0000,N,00000.0000,E");
  }
  void ggaPositions() {
    QFETCH(QByteArray, lat);
    QFETCH(QByteArray, lon);
    QFETCH(QByteArray, fields);
    const QByteArray s = ntrip::ggaSentence(lat, lon);
    QVERIFY2(s.startsWith("$GPGGA,123456," + fields + ",1,05,1.00,+00100,M,10.000,M,,*"),
             s.constData());
    QVERIFY(s.endsWith("\r\n"));
    // The checksum is the XOR of the characters between '$' and '*', both left out, written as two
    // upper-case hex digits with a leading zero if needed.
    const QByteArray body = s.mid(1, s.indexOf('*') - 1);
    unsigned char x = 0;
    for (char c : body)
      x ^= uchar(c);
    QCOMPARE(s.mid(s.indexOf('*') + 1, 2),
             QByteArray::number(x, 16).toUpper().rightJustified(2, '0'));
  }

  void controlCharactersRefused() {
    FakePeer peer;
    QUrl url = casterUrl(peer, "/MNT0");
    // In DecodedMode the blank and line breaks are part of the path itself. Sent as they stand,
    // they would end the request line early and add a header line.
    url.setPath(QStringLiteral("/MNT0 HTTP/1.0\r\nX-Injected: 1\r\n"), QUrl::DecodedMode);
    QString msg;
    QCOMPARE(vyrGetThread::request(url, "", "", "", 2000, msg), static_cast<QTcpSocket*>(nullptr));
    QVERIFY(!msg.isEmpty());
    // A sound request afterwards is the first the peer sees.
    std::unique_ptr<QTcpSocket> sound(
        vyrGetThread::request(casterUrl(peer, "/MNT1"), "", "", "", 2000, msg));
    QVERIFY(sound);
    QVERIFY(peer.waitForReceived(0, "\r\n\r\n"));
    QVERIFY(peer.received(0).startsWith("GET /MNT1 HTTP/1.0\r\n"));
    // One connection in total, and it asked for /MNT1, so the refused request never connected.
    QCOMPARE(peer.connections(), 1);
  }

  void closedPort() {
    const QUrl url(QStringLiteral("//user:secret@127.0.0.1:%1/MNT0").arg(testenv::freePort()));
    QString msg;
    QCOMPARE(vyrGetThread::request(url, "", "", "", 2000, msg), static_cast<QTcpSocket*>(nullptr));
    // The whole message is compared, which also shows that neither user nor password appears in
    // it.
    QCOMPARE(msg, QString("Connection refused\n"));
  }

  // A caster that takes longer than one wait slice to accept is still
  // reached: the connection is not given up at the first slice.
  void slowAccept() {
    // A listener with a full backlog answers no handshake until it accepts.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero, so the system picks a free one, which getsockname() reads back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    QVERIFY(::listen(fd, 0) == 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const quint16 port = ntohs(a.sin_port);
    // Takes the one place in the queue, and must be connected before the stream starts, or the
    // stream would get in at once.
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(filler.waitForConnected(2000));

    QUrl url(QStringLiteral("//127.0.0.1:%1/MNT0").arg(port));
    QString msg;
    std::unique_ptr<QTcpSocket> socket;
    // request() blocks until it is connected or gives up, so it runs in its own thread while this
    // one holds back the accept.
    std::unique_ptr<QThread> stream(QThread::create([&] {
      // A QObject can only be pushed to another thread from the one it lives in, so the socket is
      // handed over here, before this thread ends.
      socket.reset(vyrGetThread::request(url, "", "", "", 10000, msg));
      if (socket)
        socket->moveToThread(QCoreApplication::instance()->thread());
    }));
    stream->start();
    QTest::qWait(600);
    // This accepts the filler, not the stream. It frees the queue, and the system then completes
    // the stream's handshake when its connection attempt is repeated.
    const int first = ::accept(fd, nullptr, nullptr);
    // The thread writes socket and msg by reference, so they may be read only after it has ended.
    QVERIFY(stream->wait(10000));
    QVERIFY2(socket, qPrintable(msg));
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    ::close(first);
    ::close(fd);
  }

  void reply_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("logged");
    const int accepted = int(t_replyKind::accepted), wrong = int(t_replyKind::wrongResponse);
    QTest::newRow("ICY") << QByteArray("ICY 200 OK\r\n") << false << accepted
                         << QByteArray("ICY 200 OK");
    QTest::newRow("ICY, blanks and bare LF")
        << QByteArray("ICY 200 OK \t\n") << false << accepted << QByteArray("ICY 200 OK \\x09");
    // The length is given because the literal contains a zero byte, at which the plain constructor
    // would stop.
    QTest::newRow("escape behind ICY") << QByteArray("ICY 200 OK\x1b[31m\0\r\n", 18) << false
                                       << wrong << QByteArray("ICY 200 OK\\x1B[31m\\x00");
    QTest::newRow("ICY with more words")
        << QByteArray("ICY 200 OKAY\r\n") << false << wrong << QByteArray("ICY 200 OKAY");
    // The literal is split after \x07, since the E of ERROR would otherwise be read as another hex
    // digit.
    QTest::newRow("OSC title and bell")
        << QByteArray("\x1b]0;owned\x07"
                      "ERROR - Bad Mountpoint\r\n")
        << false << wrong << QByteArray("\\x1B]0;owned\\x07ERROR - Bad Mountpoint");
    // The pair C3 A9 is a valid character and stays; FF and the C3 without a following byte are
    // written as escapes.
    QTest::newRow("invalid UTF-8, valid kept") << QByteArray("caf\xc3\xa9 \xff\xc3\r\n") << false
                                               << wrong << QByteArray("caf\xc3\xa9 \\xFF\\xC3");
    QTest::newRow("unauthorized") << QByteArray("HTTP/1.0 401 Unauthorized\r\n") << false
                                  << int(t_replyKind::unauthorized)
                                  << QByteArray("HTTP/1.0 401 Unauthorized");
    // The proxy's status line and headers are skipped up to the blank line, and the caster's own
    // line decides.
    QTest::newRow("proxy, then ICY")
        << QByteArray("HTTP/1.1 200 OK\r\nVia: p\r\n\r\nICY 200 OK\r\n") << false << accepted
        << QByteArray("ICY 200 OK");
    QTest::newRow("silent") << QByteArray() << false << int(t_replyKind::timedOut) << QByteArray();
    QTest::newRow("closed at once")
        << QByteArray() << true << int(t_replyKind::closed) << QByteArray();
    // A line cut off by the close is not judged, and its "IC" is not reported.
    QTest::newRow("closed within the line")
        << QByteArray("IC") << true << int(t_replyKind::closed) << QByteArray();
  }
  void reply() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(int, kind);
    QFETCH(QByteArray, logged);
    FakePeer peer([=](const QByteArray&, int) { return Reply{answer, close, 0}; });
    QString msg;
    std::unique_ptr<QTcpSocket> socket(
        vyrGetThread::request(casterUrl(peer, "/MNT0"), "", "", "", 5000, msg));
    QVERIFY(socket);
    // The silent row uses up this whole second before it counts as timed out.
    const ntrip::t_casterReply r = ntrip::readCasterReply(*socket, 1000);
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(ntrip::loggedReplyLine(r.line), logged);
  }

  // The same reader on recorded bytes (what the fuzz target feeds it): the
  // same verdicts, but recorded bytes that end have nobody left to send.
  void recordedReply_data() { reply_data(); }
  void recordedReply() {
    QFETCH(QByteArray, answer);
    QFETCH(int, kind);
    QFETCH(QByteArray, logged);
    QBuffer recorded(&answer);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const ntrip::t_casterReply r = ntrip::readCasterReply(recorded, 1000);
    // Only the silent row changes: its empty buffer is at its end at once, so closed replaces
    // timedOut.
    QCOMPARE(int(r.kind), kind == int(t_replyKind::timedOut) ? int(t_replyKind::closed) : kind);
    QCOMPARE(ntrip::loggedReplyLine(r.line), logged);
  }
};

// Creates a QCoreApplication without a GUI, whose thread slowAccept() uses as the target for its
// socket.
QTEST_GUILESS_MAIN(TestNtripRequest)
#include "tst_ntriprequest.moc"
