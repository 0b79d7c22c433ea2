// RTCM 3 observation messages (GPS 1001-1004, GLONASS 1009-1012) and the
// station messages 1005-1008 and 1033.

#include <cstring>

#include "dolvex.h"
#include "rtcm3bits.h"
#include "vyrconstants.h"
#include "vyrgpstime.h"
#include "vyrleapseconds.h"

namespace {

// The distance light travels in one and in two milliseconds.
const double gpsAmbiguityUnit = speedOfLight / 1000.0;           // m
const double glonassAmbiguityUnit = 2.0 * speedOfLight / 1000.0; // m

// The most negative value of a field marks it as not available.
const uint64_t invalidPhase = 0x80000;         // 20 bits
const uint64_t invalidCodeDifference = 0x2000; // 14 bits

// Everything one satellite block of a message says, before it is entered
// into the epoch.
struct SatelliteBlock {
  int number; // as listed in obsepoch::satNumbers
  bool keep;  // false: read only to reach the next block
  bool ambiguityApplied;
  int flags;
  double values[RTCM3_SLOTS]; // only those with their bit in flags are set
  int snrL1, snrL2;
  int lockL1, lockL2;
};

int snrDigit(uint64_t cnr) {
  const int digit = static_cast<int>(cnr / 16);
  return digit < 1 ? 1 : (digit > 9 ? 9 : digit);
}

void setSlot(SatelliteBlock& b, int slot, double value) {
  b.values[slot] = value;
  b.flags |= 1 << slot;
}

struct MessageKind {
  bool glonass;
  bool ambiguity; // 1002, 1004, 1010, 1012
  bool l2;        // 1003, 1004, 1011, 1012
  bool cnrL2;     // 1004, 1012
};

MessageKind kindOf(int type) {
  MessageKind k;
  k.glonass = type >= 1009;
  const int variant = type - (k.glonass ? 1009 : 1001); // 0..3
  k.ambiguity = variant == 1 || variant == 3;
  k.l2 = variant >= 2;
  k.cnrL2 = variant == 3;
  return k;
}

void readBlock(RTCM3BitReader& in, const MessageKind& kind, SatelliteBlock& b) {
  b.ambiguityApplied = false;
  b.flags = 0;
  b.snrL1 = b.snrL2 = 0;
  b.lockL2 = 0;
  const int id = static_cast<int>(in.bits(6));
  if (kind.glonass) {
    b.number = id + 37;
    b.keep = id >= 1 && id <= 24;
  } else {
    // Ids 33..39 would read as GLONASS satellites further on; 0 is no PRN.
    b.number = id >= 40 ? id + 80 : id;
    b.keep = (id >= 1 && id <= 32) || id >= 40;
  }
  const bool l1p = in.bits(1) != 0;
  double lambda1 = gpsWavelengthL1, lambda2 = gpsWavelengthL2;
  double unit = gpsAmbiguityUnit;
  if (kind.glonass) {
    const int k = static_cast<int>(in.bits(5)) - 7;
    lambda1 = speedOfLight / (1602e6 + k * 562500.0);
    lambda2 = speedOfLight / (1246e6 + k * 437500.0);
    unit = glonassAmbiguityUnit;
  }
  const double range = static_cast<double>(in.bits(kind.glonass ? 25 : 24)) * 0.02;
  const uint64_t phaseRaw = in.bits(20);
  const bool l1Valid = phaseRaw != invalidPhase;
  double code = range;
  double phase = range + static_cast<double>(RTCM3BitReader::toSigned(phaseRaw, 20)) * 0.0005;
  b.lockL1 = static_cast<int>(in.bits(7));
  double ambiguity = 0.0;
  if (kind.ambiguity) {
    ambiguity = static_cast<double>(in.bits(kind.glonass ? 7 : 8)) * unit;
    // Only a value this block stored gets the ambiguity.
    if (ambiguity != 0.0 && l1Valid) {
      code += ambiguity;
      phase += ambiguity;
      b.ambiguityApplied = true;
    }
    const uint64_t cnr = in.bits(8);
    if (cnr) {
      setSlot(b, l1p ? MEAS_S1P : MEAS_S1C, static_cast<double>(cnr) * 0.25);
      b.snrL1 = snrDigit(cnr);
    }
  }
  if (l1Valid) {
    setSlot(b, l1p ? MEAS_P1 : MEAS_C1, code);
    setSlot(b, l1p ? MEAS_L1P : MEAS_L1C, phase / lambda1);
  }
  if (!kind.l2)
    return;
  const bool l2p = in.bits(2) != 0;
  const uint64_t codeDiffRaw = in.bits(14);
  const uint64_t phaseDiffRaw = in.bits(20);
  b.lockL2 = static_cast<int>(in.bits(7));
  if (codeDiffRaw != invalidCodeDifference)
    setSlot(b, l2p ? MEAS_P2 : MEAS_C2,
            range + static_cast<double>(RTCM3BitReader::toSigned(codeDiffRaw, 14)) * 0.02 +
                ambiguity);
  if (phaseDiffRaw != invalidPhase)
    setSlot(b, l2p ? MEAS_L2P : MEAS_L2C,
            (range + static_cast<double>(RTCM3BitReader::toSigned(phaseDiffRaw, 20)) * 0.0005 +
             ambiguity) /
                lambda2);
  if (kind.cnrL2) {
    const uint64_t cnr = in.bits(8);
    if (cnr) {
      setSlot(b, l2p ? MEAS_S2P : MEAS_S2C, static_cast<double>(cnr) * 0.25);
      b.snrL2 = snrDigit(cnr);
    }
  }
}

// Enters one block into the epoch; a satellite it has no room for is left
// out and counted.
void enterBlock(RTCM3ParseContext* handle, obsepoch& epoch, const SatelliteBlock& b, bool withL2) {
  int i = 0;
  while (i < epoch.satCount && epoch.satNumbers[i] != b.number)
    ++i;
  if (i == epoch.satCount) {
    if (epoch.satCount >= RTCM3_EPOCH_SATS) {
      ++handle->satellitesDropped;
      return;
    }
    ++epoch.satCount;
    // A copy, not a memset: inlined as a few vector stores.
    static const double emptyRow[RTCM3_SLOTS] = {};
    std::memcpy(epoch.measurements[i], emptyRow, sizeof(emptyRow));
    epoch.measurementFlags[i] = 0;
    epoch.satNumbers[i] = b.number;
    epoch.snrDigitsL1[i] = epoch.snrDigitsL2[i] = 0;
    epoch.lockIndicatorsL1[i] = epoch.lockIndicatorsL2[i] = 0;
  }
  for (int slot = 0; slot < RTCM3_SLOTS; ++slot)
    if (b.flags & (1 << slot))
      epoch.measurements[i][slot] = b.values[slot];
  epoch.measurementFlags[i] |= b.flags;
  if (b.snrL1)
    epoch.snrDigitsL1[i] = b.snrL1;
  if (b.snrL2)
    epoch.snrDigitsL2[i] = b.snrL2;
  epoch.lockIndicatorsL1[i] = b.lockL1;
  if (withL2)
    epoch.lockIndicatorsL2[i] = b.lockL2;
}

// completedEpoch becomes openEpoch, and openEpoch empty. Only the rows of the
// satellites listed are copied: a row past satCount belongs to no epoch, and
// enterBlock clears it when it lists a satellite there.
void completeOpenEpoch(RTCM3ParseContext* handle) {
  obsepoch& from = handle->openEpoch;
  obsepoch& to = handle->completedEpoch;
  const size_t n = size_t(from.satCount);
  to.week = from.week;
  to.satCount = from.satCount;
  to.timeOfWeekMs = from.timeOfWeekMs;
  std::memcpy(to.measurements, from.measurements, n * sizeof(from.measurements[0]));
  std::memcpy(to.measurementFlags, from.measurementFlags, n * sizeof(from.measurementFlags[0]));
  std::memcpy(to.satNumbers, from.satNumbers, n * sizeof(from.satNumbers[0]));
  std::memcpy(to.snrDigitsL1, from.snrDigitsL1, n * sizeof(from.snrDigitsL1[0]));
  std::memcpy(to.snrDigitsL2, from.snrDigitsL2, n * sizeof(from.snrDigitsL2[0]));
  std::memcpy(to.lockIndicatorsL1, from.lockIndicatorsL1, n * sizeof(from.lockIndicatorsL1[0]));
  std::memcpy(to.lockIndicatorsL2, from.lockIndicatorsL2, n * sizeof(from.lockIndicatorsL2[0]));
  from.week = 0;
  from.satCount = 0;
  from.timeOfWeekMs = 0.0;
}

} // namespace

