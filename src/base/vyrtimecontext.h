#ifndef VYRTIMECONTEXT_H
#define VYRTIMECONTEXT_H

// The time context that gives each stream its reference time, the check of a
// recorded stream's epochs against their neighbours, and GPS time as Qt
// values.

#include <QDateTime>
#include <QList>
#include <QtGlobal>
#include <algorithm>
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
// The far-ahead rule live: a time (epoch key, whole GPS seconds) more than
// maxEpochDistance after the system clock's.
bool aheadOfNow(qint64 epochKey);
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

// Keeps the epochs of a recorded stream that are close to their neighbours.
// An epoch far (maxEpochDistance) from the one taken before is held until a
// later epoch decides: one near it confirms it (a gap in the recording: both
// are taken), one near the epoch before refuses it (a corrupt time). A few
// are held at once, so that a corrupt epoch right after a gap loses nothing.
template <typename Record> class t_epochNeighbours {
 public:
  struct t_held {
    qint64 msec;
    QList<Record> records;
  };
  struct t_result {
    bool take = false;      // the record is taken now; otherwise it is held
    bool refused = false;   // held epochs were dropped
    QList<t_held> released; // held epochs taken now, before the record, in time order
  };
  static constexpr int maxHeld = 8;

  // msec: the record's epoch (epochMsec).
  t_result add(qint64 msec, const Record& record) {
    t_result out;
    if (!hasLast || near(msec, lastMsec)) {
      // The first epoch is placed by the time given: nothing weighs it.
      out.refused = !held.isEmpty();
      held.clear();
      take(msec, out);
      return out;
    }
    for (t_held& h : held) {
      if (h.msec == msec) {
        h.records.append(record);
        return out;
      }
    }
    for (const t_held& h : held) {
      if (near(msec, h.msec))
        out.released.append(h);
    }
    if (!out.released.isEmpty()) {
      out.refused = out.released.size() < held.size();
      held.clear();
      std::sort(out.released.begin(), out.released.end(),
                [](const t_held& a, const t_held& b) { return a.msec < b.msec; });
      take(msec, out);
      return out;
    }
    if (held.size() == maxHeld) {
      held.removeFirst();
      out.refused = true;
    }
    held.append(t_held{msec, QList<Record>{record}});
    return out;
  }

 private:
  static bool near(qint64 a, qint64 b) {
    const qint64 limit = qint64(gpsTime::maxEpochDistance * 1000.0);
    return a - b <= limit && b - a <= limit;
  }
  void take(qint64 msec, t_result& out) {
    hasLast = true;
    lastMsec = msec;
    out.take = true;
  }

  bool hasLast = false;
  qint64 lastMsec = 0;
  QList<t_held> held;
};

#endif
