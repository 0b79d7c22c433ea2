/*
 * Decodes RTIGS observation and ephemeris records. An observation record is cut into satellite
 * blocks, and each usable block becomes an entry of measurements, its other ranges and phases
 * rebuilt from the C/A range. An ephemeris record is only filed raw in its satellite's slot;
 * TNAV_To_BEPH turns a slot into scaled values in a second call, which needs clockWeek set
 * beforehand to resolve the 10-bit week. Header fields are swapped to host order before they are
 * tested, while bit fields are extracted independently of the host's byte order.
 */
#include "cgps_transform.h"

#include <cmath>
#include <cstring>

#include "vyrconstants.h"
#include "vyrgpstime.h"

namespace {

// The value of pi fixed by the GPS interface specification for its semicircle units; a more exact
// one would not match the broadcast orbits.
const double gpsPi = 3.1415926535898;
// One wrap of the 21-bit phase term.
const double phaseWrap = 41.94302;
// Code-carrier divergence of the ionosphere measured by P2 - C/A.
const double l1IonoFactor = 3.0914555603263203;
const double l2IonoFactor = 4.09145556032632;

double pow2(int e) { return std::ldexp(1.0, e); }

int32_t signExtend(uint32_t value, unsigned bits) {
  // Two's complement: 0xFF in 8 bits becomes -1. A 32-bit value needs no filling, and shifting by
  // 32 would be undefined.
  if (bits < 32 && (value & (uint32_t(1) << (bits - 1))))
    value |= ~((uint32_t(1) << bits) - 1);
  return static_cast<int32_t>(value);
}

double u(const unsigned char* sf, unsigned start, unsigned bits, double scale = 1.0) {
  return CGPS_Transform::JPL_xtractLongVal(start, bits, sf) * scale;
}

double s(const unsigned char* sf, unsigned start, unsigned bits, double scale) {
  return signExtend(CGPS_Transform::JPL_xtractLongVal(start, bits, sf), bits) * scale;
}

// The full week with these 10 bits nearest to the reference week.
int fullWeek(int week10, int referenceWeek) {
  // Without a reference, 970 stays 970 and 969 becomes 1993.
  if (referenceWeek <= 0)
    return week10 > 969 ? week10 : week10 + 1024;
  int week = gpsTime::nearestFullWeek(week10, referenceWeek);
  // Near week 0 the nearest match can be negative: reference 5 with week 1020 gives -4, which is
  // moved up to 1020.
  while (week < 0)
    week += 1024;
  return week;
}

} // namespace

void SwitchBytes(char* bytes, int count) {
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    const char c = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = c;
  }
}

CGPS_Transform::CGPS_Transform()
    : clockWeek(0), measurementCount(0), littleEndianHost(false), caValid(0), caFlags(0) {
  // Zeroed slots hold PRN 0, by which TNAV_To_BEPH recognises a slot that was never filled.
  std::memset(measurements, 0, sizeof(measurements));
  std::memset(ephemerisSlots, 0, sizeof(ephemerisSlots));
  InitEndianFlag();
}

void CGPS_Transform::InitEndianFlag() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  littleEndianHost = first == 1;
}

unsigned short CGPS_Transform::GetRTIGSHdrRecType(const unsigned char* header) const {
  uint16_t v;
  // Copied rather than cast, since a record may start at any address. The caller must supply the
  // bytes: two here, ten for the length field.
  std::memcpy(&v, header, 2);
  if (littleEndianHost)
    SwitchBytes(reinterpret_cast<char*>(&v), 2);
  return v;
}

unsigned short CGPS_Transform::GetRTIGSHdrRecBytes(const unsigned char* header) const {
  uint16_t v;
  std::memcpy(&v, header + 8, 2);
  if (littleEndianHost)
    SwitchBytes(reinterpret_cast<char*>(&v), 2);
  return v;
}

