#include "vyrgpstime.h"

#include <cmath>

#include "vyrconstants.h"

namespace gpsTime {

t_gpsTime nearestWeek(const t_gpsTime& ref, double secOfWeek) {
  t_gpsTime t{ref.week, secOfWeek};
  if (secOfWeek - ref.sec > secondsPerHalfWeek)
    --t.week;
  else if (ref.sec - secOfWeek > secondsPerHalfWeek)
    ++t.week;
  return t;
}

t_gpsTime nearestDay(const t_gpsTime& ref, double secOfDay) {
  double sec = std::floor(ref.sec / secondsPerDay) * secondsPerDay + secOfDay;
  if (sec - ref.sec > secondsPerDay / 2)
    sec -= secondsPerDay;
  else if (ref.sec - sec > secondsPerDay / 2)
    sec += secondsPerDay;
  t_gpsTime t{ref.week, sec};
  if (t.sec < 0) {
    t.sec += secondsPerWeek;
    --t.week;
  } else if (t.sec >= secondsPerWeek) {
    t.sec -= secondsPerWeek;
    ++t.week;
  }
  return t;
}

t_gpsTime nearestHour(const t_gpsTime& ref, double secOfHour) {
  t_gpsTime t{ref.week, secOfHour + 3600.0 * std::floor((ref.sec - secOfHour) / 3600.0 + 0.5)};
  if (t.sec < 0) {
    t.week -= 1;
    t.sec += secondsPerWeek;
  }
  if (t.sec > secondsPerWeek) {
    t.week += 1;
    t.sec -= secondsPerWeek;
  }
  return t;
}

int nearestFullWeek(int week10, int refWeek) {
  int delta = ((week10 - refWeek) % 1024 + 1024) % 1024;
  if (delta >= 512)
    delta -= 1024;
  return refWeek + delta;
}

} // namespace gpsTime
