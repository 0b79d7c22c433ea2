#ifndef RTIGSBUILDER_H
#define RTIGSBUILDER_H

// Test-side RTIGS record builder: observation and ephemeris records field by
// field, big-endian as on the wire. Plain C++ (no Qt).

#include <cstdint>
#include <vector>

#include "RTCM3/dolvex.h"

namespace rtigsbuild {

using Bytes = std::vector<uint8_t>;

// Header of 12 bytes; byte 11 is the block count or the PRN.
Bytes header(int type, int station, uint32_t gpsTime, int length, int byte11, int byte10 = 0);

// One 21-byte satellite block, raw field values.
struct ObsSat {
  int prn = 1;
  uint16_t lock = 0;   // little-endian on the wire
  bool valid = true;   // C/A bit 0
  bool l2Wrap = false; // C/A bit 2
  bool l1Wrap = false; // C/A bit 3
  uint64_t caMm = 0;   // 36 bits, mm
  int caSnr = 0;
  bool p2Negative = false; // code difference sign
  uint32_t p2Mm = 0;       // 17 bits, mm
  bool p2PhaseNegative = false;
  uint32_t p2Phase = 0; // 21 bits, 0.00002 m
  int p2Snr = 0;
  bool p1Negative = false;
  uint32_t p1Mm = 0;
  bool p1PhaseNegative = false;
  uint32_t p1Phase = 0;
  int p1Snr = 0;
};
Bytes block(const ObsSat& sat);

// Type 200. blocks < 0 announces sats.size(); length < 0 is the true length.
Bytes obsRecord(int station, uint32_t gpsTime, const std::vector<ObsSat>& sats, int blocks = -1,
                int length = -1);

// Subframes 1 to 3 (words 3 to 10, 24 bits each) of an ephemeris, by the
// broadcast scale factors: 72 bytes. The week goes out as its 10 bits.
Bytes subframes(const gpsephemeris& e);
// Type 300 with the 72 subframe bytes; length < 0 is 84.
Bytes ephRecord(int station, uint32_t gpsTime, int prn, const Bytes& subframeBytes,
                int length = -1);
// Type 300 of e, sent transmitTime + 18 s into week e.week.
Bytes ephRecord(int station, const gpsephemeris& e);

// A realistic ephemeris whose every value is a whole multiple of its scale,
// so that encoding and decoding give it back exactly.
gpsephemeris sampleEphemeris(int prn, int week, int toe);

void append(Bytes& to, const Bytes& from);

} // namespace rtigsbuild

#endif
