#ifndef VYRRECONNECTPOLICY_H
#define VYRRECONNECTPOLICY_H

#include <QtGlobal>
#include <functional>

// How long a stream waits before each reconnection: 1 s, then doubling up to
// 256 s plus 0 to 5 s of jitter, back to 1 s only once a connection has
// delivered data for 60 s. A caster that accepts and then closes or resets
// is thus asked less and less often.
class t_reconnectPolicy {
 public:
  // Milliseconds of a monotonic clock; tests pass their own.
  using Clock = std::function<qint64()>;
  using Jitter = std::function<int()>; // 0 to 5

  explicit t_reconnectPolicy(Clock clock = Clock(), Jitter jitter = Jitter());

  // The wait before the next attempt, in seconds; the one after grows.
  int nextWait();
  // A connection was started; its data count begins with its first bytes.
  void connected();
  // Bytes arrived on the current connection.
  void dataArrived();

  static constexpr int firstWaitSec = 1;
  static constexpr int capSec = 256;
  static constexpr int steadyDataMs = 60000;

 private:
  Clock clock;
  Jitter jitter;
  int waitSec = firstWaitSec;
  bool dataSeen = false;
  qint64 firstDataMs = 0;
};

#endif
