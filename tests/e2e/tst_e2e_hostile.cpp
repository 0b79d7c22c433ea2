// vyr -nw against hostile peers: a caster whose reply carries terminal
// escapes, a caster that accepts and closes at once, and environment
// references in paths that hold more than ASCII.
#include <QtTest>

#include <csignal>

#include "fakepeer.h"
#include "rtcm3encoder.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const QRegularExpression stamp("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");

void prepare(const Home& home, const FakePeer& peer, const QString& format,
             const QVariantMap& more = {}) {
  QVariantMap values = more;
  values["mountPoints"] = QStringList{
      QStringLiteral("//u:pw@127.0.0.1:%1/MNT0 %2 50 8 no").arg(peer.port()).arg(format)};
  values["logFile"] = home.file("log");
  home.set(values);
}

bool interruptAndEnd(QProcess& p) {
  ::kill(pid_t(p.processId()), SIGINT);
  return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// No byte of the log is a control byte but its line feeds.
bool onlyLineFeeds(const QByteArray& log) {
  for (const char c : log)
    if ((uchar(c) < 0x20 && c != '\n') || uchar(c) == 0x7f)
      return false;
  return true;
}
} // namespace

class TestE2EHostile : public QObject {
  Q_OBJECT
 private slots:
  // Escapes, a NUL, backspaces, a CR and an OSC title sequence in the reply:
  // the log holds them as \xNN, each event's line stamped once.
  void hostileReply() {
    static const char reply[] = "ICY 200 OK\x1b]0;owned\x07\x1b[31m\0\b\b\rforged\r\n";
    const QByteArray hostile(reply, sizeof reply - 1);
    FakePeer peer([hostile](const QByteArray&, int) { return Reply{hostile, true, 0}; });
    Home home;
    prepare(home, peer, "RTCM_3");
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    // The first attempt and the one after a wait of 1 s: the second is
    // counted, and its count said when the stream ends.
    QVERIFY(peer.waitForConnections(2, 15000));
    QTRY_VERIFY(home.read("log").contains("Wrong Caster Response"));
    QVERIFY(interruptAndEnd(p));

    const QByteArray log = home.read("log");
    QVERIFY2(onlyLineFeeds(log), log.constData());
    const QByteArray escaped = "ICY 200 OK\\x1B]0;owned\\x07\\x1B[31m\\x00\\x08\\x08\\x0Dforged";
    QStringList lines = QString::fromUtf8(log).split('\n');
    QCOMPARE(lines.takeLast(), QString());
    int events = 0;
    for (int i = 0; i < lines.size(); ++i) {
      QVERIFY2(lines[i].contains(stamp), qPrintable(lines[i]));
      // The reply stands on the line after its event, as the message lays it out.
      if (lines[i].endsWith(" MNT0: Wrong Caster Response:")) {
        ++events;
        const QString reply = lines.value(++i);
        QVERIFY2(reply == QString::fromLatin1(escaped) ||
                     reply.startsWith(QString::fromLatin1(escaped + " (repeated ")),
                 qPrintable(reply));
      }
    }
    QVERIFY(events >= 1 && events <= 2);
    QCOMPARE(log.count("MNT0: initRun failed, reconnecting"), 1);
  }

  // A 1007 descriptor that holds a line feed, a forged log line and an
  // escape, scanned: one log line with the descriptor escaped.
  void hostileDescriptor() {
    const std::string descriptor = "ANT\n09-12-18 23:07:00 forged: x\x1b[2J\x7f";
    const rtcm3enc::Bytes frame = rtcm3enc::frame(rtcm3enc::antennaDescriptor(1007, descriptor));
    const QByteArray answer = "ICY 200 OK\r\n" + testenv::bytesOf(frame);
    FakePeer peer([answer](const QByteArray&, int) { return Reply{answer, false, 0}; });
    Home home;
    prepare(home, peer, "RTCM_3", {{"messTypes", "ALL"}});
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.read("log").contains("Antenna descriptor"), 15000);
    QVERIFY(interruptAndEnd(p));

    const QByteArray log = home.read("log");
    QVERIFY2(onlyLineFeeds(log), log.constData());
    QCOMPARE(log.count("Antenna descriptor"), 1);
    QCOMPARE(log.count("forged"), 1);
    QVERIFY(log.contains(" MNT0: Antenna descriptor ANT\\x0A09-12-18 23:07:00 forged: "
                         "x\\x1B[2J\\x7F \n"));
    for (const QByteArray& line : log.split('\n'))
      QVERIFY2(line.isEmpty() || QString::fromUtf8(line).contains(stamp), line.constData());
  }

  // A caster that answers ICY 200 OK and closes is asked less and less often:
  // waits of 1 s, then 2-7 s, 4-19 s, ... (once 40 s: the count is the point).
  void acceptAndClose() {
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", true, 0}; });
    Home home;
    prepare(home, peer, "RTCM_3");
    QProcess p;
    home.start(p, {"-nw"});
    QVERIFY(p.waitForStarted());
    QVERIFY(peer.waitForConnections(1));
    QTest::qWait(40000);
    const int connections = peer.connections();
    QVERIFY(interruptAndEnd(p));
    qInfo("%d connections in 40 s", connections);
    QVERIFY2(connections >= 4 && connections <= 8, QByteArray::number(connections).constData());
  }

  // A home folder beyond ASCII, and two variables in one path.
  void pathsAsWritten_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("env"); // "@" stands for the test's home
    QTest::addColumn<QString>("logPath");
    QTest::newRow("non-ASCII HOME")
        << "${HOME}/log" << QStringList{"HOME=@/jürgen"} << "jürgen/log";
    QTest::newRow("two variables")
        << "${VYR_A}/x/${VYR_B}" << QStringList{"VYR_A=@/a", "VYR_B=log"} << "a/x/log";
  }
  void pathsAsWritten() {
    QFETCH(QString, setting);
    QFETCH(QStringList, env);
    QFETCH(QString, logPath);
    Home home;
    home.set({{"logFile", setting}});
    QProcessEnvironment e = home.env();
    for (const QString& kv : env)
      e.insert(kv.section('=', 0, 0), kv.section('=', 1).replace("@", home.path()));
    QVERIFY(QDir().mkpath(home.file(logPath.section('/', 0, -2))));
    const testenv::Run r = home.run({"-nw"}, {}, 20000, e);
    // No mountpoint: the program ends at once, after its first log line.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(home.read(logPath).contains(" ============ Start VYR ============\n"),
             r.err.constData());
  }
};

QTEST_GUILESS_MAIN(TestE2EHostile)
#include "tst_e2e_hostile.moc"