int rtcm3DecodeObservations(RTCM3ParseContext* handle, RTCM3BitReader& in, int type) {
  const MessageKind kind = kindOf(type);
  if (!kind.glonass && handle->currentWeek == 0)
    return RTCM3_NOTHING;

  in.skip(12); // reference station id
  int week = handle->currentWeek;
  int second = handle->currentSecond;
  double epochMs;
  if (!kind.glonass) {
    const uint64_t ms = in.bits(30);
    if (in.overrun() || ms >= uint64_t(secondsPerWeek) * 1000)
      return RTCM3_NOTHING;
    // In the week that puts it nearest the clock: the previous epoch, or the
    // start of the stream.
    week = gpsTime::nearestWeek({week, double(second)}, double(ms / 1000)).week;
    second = static_cast<int>(ms / 1000);
    epochMs = static_cast<double>(ms);
  } else {
    const uint64_t tod = in.bits(27);
    // A leap second may run the day to 86400999 ms.
    if (in.overrun() || tod >= uint64_t(secondsPerDay + 1) * 1000)
      return RTCM3_NOTHING;
    updatetime(&week, &second, static_cast<int>(tod), 0);
    epochMs = second * 1000.0 + static_cast<double>(tod % 1000);
  }
  const bool moreFollow = in.bits(1) != 0;
  const int count = static_cast<int>(in.bits(5));
  in.skip(4); // smoothing

  SatelliteBlock blocks[31];
  for (int i = 0; i < count; ++i)
    readBlock(in, kind, blocks[i]);
  if (in.overrun())
    return RTCM3_NOTHING;

  // The whole message was read: from here on it changes the context.
  handle->currentWeek = week;
  handle->currentSecond = second;
  obsepoch& open = handle->openEpoch;
  bool startedNew = false;
  if (open.week != 0 && (open.timeOfWeekMs != epochMs || open.week != week)) {
    completeOpenEpoch(handle);
    startedNew = true;
  }
  open.timeOfWeekMs = epochMs;
  open.week = week;
  int ambiguities = 0;
  for (int i = 0; i < count; ++i) {
    const SatelliteBlock& b = blocks[i];
    if (b.keep)
      enterBlock(handle, open, b, kind.l2);
    if (b.ambiguityApplied)
      ++ambiguities;
  }
  if (!moreFollow && !startedNew)
    completeOpenEpoch(handle);
  if (moreFollow && !startedNew)
    return type;
  return ambiguities ? RTCM3_EPOCH : RTCM3_EPOCH_MODULO;
}

