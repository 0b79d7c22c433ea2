// RTCM 3 broadcast ephemerides: 1019 (GPS) and 1020 (GLONASS).

#include <cmath>
#include <cstring>

#include "dolvex.h"
#include "rtcm3bits.h"
#include "vyrconstants.h"
#include "vyrgpstime.h"

namespace {

// The value of pi that IS-GPS-200 scales by.
const double gpsPi = 3.1415926535898;

double pow2(int e) { return std::ldexp(1.0, e); }

// Arguments in one expression have no fixed order of evaluation, so each field gets a call and a
// statement of its own to keep the reads in wire order.
double scaled(RTCM3BitReader& in, int n, double scale) {
  return static_cast<double>(in.sbits(n)) * scale;
}
double scaledUnsigned(RTCM3BitReader& in, int n, double scale) {
  return static_cast<double>(in.bits(n)) * scale;
}

} // namespace

int rtcm3ResolveGpsWeek(int week10, int toe, int clockWeek, int clockSecond) {
  if (clockWeek <= 0)
    return week10 + 1024; // no clock to resolve against
  // Example: clock at week 2300, second 100, nearest week 2300 and toe 604000. toe then lies
  // 603900 s ahead, more than half a week, and one week less puts it 900 s behind the clock, so
  // the result is 2299.
  int week = gpsTime::nearestFullWeek(week10, clockWeek);
  const long long fromClock =
      static_cast<long long>(week - clockWeek) * secondsPerWeek + toe - clockSecond;
  // Only a shift that brings toe within half a week counts: an old record
  // weeks away from the clock keeps the nearest week.
  if (fromClock > secondsPerHalfWeek && fromClock - secondsPerWeek <= secondsPerHalfWeek)
    --week;
  else if (fromClock < -secondsPerHalfWeek && fromClock + secondsPerWeek >= -secondsPerHalfWeek)
    ++week;
  // Steps of 1024 leave the low ten bits of the week alone: -1 becomes 1023.
  while (week < 0)
    week += 1024;
  return week;
}

// Fills a local record in wire order and checks for overrun once at the end, as the reader's mark
// stays set. A short message thus leaves lastGpsEphemeris untouched.
int rtcm3DecodeGpsEphemeris(RTCM3ParseContext* handle, RTCM3BitReader& in) {
  gpsephemeris e;
  std::memset(&e, 0, sizeof(e));
  // Angles are sent in semicircles; the factor pi turns them into radians.
  const double semiCircle31 = gpsPi * pow2(-31);
  const double semiCircle43 = gpsPi * pow2(-43);

  const int id = static_cast<int>(in.bits(6));
  e.prn = id >= 40 ? id + 80 : id;
  const int week10 = static_cast<int>(in.bits(10));
  e.accuracyIndex = static_cast<int>(in.bits(4));
  const int codeOnL2 = static_cast<int>(in.bits(2));
  if (codeOnL2 & 1)
    e.flags |= GPSEPHF_L2PCODE;
  if (codeOnL2 & 2)
    e.flags |= GPSEPHF_L2CACODE;
  e.iDot = scaled(in, 14, semiCircle43);
  e.iode = static_cast<int>(in.bits(8));
  // Sent in units of 16 s: a raw 450 is second 7200 of the week.
  e.toc = static_cast<int>(in.bits(16)) * 16;
  e.af2 = scaled(in, 8, pow2(-55));
  e.af1 = scaled(in, 16, pow2(-43));
  e.af0 = scaled(in, 22, pow2(-31));
  e.iodc = static_cast<int>(in.bits(10));
  e.crs = scaled(in, 16, pow2(-5));
  e.deltaN = scaled(in, 16, semiCircle43);
  e.m0 = scaled(in, 32, semiCircle31);
  e.cuc = scaled(in, 16, pow2(-29));
  // Unsigned, unlike its neighbours: the top bit belongs to the value, which stays below 0.5. Read
  // as signed, large values would turn negative.
  e.ecc = scaledUnsigned(in, 32, pow2(-33));
  e.cus = scaled(in, 16, pow2(-29));
  e.sqrtA = scaledUnsigned(in, 32, pow2(-19));
  e.toe = static_cast<int>(in.bits(16)) * 16;
  e.cic = scaled(in, 16, pow2(-29));
  e.omega0 = scaled(in, 32, semiCircle31);
  e.cis = scaled(in, 16, pow2(-29));
  e.i0 = scaled(in, 32, semiCircle31);
  e.crc = scaled(in, 16, pow2(-5));
  e.argPerigee = scaled(in, 32, semiCircle31);
  e.omegaDot = scaled(in, 24, semiCircle43);
  e.tgd = scaled(in, 8, pow2(-31));
  e.health = static_cast<int>(in.bits(6));
  if (in.bits(1))
    e.flags |= GPSEPHF_L2PCODEDATA;
  if (in.overrun())
    return RTCM3_NOTHING;
  // Possible only now, because the choice of week depends on toe, which comes long after the week
  // field.
  e.week = rtcm3ResolveGpsWeek(week10, e.toe, handle->currentWeek, handle->currentSecond);
  handle->lastGpsEphemeris = e;
  return 1019;
}

