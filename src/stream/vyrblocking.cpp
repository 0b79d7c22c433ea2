/*
 * Lets a thread connect, read, write and sleep under a deadline without an event loop.
 * connectSocket looks a host name up in a helper thread, tries the addresses one by one and gives
 * the connected descriptor to Qt; the other socket waits poll that descriptor and then let Qt move
 * the bytes. They share waitReady, which may return early without saying why, so its callers loop
 * and check stopRequested and the deadline anew. A thread attaches its waker before its first
 * wait, and the stop request must be made before wake() is called.
 */
#include "vyrblocking.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QThread>
#include <QUrl>
#include <QtDebug>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
// Only the host lookup, which runs elsewhere, is looked after in slices.
const int sliceMs = 250;

int nextSlice(const QDeadlineTimer& deadline) {
  const qint64 left = deadline.remainingTime();
  return int(qBound<qint64>(0, left, qint64(sliceMs)));
}

// The signal that wakes a waiting stream thread; it does nothing itself.
int wakeSignal() { return SIGRTMIN + 4; }
// An empty handler is needed: an ignored signal would not interrupt ppoll, and the default action
// would end the process.
extern "C" void ignoreWake(int) {}

// The calling thread's mask during a wait, the wake signal let in; set when
// the thread attaches its waker.
thread_local bool waitsWakeable = false;
thread_local sigset_t waitMask;

// Waits until fd is ready for events, the deadline passes or the thread is
// woken; true when it is ready.
bool waitReady(int fd, short events, const QDeadlineTimer& deadline) {
  pollfd p{fd, events, 0};
  const qint64 left = deadline.remainingTime();
  timespec timeout{};
  // A negative rest means no deadline and leaves ppoll without a timeout; 1500 ms becomes 1 s and
  // 500000000 ns.
  if (left >= 0) {
    timeout.tv_sec = time_t(left / 1000);
    timeout.tv_nsec = long(left % 1000) * 1000000L;
  }
  // ppoll changes the mask and starts waiting in one step, so a wake sent after the caller's stop
  // check still ends this wait. A signal makes it return -1, which counts as not ready; an error
  // or hang-up on fd counts as ready.
  const int n = ::ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, left >= 0 ? &timeout : nullptr,
                        waitsWakeable ? &waitMask : nullptr);
  return n > 0;
}

const char* const connectTimeout = "Connect timeout";

// A lookup that a stop request may leave behind: it ends on its own and the
// one who asked need not wait for it.
struct t_lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int result = 0;
  // errno belongs to the thread that ran the lookup, so its value has to travel with the result.
  int savedErrno = 0;
  QList<QHostAddress> addresses;
};

// The same words as Qt's own lookup for a name that does not resolve.
QString lookupFailure(int result, int savedErrno) {
  switch (result) {
  case EAI_NONAME:
  case EAI_FAIL:
#ifdef EAI_NODATA
  case EAI_NODATA:
#endif
    return QStringLiteral("Host not found");
  case EAI_SYSTEM:
    return qt_error_string(savedErrno);
  default:
    return QString::fromLocal8Bit(gai_strerror(result));
  }
}