int rtcm3DecodeAntennaPosition(RTCM3ParseContext* handle, RTCM3BitReader& in, int type) {
  in.skip(22); // station id, ITRF year, system and station indicators
  const int64_t x = in.sbits(38);
  in.skip(2);
  const int64_t y = in.sbits(38);
  in.skip(2);
  const int64_t z = in.sbits(38);
  const uint64_t height = type == 1006 ? in.bits(16) : 0;
  if (in.overrun())
    return RTCM3_NOTHING;
  handle->arpX = static_cast<double>(x);
  handle->arpY = static_cast<double>(y);
  handle->arpZ = static_cast<double>(z);
  if (type == 1006)
    handle->arpHeight = static_cast<double>(height);
  return type;
}

int rtcm3DecodeAntennaDescriptor(RTCM3ParseContext* handle, RTCM3BitReader& in, int type) {
  in.skip(12); // station id
  const int n = static_cast<int>(in.bits(8));
  char text[sizeof(handle->antennaDescriptor)];
  for (int i = 0; i < n; ++i)
    text[i] = static_cast<char>(in.bits(8));
  if (in.overrun())
    return RTCM3_NOTHING;
  std::memcpy(handle->antennaDescriptor, text, static_cast<size_t>(n));
  handle->antennaDescriptor[n] = '\0';
  return type;
}