uint32_t CGPS_Transform::JPL_xtractLongVal(unsigned startBit, unsigned count,
                                           const unsigned char* bytes) {
  uint32_t value = 0;
  for (unsigned j = 0; j < count && j < 32; ++j) {
    const unsigned bit = startBit + j;
    // Bit 0 is the top bit of the first byte, so bit 10 is read from bytes[1] with a shift of 5.
    if ((bytes[bit / 8] >> (7 - bit % 8)) & 1)
      value |= uint32_t(1) << (count - 1 - j);
  }
  return value;
}

template <typename Header>
void CGPS_Transform::readHeader(const unsigned char* record, Header& header) const {
  // Both header types share these eleven bytes. The multi-byte fields are still in wire order
  // afterwards, and the caller fills the twelfth byte, whose meaning depends on the type.
  std::memcpy(&header.rec_id, record, 2);
  std::memcpy(&header.sta_id, record + 2, 2);
  std::memcpy(&header.GPSTime, record + 4, 4);
  std::memcpy(&header.num_bytes, record + 8, 2);
  header.IODS = record[10];
}

void CGPS_Transform::SwitchIGS_Obs_HdrBytes(rtigs_obs& header) const {
  SwitchBytes(reinterpret_cast<char*>(&header.rec_id), 2);
  SwitchBytes(reinterpret_cast<char*>(&header.sta_id), 2);
  SwitchBytes(reinterpret_cast<char*>(&header.GPSTime), 4);
  SwitchBytes(reinterpret_cast<char*>(&header.num_bytes), 2);
}

void CGPS_Transform::SwitchIGS_Eph_HdrBytes(rtigs_ephemeris& header) const {
  SwitchBytes(reinterpret_cast<char*>(&header.rec_id), 2);
  SwitchBytes(reinterpret_cast<char*>(&header.sta_id), 2);
  SwitchBytes(reinterpret_cast<char*>(&header.GPSTime), 4);
  SwitchBytes(reinterpret_cast<char*>(&header.num_bytes), 2);
}

// Its own inverse: the same swap stores a container in wire order and brings a copy back to host
// order.
void CGPS_Transform::SwitchEphBytes(reducedbeph& container) const {
  SwitchBytes(reinterpret_cast<char*>(&container.prn), 4);
  SwitchBytes(reinterpret_cast<char*>(&container.GPSTime), 4);
}

int CGPS_Transform::Decode_RTIGS_Obs(const unsigned char* record, unsigned short length,
                                     rtigs_obs& header) {
  // Cleared before any check, so a rejected record leaves an empty table and not the satellites of
  // the previous one.
  std::memset(measurements, 0, sizeof(measurements));
  measurementCount = 0;
  if (!record || length < headerBytes)
    return -1;
  readHeader(record, header);
  header.num_obs = record[11];
  if (littleEndianHost)
    SwitchIGS_Obs_HdrBytes(header);
  // The limit of 12 blocks also keeps the writes inside the 32 entries of measurements.
  if (header.rec_id != 200 || header.num_obs > maxBlocks)
    return -1;
  measurementCount = RTIGSO_Str_To_CMEAS(record, length, header);
  return measurementCount;
}

int CGPS_Transform::RTIGSO_Str_To_CMEAS(const unsigned char* record, unsigned short length,
                                        const rtigs_obs& header) {
  int n = 0;
  for (int k = 0; k < header.num_obs; ++k) {
    const int start = headerBytes + blockBytes * k;
    // A block cut off by the record's end stops the loop, and those before it are kept. The third
    // block starts at 12 + 2 * 21 = 54 and needs a length of 75.
    if (start + blockBytes > length)
      break;
    // n moves on only for an accepted block, so the table has no gaps.
    if (Decode_RTIGS_Soc_Obs(record + start, header.GPSTime, measurements[n]))
      ++n;
  }
  return n;
}

