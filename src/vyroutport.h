#ifndef VYROUTPORT_H
#define VYROUTPORT_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class QTcpServer;
class QTcpSocket;

// Bytes that may wait for one output-port client before it counts as stalled.
constexpr qint64 maxClientBacklog = qint64(1) << 20;

// Listens on all IPv4 interfaces. False for a port outside 1..65535 (never
// wrapped into range) or when listening fails.
bool listenOutputPort(QTcpServer* server, int port);

// Takes the server's next pending connection into the client list and returns
// the number of clients listed after it, or 0 when none was pending. The
// client's input is discarded (output ports read nothing, so it must not pile
// up), and a client that disconnects leaves the list at once instead of
// lingering until the next write.
int adoptOutputClient(QTcpServer* server, QList<QTcpSocket*>* clients);

// Hands the bytes to a connected client and waits up to 10 x 10 ms until the
// socket reports some written. Returns bufLen then, -1 when all waits fail or
// more than maxClientBacklog bytes still wait for the client. The rest goes
// out from the event loop.
int boundedClientWrite(QTcpSocket* sock, const char* buf, int bufLen);

// Removes the client from the list and deletes its socket.
void dropOutputClient(QList<QTcpSocket*>* clients, QTcpSocket* client);

// Hands what still waits for each client to the system, without blocking, so
// that it is not lost when the sockets go with the program's end.
void flushOutputClients(const QList<QTcpSocket*>* clients);

// Hands the bytes to every connected client with boundedClientWrite. A client
// whose write fails, or that is neither connected nor connecting, is dropped;
// a connecting one is left alone.
void writeToOutputClients(QList<QTcpSocket*>* clients, const QByteArray& bytes);

#endif
