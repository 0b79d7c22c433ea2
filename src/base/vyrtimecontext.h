#ifndef VYRTIMECONTEXT_H
#define VYRTIMECONTEXT_H

// The time context that gives each stream its reference time, the check of a
// recorded stream's epochs against their neighbours, and GPS time as Qt
// values.

#include <QDateTime>
#include <QtGlobal>
#include <atomic>
#include <memory>

#include "vyrgpstime.h"

namespace gpsTime {
// The system clock's GPS time (leap seconds from the table).
t_gpsTime now();
// Milliseconds since 1980-01-06 and back.
qint64 toMsec(const t_gpsTime& t);
t_gpsTime fromMsec(qint64 msec);
// The calendar fields (Qt::UTC) of a GPS date-time and back.
t_gpsTime fromDateTime(const QDateTime& gps);
QDateTime toDateTime(const t_gpsTime& t);
} // namespace gpsTime

// The time that a stream's ambiguous epoch fields resolve against. Live, the
// system clock. A recorded file has no "now": the start given places its
// first epoch, and every later one resolves against the stream's previous
// epoch, as a receiver's clock runs, so that a recording of any length
// converts. Advanced in the stream thread; read from any thread.
class t_timeContext {
 public:
  // The system clock.
  t_timeContext() = default;
  // A recorded stream that starts near start.
  explicit t_timeContext(const t_gpsTime& start);

  bool followsData() const { return fromData; }
  t_gpsTime reference() const;
  // An epoch of the stream was resolved; a recorded stream's next one
  // resolves against it.
  void advance(const t_gpsTime& epoch);
  // reference() as GPS calendar fields: the date and time of a recorded
  // stream's latest data, for log stamps, file names and header dates.
  QDateTime dateTime() const { return gpsTime::toDateTime(reference()); }

 private:
  bool fromData = false;
  std::atomic<qint64> latestMsec{0};
};

using t_timeContextPtr = std::shared_ptr<t_timeContext>;

// Keeps the epochs of a recorded stream that are close to their neighbours:
// one far (maxEpochDistance) from the epoch before it is held until the next
// epoch decides: near it, both are taken (a gap in the recording); near the
// epoch before, the far one is refused (a corrupt time).
class t_epochNeighbours {
 public:
  enum t_verdict {
    taken,     // the epoch is taken
    held,      // held back until a later epoch decides
    confirmed, // the held epoch is taken first, then this one
  };
  // msec: the epoch's time (epochMsec). refused is set when the held epoch
  // was refused by this one.
  t_verdict check(qint64 msec, bool& refused);
  // The epoch held last (also once confirmed).
  qint64 heldMsec() const { return heldAt; }

 private:
  bool hasLast = false;
  qint64 lastMsec = 0;
  bool hasHeld = false;
  qint64 heldAt = 0;
};

#endif
