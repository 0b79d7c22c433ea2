#ifndef VYRGPSTIME_H
#define VYRGPSTIME_H

// The GPS time rules in one place: a second of week, of day or of hour, or a
// 10-bit week, placed nearest a reference time, and the far-ahead rule. Plain
// C++, for the wire-format code too; the time context of a stream is in
// vyrtimecontext.h.

// A GPS time: full week and seconds of week.
struct t_gpsTime {
  int week = 0;
  double sec = 0.0;
  // Seconds from other to this, across weeks.
  double since(const t_gpsTime& other) const {
    return (sec + double(week - other.week) * 604800.0) - other.sec;
  }
};

namespace gpsTime {

// Seconds of week (0 to 604800) in the week that puts them nearest ref.
t_gpsTime nearestWeek(const t_gpsTime& ref, double secOfWeek);
// Seconds of day in the day nearest ref.
t_gpsTime nearestDay(const t_gpsTime& ref, double secOfDay);
// Seconds of hour in the hour nearest ref (the RTCM 2 modified Z-count).
t_gpsTime nearestHour(const t_gpsTime& ref, double secOfHour);
// The full week whose low 10 bits are week10, nearest refWeek (refWeek > 0).
int nearestFullWeek(int week10, int refWeek);

// The far-ahead rule: an epoch further than this from "now" (network mode) or
// from its stream's neighbours (file mode) is not taken as it is.
constexpr double maxEpochDistance = 600.0;
inline bool near(const t_gpsTime& a, const t_gpsTime& b) {
  const double d = a.since(b);
  return d <= maxEpochDistance && d >= -maxEpochDistance;
}

} // namespace gpsTime

#endif