bool lookUp(const QString& host, const QDeadlineTimer& deadline, QList<QHostAddress>& addresses,
            QString& failure) {
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) {
    failure = QStringLiteral("Host not found");
    return false;
  }
  // Both threads own this state, so the helper can still store its result after the caller has
  // given up and returned.
  auto lookup = std::make_shared<t_lookup>();
  try {
    std::thread([lookup, ace]() {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      const int result = ::getaddrinfo(ace.constData(), nullptr, &hints, &found);
      const int savedErrno = errno;
      QList<QHostAddress> list;
      for (const addrinfo* a = found; a; a = a->ai_next) {
        const QHostAddress address(a->ai_addr);
        if (!address.isNull() && !list.contains(address))
          list << address;
      }
      if (found)
        ::freeaddrinfo(found);
      std::lock_guard<std::mutex> locker(lookup->mutex);
      lookup->result = result;
      lookup->savedErrno = savedErrno;
      lookup->addresses = list;
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    failure = QStringLiteral("Cannot look up the host: ") + QString::fromLocal8Bit(e.what());
    return false;
  }
  std::unique_lock<std::mutex> locker(lookup->mutex);
  while (!lookup->finished) {
    if (stopRequested() || deadline.hasExpired()) {
      failure = QLatin1String(connectTimeout);
      return false;
    }
    // The wake signal does not end a condition wait, so a stop request is noticed after about 250
    // ms at most; with 100 ms left the slice is 100 ms.
    lookup->done.wait_for(locker, std::chrono::milliseconds(nextSlice(deadline)));
  }
  if (lookup->result != 0 || lookup->addresses.isEmpty()) {
    failure = lookupFailure(lookup->result == 0 ? EAI_NONAME : lookup->result, lookup->savedErrno);
    return false;
  }
  addresses = lookup->addresses;
  return true;
}

// A connected descriptor, or -1 with the reason.
int connectTo(const QHostAddress& address, quint16 port, const QDeadlineTimer& deadline,
              QString& failure) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    const Q_IPV6ADDR ip = address.toIPv6Address();
    memcpy(&a6->sin6_addr, ip.c, sizeof ip.c);
    a6->sin6_scope_id = address.scopeId().toUInt();
    length = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    a4->sin_addr.s_addr = htonl(address.toIPv4Address());
    length = sizeof *a4;
  }
  // Non-blocking, so that connect returns at once and the waiting is done in waitReady;
  // close-on-exec keeps the descriptor out of programs started meanwhile.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = qt_error_string(errno);
    return -1;
  }
  int result;
  do
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length);
  while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EINPROGRESS) {
    failure = qt_error_string(errno);
    ::close(fd);
    return -1;
  }
  while (result != 0) {
    if (stopRequested() || deadline.hasExpired()) {
      failure = QLatin1String(connectTimeout);
      ::close(fd);
      return -1;
    }
    if (!waitReady(fd, POLLOUT, deadline))
      continue;
    // Ready for writing only says that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0)
      error = errno;
    if (error != 0) {
      failure = qt_error_string(error);
      ::close(fd);
      return -1;
    }
    result = 0;
  }
  return fd;
}
} // namespace

bool stopRequested() {
  QThread* t = QThread::currentThread();
  return t && t->isInterruptionRequested();
}

bool connectSocket(QAbstractSocket& socket, const QString& host, quint16 port, int timeoutMs,
                   QString& failure) {
  // One deadline covers the lookup and all addresses: of 10000 ms, a lookup of 3000 leaves 7000
  // for the connection attempts together.
  const QDeadlineTimer deadline(timeoutMs);
  QList<QHostAddress> addresses;
  QHostAddress literal;
  if (literal.setAddress(host))
    addresses << literal;
  else if (!lookUp(host, deadline, addresses, failure))
    return false;
  // Each address in turn, as long as time is left; the last reason counts.
  for (const QHostAddress& address : addresses) {
    const int fd = connectTo(address, port, deadline, failure);
    if (fd >= 0) {
      // On success the socket owns the descriptor and closes it; when it refuses, the descriptor
      // is still ours to close.
      if (socket.setSocketDescriptor(fd))
        return true;
      failure = socket.errorString();
      ::close(fd);
      return false;
    }
    if (stopRequested() || deadline.hasExpired())
      break;
  }
  return false;
}

