// The RTCM 3 seeds, built with the test-side encoder: every message the
// parser reads, as a framed stream, as a payload sequence (two length bytes,
// then the payload) and as a bare payload.

#include <string>
#include <utility>
#include <vector>

#include "fuzzseeds.h"

#include "clockorbitencoder.h"
#include "rtcm3encoder.h"

using namespace rtcm3enc;

namespace {

// Satellites with consecutive ids from first, whose fields vary with the index so that a mixed-up
// field or satellite shows. With invalidSome, the second one gets the invalid phase and the third
// the invalid code difference, so count must be at least 3 for both to occur.
std::vector<ObsSat> satellites(int first, int count, bool invalidSome) {
  std::vector<ObsSat> sats;
  for (int i = 0; i < count; ++i) {
    ObsSat s;
    s.id = first + i;
    s.l1Code = i % 2;
    // Stays within 0 to 13: index 4 gives 12, index 5 wraps to 1.
    s.channel = (i * 3) % 14;
    s.range = 1000000u + 77777u * uint32_t(i);
    s.phase1 = invalidSome && i == 1 ? invalidPhase : 1000 * i - 3000;
    s.lock1 = 127 - i;
    s.ambiguity = 60 + i;
    s.cnr1 = 160 + i;
    s.l2Code = i % 3;
    s.code2 = invalidSome && i == 2 ? invalidCodeDifference : -20 * i;
    s.phase2 = 500 * i;
    s.lock2 = i;
    s.cnr2 = 120 + i;
    sats.push_back(s);
  }
  return sats;
}

Payload obs(int type, uint32_t epoch, bool more, const std::vector<ObsSat>& sats) {
  return observations(type, epoch, more, sats);
}

// One ephemeris with negative values (idot, af0) and with a sqrtA above 2^31, which a signed
// 32-bit read would turn negative. Fields not set here keep the defaults of GpsEphFields.
GpsEphFields gpsFields() {
  GpsEphFields f;
  f.id = 28;
  f.week = 685;
  f.ura = 2;
  f.codeOnL2 = 1;
  f.idot = -100;
  f.iode = 44;
  f.toc = f.toe = 37799;
  f.af0 = -200000;
  f.ecc = 12345678;
  f.sqrtA = 2702000000u;
  f.m0 = 123456789;
  return f;
}

// The frame time is 23:59 plus the half minute, the last one of a day. The negative x, z and
// gammaN exercise the sign handling.
GloEphFields glonassFields() {
  GloEphFields f;
  f.slot = 8;
  f.channel = 13;
  f.tkHours = 23;
  f.tkMinutes = 59;
  f.tkHalfMinute = 1;
  f.tb = 9;
  f.x = -2048;
  f.vx = 1000;
  f.y = 123456;
  f.z = -654321;
  f.gammaN = -3;
  f.tauN = 1000;
  f.en = 3;
  return f;
}

// Orbit, clock and bias messages for the codec.
Payload correction(int type, uint32_t epoch, int count, bool multiple = false) {
  coenc::Header h;
  h.type = type;
  h.epoch = epoch;
  h.multiple = multiple;
  // Bias messages carry a list per satellite and need another record type and encoder than the
  // orbit and clock messages below.
  if (type == COTYPE_GPSBIAS || type == COTYPE_GLONASSBIAS) {
    std::vector<coenc::BiasSat> sats;
    for (int i = 0; i < count; ++i) {
      coenc::BiasSat s;
      s.id = i + 1;
      // One, two or three biases in turn: five satellites get 1, 2, 3, 1 and 2. The values for k =
      // 0, 1, 2 are 7, -93 and -193, so both signs occur.
      for (int k = 0; k <= i % 3; ++k)
        s.biases.push_back({k, -100 * k + 7});
      sats.push_back(s);
    }
    return coenc::codeBias(h, sats);
  }
  std::vector<coenc::Sat> sats;
  for (int i = 0; i < count; ++i) {
    coenc::Sat s;
    // Odd ids with gaps, so an id cannot be confused with the index: 1, 3, 5 and so on, up to 61
    // for 31 satellites.
    s.id = 2 * i + 1;
    s.iod = 10 * i;
    s.radial = -1000 * i;
    // The largest and, in the next line, the smallest value of a signed 20-bit number.
    s.crossTrack = 524287;
    s.alongTrackAccel = -524288;
    s.bit2 = i % 2;
    s.clockC0 = 12345 - i;
    sats.push_back(s);
  }
  return coenc::orbitClock(h, sats);
}

} // namespace

