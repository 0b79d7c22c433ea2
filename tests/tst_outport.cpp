// The pieces every output port shares: the port range, the write to one
// client that never waits, and accepting when descriptors run out.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "rawclients.h"
#include "testenv.h"
#include "vyrdescriptorbudget.h"
#include "vyroutport.h"

namespace {
// A blocking client of 127.0.0.1: the system completes its connection into
// the listening queue whether the server accepts it or not. -1 on failure.
int connectRaw(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Fds {
  std::vector<int> fds;
  ~Fds() { closeAll(); }
  void closeAll() {
    for (int fd : fds)
      ::close(fd);
    fds.clear();
  }
};

// Every descriptor the process may still open, taken.
void fillTable(Fds& table) {
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    table.fds.push_back(fd);
  }
}

double threadCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A lower soft open-file limit for the test's life, so that the table
// fills fast.
struct LowLimit {
  rlimit saved{};
  explicit LowLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lower = saved;
    lower.rlim_cur = std::min(soft, saved.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~LowLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// A port as the program has them: clients adopted as they come, refusals
// reported.
struct Port {
  QTcpServer server;
  QList<QTcpSocket*> clients;
  QList<QByteArray> reports;
  quint16 port = testenv::freePort();
  bool listen() {
    QObject::connect(&server, &QTcpServer::newConnection, &server,
                     [this] { adoptOutputClient(&server, &clients); });
    return listenOutputPort(&server, port, [this](const QByteArray& r) { reports << r; });
  }
};
} // namespace

class TestOutPort : public QObject {
  Q_OBJECT
 private slots:
  void portRange_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("listens");
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("negative") << -2101 << false;
    QTest::newRow("65536") << 65536 << false;
    QTest::newRow("wraps to a free port") << 65536 + int(testenv::freePort()) << false;
    QTest::newRow("free") << int(testenv::freePort()) << true;
  }
  void portRange() {
    QFETCH(int, port);
    QFETCH(bool, listens);
    QTcpServer server;
    QCOMPARE(listenOutputPort(&server, port), listens);
    QCOMPARE(server.isListening(), listens);
    if (listens)
      QCOMPARE(int(server.serverPort()), port);
  }

  // Epochs go out as they are written: Nagle's delay would hold a small one
  // back until the client acknowledged the last.
  void adoptedClientSendsWithoutDelay() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QList<QTcpSocket*> clients;
    QCOMPARE(adoptOutputClient(&server, &clients), 1);
    int on = 0;
    socklen_t len = sizeof(on);
    QCOMPARE(getsockopt(int(clients[0]->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, &len),
             0);
    QVERIFY(on != 0);
    dropOutputClient(&clients, clients[0]);
  }

  // A client that reads nothing: a write that leaves more than 1 MiB waiting
  // fails, a smaller one is taken and waits for the event loop.
  void queuedWrite_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("136 bytes") << 136 << true;
    QTest::newRow("900 KiB") << 900 * 1024 << true;
    // More than the kernel holds for one connection (at most a few MiB).
    QTest::newRow("16 MiB") << 16 * 1024 * 1024 << false;
  }
  void queuedWrite() {
    QFETCH(int, size);
    QFETCH(bool, kept);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    testenv::StalledClient client(server.serverPort());
    QVERIFY(client.connected);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* sock = server.nextPendingConnection();
    QVERIFY(sock);
    QCOMPARE(queueClientWrite(sock, QByteArray(size, 'x')), kept);
  }

  // No descriptor left for a waiting client: the port stops listening for a
  // second at a time instead of trying at every turn of the event loop, says
  // so once, and takes the clients once descriptors are free again. The
  // client accepted first lets the system say "try again" before the table
  // fills, after which the toolkit's own accepting would spin silently.
  void fullTableNoSpin() {
#ifdef VYR_SANITIZED
    QSKIP("The sanitizers' runtime needs descriptors of its own for its checks; the release "
          "build runs this");
#endif
    const LowLimit limit(256);
    Port p;
    QVERIFY(p.listen());
    Fds clients;
    clients.fds.push_back(connectRaw(p.port));
    QVERIFY(clients.fds.back() >= 0);
    QTRY_COMPARE(p.clients.size(), 1);

    Fds table;
    fillTable(table);
    QVERIFY(table.fds.size() > 3);
    for (int i = 0; i < 3; ++i) {
      ::close(table.fds.back());
      table.fds.pop_back();
      clients.fds.push_back(connectRaw(p.port));
      QVERIFY(clients.fds.back() >= 0);
    }
    QTRY_COMPARE(p.reports.size(), 1);
    QVERIFY2(p.reports.first() == "cannot accept a client on port " + QByteArray::number(p.port) +
                                      ": Too many open files",
             p.reports.first().constData());
    // The main thread's CPU over a window in which the clients wait.
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(2000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.1 * double(wall.elapsed()) / 1000.0, qPrintable(QString::number(cpu)));
    QCOMPARE(p.clients.size(), 1);

    table.closeAll();
    QTRY_COMPARE_WITH_TIMEOUT(p.clients.size(), 4, 5000);
    QCOMPARE(p.reports.size(), 1);
  }

  // Port clients hold descriptors of the budget that streams take from: the
  // streams cannot take the clients' last share, a client waits while the
  // budget is spent, and an ended client gives its descriptor back.
  void clientsCountInTheBudget() {
    Port p;
    QVERIFY(p.listen());
    int streams = 0;
    while (descriptorBudget::reserve(1))
      ++streams;
    Fds clients;
    clients.fds.push_back(connectRaw(p.port));
    QTRY_COMPARE(p.clients.size(), 1);
    int taken = 0;
    while (descriptorBudget::reserveClient())
      ++taken;
    QVERIFY(taken > 0);
    QCOMPARE(streams + taken + 1, descriptorBudget::capacity());

    clients.fds.push_back(connectRaw(p.port));
    QTRY_COMPARE(p.reports.size(), 1);
    QCOMPARE(p.clients.size(), 1);
    // A descriptor comes free: the waiting client is taken within a second or so.
    descriptorBudget::release(1);
    --taken;
    QTRY_COMPARE_WITH_TIMEOUT(p.clients.size(), 2, 5000);
    QVERIFY(!descriptorBudget::reserveClient());
    dropOutputClient(&p.clients, p.clients.first());
    QVERIFY(descriptorBudget::reserveClient());
    ++taken;
    descriptorBudget::release(streams + taken);
  }
};

QTEST_GUILESS_MAIN(TestOutPort)
#include "tst_outport.moc"