// Qt's own waits cannot be woken: the socket is waited for here, and Qt only
// takes what is there.
bool waitForMoreData(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  const qint64 before = socket.bytesAvailable();
  // The byte count is compared before the state is checked, so data that came just before a
  // disconnect still counts. With 100 bytes buffered, the 101st ends the wait.
  while (socket.bytesAvailable() <= before) {
    if (socket.state() != QAbstractSocket::ConnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    if (waitReady(int(socket.socketDescriptor()), POLLIN, deadline))
      socket.waitForReadyRead(0);
  }
  return true;
}

bool waitForMoreData(QIODevice& device, int timeoutMs) {
  if (auto* socket = qobject_cast<QAbstractSocket*>(&device))
    return waitForMoreData(*socket, timeoutMs);
  const qint64 before = device.bytesAvailable();
  return device.waitForReadyRead(timeoutMs) && device.bytesAvailable() > before;
}

bool peerMaySend(const QIODevice& device) {
  const auto* socket = qobject_cast<const QAbstractSocket*>(&device);
  return socket && socket->state() == QAbstractSocket::ConnectedState;
}

bool waitForData(QAbstractSocket& socket, int timeoutMs) {
  return socket.bytesAvailable() > 0 || waitForMoreData(socket, timeoutMs);
}

bool waitWritten(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // With nothing pending the result is true at once, whatever the socket's state. True means that
  // the bytes have left Qt's buffer, not that the peer has them.
  while (socket.bytesToWrite() > 0) {
    if (socket.state() != QAbstractSocket::ConnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    if (waitReady(int(socket.socketDescriptor()), POLLOUT, deadline))
      socket.waitForBytesWritten(0);
  }
  return true;
}

bool interruptibleSleep(int ms) {
  const QDeadlineTimer deadline(ms);
  // A loop, because a signal can end waitReady early without any stop request; the rest of the
  // time is then slept.
  while (!deadline.hasExpired()) {
    if (stopRequested())
      return false;
    waitReady(-1, 0, deadline);
  }
  return !stopRequested();
}

void t_waitWaker::attachCurrentThread() {
  // A signal handler belongs to the whole process, so the first thread to attach installs it for
  // all.
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = ignoreWake;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait it interrupts is to end.
    sigaction(wakeSignal(), &action, nullptr);
  });
  // Held back but during the waits: a wake that comes between two waits is
  // kept for the next one.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wakeSignal());
  pthread_sigmask(SIG_BLOCK, &wake, &waitMask);
  sigdelset(&waitMask, wakeSignal());
  waitsWakeable = true;
  // Announced only after the signal is blocked: one that arrived earlier would run the handler
  // outside a wait and be lost.
  std::lock_guard<std::mutex> locker(mutex);
  thread = pthread_self();
  attached = true;
}

void t_waitWaker::detach() {
  // Sharing the mutex with wake() means that no signal is sent to this thread once detach() has
  // returned.
  std::lock_guard<std::mutex> locker(mutex);
  attached = false;
}

void t_waitWaker::wake() {
  std::lock_guard<std::mutex> locker(mutex);
  if (attached)
    pthread_kill(thread, wakeSignal());
}

bool t_blockingThreadDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
  emit awake();
  QCoreApplication::sendPostedEvents();
  if (!(flags & QEventLoop::WaitForMoreEvents))
    return false;
  // Nobody should wait here; if someone does, a wake-up or a slice ends it.
  emit aboutToBlock();
  std::unique_lock<std::mutex> locker(wakeMutex);
  woken.wait_for(locker, std::chrono::milliseconds(sliceMs), [this] { return wakeUpCalled; });
  wakeUpCalled = false;
  // Released before the delivery, as an event handler that posts to this thread calls wakeUp(),
  // which takes the same mutex.
  locker.unlock();
  emit awake();
  QCoreApplication::sendPostedEvents();
  return false;
}

void t_blockingThreadDispatcher::registerTimer(int, qint64, Qt::TimerType, QObject* object) {
  qWarning("A timer of %s in a stream thread never fires", object->metaObject()->className());
}

void t_blockingThreadDispatcher::wakeUp() {
  std::lock_guard<std::mutex> locker(wakeMutex);
  // Kept as a flag, so that a wake-up that comes before the wait in processEvents still ends it.
  wakeUpCalled = true;
  woken.notify_all();
}

void t_blockingThreadDispatcher::interrupt() { wakeUp(); }
