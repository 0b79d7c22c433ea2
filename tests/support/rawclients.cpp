/*
 * Two clients on plain POSIX sockets, independent of a Qt event loop. One leaves incoming data
 * unread until asked to drain it; the other collects it in a thread and signals the end through
 * done.
 */
#include "rawclients.h"

#include <QDeadlineTimer>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

namespace {
bool connectLoopback(int fd, quint16 port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}
} // namespace

StalledClient::StalledClient(quint16 port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
  // Set before connecting, because TCP settles its window scaling in the handshake.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  connected = connectLoopback(fd, port);
}

StalledClient::~StalledClient() { ::close(fd); }

bool StalledClient::drainUntilClosed(QByteArray& data) {
  QDeadlineTimer deadline(10000);
  char buf[65536];
  while (!deadline.hasExpired()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    // 0 means an orderly close by the peer; an error such as a reset gives false.
    if (n <= 0)
      return n == 0;
    data.append(buf, int(n));
  }
  return false;
}

ThreadedReader::ThreadedReader(quint16 port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
  connected = connectLoopback(fd, port);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  reader = std::thread([this]() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) {
        endedByPeer = n == 0;
        break;
      }
      received.append(buf, int(n));
    }
    // Stored last, so a thread that sees done true also sees the final received and endedByPeer.
    done = true;
  });
}

ThreadedReader::~ThreadedReader() {
  ::shutdown(fd, SHUT_RDWR);
  // The shutdown wakes a blocked recv(), and the descriptor is closed only after the thread has
  // ended.
  reader.join();
  ::close(fd);
}

} // namespace testenv
