// The pieces every output port shares: the port range and the write to one
// client that never waits.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "rawclients.h"
#include "testenv.h"
#include "vyroutport.h"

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
};

QTEST_GUILESS_MAIN(TestOutPort)
#include "tst_outport.moc"
