/*
 * Writes the data bits of RTCM 2 messages in wire order, ready for Stream::packet, which adds the
 * header words. Messages 18 to 21 share a first word, followed by exactly two words (48 bits) per
 * satellite block.
 */
#include "rtcm2fixtures.h"

#include <cmath>

namespace rtcm2fix {

using rtcm2enc::Bits;

namespace {
// Fills one 24-bit word; tomMicro has 20 bits and must stay below 1048576.
Bits firstWord(bool l2, int tomMicro) {
  Bits b;
  b.put(l2 ? 1 : 0, 1).put(0, 1).put(0, 2).put(tomMicro, 20);
  return b;
}
} // namespace

Bits obsMessage(int type, bool l2, int tomMicro, const QList<ObsBlock>& blocks) {
  Bits b = firstWord(l2, tomMicro);
  for (const ObsBlock& k : blocks) {
    b.put(k.more, 1).put(k.pcode, 1).put(k.glonass, 1).put(k.sat % 32, 5);
    // Only message 18 carries slip; 19 sends zeros there.
    if (type == 18)
      b.put(0, 3).put(k.slip, 5);
    else
      b.put(0, 8);
    b.put(k.value, 32);
  }
  return b;
}

Bits message3(double x, double y, double z) {
  Bits b;
  // Sent in centimetres, so 1.234 m becomes 123; the three fields fill four words.
  b.put(std::llround(x * 100), 32).put(std::llround(y * 100), 32).put(std::llround(z * 100), 32);
  return b;
}

Bits corrMessage(int type, bool l2, int tomMicro, const QList<CorrBlock>& blocks) {
  Bits b = firstWord(l2, tomMicro);
  for (const CorrBlock& k : blocks) {
    b.put(k.more, 1).put(type == 21 && k.pcode, 1).put(k.glonass, 1).put(k.sat % 32, 5);
    if (type == 20) {
      b.put(0, 3).put(k.lock, 5).put(k.iod, 8).put(k.value, 24);
    } else {
      // Range-rate scale, three spare bits, range scale 0.02 m, three bits.
      b.put(0, 4).put(0, 1).put(0, 3).put(k.iod, 8).put(k.value, 16).put(0, 8);
    }
  }
  return b;
}

gpsephemeris ephemeris(int prn, int week, int toe, int iodc) {
  gpsephemeris e{};
  e.prn = prn;
  e.week = week;
  e.toe = toe;
  e.toc = toe;
  e.iodc = iodc;
  // The low eight bits of iodc: 300 gives 44.
  e.iode = iodc % 256;
  e.sqrtA = 5153.7;
  e.ecc = 0.005;
  e.i0 = 0.96;
  // Depends on prn, as omega0 does, so that satellites get different positions.
  e.m0 = 0.1 * prn;
  e.argPerigee = 0.7;
  e.omega0 = -2.0 + 0.4 * prn;
  e.omegaDot = -8.0e-9;
  e.deltaN = 4.5e-9;
  e.af0 = 2.0e-5;
  e.af1 = 1.0e-12;
  return e;
}

} // namespace rtcm2fix
