#ifndef VYROUTPORT_H
#define VYROUTPORT_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <functional>

class QTcpServer;
class QTcpSocket;

// Bytes that may wait for one output-port client; a client with more is
// dropped.
constexpr qint64 maxClientBacklog = qint64(1) << 20;

// Listens on all IPv4 interfaces. False for a port outside 1..65535 (never
// wrapped into range) or when listening fails. A client that cannot be
// accepted (no descriptor left, say) pauses the server for a second instead
// of ending its accepting; report hears of it once until a client is accepted.
// Each client holds a descriptor of the streams' budget (vyrdescriptorbudget)
// until its socket is deleted: with none left, clients wait.
bool listenOutputPort(QTcpServer* server, int port,
                      const std::function<void(const QByteArray&)>& report = {});
// Why listenOutputPort failed: the port out of range, or the system's reason.
QByteArray listenFailureReason(const QTcpServer* server, int port);

// Takes the server's next pending connection into the client list and returns
// the number of clients listed after it, or 0 when none was pending. The
// client's socket sends without delay (TCP_NODELAY). The client's input is discarded (output ports
// read nothing, so it must not pile up), and a client that disconnects leaves the list at once
// instead of lingering until the next write.
int adoptOutputClient(QTcpServer* server, QList<QTcpSocket*>* clients);

// Hands the bytes to a connected client without waiting: what the system does
// not take at once stays queued for the event loop. False when the write fails
// or more than maxClientBacklog bytes now wait for the client.
bool queueClientWrite(QTcpSocket* sock, const QByteArray& bytes);

// Removes the client from the list and deletes its socket.
void dropOutputClient(QList<QTcpSocket*>* clients, QTcpSocket* client);

// Hands what still waits for each client to the system, without blocking, so
// that it is not lost when the sockets go with the program's end.
void flushOutputClients(const QList<QTcpSocket*>* clients);

// Hands the bytes to every connected client with queueClientWrite. A client
// whose write fails, or that is neither connected nor connecting, is dropped;
// a connecting one is left alone. Never waits.
void writeToOutputClients(QList<QTcpSocket*>* clients, const QByteArray& bytes);

#endif
