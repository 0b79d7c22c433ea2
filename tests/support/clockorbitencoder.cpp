/*
 * Builds framed RTCM 3 messages with orbit, clock and code bias corrections. The Make functions
 * turn a record in physical values into scaled integers, and orbitClock and codeBias pack these
 * bit by bit behind a common header. Callers can also use the packers directly with their own
 * integers and with counts that differ from the blocks that follow. Field order and widths are the
 * wire format, so they must not be rearranged.
 */
#include "clockorbitencoder.h"

#include <cmath>

namespace coenc {

namespace {

// These types carry a 17-bit epoch, enough for the 86400 seconds of a day; the others get 20 bits,
// enough for the 604800 of a week.
bool glonassTime(int type) {
  return type == COTYPE_GLONASSORBIT || type == COTYPE_GLONASSCLOCK ||
         type == COTYPE_GLONASSCOMBINED;
}
// The bias type takes its slots and epoch from the GLONASS side, but its epoch field keeps the
// 20-bit width.
bool glonassSystem(int type) { return glonassTime(type) || type == COTYPE_GLONASSBIAS; }

Payload header(const Header& h, size_t blocks) {
  Payload p;
  p.u(12, h.type).u(glonassTime(h.type) ? 17 : 20, h.epoch).u(1, h.multiple).u(6, h.reserved);
  // A negative satCount means the real number of blocks; zero or more is sent as given. Five bits
  // hold at most 31.
  p.u(5, h.satCount >= 0 ? uint64_t(h.satCount) : blocks);
  return p;
}

// Rounds to the nearest step, so a quotient just under a whole number is not cut down: -0.0126 at
// scale 0.001 gives -13.
int32_t units(double value, double scale) {
  return static_cast<int32_t>(std::llround(value / scale));
}

// The header of a message of the given type over the slots of its system
// in a record; first and count name those slots.
template <class Set>
Header recordHeader(const Set& set, int type, bool multiple, int& first, int& count) {
  const bool glonass = glonassSystem(type);
  Header h;
  h.type = type;
  h.epoch = static_cast<uint32_t>(glonass ? set.glonassEpoch : set.gpsEpoch);
  h.multiple = multiple;
  // Both systems share one array: GPS slots start at 0, GLONASS slots at a fixed offset. An index
  // is therefore first + i, with i below count.
  first = glonass ? CLOCKORBIT_GLONASS_FIRST : 0;
  count = glonass ? set.glonassSatCount : set.gpsSatCount;
  return h;
}

} // namespace

// A satellite takes 14 bits for id and iod, 182 more for the orbit part and 60 for the clock part:
// 196, 74 or 256 bits in all.
Payload orbitClock(const Header& h, const std::vector<Sat>& sats) {
  const bool orbit = h.type == COTYPE_GPSORBIT || h.type == COTYPE_GLONASSORBIT ||
                     h.type == COTYPE_GPSCOMBINED || h.type == COTYPE_GLONASSCOMBINED;
  const bool clock = h.type == COTYPE_GPSCLOCK || h.type == COTYPE_GLONASSCLOCK ||
                     h.type == COTYPE_GPSCOMBINED || h.type == COTYPE_GLONASSCOMBINED;
  Payload p = header(h, sats.size());
  for (const Sat& s : sats) {
    p.u(6, s.id).u(8, s.iod);
    if (orbit) {
      p.s(20, s.radial).s(20, s.alongTrack).s(20, s.crossTrack);
      p.s(20, s.radialRate).s(20, s.alongTrackRate).s(20, s.crossTrackRate);
      p.s(20, s.radialAccel).s(20, s.alongTrackAccel).s(20, s.crossTrackAccel);
      p.u(1, s.bit1).u(1, s.bit2);
    }
    if (clock)
      p.s(20, s.clockC0).s(20, s.clockC1).s(20, s.clockC2);
  }
  return p;
}

Payload codeBias(const Header& h, const std::vector<BiasSat>& sats) {
  Payload p = header(h, sats.size());
  for (const BiasSat& s : sats) {
    // As with satCount, a negative count means the real one. Each bias adds 25 bits to the 11 of
    // the block's head, so three biases make 86.
    p.u(6, s.id).u(5, s.biasCount >= 0 ? uint64_t(s.biasCount) : s.biases.size());
    for (const Bias& b : s.biases)
      p.u(5, b.codeType).s(20, b.value);
  }
  return p;
}

Bytes MakeClockOrbit(const OrbitClockSet& set, int type, bool multiple) {
  int first = 0, count = 0;
  const Header h = recordHeader(set, type, multiple, first, count);
  std::vector<Sat> sats;
  for (int i = 0; i < count; ++i) {
    const OrbitClockSat& in = set.sats[first + i];
    Sat s;
    s.id = in.satId;
    s.iod = in.iod;
    // Offsets, rates and accelerations each have their own step; a radial offset of 0.05 is sent
    // as 50, a rate of 0.00002 as 2.
    s.radial = units(in.radial, 0.001);
    s.alongTrack = units(in.alongTrack, 0.001);
    s.crossTrack = units(in.crossTrack, 0.001);
    s.radialRate = units(in.radialRate, 0.00001);
    s.alongTrackRate = units(in.alongTrackRate, 0.00001);
    s.crossTrackRate = units(in.crossTrackRate, 0.00001);
    s.radialAccel = units(in.radialAccel, 0.0000002);
    s.alongTrackAccel = units(in.alongTrackAccel, 0.0000002);
    s.crossTrackAccel = units(in.crossTrackAccel, 0.0000002);
    // The two bits belong to the whole set, so each satellite gets the same pair.
    s.bit1 = set.orbitBit1;
    s.bit2 = set.orbitBit2;
    s.clockC0 = units(in.clockC0, 0.001);
    s.clockC1 = units(in.clockC1, 0.00001);
    s.clockC2 = units(in.clockC2, 0.0000002);
    sats.push_back(s);
  }
  return rtcm3enc::frame(orbitClock(h, sats));
}

Bytes MakeBias(const CodeBiasSet& set, int type, bool multiple) {
  int first = 0, count = 0;
  const Header h = recordHeader(set, type, multiple, first, count);
  std::vector<BiasSat> sats;
  for (int i = 0; i < count; ++i) {
    const CodeBiasSat& in = set.sats[first + i];
    BiasSat s;
    s.id = in.satId;
    // Stops at the array size even if biasCount is larger. Values are in steps of 0.01: -1.25
    // becomes -125.
    for (int k = 0; k < in.biasCount && k < CODEBIAS_ENTRIES; ++k)
      s.biases.push_back({in.biases[k].codeType, units(in.biases[k].value, 0.01)});
    sats.push_back(s);
  }
  return rtcm3enc::frame(codeBias(h, sats));
}

} // namespace coenc
