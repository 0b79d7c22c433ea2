#ifndef RTCM2FIXTURES_H
#define RTCM2FIXTURES_H

// RTCM 2 messages built field by field on the test-side encoder, and a GPS
// ephemeris record that gives a real orbit.

#include <QList>

#include "RTCM3/dolvex.h"
#include "rtcm2encoder.h"

namespace rtcm2fix {

struct ObsBlock {
  int sat;      // 1 .. 32 (32 is sent as 0)
  bool glonass; // the block's own constellation bit
  bool pcode;
  qint64 value; // 18: phase in 1/256 cycles; 19: range in 0.02 m
  int slip;
  bool more = false; // the multiple-message bit: more packets of the epoch follow
};
// Message 18 or 19 data bits.
rtcm2enc::Bits obsMessage(int type, bool l2, int tomMicro, const QList<ObsBlock>& blocks);

// Message 3 data bits (coordinates in metres).
rtcm2enc::Bits message3(double x, double y, double z);

struct CorrBlock {
  int sat;
  bool glonass;
  bool more;  // the multiple-message bit
  bool pcode; // 21 only
  int iod;
  qint64 value; // 20: 1/256 cycles (24 bits); 21: units of 0.02 m (16 bits)
  int lock;     // 20 only
};
// Message 20 or 21 data bits.
rtcm2enc::Bits corrMessage(int type, bool l2, int tomMicro, const QList<CorrBlock>& blocks);

// A GPS ephemeris with a plausible orbit.
gpsephemeris ephemeris(int prn, int week, int toe, int iodc);

} // namespace rtcm2fix

#endif
