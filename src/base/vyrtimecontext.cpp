/*
 * Converts GPS week and seconds to milliseconds and Qt date-times and back, and holds a stream's
 * reference time. A recorded stream keeps its latest epoch as one atomic millisecond count, so a
 * reader never sees the week of one epoch with the seconds of another.
 */
#include "vyrtimecontext.h"

#include <cmath>

#include "vyrconstants.h"
#include "vyrutils.h"

namespace gpsTime {

t_gpsTime now() {
  t_gpsTime t;
  currentGPSWeeks(t.week, t.sec);
  return t;
}

qint64 toMsec(const t_gpsTime& t) { return epochMsec(t.week, t.sec); }

t_gpsTime fromMsec(qint64 msec) {
  const qint64 weekMs = qint64(secondsPerWeek) * 1000;
  qint64 week = msec / weekMs;
  qint64 rest = msec % weekMs;
  // Division truncates toward zero, so -1 ms gives week 0 and rest -1; this makes it week -1,
  // second 604799.999.
  if (rest < 0) {
    rest += weekMs;
    --week;
  }
  return {int(week), double(rest) / 1000.0};
}

t_gpsTime fromDateTime(const QDateTime& gps) {
  static const QDate zeroEpoch(1980, 1, 6);
  const qint64 days = zeroEpoch.daysTo(gps.date());
  const qint64 msec = days * secondsPerDay * 1000 + gps.time().msecsSinceStartOfDay();
  return fromMsec(msec);
}

QDateTime toDateTime(const t_gpsTime& t) { return dateAndTimeFromGPSweek(t.week, t.sec); }

bool aheadOfNow(qint64 epochKey) {
  const t_gpsTime t = now();
  return double(epochKey) - (double(t.week) * secondsPerWeek + t.sec) > maxEpochDistance;
}

} // namespace gpsTime

t_timeContext::t_timeContext(const t_gpsTime& start)
    : fromData(true), latestMsec(gpsTime::toMsec(start)) {}

t_gpsTime t_timeContext::reference() const {
  if (!fromData)
    return gpsTime::now();
  return gpsTime::fromMsec(latestMsec.load(std::memory_order_relaxed));
}

void t_timeContext::advance(const t_gpsTime& epoch) {
  // A live context ignores epochs, as reference() reads the clock.
  if (fromData)
    latestMsec.store(gpsTime::toMsec(epoch), std::memory_order_relaxed);
}
