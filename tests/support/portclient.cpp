/*
 * Connects test clients and gathers what they receive within fixed time limits. The pauses use
 * QTest::qWait, which runs the event loop, so a server in the same thread can accept and write
 * meanwhile.
 */
#include "portclient.h"

#include <QDeadlineTimer>
#include <QTest>

namespace testenv {

bool connectWithRetry(QTcpSocket& sock, quint16 port) {
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    sock.connectToHost(QHostAddress::LocalHost, port);
    if (sock.waitForConnected(1000))
      return true;
    // Returns the socket to the unconnected state that the next connectToHost needs.
    sock.abort();
    QTest::qWait(50);
  }
  return false;
}

bool PortClient::open(quint16 port, const std::function<bool()>& accepted) {
  sock.connectToHost(QHostAddress::LocalHost, port);
  if (!sock.waitForConnected(5000))
    return false;
  QDeadlineTimer deadline(5000);
  while (!accepted() && !deadline.hasExpired())
    QTest::qWait(5);
  return accepted();
}

QByteArray PortClient::readAtLeast(qint64 n) {
  // With n 0 only the deadline ends the loop.
  QDeadlineTimer deadline(n > 0 ? 5000 : 200);
  while ((n == 0 || sock.bytesAvailable() < n) && !deadline.hasExpired())
    QTest::qWait(5);
  return sock.readAll();
}

QByteArray PortClient::readUntilEndsWith(const QByteArray& tail) {
  QDeadlineTimer deadline(5000);
  QByteArray got;
  while (!got.endsWith(tail) && !deadline.hasExpired()) {
    QTest::qWait(5);
    got += sock.readAll();
  }
  return got;
}

} // namespace testenv
