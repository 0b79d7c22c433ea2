// The correction port: lines of several streams released per GPS second after
// corrTime seconds, each with a blank and the station id, to real clients on
// 127.0.0.1; lines for a second already sent are dropped and logged.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "portclient.h"
#include "rawclients.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrhome.h"
#include "vyrsettings.h"

namespace {

int appArgc = 1;
char appName[] = "tst_corrport";
char* appArgv[] = {appName, nullptr};

struct Line {
  qint64 sec;
  QString staID;
};

// A correction line as the decoder writes it; the second is part of the text
// so that the output shows which line went out.
QString corrText(qint64 sec) { return QString("! %1 G05 1 -0.123 0.456 0.789").arg(sec); }

QByteArray sent(qint64 sec, const QString& staID) {
  return (corrText(sec) + " " + staID + "\n").toLatin1();
}

QList<QByteArray> messages(const QSignalSpy& spy) {
  QList<QByteArray> out;
  for (const QList<QVariant>& call : spy)
    out << call.at(0).toByteArray();
  return out;
}

using testenv::readFile;

// One application object per test, so that nothing of the release carries over.
struct CorrApp {
  QTemporaryDir dir;
  std::unique_ptr<vyrApp> app;
  std::unique_ptr<QSignalSpy> logSpy;
  quint16 port = 0;

  // Live unless recorded: the system clock at 2008-12-19 10:20:30 GPS (14
  // leap seconds), or a recorded stream's clock starting there.
  void start(const QVariant& corrTime, bool withPort = true, bool recorded = false) {
    QSettings s;
    s.clear();
    s.setValue("corrTime", corrTime);
    s.setValue("logFile", dir.filePath("vyr.log"));
    s.sync();
    app = std::make_unique<vyrApp>(appArgc, appArgv, false);
    // As the program's start does.
    vyrSettings::t_reader reading;
    app->setWaitCoTime(reading.numberValue("corrTime"));
    const QDateTime gps(QDate(2008, 12, 19), QTime(10, 20, 30), Qt::UTC);
    testenv::setUtcNow(gps.addSecs(-14));
    if (recorded)
      app->setDataClock(std::make_shared<t_timeContext>(gpsTime::fromDateTime(gps)));
    logSpy = std::make_unique<QSignalSpy>(app.get(), &vyrApp::newMessage);
    if (withPort) {
      port = testenv::freePort();
      app->setPortCorr(port);
    }
  }
  void feed(const QList<Line>& lines) {
    for (const Line& l : lines)
      app->slotNewCorrLine(corrText(l.sec), l.staID, l.sec);
  }
  int acceptedClients() const { return int(app->findChildren<QTcpSocket*>().size()); }
  // The program's end, after a marker line: what is held goes out, the marker last.
  static QByteArray marker() { return sent(1000000, "END"); }
  void end() {
    feed({{1000000, "END"}});
    app->endOutputs();
  }
};

class Client : public testenv::PortClient {
 public:
  bool open(const CorrApp& c, quint16 port) {
    const int before = c.acceptedClients();
    return PortClient::open(port, [&] { return c.acceptedClients() > before; });
  }
};

} // namespace

