#ifndef RTCM3ENCODER_H
#define RTCM3ENCODER_H

// Test-side RTCM 3 encoder: builds payloads field by field and wraps them
// in frames, so that every message and edge case has a small exact
// fixture. Plain C++ (no Qt), so the fuzz seed generator can use it too.
// All message builders take raw field values, as they go on the wire.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RTCM3/dolvex.h"

namespace rtcm3enc {

using Bytes = std::vector<uint8_t>;

// CRC-24Q, table driven (an implementation of its own, not the parser's).
uint32_t crc24q(const uint8_t* data, size_t size);

class Payload {
 public:
  // Unsigned field; the value is masked to its width.
  Payload& u(int bits, uint64_t value);
  // Two's-complement field.
  Payload& s(int bits, int64_t value);
  // Sign-magnitude field: sign bit, then bits - 1 of magnitude.
  Payload& sm(int bits, int64_t value);
  // Text as 8-bit characters, no length.
  Payload& text(const std::string& str);
  // A length byte, then the text.
  Payload& counted(const std::string& str);

  int bitCount() const { return bits_; }
  // The bytes, the last one padded with zero bits.
  const Bytes& bytes() const { return data_; }

 private:
  Bytes data_;
  int bits_ = 0;
};

// Preamble, 6 reserved bits, 10-bit length, payload, CRC-24Q.
Bytes frame(const Bytes& payload, int reserved = 0);
inline Bytes frame(const Payload& p, int reserved = 0) { return frame(p.bytes(), reserved); }

void append(Bytes& to, const Bytes& from);

// The size of the frame with a good CRC that starts at data (at most size
// bytes), or 0.
size_t frameSizeAt(const uint8_t* data, size_t size);
// Writes the CRC again after the header or payload of the frame was changed.
void resealFrame(uint8_t* frame, size_t frameSize);

// An unsigned field of width bits at bit first of data, read and overwritten.
uint64_t getBits(const uint8_t* data, int first, int width);
void setBits(uint8_t* data, int first, int width, uint64_t value);

// Field patterns that mean "not available".
const int32_t invalidPhase = -0x80000;         // 20-bit phase differences
const int32_t invalidCodeDifference = -0x2000; // 14-bit L2-L1 pseudorange

struct ObsHeader {
  int type = 1004;
  int station = 0;
  uint32_t epoch = 0; // GPS: ms of week; GLONASS: ms of the Moscow day
  bool more = false;  // synchronous GNSS flag
  int smoothing = 0;
};

// One satellite block of 1001-1004 or 1009-1012; the fields a message type
// does not carry are not written.
struct ObsSat {
  int id = 1;         // GPS satellite id or GLONASS slot
  int l1Code = 0;     // 0 C/A, 1 P
  int channel = 7;    // GLONASS frequency channel field (k + 7)
  uint32_t range = 0; // L1 pseudorange, 0.02 m (24 bits GPS, 25 GLONASS)
  int32_t phase1 = 0; // L1 phaserange - L1 pseudorange, 0.0005 m
  int lock1 = 0;
  int ambiguity = 0; // integer ambiguity (8 bits GPS, 7 GLONASS)
  int cnr1 = 0;      // 0.25 dB-Hz
  int l2Code = 0;
  int32_t code2 = 0;  // L2 - L1 pseudorange, 0.02 m
  int32_t phase2 = 0; // L2 phaserange - L1 pseudorange, 0.0005 m
  int lock2 = 0;
  int cnr2 = 0;
};

Payload observations(const ObsHeader& header, const std::vector<ObsSat>& sats);
// The same with the header fields that vary, the others at their defaults.
Payload observations(int type, uint32_t epoch, bool more, const std::vector<ObsSat>& sats);

// Values the observation messages are scaled by, for the expected values of tests.
const double gpsAmbiguityUnit = 299792.458;     // m
const double glonassAmbiguityUnit = 599584.916; // m
const double gpsWavelengthL1 = 299792458.0 / 1575.42e6;
const double gpsWavelengthL2 = 299792458.0 / 1227.6e6;
inline double glonassWavelengthL1(int k) { return 299792458.0 / (1602e6 + k * 562500.0); }
inline double glonassWavelengthL2(int k) { return 299792458.0 / (1246e6 + k * 437500.0); }

// GLONASS time of day (ms, Moscow) of a GPS second of week, GPS - UTC being
// leapSeconds (15 in 2009).
inline uint32_t glonassTod(int gpsSecond, int ms = 0, int leapSeconds = 15) {
  const int moscow = ((gpsSecond - leapSeconds + 3 * 3600) % 86400 + 86400) % 86400;
  return uint32_t(moscow) * 1000u + uint32_t(ms);
}

// 1005 or 1006; coordinates and height in 0.1 mm.
Payload antennaPosition(int type, int64_t x, int64_t y, int64_t z, uint32_t height = 0,
                        int station = 0);

// 1007, 1008 (adds the serial number) or 1033 (adds the receiver fields).
Payload antennaDescriptor(int type, const std::string& descriptor, int station = 0,
                          const std::string& serial = "SN1", const std::string& receiver = "RCV",
                          const std::string& firmware = "1.0",
                          const std::string& receiverSerial = "RSN");

// Raw fields of 1019 in transmission order.
struct GpsEphFields {
  int id = 1;
  int week = 0; // 10 bits
  int ura = 0;
  int codeOnL2 = 0;
  int64_t idot = 0;
  int iode = 0;
  int toc = 0; // 16 s units
  int64_t af2 = 0, af1 = 0, af0 = 0;
  int iodc = 0;
  int64_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint64_t ecc = 0;
  int64_t cus = 0;
  uint64_t sqrtA = 0;
  int toe = 0; // 16 s units
  int64_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0, tgd = 0;
  int health = 0;
  int l2pData = 0;
  int fit = 0;
};
Payload gpsEphemeris(const GpsEphFields& f);

// Raw fields of 1020 in transmission order; sign-magnitude values are given
// as signed integers.
struct GloEphFields {
  int slot = 1;
  int channel = 7; // k + 7
  int almanacHealth = 0;
  int almanacHealthAvailable = 0;
  int p1 = 0;
  int tkHours = 0, tkMinutes = 0, tkHalfMinute = 0;
  int bn = 0;
  int p2 = 0;
  int tb = 0; // 15 min units
  int64_t vx = 0, x = 0, ax = 0, vy = 0, y = 0, ay = 0, vz = 0, z = 0, az = 0;
  int p3 = 0;
  int64_t gammaN = 0;
  int p = 0, ln3 = 0;
  int64_t tauN = 0;
  int64_t deltaTau = 0;
  int en = 0;
};
Payload glonassEphemeris(const GloEphFields& f);

// A payload of just a message number (and optional filler bytes).
Payload bare(int type, int fillerBytes = 0);

// A parser context as the stream decoder sets it up: zeroed, clock set.
inline void resetContext(RTCM3ParseContext& ctx, int week, int second) {
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.currentWeek = week;
  ctx.currentSecond = second;
}
inline std::unique_ptr<RTCM3ParseContext> newContext(int week = 0, int second = 0) {
  std::unique_ptr<RTCM3ParseContext> ctx(new RTCM3ParseContext);
  resetContext(*ctx, week, second);
  return ctx;
}

// Feeds bytes to the parser one at a time, as the stream decoder does, and
// calls onResult(result, context) for every non-zero parser result.
template <class F>
void feedBytes(RTCM3ParseContext& ctx, const uint8_t* data, size_t size, F&& onResult) {
  for (size_t i = 0; i < size; ++i) {
    if (ctx.bufferedBytes >= RTCM3_BUFFER_SIZE)
      std::abort(); // the parser let its buffer fill up
    ctx.frameBuffer[ctx.bufferedBytes++] = data[i];
    if (ctx.bufferedBytes < ctx.bytesNeeded)
      continue;
    for (int r; (r = RTCM3Parser(&ctx)) != 0;)
      onResult(r, ctx);
  }
}
template <class F> void feedBytes(RTCM3ParseContext& ctx, const Bytes& data, F&& onResult) {
  feedBytes(ctx, data.data(), data.size(), onResult);
}

} // namespace rtcm3enc

#endif
