#ifndef CLOCKORBITENCODER_H
#define CLOCKORBITENCODER_H

// Test-side encoder of the orbit, clock and code-bias messages 4050 to 4057:
// builds them field by field from raw wire values, or from a decoded record
// (the inverse of GetClockOrbitBias). Plain C++ (no Qt), for the fuzz seeds
// too; framing and CRC come from rtcm3encoder.

#include <cstdint>
#include <vector>

#include "RTCM3/clock_orbit_rtcm.h"
#include "rtcm3encoder.h"

namespace coenc {

using rtcm3enc::Bytes;
using rtcm3enc::Payload;

struct Header {
  int type = COTYPE_GPSCOMBINED;
  uint32_t epoch = 0; // GPS seconds of week; GLONASS seconds of day
  bool multiple = false;
  int reserved = 0;  // the six bits after the multiple-message bit
  int satCount = -1; // -1: the number of blocks given
};

// One satellite block of an orbit, clock or combined message, raw fields.
// The fields a message type does not carry are not written.
struct Sat {
  int id = 1;
  int iod = 0;
  int32_t radial = 0, alongTrack = 0, crossTrack = 0;                // 0.001 m
  int32_t radialRate = 0, alongTrackRate = 0, crossTrackRate = 0;    // 0.00001 m/s
  int32_t radialAccel = 0, alongTrackAccel = 0, crossTrackAccel = 0; // 0.0000002 m/s^2
  int bit1 = 0, bit2 = 0;
  int32_t clockC0 = 0; // 0.001 m
  int32_t clockC1 = 0; // 0.00001 m/s
  int32_t clockC2 = 0; // 0.0000002 m/s^2
};

struct Bias {
  int codeType = 0;
  int32_t value = 0; // 0.01 m
};

struct BiasSat {
  int id = 1;
  std::vector<Bias> biases;
  int biasCount = -1; // -1: the number of entries given
};

Payload orbitClock(const Header& h, const std::vector<Sat>& sats);
Payload codeBias(const Header& h, const std::vector<BiasSat>& sats);

// A frame of the given type from the slots of its system in a record, each
// value rounded to its field's unit.
Bytes MakeClockOrbit(const OrbitClockSet& set, int type, bool multiple);
Bytes MakeBias(const CodeBiasSet& set, int type, bool multiple);

} // namespace coenc

#endif
