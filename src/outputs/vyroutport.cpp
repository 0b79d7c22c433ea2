#include "vyroutport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

bool listenOutputPort(QTcpServer* server, int port,
                      const std::function<void(const QByteArray&)>& report) {
  if (port < 1 || port > 65535)
    return false;
  // A refused accept (a full descriptor table) pauses the server for good;
  // it listens again a second later, when descriptors may be free.
  auto reported = std::make_shared<bool>(false);
  QObject::connect(server, &QTcpServer::acceptError, server, [server, report, reported]() {
    if (report && !*reported)
      report("cannot accept a client on port " + QByteArray::number(server->serverPort()) + ": " +
             server->errorString().toLocal8Bit());
    *reported = true;
    QTimer::singleShot(1000, server, [server]() { server->resumeAccepting(); });
  });
  QObject::connect(server, &QTcpServer::newConnection, server, [reported]() { *reported = false; });
  return server->listen(QHostAddress::AnyIPv4, quint16(port));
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