bool CGPS_Transform::Decode_RTIGS_Soc_Obs(const unsigned char* block, uint32_t gpsTime,
                                          CMEAS& out) {
  const int prn = block[0];
  if (prn == 0 || prn > maxSatellites)
    return false;
  // Read for completeness; nothing uses it.
  uint16_t lockCounter;
  std::memcpy(&lockCounter, block + 1, 2);
  if (!littleEndianHost)
    SwitchBytes(reinterpret_cast<char*>(&lockCounter), 2);
  (void)lockCounter;

  double caRange;
  // Must come first: it sets caValid and caFlags, and its range is the base for all the other
  // values.
  CA_Extract(block + 3, caRange);
  if (!caValid)
    return false;

  double d2, tau2, d1, tau1;
  P1_P2_Block_Extract(block + 9, caFlags & 0x2, d2, tau2);
  P1_P2_Block_Extract(block + 15, caFlags & 0x1, d1, tau1);

  out = CMEAS();
  out.GPSTime = gpsTime;
  out.prn = static_cast<uint8_t>(prn);
  out.caRange = caRange;
  out.caSnr = block[8];
  out.p2Range = caRange + d2;
  // Phase advances where code is delayed, so the phase range is C/A less the L1 and L2 delays
  // together, 4.09 times d2. For L1 it is twice the L1 delay, 3.09 times d2. With d2 = 5 m that
  // takes off about 20.46 m and 15.46 m.
  out.l2Phase = (caRange - l2IonoFactor * d2 + tau2) / gpsWavelengthL2;
  out.p1Range = caRange + d1;
  // Uses d2, not d1: P1 and C/A share a frequency, so their difference says nothing about the
  // ionosphere.
  out.l1Phase = (caRange - l1IonoFactor * d2 + tau1) / gpsWavelengthL1;
  out.p2Snr = block[14];
  return true;
}

void CGPS_Transform::CA_Extract(const unsigned char* block, double& caRange) {
  caValid = static_cast<int>(JPL_xtractLongVal(0, 1, block));
  // Bits 1 to 3: unused, L2 wrap, L1 wrap.
  caFlags = static_cast<int>(JPL_xtractLongVal(1, 3, block));
  // A 36-bit count, split because the extractor returns at most 32 bits; it reaches about 68719
  // km.
  const double millimetres =
      JPL_xtractLongVal(4, 4, block) * pow2(32) + double(JPL_xtractLongVal(8, 32, block));
  caRange = millimetres / 1000.0;
}

void CGPS_Transform::P1_P2_Block_Extract(const unsigned char* block, bool addWrap,
                                         double& codeDifference, double& phaseTerm) const {
  // Sign and magnitude, not two's complement: bit 0 is the sign and 17 bits of millimetres reach
  // 131.071 m.
  codeDifference = JPL_xtractLongVal(1, 17, block) / 1000.0;
  if (JPL_xtractLongVal(0, 1, block))
    codeDifference = -codeDifference;
  // Steps of 0.02 mm, so 21 bits reach 2097151 * 0.00002 = 41.94302 m.
  phaseTerm = JPL_xtractLongVal(19, 21, block) * 2.0 / 100000.0;
  // Added before the sign is applied, so that it enlarges the magnitude: 10 m with wrap and sign
  // gives -51.94302 m.
  if (addWrap)
    phaseTerm += phaseWrap;
  if (JPL_xtractLongVal(18, 1, block))
    phaseTerm = -phaseTerm;
}

int CGPS_Transform::Decode_RTIGS_Eph(const unsigned char* record, unsigned short length,
                                     rtigs_ephemeris& header, short& prn) {
  if (!record || length < ephemerisBytes)
    return -1;
  readHeader(record, header);
  header.prn = record[11];
  if (littleEndianHost)
    SwitchIGS_Eph_HdrBytes(header);
  if (header.rec_id != 300)
    return -1;
  // Checked before the PRN serves as an index into ephemerisSlots.
  if (header.prn < 1 || header.prn > maxSatellites)
    return -1;
  Save_TNAV_T_To_Container(header, record + headerBytes);
  prn = header.prn;
  return 1;
}

void CGPS_Transform::Save_TNAV_T_To_Container(const rtigs_ephemeris& header,
                                              const unsigned char* subframes) {
  // A later record of the same satellite replaces the earlier one.
  reducedbeph& c = ephemerisSlots[header.prn - 1];
  c.prn = header.prn;
  c.GPSTime = header.GPSTime;
  if (littleEndianHost)
    SwitchEphBytes(c);
  std::memcpy(c.subframes, subframes, sizeof(c.subframes));
}

