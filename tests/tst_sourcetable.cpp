// Source-table download: the reader, bounds, the per-host cache, blocking and
// event-loop downloads side by side, and a real caster.
// The cache lives for the process, keyed by host: the cases that must find no
// entry for 127.0.0.1 run before the first complete table is cached.
#include <QtTest>

#include "fakepeer.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrsourcetable.h"
#include "vyrtabledlg.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
// Six lines, counting the blank one that ends the header. The cases cut it at fixed places: the
// first 60 bytes hold the 36 bytes of header and the first 24 of the STR line.
const QByteArray table =
    "SOURCETABLE 200 OK\r\n"
    "Server: test\r\n"
    "\r\n"
    "STR;MNT0;MNT0;RTCM 3;1004(1);2;GPS;NET0;DEU;50.09;8.66;0;0;sw;none;B;N;500;\r\n"
    "NET;NET0;op;B;N;http://web;http://info/;http://register/;\r\n"
    "ENDSOURCETABLE\r\n";

// The caller owns the returned peer. The lambda copies its values because it runs after this
// function has returned.
FakePeer* answering(const QByteArray& bytes, int trickleMs = 0) {
  return new FakePeer([bytes, trickleMs](const QByteArray&, int) {
    Reply r;
    r.bytes = bytes;
    r.trickleMs = trickleMs;
    return r;
  });
}

// Splits as the download should, with the line ends kept. A tail without a newline is left out, so
// cases that expect one add it by hand.
QStringList linesOf(const QByteArray& bytes) {
  QStringList out;
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  while (b.canReadLine())
    out << QString::fromLatin1(b.readLine());
  return out;
}
} // namespace

class TestSourceTable : public QObject {
  Q_OBJECT
  QTemporaryDir home;
  // The limits apply to the whole process. They are read once before any case and put back by
  // cleanup after each one, data rows included, so a case may lower them freely.
  sourceTable::t_limits defaults;

 private slots:
  void initTestCase() {
    testenv::isolateSettings(home);
    defaults = sourceTable::limits();
  }
  void cleanup() { sourceTable::setLimits(defaults); }

  void defaultBounds() {
    QCOMPARE(defaults.totalMs, 60000);
    QCOMPARE(defaults.silenceMs, 10000);
    QCOMPARE(defaults.connectMs, 10000);
    QCOMPARE(defaults.maxBytes, qint64(16 * 1024 * 1024));
    QCOMPARE(defaults.maxLineBytes, 64 * 1024);
  }

