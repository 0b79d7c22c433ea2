/*
 * Keeps the growing wait between connection attempts: nextWait lengthens it, and dataArrived sets
 * it back once data has come for long enough since connected.
 */
#include "vyrreconnectpolicy.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {
qint64 monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
} // namespace

t_reconnectPolicy::t_reconnectPolicy(Clock clock, Jitter jitter)
    : clock(clock ? clock : Clock(monotonicMs)),
      jitter(jitter ? jitter : Jitter([] { return int(QRandomGenerator::global()->bounded(6)); })) {
}

int t_reconnectPolicy::nextWait() {
  const int wait = waitSec;
  // The jitter is added after the cap, so a wait reaches at most 256 + 5 = 261 s.
  waitSec = qMin(waitSec * 2, capSec) + jitter();
  return wait;
}

void t_reconnectPolicy::connected() { dataSeen = false; }

void t_reconnectPolicy::dataArrived() {
  const qint64 now = clock();
  // The first bytes only start the count; the reset needs a later call.
  if (!dataSeen) {
    dataSeen = true;
    firstDataMs = now;
  } else if (now - firstDataMs >= steadyDataMs) {
    waitSec = firstWaitSec;
  }
}
