#ifndef VYRLEAPSECONDS_H
#define VYRLEAPSECONDS_H

// GPS time and the calendar with the table of leap seconds: GPS-UTC of a day,
// a GLONASS time of day as GPS week and seconds, GPS time as calendar fields.
// Plain C++ without Qt, so that the wire-format code uses it as well.

// Leap-second table: day, month, year, TAI-UTC from the following day.
// Ended by a row of zeros.
extern const int leap[][4];
// Days per month, index 1..12.
extern const int months[13];

struct calendarfields {
  int second;
  int minute;
  int hour;
  int day;
  int month;
  int year;
};

// 1 for a leap year when month is 0 (the whole year) or 2, else 0.
int longyear(int year, int month);
// GPS-UTC in seconds at the start of the given day.
int gnumleap(int year, int month, int day);
// GLONASS time of day (ms of the Moscow day) to GPS week and seconds, with
// week/secOfWeek as the reference that fixes the day.
int updatetime(int* week, int* secOfWeek, int timeOfDayMs, int leapFlag);
// GPS week and seconds to calendar fields, no leap seconds.
calendarfields* converttime(calendarfields* cf, int week, int secOfWeek);

#endif
