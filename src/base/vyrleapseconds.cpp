#include "vyrleapseconds.h"

#include "vyrconstants.h"

const int leap[][4] = {
    {30, 6, 1981, 20},  {30, 6, 1982, 21},  {30, 6, 1983, 22},  {30, 6, 1985, 23},
    {31, 12, 1987, 24}, {31, 12, 1989, 25}, {31, 12, 1990, 26}, {30, 6, 1992, 27},
    {30, 6, 1993, 28},  {30, 6, 1994, 29},  {31, 12, 1995, 30}, {30, 6, 1997, 31},
    {31, 12, 1998, 32}, {31, 12, 2005, 33}, {31, 12, 2008, 34}, {30, 6, 2012, 35},
    {30, 6, 2015, 36},  {31, 12, 2016, 37}, {0, 0, 0, 0}};

const int months[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int longyear(int year, int month) {
  if (!(year % 4) && (!(year % 400) || (year % 100))) {
    if (!month || month == 2)
      return 1;
  }
  return 0;
}

int gnumleap(int year, int month, int day) {
  int ls = 0;
  for (int i = 0; leap[i][0] && year >= leap[i][2]; ++i) {
    if (year > leap[i][2] || month > leap[i][1] || (month == leap[i][1] && day > leap[i][0]))
      ls = leap[i][3] - 19;
  }
  return ls;
}

int updatetime(int* week, int* secOfWeek, int timeOfDayMs, int leapFlag) {
  const unsigned int day = secondsPerDay;
  // Unsigned 32-bit throughout: seconds since 1980-01-01 00:00 Moscow time.
  unsigned int b =
      (unsigned int)*week * 7u * day + (unsigned int)*secOfWeek + 5u * day + 3u * 3600u;
  // The day that holds b begins at b = dayStart (its leap seconds included)
  // and ends before nextStart; the search through the calendar is done once
  // per day, as an epoch after epoch lies in the same one.
  struct t_day {
    bool known;
    unsigned int dayStart, nextStart;
    int leapSeconds;
  };
  thread_local t_day last = {false, 0, 0, 0};
  if (!last.known || b < last.dayStart || b >= last.nextStart) {
    unsigned int rest = b;
    int y, m, d;
    for (y = 1980; rest >= (365u + longyear(y, 0)) * day + gnumleap(y + 1, 1, 1); ++y)
      rest -= (365u + longyear(y, 0)) * day;
    for (m = 1; m <= 12 && rest >= (months[m] + longyear(y, m)) * day + gnumleap(y, m + 1, 1); ++m)
      rest -= (months[m] + longyear(y, m)) * day;
    for (d = 1; rest >= day + gnumleap(y, m, d + 1); ++d)
      rest -= day;
    const unsigned int dayBegin = b - rest; // without its leap seconds
    last.leapSeconds = gnumleap(y, m, d);
    last.dayStart = dayBegin + (unsigned int)last.leapSeconds;
    last.nextStart = dayBegin + day + (unsigned int)gnumleap(y, m, d + 1);
    last.known = true;
  }
  const int g = last.leapSeconds;
  const int f = (int)(b - last.dayStart);
  if (timeOfDayMs <= 299999 && f > 82800)
    *secOfWeek += secondsPerDay;
  else if (f <= 299 && timeOfDayMs > 82800000)
    *secOfWeek -= secondsPerDay;
  *secOfWeek += timeOfDayMs / 1000 - f;
  if (leapFlag)
    *secOfWeek -= g;
  if (*secOfWeek < 0) {
    *secOfWeek += secondsPerWeek;
    --*week;
  } else if (*secOfWeek >= secondsPerWeek) {
    *secOfWeek -= secondsPerWeek;
    ++*week;
  }
  return *week;
}

calendarfields* converttime(calendarfields* cf, int week, int secOfWeek) {
  int k, doy, j;
  int i = week * secondsPerWeek + secOfWeek + 5 * secondsPerDay;
  for (j = 1980; i >= (k = (365 + longyear(j, 0)) * secondsPerDay); ++j)
    i -= k;
  cf->year = j;
  doy = 1 + (i / secondsPerDay);
  i %= secondsPerDay;
  cf->hour = i / (60 * 60);
  i %= 60 * 60;
  cf->minute = i / 60;
  cf->second = i % 60;
  for (j = 1; j <= 12 && (k = months[j] + longyear(cf->year, j)) < doy; ++j)
    doy -= k;
  cf->month = j;
  cf->day = doy;
  return cf;
}