  // Incomplete answers are handed back but not kept: the next call asks again.
  void incompleteNotCached_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("lines");
    // Only the status line of an error reply is handed back; the header line behind it is not.
    QTest::newRow("error reply") << QByteArray("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n")
                                 << QStringList{"HTTP/1.0 404 Not Found\r\n"};
    QTest::newRow("truncated") << table.left(table.indexOf("NET;"))
                               << linesOf(table.left(table.indexOf("NET;")));
    QTest::newRow("nothing") << QByteArray() << QStringList();
    // Four bytes less cuts the end mark to ENDSOURCETAB. That piece is handed back too, but it
    // does not make the table complete.
    QTest::newRow("last line cut")
        << table.left(table.size() - 4)
        << linesOf(table.left(table.size() - 4)) + QStringList{"ENDSOURCETAB"};
  }
  void incompleteNotCached() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, lines);
    std::unique_ptr<FakePeer> peer(answering(answer));
    // The old entry must be gone afterwards, which shows that the list is replaced and not added
    // to, even when nothing was received.
    QStringList got{"stale"};
    // 0 says that the caster was reached, not that the table is whole. The result is -1 when no
    // connection can be made, as in closedPort.
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", peer->port(), got), 0);
    QCOMPARE(got, lines);
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", peer->port(), got), 0);
    // Two connections for two calls prove that the incomplete answer was not kept.
    QCOMPARE(peer->connections(), 2);
    QCOMPARE(got, lines);
  }

  void closedPort() {
    QStringList got{"stale"};
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", testenv::freePort(), got), -1);
  }

  void boundedDownload_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<bool>("close");
    // Gaps of 50 ms stay far below the silence limit of 500 ms, so it takes the limit on the total
    // time to end this one.
    QTest::newRow("trickle") << table << 50 << true;
    // 22 bytes are the status line and the first two letters of the next line. The peer then keeps
    // the connection open, so the silence limit has to end it.
    QTest::newRow("silent after header") << table.left(22) << 0 << false;
    // 70 * 1024 is 71680 bytes, above the 65536 allowed for a line as well as the 40000 bytes set
    // below.
    QTest::newRow("overlong line")
        << "SOURCETABLE 200 OK\r\nSTR;" + QByteArray(70 * 1024, 'x') + "\r\n"
        << 0 << false;
    // No single line is too long here, but 20 lines of 3002 bytes make 60040, above the 40000 set
    // below.
    QTest::newRow("too many bytes")
        << "SOURCETABLE 200 OK\r\n" + QByteArray(3000, 'y').append("\r\n").repeated(20) << 0
        << false;
  }
  void boundedDownload() {
    QFETCH(QByteArray, answer);
    QFETCH(int, trickleMs);
    QFETCH(bool, close);
    // Starts from the defaults, so the bounds not named here, for connecting and for the line
    // length, stay as they are.
    sourceTable::t_limits limits = defaults;
    limits.totalMs = 1500;
    limits.silenceMs = 500;
    limits.maxBytes = 40000;
    sourceTable::setLimits(limits);
    // The lambda refers to the locals above. The peer is declared after them and so is destroyed
    // before them.
    std::unique_ptr<FakePeer> peer(new FakePeer([&](const QByteArray&, int) {
      Reply r;
      r.bytes = answer;
      r.trickleMs = trickleMs;
      r.closeAfter = close;
      return r;
    }));
    QStringList got;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", peer->port(), got), 0);
    // Far below what the answer would take without the bounds.
    QVERIFY2(clock.elapsed() < 20000, QByteArray::number(clock.elapsed()).constData());
    // What arrived before the bound is still handed back, beginning with the status line and
    // lacking the end mark.
    QVERIFY(!got.isEmpty());
    QVERIFY(got.first().startsWith("SOURCETABLE 200 OK"));
    QVERIFY(!got.last().startsWith("ENDSOURCETABLE"));
    QVERIFY(vyrTableDlg::getFullTable("127.0.0.1", peer->port(), got) == 0);
    QCOMPARE(peer->connections(), 2);
  }

  // The download's reader on recorded bytes (what the fuzz target feeds it):
  // the lines as sent, and only a whole table kept for the host.
  void recordedAnswer() {
    const QString host = QStringLiteral("recorded.invalid");
    QStringList got;
    // QBuffer works on the array it is pointed to and doesn't own it, so the array is a local that
    // outlives the buffer.
    QByteArray cut = table.left(table.indexOf("NET;"));
    QBuffer cutAnswer(&cut);
    QVERIFY(cutAnswer.open(QIODevice::ReadOnly));
    QCOMPARE(sourceTable::readTable(cutAnswer, host, got), 0);
    QCOMPARE(got, linesOf(cut));
    QVERIFY(!sourceTable::cached(host, got));

    QByteArray whole = table;
    QBuffer answer(&whole);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QCOMPARE(sourceTable::readTable(answer, host, got), 0);
    QCOMPARE(got, linesOf(table));
    QStringList kept;
    QVERIFY(sourceTable::cached(host, kept));
    QCOMPARE(kept, got);
  }

  void proxyHeaderSkipped() {
    std::unique_ptr<FakePeer> peer(answering("HTTP/1.1 200 OK\r\nVia: proxy\r\n  \r\n" + table));
    QStringList got;
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", peer->port(), got, true), 0);
    QCOMPARE(got, linesOf(table));
  }

  void cachePerHost() {
    std::unique_ptr<FakePeer> first(answering(table));
    // A different table of just two lines, so the size of the result tells which caster it came
    // from.
    std::unique_ptr<FakePeer> second(answering("SOURCETABLE 200 OK\r\nENDSOURCETABLE\r\n"));
    QStringList got;
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", first->port(), got, true), 0);
    QCOMPARE(got, linesOf(table));
    QCOMPARE(first->connections(), 1);

    // Cached: neither this caster nor another port of the same host is asked.
    got.clear();
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", first->port(), got), 0);
    // The second port gets the first one's table although nobody asked there: the port is not part
    // of the cache key.
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", second->port(), got), 0);
    QCOMPARE(got, linesOf(table));
    QCOMPARE(first->connections(), 1);
    QCOMPARE(second->connections(), 0);

    // A forced download replaces the entry for the host.
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", second->port(), got, true), 0);
    QCOMPARE(second->connections(), 1);
    QCOMPARE(got.size(), 2);
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", first->port(), got), 0);
    QCOMPARE(got.size(), 2);
    QCOMPARE(first->connections(), 1);

    // A failed forced download keeps the complete table that was there.
    std::unique_ptr<FakePeer> broken(answering("SOURCETABLE 200 OK\r\nSTR;X\r\n"));
    // The broken answer is handed to this caller but not stored. It has two lines, like the cached
    // table, so the size can't tell them apart and the last check compares the text.
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", broken->port(), got, true), 0);
    QCOMPARE(got.size(), 2);
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", broken->port(), got), 0);
    QCOMPARE(got, QStringList({"SOURCETABLE 200 OK\r\n", "ENDSOURCETABLE\r\n"}));
  }

  void requestSent() {
    FakePeer peer([](const QByteArray&, int) { return Reply{table, true, 0}; });
    QStringList got;
    QCOMPARE(vyrTableDlg::getFullTable("127.0.0.1", peer.port(), got, true), 0);
    // The request is compared whole, so an added or missing header line fails, and so does a
    // changed line end.
    QCOMPARE(peer.received(0), QByteArray("GET / HTTP/1.0\r\nUser-Agent: NTRIP VYR/1.6.1\r\n\r\n"));
  }

  // The reader on a reply fed in pieces of several sizes: its verdict, the
  // lines kept and the status line named to the user.
  void reader_data() {
    QTest::addColumn<QByteArray>("reply");
    // Two verdicts are kept apart because closing can change them: an empty reply is incomplete
    // while the connection is open and no table once it is closed.
    QTest::addColumn<int>("state");       // after the bytes
    QTest::addColumn<int>("closedState"); // after the peer closed
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QByteArray>("status");
    using R = sourceTable::t_reader;
    // The STR line is 4 + 300 + 2 = 306 bytes, above the 256 that the test allows for a line.
    const QByteArray longLine = "SOURCETABLE 200 OK\r\nSTR;" + QByteArray(300, 'x') + "\r\n";
    QTest::newRow("table") << table << int(R::complete) << int(R::complete) << 6
                           << QByteArray("SOURCETABLE 200 OK");
    QTest::newRow("bytes after the end ignored")
        << table + "STR;LATE;\r\n"
        << int(R::complete) << int(R::complete) << 6 << QByteArray("SOURCETABLE 200 OK");
    QTest::newRow("401") << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << int(R::notTable)
                         << int(R::notTable) << 1 << QByteArray("HTTP/1.0 401 Unauthorized");
    // A 200 OK alone isn't enough. What follows the header decides, and here it is no source
    // table.
    QTest::newRow("html behind 200 OK")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>\r\n")
        << int(R::notTable) << int(R::notTable) << 1 << QByteArray("HTTP/1.1 200 OK");
    // The lines are those of the table alone, but the status line named to the user is the first
    // one received, the proxy's.
    QTest::newRow("proxy header, then table")
        << "HTTP/1.1 200 OK\r\nVia: p\r\n\r\n" + table << int(R::complete) << int(R::complete) << 6
        << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("empty") << QByteArray() << int(R::incomplete) << int(R::notTable) << 0
                           << QByteArray();
    // The fourth line is the unfinished STR line, which is counted once the peer has closed.
    QTest::newRow("cut") << table.left(60) << int(R::incomplete) << int(R::incomplete) << 4
                         << QByteArray("SOURCETABLE 200 OK");
    // The end mark is all there but its line end is not, so the reader can't settle the matter
    // until the peer closes.
    QTest::newRow("last line without end")
        << table.left(table.size() - 2) << int(R::incomplete) << int(R::complete) << 6
        << QByteArray("SOURCETABLE 200 OK");
    QTest::newRow("line too long")
        << longLine << int(R::bounded) << int(R::bounded) << 1 << QByteArray("SOURCETABLE 200 OK");
    // The bound applies while the line is still growing; waiting for its end would let an endless
    // line fill the memory.
    QTest::newRow("line too long, unfinished")
        << longLine.left(longLine.size() - 2) << int(R::bounded) << int(R::bounded) << 1
        << QByteArray("SOURCETABLE 200 OK");
    // 20 + 200 * 7 = 1420 bytes against a limit of 1000. A line count of -1 means that the number
    // of lines is not checked.
    QTest::newRow("too many bytes")
        << "SOURCETABLE 200 OK\r\n" + QByteArray("STR;y\r\n").repeated(200) << int(R::bounded)
        << int(R::bounded) << -1 << QByteArray("SOURCETABLE 200 OK");
    // 250 characters pass the line limit of 256, but the status line is shortened to 200.
    QTest::newRow("status line cut")
        << QByteArray(250, 'h') + "\r\n"
        << int(R::notTable) << int(R::notTable) << 1 << QByteArray(200, 'h');
  }
  void reader() {
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    QFETCH(int, closedState);
    QFETCH(int, lineCount);
    QFETCH(QByteArray, status);
    // These limits go to the reader directly, so the limits of the process are not touched.
    sourceTable::t_limits limits;
    limits.maxLineBytes = 256;
    limits.maxBytes = 1000;
    // Pieces of one byte split each line end and each keyword, and the last size delivers the
    // whole reply at once. The outcome must not depend on how the bytes were grouped.
    for (int piece : {1, 7, 64, int(reply.size()) + 1}) {
      // All pieces are added even after a verdict is reached, so this also checks that later bytes
      // don't change it.
      sourceTable::t_reader r(limits);
      for (int at = 0; at < reply.size(); at += piece)
        r.add(reply.mid(at, piece));
      // The state has to be read before peerClosed, which can still change it.
      QCOMPARE(int(r.state()), state);
      QCOMPARE(int(r.peerClosed()), closedState);
      if (lineCount >= 0)
        QCOMPARE(int(r.lines().size()), lineCount);
      QCOMPARE(r.statusLine(), status);
      QVERIFY(r.lines().join(QString()).size() <= limits.maxBytes);
    }
  }

  // The download in an event loop: what each reply comes to, and whether the
  // table is cached.
  void eventLoopDownload_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("cachedAfter");
    using D = vyrSourceTableDownload;
    // The one row that caches comes last: the others must find no entry.
    QTest::newRow("error reply") << QByteArray("ERROR - Bad Password\r\n") << true
                                 << int(D::notTable) << false;
    QTest::newRow("closed early") << table.left(60) << true << int(D::incomplete) << false;
    // The peer neither sends more nor closes, so the silence limit of 300 ms ends this download.
    QTest::newRow("silent") << table.left(60) << false << int(D::incomplete) << false;
    QTest::newRow("too many bytes")
        << "SOURCETABLE 200 OK\r\n" + QByteArray(3000, 'y').append("\r\n").repeated(20) << false
        << int(D::incomplete) << false;
    // The peer leaves the connection open after the end mark, so the download must finish on the
    // mark itself.
    QTest::newRow("table") << table << false << int(D::complete) << true;
  }
  void eventLoopDownload() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, closeAfter);
    QFETCH(int, result);
    QFETCH(bool, cachedAfter);
    sourceTable::t_limits limits = defaults;
    limits.silenceMs = 300;
    limits.maxBytes = 40000;
    sourceTable::setLimits(limits);
    FakePeer peer([&](const QByteArray&, int) { return Reply{reply, closeAfter, 0}; });
    const QString host = QString("localhost");
    vyrSourceTableDownload download(host, peer.port());
    // The spy is connected before start, so that no signal can be missed.
    QSignalSpy finished(&download, &vyrSourceTableDownload::finished);
    download.start();
    QVERIFY(finished.wait(10000));
    // The signal comes exactly once, whatever ended the download.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(int(download.result()), result);
    QStringList lines;
    QCOMPARE(sourceTable::cached(host, lines), cachedAfter);
    if (cachedAfter)
      QCOMPARE(lines, linesOf(table));
    // The download closes its connection itself, also in the rows where the peer would have kept
    // it open.
    QVERIFY(peer.waitForClosed(0));
  }

  void eventLoopNoConnection() {
    // In a full run this host has a cached table, so the result noConnection shows that start
    // really tries to connect.
    vyrSourceTableDownload download("127.0.0.1", testenv::freePort());
    QSignalSpy finished(&download, &vyrSourceTableDownload::finished);
    download.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(int(download.result()), int(vyrSourceTableDownload::noConnection));
  }

  // No lock is held over a download: while one caster keeps its table
  // half-sent, a stream thread and the event loop both get theirs.
  void downloadsRunTogether() {
    // Sends the first 60 bytes and holds the connection open; the rest follows by hand further
    // down.
    FakePeer slow([](const QByteArray&, int) { return Reply{table.left(60), false, 0}; });
    std::unique_ptr<FakePeer> quick(answering(table));
    QStringList slowLines;
    std::unique_ptr<QThread> first(QThread::create(
        [&] { vyrTableDlg::getFullTable("127.0.0.1", slow.port(), slowLines, true); }));
    first->start();
    // Once the request has arrived, the first thread is known to be inside its download when the
    // others start.
    QVERIFY(slow.waitForReceived(0, "\r\n\r\n"));

    QStringList quickLines;
    // The download is forced, because the cached table for this host would otherwise answer
    // without one and prove nothing.
    std::unique_ptr<QThread> second(QThread::create(
        [&] { vyrTableDlg::getFullTable("127.0.0.1", quick->port(), quickLines, true); }));
    second->start();
    vyrSourceTableDownload inLoop("127.0.0.1", quick->port());
    QSignalSpy finished(&inLoop, &vyrSourceTableDownload::finished);
    inLoop.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(int(inLoop.result()), int(vyrSourceTableDownload::complete));
    QVERIFY(second->wait(10000));
    QCOMPARE(quickLines, linesOf(table));
    // The other two are done while the first still waits, which could not happen if a download
    // held a lock they need.
    QVERIFY(first->isRunning());

    // The rest has to come before the silence limit, 10 seconds by default, or the first download
    // would end incomplete.
    slow.send(table.mid(60));
    QVERIFY(first->wait(10000));
    QCOMPARE(slowLines, linesOf(table));
  }

  // Streams that start together: who asks while a download of the same
  // table runs gets its table, and the caster is asked once.
  void askedTogetherDownloadedOnce() {
    FakePeer caster([](const QByteArray&, int) { return Reply{table.left(60), false, 0}; });
    // The vector has its full size from the start, so the elements don't move while the threads
    // write to them, each to its own.
    std::vector<QStringList> got(5);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back(QThread::create([&got, &caster, i] {
        // The first call is forced, so a download runs even if the host has a cached table. The
        // index is captured by value because the loop goes on changing it.
        vyrTableDlg::getFullTable("127.0.0.1", caster.port(), got[i], i == 0);
      }));
      threads.back()->start();
      // The others are started only after the caster has the first request, so they meet a
      // download already running.
      if (i == 0)
        QVERIFY(caster.waitForReceived(0, "\r\n\r\n"));
    }
    // Time to ask while it runs (one that asks later finds the table kept).
    QTest::qWait(200);
    caster.send(table.mid(60));
    for (auto& t : threads)
      QVERIFY(t->wait(10000));
    for (const QStringList& lines : got)
      QCOMPARE(lines, linesOf(table));
    QCOMPARE(caster.connections(), 1);
  }

  void fieldLookup() {
    // MNTS has nothing but a short record, and MNT1 has a short one ahead of a full one. The first
    // gives an empty result, the second the value from the full record.
    const QStringList lines =
        linesOf(table) +
        QStringList{"STR;MNTS;short\r\n", "STR;MNT1;short\r\n",
                    "STR;MNT1;MNT1;RTCM 3;1004(1);2;GPS;NET1;DEU;50;8;0;0;sw;none;B;N;500;\r\n"};
    using namespace sourceTable;
    QCOMPARE(lookup(lines, "STR", "MNT0", strNetwork), QString("NET0"));
    QCOMPARE(lookup(lines, "NET", "NET0", netRegistration), QString("http://register/"));
    QCOMPARE(lookup(lines, "NET", "NET0", netStreamInfo), QString("http://info/"));
    QCOMPARE(lookup(lines, "STR", "MNTS", strNetwork), QString());
    QCOMPARE(lookup(lines, "STR", "NONE", strNetwork), QString());
    // A short record of the key is passed over; a part of a key matches nothing.
    QCOMPARE(lookup(lines, "STR", "MNT1", strNetwork), QString("NET1"));
    QCOMPARE(lookup(lines, "STR", "MNT", strNetwork), QString());
    // The line end is removed and an empty field in the middle is kept, since a lost field would
    // shift the numbers of those behind it.
    QCOMPARE(fields("A;;B\r\n"), QStringList({"A", "", "B"}));
  }

  void realCaster() {
    if (!testpeer::Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    testpeer::Str2StrCaster caster;
    QVERIFY(caster.start());
    QStringList got;
    // Forced, because eventLoopDownload has left a table for localhost in the cache.
    QCOMPARE(vyrTableDlg::getFullTable("localhost", caster.casterPort(), got, true), 0);
    QVERIFY(!got.isEmpty());
    QVERIFY(got.first().startsWith("SOURCETABLE 200 OK"));
    QVERIFY(got.last().startsWith("ENDSOURCETABLE"));
    bool found = false;
    for (const QString& line : got)
      found = found || line.startsWith("STR;MNT0;");
    QVERIFY(found);

    // From any thread, here a stream thread's.
    caster.kill();
    QStringList fromThread;
    // Neither of the results seen above, so a thread that never made the call can't pass as a
    // success.
    int result = -2;
    std::unique_ptr<QThread> t(QThread::create(
        [&] { result = vyrTableDlg::getFullTable("localhost", caster.casterPort(), fromThread); }));
    t->start();
    // The thread must have ended before result and the list are read, as it writes to both. The
    // caster is gone by then, so the lines can only come from the cache.
    QVERIFY(t->wait(10000));
    QCOMPARE(result, 0);
    QCOMPARE(fromThread, got);
  }
};

// An application without a GUI is enough: getFullTable is called without making a vyrTableDlg.
QTEST_GUILESS_MAIN(TestSourceTable)
#include "tst_sourcetable.moc"
