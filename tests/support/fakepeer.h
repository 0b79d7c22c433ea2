#ifndef FAKEPEER_H
#define FAKEPEER_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace testpeer {

// What a fake peer answers once a request header ("\r\n\r\n") is complete.
struct Reply {
  QByteArray bytes;
  bool closeAfter = true; // close the connection once the bytes are out
  int trickleMs = 0;      // above 0: one byte per trickleMs instead of all at once
};
using Responder = std::function<Reply(const QByteArray& request, int connection)>;

// A TCP peer on 127.0.0.1 (or ::1) in a thread of its own, so that the code under test
// may block in the test's thread. It records every byte it receives, per
// connection, and answers complete request headers through the responder
// (none: it stays silent).
class FakePeer {
 public:
  explicit FakePeer(Responder responder = Responder(),
                    const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  quint16 port() const { return listenPort; }
  int connections() const;
  QByteArray received(int connection) const;
  // Bounded waits; true when the condition came true.
  bool waitForConnections(int count, int timeoutMs = 10000) const;
  bool waitForReceived(int connection, const QByteArray& contains, int timeoutMs = 10000) const;
  bool waitForClosed(int connection, int timeoutMs = 10000) const;

  // To every open connection; one whose request is still incomplete gets the
  // bytes after its answer (none if the answer closes it).
  void send(const QByteArray& bytes);
  void closeAll();
  // Refuses new connections (the port stays reserved for listen()).
  void stopListening();
  void listen();

 private:
  struct Connection;
  template <typename F> void inPeerThread(F f);
  void accept();

  Responder responder;
  QThread thread;
  QTcpServer* server = nullptr;
  QHostAddress listenAddress;
  quint16 listenPort = 0;
  mutable QMutex mutex;
  QList<Connection*> conns;
};

} // namespace testpeer

#endif