void rtcm3Seeds(const t_seedSink& seed) {
  // GPS 604799 s of the week and the GLONASS time of day of the next second.
  const uint32_t lastSecond = 604799000u;
  // GLONASS time is UTC plus three hours, and UTC is taken as 15 s behind GPS. Second 0 of the new
  // week thus becomes 10785 s of the day, or 10785000 ms.
  const uint32_t gloNext = uint32_t((0 - 15 + 10800) % 86400) * 1000u;
  // The same conversion for GPS second 515100: 525885 modulo 86400 is 7485, or 7485000 ms. The
  // 1012 message of "mixed-epoch" must use this value to fall in the same epoch as its 1004
  // message.
  const uint32_t gloSame = uint32_t((515100 - 15 + 10800) % 86400) * 1000u;
  // Each entry is a name and the payloads sent one after the other. Order and the "more" flag
  // matter where messages form an epoch: "week-rollover" goes from the last second of a week
  // through a GLONASS message one second later to GPS second 1 of the next week.
  const std::vector<std::pair<std::string, std::vector<Payload>>> messages = {
      {"1001", {obs(1001, 515100000, false, satellites(1, 5, true))}},
      {"1002", {obs(1002, 515100000, false, satellites(38, 6, false))}},
      {"1003", {obs(1003, 515100000, false, satellites(30, 12, true))}},
      {"1004",
       {obs(1004, 515100000, true, satellites(1, 12, true)),
        obs(1004, 515101000, false, satellites(2, 3, false))}},
      {"1009", {obs(1009, 10000000, false, satellites(1, 4, true))}},
      {"1010", {obs(1010, 10000200, false, satellites(20, 8, false))}},
      {"1011", {obs(1011, 10000400, false, satellites(0, 6, true))}},
      {"1012", {obs(1012, 10000600, false, satellites(1, 9, true))}},
      {"mixed-epoch",
       {obs(1004, 515100000, true, satellites(1, 20, true)),
        obs(1012, gloSame, false, satellites(1, 10, true))}},
      {"week-rollover",
       {obs(1004, lastSecond, true, satellites(5, 4, false)),
        obs(1012, gloNext, false, satellites(5, 4, false)),
        obs(1004, 1000, false, satellites(5, 4, false))}},
      {"1005", {antennaPosition(1005, -38692975138, 34365713345, 37173693757)}},
      {"1006", {antennaPosition(1006, 1, -2, 3, 15000)}},
      {"1007", {antennaDescriptor(1007, "LEIAR25.R4      LEIT")}},
      {"1008", {antennaDescriptor(1008, "GPPNULLANTENNA", 278, "12345")}},
      {"1033", {antennaDescriptor(1033, "TRM59800.00     SCIS", 611, "S1", "TRIMBLE NETR9")}},
      {"1019", {gpsEphemeris(gpsFields())}},
      {"1020", {glonassEphemeris(glonassFields())}},
      {"4050-4051", {correction(4050, 345600, 5), correction(4051, 345600, 5, true)}},
      {"4052", {correction(4052, 604799, 4)}},
      {"4053-4054", {correction(4053, 86399, 3), correction(4054, 86399, 3)}},
      {"4055", {correction(4055, 43200, 24)}},
      {"4056", {correction(4056, 100, 2, true), correction(4056, 101, 31)}},
      {"4057", {correction(4057, 131071, 24)}},
      {"other", {bare(1013, 8), bare(0), bare(1, 3), bare(2, 3), bare(4056, 20)}},
  };
  Bytes all;
  // Each entry yields three seeds under its name, and its frames also go into the joint stream.
  for (const auto& m : messages) {
    Bytes framed, sequence;
    for (const Payload& p : m.second) {
      append(framed, frame(p));
      const Bytes& b = p.bytes();
      // The length goes high byte first: 300 bytes are written as 0x01 0x2C.
      sequence.push_back(uint8_t(b.size() >> 8));
      sequence.push_back(uint8_t(b.size() & 0xFF));
      append(sequence, b);
    }
    seed("frames-" + m.first, framed);
    seed("payloads-" + m.first, sequence);
    // A bare payload has no length in front, so two could not be told apart; entries with several
    // messages give their first one here.
    seed("payload-" + m.first, m.second.front().bytes());
    // The false preamble announces 16 bytes, which reach into the real frame behind it. A reader
    // has to give up the false frame without losing the real one.
    append(all, {0x00, 0xD3, 0x00, 0x10}); // noise and a false preamble
    append(all, framed);
  }
  seed("frames-all", all);
}
