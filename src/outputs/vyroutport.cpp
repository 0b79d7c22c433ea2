#include "vyroutport.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "vyrdescriptorbudget.h"

namespace {

// The server's own hand-over of an accepted connection (protected), so that
// its callers take clients with nextPendingConnection as ever.
struct t_serverAccess : QTcpServer {
  static void addPending(QTcpServer* server, QTcpSocket* socket) {
    (server->*(&t_serverAccess::addPendingConnection))(socket);
  }
};

// A client's descriptor goes back to the budget with its socket, however it
// is dropped (a child is deleted even after every connection was cut).
struct t_heldDescriptor : QObject {
  explicit t_heldDescriptor(QObject* socket) : QObject(socket) {}
  ~t_heldDescriptor() override { descriptorBudget::release(1); }
};

// Accepting in place of the server's own: Qt 6.4 keeps an error of its
// accept once it has seen "try again", so a refused accept (no descriptor
// left) neither pauses it nor is reported, and the listening socket, ready
// for ever, spins the main thread. Here a refusal, or a descriptor budget
// with no room, stops the listening for a second, said once until a client
// is accepted again.
class t_acceptor : public QObject {
 public:
  t_acceptor(QTcpServer* server, std::function<void(const QByteArray&)> report)
      : QObject(server), server(server), report(std::move(report)),
        notifier(new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, server)) {
    connect(notifier, &QSocketNotifier::activated, this, [this]() { acceptAll(); });
  }

 private:
  void acceptAll() {
    // Bounded, so that a flood of clients leaves room for the rest of the loop.
    for (int i = 0; i < 64; ++i) {
      if (!descriptorBudget::reserveClient()) {
        pause(std::strerror(EMFILE));
        return;
      }
      const int fd =
          accept4(int(server->socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int error = errno;
        descriptorBudget::release(1);
        if (error == EINTR || error == ECONNABORTED)
          continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
          pause(std::strerror(error));
        return;
      }
      auto* client = new QTcpSocket(server);
      new t_heldDescriptor(client);
      if (!client->setSocketDescriptor(fd)) {
        ::close(fd);
        delete client;
        continue;
      }
      reported = false;
      t_serverAccess::addPending(server, client);
      const QPointer<QTcpServer> alive(server); // the acceptor goes with it
      emit server->newConnection();
      if (!alive)
        return;
      // Taking a pending connection turns the server's own accepting on.
      server->pauseAccepting();
    }
  }

  void pause(const char* reason) {
    if (report && !reported)
      report("cannot accept a client on port " + QByteArray::number(server->serverPort()) + ": " +
             reason);
    reported = true;
    notifier->setEnabled(false);
    QTimer::singleShot(1000, notifier, [this]() { notifier->setEnabled(true); });
  }

  QTcpServer* server;
  std::function<void(const QByteArray&)> report;
  QSocketNotifier* notifier;
  bool reported = false;
};

} // namespace

bool listenOutputPort(QTcpServer* server, int port,
                      const std::function<void(const QByteArray&)>& report) {
  if (port < 1 || port > 65535)
    return false;
  if (!server->listen(QHostAddress::AnyIPv4, quint16(port)))
    return false;
  server->pauseAccepting();
  new t_acceptor(server, report); // the server's child
  return true;
}

QByteArray listenFailureReason(const QTcpServer* server, int port) {
  if (port < 1 || port > 65535)
    return "not a port (1-65535)";
  return server->errorString().toLocal8Bit();
}

int adoptOutputClient(QTcpServer* server, QList<QTcpSocket*>* clients) {
  QTcpSocket* client = server->nextPendingConnection();
  if (!client)
    return 0;
  clients->append(client);
  // An epoch goes out as it is written, not after the next one.
  client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QObject::connect(client, &QIODevice::readyRead, client,
                   [client]() { client->skip(client->bytesAvailable()); });
  // Queued: a disconnect can be noticed inside a write while the list is
  // being walked. The socket as context drops the call once it is deleted.
  QObject::connect(
      client, &QAbstractSocket::disconnected, client,
      [client, clients]() {
        clients->removeAll(client);
        client->deleteLater();
      },
      Qt::QueuedConnection);
  return int(clients->size());
}

void dropOutputClient(QList<QTcpSocket*>* clients, QTcpSocket* client) {
  clients->removeAll(client);
  client->disconnect();
  delete client;
}

bool queueClientWrite(QTcpSocket* sock, const QByteArray& bytes) {
  if (sock->write(bytes) != bytes.size())
    return false;
  // As much as the system takes now; the rest goes out from the event loop.
  sock->flush();
  return sock->state() == QAbstractSocket::ConnectedState &&
         sock->bytesToWrite() <= maxClientBacklog;
}

void flushOutputClients(const QList<QTcpSocket*>* clients) {
  if (!clients)
    return;
  for (QTcpSocket* sock : *clients) {
    if (sock->state() == QAbstractSocket::ConnectedState)
      sock->flush();
  }
}

void writeToOutputClients(QList<QTcpSocket*>* clients, const QByteArray& bytes) {
  const QList<QTcpSocket*> current = *clients;
  for (QTcpSocket* sock : current) {
    const QAbstractSocket::SocketState state = sock->state();
    if (state == QAbstractSocket::ConnectedState) {
      if (!queueClientWrite(sock, bytes))
        dropOutputClient(clients, sock);
    } else if (state != QAbstractSocket::ConnectingState) {
      dropOutputClient(clients, sock);
    }
  }
}
