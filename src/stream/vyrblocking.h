#ifndef VYRBLOCKING_H
#define VYRBLOCKING_H

#include <QAbstractEventDispatcher>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pthread.h>

class QAbstractSocket;
class QIODevice;

// Blocking waits of the stream threads, and the event dispatcher those threads
// run with. A stop request ends every wait at once (see t_waitWaker); a wait
// of a thread that has no waker runs to its time-out.

// True when the calling thread has been asked to stop (never in the main thread).
bool stopRequested();

// Connects the socket to host and port (the host looked up first when it is a
// name), blocking and without an event loop. False with the reason in failure
// (the system's, e.g. "Connection refused" or "Too many open files"; "Host not
// found"; "Connect timeout" when the time ran out or a stop was requested).
bool connectSocket(QAbstractSocket& socket, const QString& host, quint16 port, int timeoutMs,
                   QString& failure);

// Each returns true when its condition came true within timeoutMs.
// Bytes are available to read (also bytes that were already buffered).
bool waitForData(QAbstractSocket& socket, int timeoutMs);
// More bytes than are buffered now arrived.
bool waitForMoreData(QAbstractSocket& socket, int timeoutMs);
// The same for the readers of a peer's answer, which take any device: a
// socket as above; another device (a buffer of recorded bytes) by its own
// waitForReadyRead, without the descriptor.
bool waitForMoreData(QIODevice& device, int timeoutMs);
// After a wait for more came to nothing: whether the peer may still send (a
// socket still connected). Another device has given all it holds.
bool peerMaySend(const QIODevice& device);
// Everything handed to the socket has been written.
bool waitWritten(QAbstractSocket& socket, int timeoutMs);

// False when the sleep was cut short by a stop request.
bool interruptibleSleep(int ms);

// Wakes the waits above in one thread when that thread is asked to stop, so
// that they need not wake up every so often to look: a signal that the thread
// lets in only while it waits. The thread attaches itself before its first
// wait and detaches before it ends; wake() may come from any thread, at any
// time, also before the attachment (the thread then looks at the stop request
// before it first waits).
class t_waitWaker {
 public:
  void attachCurrentThread();
  void detach();
  void wake();

 private:
  // Guards the thread's identity only: a signal never goes to a thread that
  // has ended.
  std::mutex mutex;
  bool attached = false;
  pthread_t thread{};
};

// For a thread that only makes the blocking waits above: it holds no
// descriptor (Qt's own dispatchers need one, and end the program when the
// system has none left), delivers the events posted to the thread's objects
// whenever it is asked to process events, and runs neither timers nor socket
// notifiers (the waits poll their sockets themselves).
class t_blockingThreadDispatcher : public QAbstractEventDispatcher {
 public:
  bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
  void registerSocketNotifier(QSocketNotifier*) override {}
  void unregisterSocketNotifier(QSocketNotifier*) override {}
  void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                     QObject* object) override;
  bool unregisterTimer(int) override { return false; }
  bool unregisterTimers(QObject*) override { return false; }
  QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
  int remainingTime(int) override { return -1; }
  void wakeUp() override;
  void interrupt() override;

 private:
  std::mutex wakeMutex;
  std::condition_variable woken;
  bool wakeUpCalled = false;
};

#endif