int rtcm3DecodeGlonassEphemeris(RTCM3ParseContext* handle, RTCM3BitReader& in) {
  glonassephemeris e;
  std::memset(&e, 0, sizeof(e));
  e.flags = GLOEPHF_PAVAILABLE;

  e.slot = static_cast<int>(in.bits(6));
  // Sent with an offset of 7 so that negative channels fit: a raw 0 is channel -7, a raw 8 channel
  // 1.
  e.frequencyChannel = static_cast<int>(in.bits(5)) - 7;
  if (in.bits(1))
    e.flags |= GLOEPHF_ALMANACHEALTHY;
  if (in.bits(1))
    e.flags |= GLOEPHF_ALMANACHEALTHOK;
  const int p1 = static_cast<int>(in.bits(2));
  if (p1 & 1)
    e.flags |= GLOEPHF_P10TRUE;
  if (p1 & 2)
    e.flags |= GLOEPHF_P11TRUE;
  // Hours, minutes and a half-minute bit add up to seconds of the day: 11, 30 and 1 give 39600 +
  // 1800 + 30 = 41430.
  e.tk = static_cast<int>(in.bits(5)) * 3600;
  e.tk += static_cast<int>(in.bits(6)) * 60;
  e.tk += static_cast<int>(in.bits(1)) * 30;
  if (in.bits(1))
    e.flags |= GLOEPHF_UNHEALTHY;
  if (in.bits(1))
    e.flags |= GLOEPHF_P2TRUE;
  // Counted in quarter hours: a raw 45 is second 40500.
  e.tb = static_cast<int>(in.bits(7)) * 900;
  // GLONASS sends these as sign and magnitude; sbits would misread each negative value. Per axis
  // the order is velocity, position, acceleration.
  e.vx = in.signMagnitude(24, pow2(-20));
  e.x = in.signMagnitude(27, pow2(-11));
  e.ax = in.signMagnitude(5, pow2(-30));
  e.vy = in.signMagnitude(24, pow2(-20));
  e.y = in.signMagnitude(27, pow2(-11));
  e.ay = in.signMagnitude(5, pow2(-30));
  e.vz = in.signMagnitude(24, pow2(-20));
  e.z = in.signMagnitude(27, pow2(-11));
  e.az = in.signMagnitude(5, pow2(-30));
  if (in.bits(1))
    e.flags |= GLOEPHF_P3TRUE;
  e.gammaN = in.signMagnitude(11, pow2(-40));
  // The skipped bits still have to be stepped over, or tauN would start three bits early.
  in.skip(3); // P and ln of the third string
  e.tauN = in.signMagnitude(22, pow2(-30));
  in.skip(5); // delta tau
  e.ageOfData = static_cast<int>(in.bits(5));
  if (in.overrun())
    return RTCM3_NOTHING;
  // The message carries no date: it is taken as received at the parser clock.
  e.week = handle->currentWeek;
  // Week and second are both the parser clock's, so a wrong clock misdates the record; tb and tk
  // are not compared with it here.
  e.secOfWeek = handle->currentSecond;
  handle->lastGlonassEphemeris = e;
  return 1020;
}
