#ifndef RAWCLIENTS_H
#define RAWCLIENTS_H

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <thread>

namespace testenv {

// A plain TCP client of 127.0.0.1 with a tiny receive buffer that reads
// nothing until told: it stalls a server that writes to it.
class StalledClient {
 public:
  explicit StalledClient(quint16 port);
  ~StalledClient();
  StalledClient(const StalledClient&) = delete;
  StalledClient& operator=(const StalledClient&) = delete;
  // Reads what arrives; true when the peer closed within 10 s.
  bool drainUntilClosed(QByteArray& data);
  bool connected = false;

 private:
  int fd;
};

// A plain TCP client of 127.0.0.1 that reads in its own thread until the
// connection ends (or 10 s pass without a byte).
class ThreadedReader {
 public:
  explicit ThreadedReader(quint16 port);
  ~ThreadedReader();
  ThreadedReader(const ThreadedReader&) = delete;
  ThreadedReader& operator=(const ThreadedReader&) = delete;
  bool connected = false;
  std::atomic<bool> done{false};
  // Valid once done.
  bool endedByPeer = false;
  QByteArray received;

 private:
  int fd;
  std::thread reader;
};

} // namespace testenv

#endif
