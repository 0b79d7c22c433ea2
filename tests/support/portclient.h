#ifndef PORTCLIENT_H
#define PORTCLIENT_H

#include <QByteArray>
#include <QTcpSocket>
#include <functional>

namespace testenv {

// Connects to 127.0.0.1, retrying for up to 10 s while the program starts.
bool connectWithRetry(QTcpSocket& sock, quint16 port);

// A client of an output port served in the test's own thread.
class PortClient {
 public:
  // Connects and runs the event loop until accepted() holds, at most 5 s.
  bool open(quint16 port, const std::function<bool()>& accepted);
  // What has arrived once at least n bytes did, or after 5 s; with n 0,
  // whatever arrives within 200 ms.
  QByteArray readAtLeast(qint64 n);
  // Everything that arrives until what has arrived ends with tail (at most 5 s).
  QByteArray readUntilEndsWith(const QByteArray& tail);
  QTcpSocket sock;
};

} // namespace testenv

#endif
