/*
 * Listening, writing and closing all run in the peer's thread through inPeerThread(), while the
 * getters and waits read, under the mutex, what the socket handlers have recorded. accept()
 * numbers each connection, gathers its bytes until the first blank line and then sends the
 * responder's reply at once or byte by byte. A connection is answered once; later bytes are only
 * recorded. Closed connections stay in the list until the destructor, so an index keeps its
 * meaning.
 */
#include "fakepeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace testpeer {

// received and closed are also read from the test's thread, so they change under the mutex; the
// reply fields are used in the peer's thread only.
struct FakePeer::Connection {
  QTcpSocket* socket = nullptr;
  QByteArray received;
  bool answered = false;
  bool closed = false;
  // Sent while the request was still incomplete: goes out after the answer.
  QByteArray afterAnswer;
  QByteArray trickle;
  QTimer* trickleTimer = nullptr;
  bool closeAfterTrickle = false;
};

// Returns after f has run, so f may use the caller's locals. Calling it from the peer's own
// thread, for example send() inside a responder, would deadlock.
template <typename F> void FakePeer::inPeerThread(F f) {
  QMetaObject::invokeMethod(server, f, Qt::BlockingQueuedConnection);
}

FakePeer::FakePeer(Responder r, const QHostAddress& address)
    : responder(std::move(r)), listenAddress(address) {
  thread.start();
  // Made without a parent, since Qt moves only parentless objects to another thread, and listening
  // after the move, so that accepted sockets belong to the peer's thread.
  server = new QTcpServer;
  server->moveToThread(&thread);
  inPeerThread([this] {
    // Port 0 lets the system pick a free port; listenPort keeps it for listen().
    server->listen(listenAddress, 0);
    listenPort = server->serverPort();
    QObject::connect(server, &QTcpServer::newConnection, server, [this] { accept(); });
  });
}

FakePeer::~FakePeer() {
  inPeerThread([this] {
    for (Connection* c : conns) {
      // Deleting an open socket emits disconnected, whose handler would still use c.
      QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
      delete c->trickleTimer;
      delete c->socket;
      delete c;
    }
    conns.clear();
    // The accepted sockets are children of the server, so they are deleted before it.
    delete server;
  });
  thread.quit();
  thread.wait();
}

void FakePeer::accept() {
  // One newConnection signal can stand for several waiting connections.
  while (QTcpSocket* s = server->nextPendingConnection()) {
    Connection* c = new Connection;
    c->socket = s;
    int index;
    {
      QMutexLocker locker(&mutex);
      index = int(conns.size());
      conns << c;
    }
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, c, index] {
      const QByteArray bytes = c->socket->readAll();
      QByteArray request;
      {
        QMutexLocker locker(&mutex);
        c->received += bytes;
        // The header may arrive in pieces, so the search covers everything received so far.
        if (c->answered || !c->received.contains("\r\n\r\n"))
          return;
        c->answered = true;
        request = c->received;
      }
      // The mutex is free again here, so the responder may call received() or connections().
      if (!responder) {
        c->socket->write(std::exchange(c->afterAnswer, QByteArray()));
        return;
      }
      Reply reply = responder(request, index);
      if (!reply.closeAfter)
        reply.bytes += std::exchange(c->afterAnswer, QByteArray());
      if (reply.trickleMs > 0) {
        c->trickle = reply.bytes;
        c->closeAfterTrickle = reply.closeAfter;
        c->trickleTimer = new QTimer;
        QObject::connect(c->trickleTimer, &QTimer::timeout, c->socket, [c] {
          // The close comes one tick after the last byte: three bytes at 10 ms leave at about 10,
          // 20 and 30 ms, and the close follows at 40.
          if (c->trickle.isEmpty()) {
            c->trickleTimer->stop();
            if (c->closeAfterTrickle)
              c->socket->disconnectFromHost();
            return;
          }
          c->socket->write(c->trickle.left(1));
          c->trickle.remove(0, 1);
        });
        c->trickleTimer->start(reply.trickleMs);
        return;
      }
      c->socket->write(reply.bytes);
      if (reply.closeAfter)
        c->socket->disconnectFromHost();
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, c] {
      QMutexLocker locker(&mutex);
      c->closed = true;
      if (c->trickleTimer)
        c->trickleTimer->stop();
    });
  }
}

int FakePeer::connections() const {
  QMutexLocker locker(&mutex);
  return int(conns.size());
}

QByteArray FakePeer::received(int connection) const {
  QMutexLocker locker(&mutex);
  return connection >= 0 && connection < conns.size() ? conns[connection]->received : QByteArray();
}

namespace {
template <typename P> bool waitUntil(P done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QThread::msleep(10);
  }
  return true;
}
} // namespace

bool FakePeer::waitForConnections(int count, int timeoutMs) const {
  return waitUntil([&] { return connections() >= count; }, timeoutMs);
}

bool FakePeer::waitForReceived(int connection, const QByteArray& contains, int timeoutMs) const {
  return waitUntil([&] { return received(connection).contains(contains); }, timeoutMs);
}

bool FakePeer::waitForClosed(int connection, int timeoutMs) const {
  return waitUntil(
      [&] {
        QMutexLocker locker(&mutex);
        return connection >= 0 && connection < conns.size() && conns[connection]->closed;
      },
      timeoutMs);
}

void FakePeer::send(const QByteArray& bytes) {
  inPeerThread([this, bytes] {
    for (Connection* c : conns) {
      if (c->closed)
        continue;
      if (c->answered)
        c->socket->write(bytes);
      else
        c->afterAnswer += bytes;
    }
  });
}

void FakePeer::closeAll() {
  inPeerThread([this] {
    for (Connection* c : conns)
      c->socket->disconnectFromHost();
  });
}

void FakePeer::stopListening() {
  // Connections already accepted stay open.
  inPeerThread([this] { server->close(); });
}

void FakePeer::listen() {
  inPeerThread([this] { server->listen(listenAddress, listenPort); });
}

} // namespace testpeer
