#include "vyrblocking.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QThread>

namespace {
const int sliceMs = 250;

int nextSlice(const QDeadlineTimer& deadline) {
  const qint64 left = deadline.remainingTime();
  return int(qBound<qint64>(0, left, qint64(sliceMs)));
}
} // namespace

bool stopRequested() {
  QThread* t = QThread::currentThread();
  return t && t->isInterruptionRequested();
}

bool waitConnected(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (socket.state() != QAbstractSocket::ConnectedState) {
    if (socket.state() == QAbstractSocket::UnconnectedState || stopRequested() ||
        deadline.hasExpired())
      return false;
    socket.waitForConnected(nextSlice(deadline));
  }
  return true;
}

bool waitForMoreData(QAbstractSocket& socket, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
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
  return !stopRequested();
}
