/*
 * Runs the client side of an output port: a server is set listening, pending connections go into a
 * caller's list, and each block of bytes is offered to the listed sockets with a bounded wait. The
 * list is shared with the queued disconnect handler, which keeps a pointer to it, so the list must
 * outlive its sockets.
 */
#include "vyroutport.h"

#include <QTcpServer>
#include <QTcpSocket>

bool listenOutputPort(QTcpServer* server, int port) {
  if (port < 1 || port > 65535)
    return false;
  return server->listen(QHostAddress::AnyIPv4, quint16(port));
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
  // Cuts the socket's signal connections first, so that closing it during deletion notifies no
  // receiver.
  client->disconnect();
  delete client;
}

int boundedClientWrite(QTcpSocket* sock, const char* buf, int bufLen) {
  sock->write(buf, bufLen);
  if (sock->bytesToWrite() == 0)
    return bufLen;
  for (int ii = 0; ii < 10; ++ii) {
    if (sock->state() != QAbstractSocket::ConnectedState)
      return -1;
    // One successful wait is enough even if data remains: 1048576 bytes still pending pass,
    // 1048577 do not.
    if (sock->waitForBytesWritten(10))
      return sock->bytesToWrite() > maxClientBacklog ? -1 : bufLen;
  }
  return -1;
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
  // A copy is walked, because dropOutputClient removes entries from the list itself.
  const QList<QTcpSocket*> current = *clients;
  for (QTcpSocket* sock : current) {
    const QAbstractSocket::SocketState state = sock->state();
    if (state == QAbstractSocket::ConnectedState) {
      if (boundedClientWrite(sock, bytes.constData(), int(bytes.size())) < 0)
        dropOutputClient(clients, sock);
    } else if (state != QAbstractSocket::ConnectingState) {
      dropOutputClient(clients, sock);
    }
  }
}