class TestCorrPort : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { testenv::resetUtcNow(); }

  void release_data() {
    QTest::addColumn<QVariant>("corrTime");
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<QByteArray>>("log");
    const QString a = "CLK10", b = "CLK20";
    QTest::newRow("corrTime 5") << QVariant("5")
                                << QList<Line>{{100, a}, {101, a}, {102, a}, {103, a},
                                               {104, a}, {105, a}, {106, a}}
                                << sent(100, a) + sent(101, a) << QList<QByteArray>{};
    QTest::newRow("corrTime 0 as 1") << QVariant("0") << QList<Line>{{100, a}, {101, a}, {102, a}}
                                     << sent(100, a) + sent(101, a) << QList<QByteArray>{};
    // Not a number: the documented default, 5 s.
    QTest::newRow("corrTime not a number as 5")
        << QVariant("soon") << QList<Line>{{100, a}, {101, a}, {105, a}} << sent(100, a)
        << QList<QByteArray>{};
    QTest::newRow("two streams, one second: latest first")
        << QVariant("5") << QList<Line>{{100, a}, {100, b}, {101, b}, {106, a}}
        << sent(100, b) + sent(100, a) + sent(101, b) << QList<QByteArray>{};
    QTest::newRow("jump: ascending, empty seconds send nothing")
        << QVariant("5") << QList<Line>{{100, a}, {103, b}, {101, a}, {120, a}}
        << sent(100, a) + sent(101, a) + sent(103, b) << QList<QByteArray>{};
    QTest::newRow("line for a second already sent")
        << QVariant("5") << QList<Line>{{100, a}, {106, a}, {100, b}, {101, b}, {102, b}}
        << sent(100, a)
        << QList<QByteArray>{"CLK20: Correction for one sat neglected because overaged by  6 sec",
                             "CLK20: Correction for one sat neglected because overaged by  5 sec"};
    QTest::newRow("late line within the wait is still sent")
        << QVariant("5") << QList<Line>{{100, a}, {104, a}, {102, b}, {107, a}}
        << sent(100, a) + sent(102, b) << QList<QByteArray>{};
    // Against the system clock that CorrApp sets; one log line per run of such lines.
    const qint64 now = QDate(1980, 1, 6).daysTo(QDate(2008, 12, 19)) * 86400 + 37230;
    // Filed: the line after it is too old.
    QTest::newRow("600 s ahead")
        << QVariant("5") << QList<Line>{{now + 600, a}, {now + 1, a}} << QByteArray()
        << QList<QByteArray>{
               "CLK10: Correction for one sat neglected because overaged by  603 sec"};
    QTest::newRow("far ahead") << QVariant("5")
                               << QList<Line>{{now, a},       {now + 601, a}, {now + 700, b},
                                              {now + 900, a}, {now + 1, a},   {now + 800, a},
                                              {now + 2, b},   {now + 900, b}, {now + 900, b},
                                              {now + 6, a}}
                               << sent(now, a) + sent(now + 1, a)
                               << QList<QByteArray>{"CLK10: Wrong correction epoch(s)",
                                                    "CLK20: Wrong correction epoch(s)",
                                                    "CLK10: Wrong correction epoch(s)",
                                                    "CLK20: Wrong correction epoch(s)"};
  }
  void release() {
    QFETCH(QVariant, corrTime);
    QFETCH(QList<Line>, lines);
    QFETCH(QByteArray, expected);
    QFETCH(QList<QByteArray>, log);
    CorrApp c;
    c.start(corrTime);
    Client client;
    QVERIFY(client.open(c, c.port));
    c.feed(lines);
    QCOMPARE(client.readAtLeast(expected.size()), expected);
    QCOMPARE(messages(*c.logSpy), log);
    // The overage lines reach the log file as well.
    const QByteArray file = readFile(c.dir.filePath("vyr.log"));
    for (const QByteArray& m : log)
      QVERIFY2(file.contains("08-12-19 10:20:30 " + m + "\n"), file.constData());
    // Nothing more was due: a client that came after the lines gets, up to the
    // end, just what this one gets.
    Client later;
    QVERIFY(later.open(c, c.port));
    c.end();
    QCOMPARE(client.readUntilEndsWith(CorrApp::marker()),
             later.readUntilEndsWith(CorrApp::marker()));
  }

  // A recorded stream has no "now": a line far from the lines around it is
  // dropped unless later lines confirm it (a gap in the recording).
  void recordedLinesWeighedByNeighbours() {
    CorrApp c;
    c.start("5", true, true);
    Client client;
    QVERIFY(client.open(c, c.port));
    const QString a = "CLK10";
    c.feed({{100, a}, {101, a}, {90000, a}, {102, a}, {7300, a}, {7301, a}, {7310, a}});
    const QByteArray expected =
        sent(100, a) + sent(101, a) + sent(102, a) + sent(7300, a) + sent(7301, a);
    QCOMPARE(client.readAtLeast(expected.size()), expected);
    QCOMPARE(messages(*c.logSpy), QList<QByteArray>{"CLK10: Wrong correction epoch(s)"});
  }

  // At the program's end the seconds still waiting go out, in ascending order.
  void endSendsWhatIsHeld() {
    CorrApp c;
    c.start("5");
    Client client;
    QVERIFY(client.open(c, c.port));
    c.feed({{100, "A"}, {101, "A"}, {101, "B"}});
    // Came after the lines: it gets only what the end sends, as the first must.
    Client later;
    QVERIFY(later.open(c, c.port));
    c.end();
    const QByteArray expected = sent(100, "A") + sent(101, "B") + sent(101, "A");
    QCOMPARE(later.readUntilEndsWith(CorrApp::marker()), expected + CorrApp::marker());
    QCOMPARE(client.readUntilEndsWith(CorrApp::marker()), expected + CorrApp::marker());
  }

  // A wait changed while running (the window's save) holds from the next
  // line on: a shorter wait releases at once.
  void waitChangedWhileRunning() {
    CorrApp c;
    c.start("10");
    QCOMPARE(c.app->corrWaitTime(), 10);
    Client client;
    QVERIFY(client.open(c, c.port));
    c.feed({{100, "A"}, {105, "A"}});
    // Came after the first lines: whatever they released went to the first alone.
    Client later;
    QVERIFY(later.open(c, c.port));
    c.app->setWaitCoTime(2);
    c.feed({{106, "A"}});
    QCOMPARE(c.app->corrWaitTime(), 2);
    // 106 - 2 releases up to second 104.
    QCOMPARE(later.readAtLeast(sent(100, "A").size()), sent(100, "A"));
    QCOMPARE(client.readAtLeast(sent(100, "A").size()), sent(100, "A"));
  }

  void setWaitCoTime_data() {
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("wait");
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("-3") << -3 << 1;
  }
  void setWaitCoTime() {
    QFETCH(int, given);
    QFETCH(int, wait);
    CorrApp c;
    c.start("5", false);
    c.app->setWaitCoTime(given);
    QCOMPARE(c.app->corrWaitTime(), wait);
  }

  // Without a correction port nothing is buffered, tested or logged.
  void noPort() {
    CorrApp c;
    c.start("5", false);
    c.feed({{100, "A"}, {106, "A"}, {100, "A"}, {50, "B"}});
    QCOMPARE(c.logSpy->count(), 0);
    // A port opened later starts from its own first line.
    const quint16 port = testenv::freePort();
    c.app->setPortCorr(port);
    Client client;
    QVERIFY(client.open(c, port));
    c.feed({{90, "A"}, {96, "A"}});
    QCOMPARE(client.readAtLeast(sent(90, "A").size()), sent(90, "A"));
    QCOMPARE(c.logSpy->count(), 0);
  }

  // Every client gets every released second from its connection on; nothing
  // at connection. A new setPortCorr replaces server and clients, the
  // buffered lines and the last second sent stay.
  void clients() {
    CorrApp c;
    c.start("1");
    Client first, second;
    // Nothing at connection: the exact reads below would show it.
    QVERIFY(first.open(c, c.port));
    c.feed({{100, "A"}, {101, "A"}});
    QVERIFY(second.open(c, c.port));
    c.feed({{102, "B"}});
    QCOMPARE(first.readAtLeast(2 * sent(100, "A").size()), sent(100, "A") + sent(101, "A"));
    QCOMPARE(second.readAtLeast(sent(101, "A").size()), sent(101, "A"));

    const quint16 other = testenv::freePort();
    c.app->setPortCorr(other);
    QTRY_COMPARE_WITH_TIMEOUT(first.sock.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second.sock.state(), QAbstractSocket::UnconnectedState, 5000);
    Client next;
    QVERIFY(next.open(c, other));
    c.feed({{101, "C"}, {103, "B"}});
    QCOMPARE(next.readAtLeast(sent(102, "B").size()), sent(102, "B"));
    QCOMPARE(messages(*c.logSpy),
             QList<QByteArray>{"C: Correction for one sat neglected because overaged by  1 sec"});
  }

  // A client that reads nothing is dropped once more than 1 MiB waits for
  // it; the reading client gets every second, the stalled one a prefix.
  void stalledClient() {
    CorrApp c;
    c.start("1");
    testenv::ThreadedReader healthy(c.port);
    testenv::StalledClient stalled(c.port);
    QVERIFY(healthy.connected && stalled.connected);
    QTRY_COMPARE(c.acceptedClients(), 2);

    const QString padding(400, 'x');
    const int perSecond = 50;
    int seconds = 0;
    int afterDrop = 0;
    QByteArray expected;
    QDeadlineTimer deadline(30000);
    while (seconds < 5000 && afterDrop < 10 && !deadline.hasExpired()) {
      for (int i = 0; i < perSecond; ++i)
        c.app->slotNewCorrLine(padding, QString("S%1").arg(i), 100 + seconds);
      // The last second goes out when the application ends.
      for (int i = perSecond - 1; i >= 0; --i)
        expected += (padding + QString(" S%1\n").arg(i)).toLatin1();
      ++seconds;
      QCoreApplication::processEvents();
      if (c.acceptedClients() == 1)
        ++afterDrop;
    }
    QCOMPARE(afterDrop, 10);

    QByteArray stalledData;
    QVERIFY(stalled.drainUntilClosed(stalledData));
    for (QTcpSocket* s : c.app->findChildren<QTcpSocket*>())
      QTRY_COMPARE(s->bytesToWrite(), 0);
    c.app.reset();
    QTRY_VERIFY_WITH_TIMEOUT(healthy.done, 15000);
    QVERIFY(healthy.endedByPeer);
    QCOMPARE(healthy.received.size(), expected.size());
    QVERIFY(healthy.received == expected);
    QVERIFY(stalledData.size() < expected.size());
    QVERIFY(expected.startsWith(stalledData));
  }

  void portRefused_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("65536") << 65536;
    QTest::newRow("negative") << -1;
    QTest::newRow("wraps to a free port") << 65536 + int(testenv::freePort());
    QTest::newRow("in use") << 0;
  }
  void portRefused() {
    QFETCH(int, port);
    QTcpServer busy;
    QByteArray why = "not a port (1-65535)";
    if (port == 0) {
      QVERIFY(busy.listen(QHostAddress::AnyIPv4, 0));
      port = busy.serverPort();
      why = "The bound address is already in use";
    }
    CorrApp c;
    c.start("1", false);
    c.app->setPortCorr(port);
    QCOMPARE(messages(*c.logSpy), QList<QByteArray>{"vyrApp: cannot listen on correction port " +
                                                    QByteArray::number(port) + ": " + why});
    // Lines are still released, to nobody; old ones are still logged.
    c.feed({{100, "A"}, {102, "A"}, {100, "B"}});
    QCOMPARE(c.logSpy->count(), 2);
  }
};

int main(int argc, char** argv) {
  qRegisterMetaType<QList<Line>>();
  QTemporaryDir cfg;
  testenv::isolateSettings(cfg);
  TestCorrPort t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_corrport.moc"