int CGPS_Transform::TNAV_To_BEPH(const reducedbeph& container, gpsephemeris& out) const {
  // Works on a copy, so the stored slot stays in wire order and can be converted again.
  reducedbeph c = container;
  if (littleEndianHost)
    SwitchEphBytes(c);
  if (c.prn < 1 || c.prn > maxSatellites)
    return -1;

  // Each subframe takes 24 bytes, eight words of 24 data bits, and the bit positions below count
  // from the start of word 3.
  const unsigned char* sf1 = c.subframes;
  const unsigned char* sf2 = c.subframes + 24;
  const unsigned char* sf3 = c.subframes + 48;
  const double semi31 = gpsPi * pow2(-31);
  const double semi43 = gpsPi * pow2(-43);

  out = gpsephemeris{};
  const int week10 = static_cast<int>(u(sf1, 0, 10));
  // The navigation files report the codes on L2 from these flags.
  const int codesOnL2 = static_cast<int>(u(sf1, 10, 2));
  out.flags = (u(sf1, 24, 1) != 0 ? GPSEPHF_L2PCODEDATA : 0) |
              ((codesOnL2 & 1) ? GPSEPHF_L2PCODE : 0) | ((codesOnL2 & 2) ? GPSEPHF_L2CACODE : 0);
  out.accuracyIndex = static_cast<int>(u(sf1, 12, 4));
  out.health = static_cast<int>(u(sf1, 16, 1));
  // The issue of data clock is stored in two pieces: high bits 1 and low bits 5 give 256 + 5 =
  // 261.
  const double iodcHigh = u(sf1, 22, 2, 256.0);
  out.tgd = s(sf1, 112, 8, pow2(-31));
  out.iodc = static_cast<int>(iodcHigh + u(sf1, 120, 8));
  // Counted in units of 16 s, as is toe: a raw 450 means 7200 s.
  out.toc = static_cast<int>(u(sf1, 128, 16, 16.0));
  out.af2 = s(sf1, 144, 8, pow2(-55));
  out.af1 = s(sf1, 152, 16, pow2(-43));
  out.af0 = s(sf1, 168, 22, pow2(-31));

  out.crs = s(sf2, 8, 16, pow2(-5));
  out.deltaN = s(sf2, 24, 16, semi43);
  out.m0 = s(sf2, 40, 32, semi31);
  out.cuc = s(sf2, 72, 16, pow2(-29));
  out.ecc = u(sf2, 88, 32, pow2(-33));
  out.cus = s(sf2, 120, 16, pow2(-29));
  out.sqrtA = u(sf2, 136, 32, pow2(-19));
  out.toe = static_cast<int>(u(sf2, 168, 16, 16.0));

  out.cic = s(sf3, 0, 16, pow2(-29));
  out.omega0 = s(sf3, 16, 32, semi31);
  out.cis = s(sf3, 48, 16, pow2(-29));
  out.i0 = u(sf3, 64, 32, semi31);
  out.crc = s(sf3, 96, 16, pow2(-5));
  out.argPerigee = s(sf3, 112, 32, semi31);
  out.omegaDot = s(sf3, 144, 24, semi43);
  out.iode = static_cast<int>(u(sf3, 168, 8));
  out.iDot = s(sf3, 176, 14, semi43);

  out.prn = static_cast<int>(c.prn & 0xff);
  const int week = fullWeek(week10, clockWeek);
  // The header time is taken at the end of subframe 3, 18 s after subframe 1 began.
  const long long sent = static_cast<long long>(c.GPSTime) - 18;
  // The remainder of a negative number is negative in C++, hence the second step: a header time of
  // 10 gives -8 and then 604792.
  const double t = double(((sent % secondsPerWeek) + secondsPerWeek) % secondsPerWeek);
  out.transmitTime = static_cast<int>(t);
  // toe may lie in the week before or after the one sent.
  out.week = gpsTime::nearestWeek({week, t}, double(out.toe)).week;
  return 1;
}
