/*
 * Packs raw field values, or an ephemeris in physical units, into big-endian RTIGS records through
 * the bit writer Payload. Both record kinds start with the 12-byte header and append their body:
 * 21-byte satellite blocks or three 24-byte subframes. The announced length and block count can
 * differ from the real body, which allows malformed records.
 */
#include "rtigsbuilder.h"

#include <cmath>
#include <cstring>

#include "rtcm3encoder.h"

namespace rtigsbuild {

namespace {
const double pi = 3.1415926535898; // IS-GPS-200
double p2(int e) { return std::ldexp(1.0, e); }
const double semi31 = pi * p2(-31);
const double semi43 = pi * p2(-43);

// Rounding to the nearest step undoes small floating-point errors: 322122 * p2(-31) at scale
// p2(-31) gives 322122 again.
int64_t q(double value, double scale) { return std::llround(value / scale); }

// One subframe of eight 24-bit words.
struct Subframe {
  rtcm3enc::Payload p;
  Bytes bytes() const {
    Bytes b = p.bytes();
    b.resize(24, 0);
    return b;
  }
};
} // namespace

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

Bytes header(int type, int station, uint32_t gpsTime, int length, int byte11, int byte10) {
  rtcm3enc::Payload p;
  // Bytes 10 and 11 go out in that order, although the parameters come the other way round.
  p.u(16, type).u(16, station).u(32, gpsTime).u(16, length).u(8, byte10).u(8, byte11);
  return p.bytes();
}

Bytes block(const ObsSat& s) {
  rtcm3enc::Payload p;
  // The low byte of lock goes first: 0x1234 is sent as 34 12. These three bytes and three groups
  // of six make 21.
  p.u(8, s.prn).u(8, s.lock & 0xff).u(8, s.lock >> 8);
  p.u(1, s.valid).u(1, 0).u(1, s.l2Wrap).u(1, s.l1Wrap).u(36, s.caMm).u(8, s.caSnr);
  p.u(1, s.p2Negative).u(17, s.p2Mm).u(1, s.p2PhaseNegative).u(21, s.p2Phase).u(8, s.p2Snr);
  p.u(1, s.p1Negative).u(17, s.p1Mm).u(1, s.p1PhaseNegative).u(21, s.p1Phase).u(8, s.p1Snr);
  return p.bytes();
}

Bytes obsRecord(int station, uint32_t gpsTime, const std::vector<ObsSat>& sats, int blocks,
                int length) {
  // Two satellites give 54. Only negative arguments select the true values, so zero can be
  // announced too.
  const int trueLength = 12 + 21 * int(sats.size());
  Bytes r = header(200, station, gpsTime, length < 0 ? trueLength : length,
                   blocks < 0 ? int(sats.size()) : blocks);
  for (const ObsSat& s : sats)
    append(r, block(s));
  return r;
}

Bytes subframes(const gpsephemeris& e) {
  const int codes = ((e.flags & GPSEPHF_L2PCODE) ? 1 : 0) | ((e.flags & GPSEPHF_L2CACODE) ? 2 : 0);
  // The fields of each subframe add up to exactly 192 bits, so a changed width must be made up
  // elsewhere or all later fields shift.
  Subframe s1, s2, s3;
  s1.p.u(10, e.week % 1024).u(2, codes).u(4, e.accuracyIndex).u(6, e.health ? 0x20 : 0);
  // iodc is split: 0x24D sends 2 here and 0x4D beside tgd.
  s1.p.u(2, e.iodc >> 8).u(1, (e.flags & GPSEPHF_L2PCODEDATA) ? 1 : 0).u(23, 0); // word 4
  s1.p.u(24, 0).u(24, 0).u(16, 0);                                               // words 5, 6, 7
  s1.p.s(8, q(e.tgd, p2(-31))).u(8, e.iodc & 0xff).u(16, e.toc / 16);
  s1.p.s(8, q(e.af2, p2(-55))).s(16, q(e.af1, p2(-43))).s(22, q(e.af0, p2(-31))).u(2, 0);

  s2.p.u(8, e.iode).s(16, q(e.crs, p2(-5))).s(16, q(e.deltaN, semi43)).s(32, q(e.m0, semi31));
  s2.p.s(16, q(e.cuc, p2(-29))).u(32, uint64_t(q(e.ecc, p2(-33))));
  s2.p.s(16, q(e.cus, p2(-29))).u(32, uint64_t(q(e.sqrtA, p2(-19))));
  s2.p.u(16, e.toe / 16).u(1, 0).u(5, 0).u(2, 0);

  s3.p.s(16, q(e.cic, p2(-29))).s(32, q(e.omega0, semi31)).s(16, q(e.cis, p2(-29)));
  // i0 passes through an unsigned field, whose mask to 32 bits keeps the two's-complement pattern.
  s3.p.u(32, uint64_t(q(e.i0, semi31))).s(16, q(e.crc, p2(-5))).s(32, q(e.argPerigee, semi31));
  s3.p.s(24, q(e.omegaDot, semi43)).u(8, e.iode).s(14, q(e.iDot, semi43)).u(2, 0);

  Bytes all = s1.bytes();
  append(all, s2.bytes());
  append(all, s3.bytes());
  return all;
}

Bytes ephRecord(int station, uint32_t gpsTime, int prn, const Bytes& subframeBytes, int length) {
  Bytes r = header(300, station, gpsTime, length < 0 ? 84 : length, prn);
  append(r, subframeBytes);
  return r;
}

Bytes ephRecord(int station, const gpsephemeris& e) {
  // The week is not reduced to 10 bits here, unlike in the subframes.
  const uint32_t sent = uint32_t(e.week) * 604800u + uint32_t(e.transmitTime) + 18u;
  return ephRecord(station, sent, e.prn, subframes(e));
}

// toe should be a multiple of 16, since toc and toe are sent in 16 s units and a remainder is
// lost.
gpsephemeris sampleEphemeris(int prn, int week, int toe) {
  gpsephemeris e;
  std::memset(&e, 0, sizeof(e));
  e.flags = GPSEPHF_L2PCODEDATA | GPSEPHF_L2PCODE;
  e.prn = prn;
  e.iode = 77;
  e.accuracyIndex = 2;
  e.health = 0;
  e.week = week;
  // The low eight bits equal iode.
  e.iodc = 0x200 + 77;
  e.transmitTime = toe - 7200 < 0 ? 0 : toe - 7200;
  e.toc = toe;
  e.toe = toe;
  e.af0 = 322122 * p2(-31);
  e.af1 = -30 * p2(-43);
  e.af2 = 0.0;
  e.crs = 1296 * p2(-5);
  e.deltaN = 12600 * semi43;
  e.m0 = 820000000 * semi31;
  e.cuc = 1074 * p2(-29);
  e.ecc = 105656104 * p2(-33);
  e.cus = 4321 * p2(-29);
  e.sqrtA = 2702035353.0 * p2(-19);
  e.cic = 54 * p2(-29);
  e.omega0 = -1435000000 * semi31;
  e.cis = -87 * p2(-29);
  e.i0 = 656222000 * semi31;
  e.crc = 8000 * p2(-5);
  e.argPerigee = 478500000 * semi31;
  e.omegaDot = -22400 * semi43;
  e.iDot = 560 * semi43;
  e.tgd = -24 * p2(-31);
  return e;
}

} // namespace rtigsbuild
