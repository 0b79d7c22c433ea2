/*
 * Gives blocking socket calls and sleeps that a stream thread can leave early when asked to stop.
 * Each wait sets one deadline, then repeats short slices and checks the stop request and, for
 * sockets, the connection state between them. A false result does not tell a time-out from a stop
 * or a lost connection, so callers check stopRequested themselves.
 */
#include "vyrblocking.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
// An interruption request does not wake a blocked wait, so this is about the longest a stop goes
// unnoticed.
const int sliceMs = 250;

// The last slice is shortened to what is left: 600 ms are waited as about 250, 250 and 100.
int nextSlice(const QDeadlineTimer& deadline) {
  const qint64 left = deadline.remainingTime();
  return int(qBound<qint64>(0, left, qint64(sliceMs)));
}
} // namespace

bool stopRequested() {
  QThread* t = QThread::currentThread();
  return t && t->isInterruptionRequested();
}

// The connection attempt must already be started: an unconnected socket returns false at once in
// the sliced loop.
bool waitConnected(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // The main thread is never asked to stop: one wait does.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    if (socket.state() != QAbstractSocket::ConnectedState)
      socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())));
    return socket.state() == QAbstractSocket::ConnectedState;
  }
  // waitForConnected gives the connection up when it times out, so slices of
  // it would refuse every caster that needs longer than one slice; the
  // thread's own event loop drives the connection (and its host lookup).
  QEventLoop loop;
  QTimer slice;
  slice.setSingleShot(true);
  QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Any state change ends the slice early, for example from host lookup to connecting; the loop
  // then looks at the state again.
  QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
  while (socket.state() != QAbstractSocket::ConnectedState) {
    if (socket.state() == QAbstractSocket::UnconnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    slice.start(nextSlice(deadline));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return true;
}

bool waitForMoreData(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Bytes already buffered do not count: with 100 waiting, only the 101st ends the wait
  // successfully. The loop tests this before the state, so bytes that arrive together with a close
  // still give true.
  const qint64 before = socket.bytesAvailable();
  while (socket.bytesAvailable() <= before) {
    if (socket.state() != QAbstractSocket::ConnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    socket.waitForReadyRead(nextSlice(deadline));
  }
  return true;
}

bool waitForData(QAbstractSocket& socket, int timeoutMs) {
  return socket.bytesAvailable() > 0 || waitForMoreData(socket, timeoutMs);
}

// True means Qt's write buffer is empty, not that the peer has received the bytes.
bool waitWritten(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (socket.bytesToWrite() > 0) {
    if (socket.state() != QAbstractSocket::ConnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    socket.waitForBytesWritten(nextSlice(deadline));
  }
  return true;
}

bool interruptibleSleep(int ms) {
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (stopRequested())
      return false;
    QThread::msleep(ulong(nextSlice(deadline)));
  }
  // Asked once more, since a stop may have come during the last slice.
  return !stopRequested();
}
