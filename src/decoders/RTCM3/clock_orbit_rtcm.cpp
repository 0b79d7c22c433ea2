/*
 * Decodes one RTCM 3 frame with message number 4050 to 4057 into a record that the caller keeps
 * between calls. GetClockOrbitBias checks the frame and reads the header, then decodeIntoCopy
 * hands a copy of the matching record to readOrbitClock or readBias. Both apply the header rules
 * first and then walk the satellite blocks through readBlocks. Messages of one epoch add up in the
 * same record, so a caller starts with a zeroed record and clears it before a new epoch: zero
 * counts and satellite numbers mean that nothing is held yet.
 */
#include "clock_orbit_rtcm.h"

#include "dolvex.h"
#include "rtcm3bits.h"

namespace {

const double orbitScale = 0.001;     // m
const double rateScale = 0.00001;    // m/s
const double accelScale = 0.0000002; // m/s^2
const double biasScale = 0.01;       // m

bool isGlonass(int type) {
  return type == COTYPE_GLONASSORBIT || type == COTYPE_GLONASSCLOCK || type == COTYPE_GLONASSBIAS ||
         type == COTYPE_GLONASSCOMBINED;
}
bool hasOrbit(int type) {
  return type == COTYPE_GPSORBIT || type == COTYPE_GLONASSORBIT || type == COTYPE_GPSCOMBINED ||
         type == COTYPE_GLONASSCOMBINED;
}
bool hasClock(int type) {
  return type == COTYPE_GPSCLOCK || type == COTYPE_GLONASSCLOCK || type == COTYPE_GPSCOMBINED ||
         type == COTYPE_GLONASSCOMBINED;
}
bool isBias(int type) { return type == COTYPE_GPSBIAS || type == COTYPE_GLONASSBIAS; }

// The GLONASS bias message has the GPS header; the other GLONASS messages
// carry the 17-bit time of day.
int epochBits(int type) {
  // 17 bits reach 131071, enough for the 86400 seconds of a day; a GPS week of 604800 seconds
  // needs 20.
  return type == COTYPE_GLONASSORBIT || type == COTYPE_GLONASSCLOCK ||
                 type == COTYPE_GLONASSCOMBINED
             ? 17
             : 20;
}

// A raw value of -1234 at orbitScale gives -1.234 m; 20 signed bits at that scale span about +-524
// m.
double scaled(RTCM3BitReader& r, double scale) { return static_cast<double>(r.sbits(20)) * scale; }

// Epoch and count rules shared by both records: a record takes messages of
// one epoch and one satellite count per system.
template <class Set> int applyHeader(Set& set, int epoch, int count, bool glonass) {
  // A count of 0 means that this system has nothing in the record yet, so the epoch is compared
  // only once satellites are held.
  int& satCount = glonass ? set.glonassSatCount : set.gpsSatCount;
  int& setEpoch = glonass ? set.glonassEpoch : set.gpsEpoch;
  if (satCount != 0 && setEpoch != epoch)
    return GCOB_EPOCHCONFLICT;
  // Stored before the count is tested: a refusal further down relies on decodeIntoCopy throwing
  // the changed set away.
  setEpoch = epoch;
  if (satCount != 0 && satCount != count)
    return GCOB_RECORDCONFLICT;
  // The 5-bit count reaches 31, so of the two limits only the 24 GLONASS slots can be exceeded.
  if (count > (glonass ? int(CLOCKORBIT_GLONASS_SLOTS) : int(CLOCKORBIT_GPS_SLOTS)))
    return GCOB_TOOMANY;
  satCount = count;
  return GCOB_DECODED;
}

// The satellite blocks of one message: the slots of the message's system in
// turn, each checked against the satellite number it already holds.
template <class Set, class Block>
int readBlocks(Set& set, RTCM3BitReader& r, bool glonass, int count, Block readBlock) {
  const int first = glonass ? CLOCKORBIT_GLONASS_FIRST : 0;
  for (int i = 0; i < count; ++i) {
    auto& sat = set.sats[first + i];
    const int id = static_cast<int>(r.bits(6));
    // Slots are filled by position, not by number: a clock message that follows an orbit message
    // must list the same satellites in the same order.
    if (sat.satId != 0 && sat.satId != id)
      return GCOB_RECORDCONFLICT;
    sat.satId = id;
    const int result = readBlock(sat);
    if (result != GCOB_DECODED)
      return result;
    // Fields past the end read as 0, so without this test a cut-off block would pass as zero
    // corrections.
    if (r.overrun())
      return GCOB_PASTPAYLOAD;
  }
  return GCOB_DECODED;
}

int readOrbitClock(OrbitClockSet& set, RTCM3BitReader& r, int type, int epoch, int count) {
  const bool glonass = isGlonass(type);
  int result = applyHeader(set, epoch, count, glonass);
  if (result != GCOB_DECODED)
    return result;
  // The list takes one entry per GPS message, so orbit and clock of one epoch enter it twice. Once
  // full, it ignores further epochs and decoding goes on.
  if (type == COTYPE_GPSORBIT || type == COTYPE_GPSCLOCK || type == COTYPE_GPSCOMBINED) {
    if (set.gpsEpochListSize < CLOCKORBIT_EPOCH_LIST)
      set.gpsEpochList[set.gpsEpochListSize++] = epoch;
  }
  const bool orbit = hasOrbit(type);
  const bool clock = hasClock(type);
  // Each kind of data is taken once: 4051 after 4050 completes the record, while a second 4050, or
  // a 4056 after either, is refused.
  if ((orbit && set.orbitPresent) || (clock && set.clockPresent))
    return GCOB_RECORDCONFLICT;
  if (orbit)
    set.orbitPresent = 1;
  if (clock)
    set.clockPresent = 1;

  return readBlocks(set, r, glonass, count, [&](OrbitClockSat& sat) {
    sat.iod = static_cast<int>(r.bits(8));
    if (orbit) {
      sat.radial = scaled(r, orbitScale);
      sat.alongTrack = scaled(r, orbitScale);
      sat.crossTrack = scaled(r, orbitScale);
      sat.radialRate = scaled(r, rateScale);
      sat.alongTrackRate = scaled(r, rateScale);
      sat.crossTrackRate = scaled(r, rateScale);
      sat.radialAccel = scaled(r, accelScale);
      sat.alongTrackAccel = scaled(r, accelScale);
      sat.crossTrackAccel = scaled(r, accelScale);
      // Read in each block although the set keeps only the last pair: left unread, they would
      // shift the fields that follow by two bits.
      set.orbitBit1 = static_cast<int>(r.bits(1));
      set.orbitBit2 = static_cast<int>(r.bits(1));
    }
    if (clock) {
      sat.clockC0 = scaled(r, orbitScale);
      sat.clockC1 = scaled(r, rateScale);
      sat.clockC2 = scaled(r, accelScale);
    }
    return int(GCOB_DECODED);
  });
}

int readBias(CodeBiasSet& set, RTCM3BitReader& r, int type, int epoch, int count) {
  const bool glonass = isGlonass(type);
  int result = applyHeader(set, epoch, count, glonass);
  if (result != GCOB_DECODED)
    return result;
  return readBlocks(set, r, glonass, count, [&](CodeBiasSat& sat) {
    const int biases = static_cast<int>(r.bits(5));
    // The 5-bit count can say 31 but the array has 10 entries, so this must come before the loop
    // writes.
    if (biases > CODEBIAS_ENTRIES)
      return int(GCOB_TOOMANY);
    // No flag marks biases as present: a repeated message of the same epoch overwrites the
    // entries, and those beyond biasCount may be left from before.
    sat.biasCount = biases;
    for (int k = 0; k < biases; ++k) {
      sat.biases[k].codeType = static_cast<int>(r.bits(5));
      sat.biases[k].value = static_cast<float>(scaled(r, biasScale));
    }
    return int(GCOB_DECODED);
  });
}

// Decoded into a copy, so that a refused message leaves no half of itself
// in the caller's record. Out of GetClockOrbitBias: the copies make a large
// stack frame, and a stream search calls that at every byte position.
__attribute__((noinline)) int decodeIntoCopy(OrbitClockSet* co, CodeBiasSet* b, RTCM3BitReader& r,
                                             int type, int epoch, int count) {
  int result;
  // The record chosen here is dereferenced without a test; GetClockOrbitBias has already refused a
  // null one.
  if (isBias(type)) {
    CodeBiasSet work = *b;
    result = readBias(work, r, type, epoch, count);
    if (result == GCOB_DECODED)
      *b = work;
  } else {
    OrbitClockSet work = *co;
    result = readOrbitClock(work, r, type, epoch, count);
    if (result == GCOB_DECODED)
      *co = work;
  }
  return result;
}

} // namespace

int GetClockOrbitBias(OrbitClockSet* co, CodeBiasSet* b, const char* buffer, unsigned int size,
                      int* bytesused) {
  const unsigned char* buf = reinterpret_cast<const unsigned char*>(buffer);
  if (!buf || size <= 6)
    return GCOB_NEEDBYTES;
  // Unlike the frame search, this codec takes the six bits after the
  // preamble as part of the check.
  if (buf[0] != 0xD3 || (buf[1] & 0xFC) != 0)
    return GCOB_NOFRAME;
  // Ten bits of payload length: the bytes 0x01 0x2C give 300, a frame of 306 bytes with header and
  // CRC.
  const unsigned int length = (static_cast<unsigned int>(buf[1] & 0x03) << 8) | buf[2];
  if (size < length + 6)
    return GCOB_INCOMPLETE;
  const int sent = (buf[length + 3] << 16) | (buf[length + 4] << 8) | buf[length + 5];
  if (sent != CRC24(static_cast<int>(length) + 3, buf))
    return GCOB_BADCRC;

  RTCM3BitReader r(buf + 3, static_cast<int>(length));
  const int type = static_cast<int>(r.bits(12));
  if (r.overrun())
    return GCOB_PASTPAYLOAD;
  if (type < COTYPE_GPSORBIT || type > COTYPE_GLONASSCOMBINED)
    return GCOB_UNKNOWNTYPE;
  if (isBias(type) && !b)
    return GCOB_NOBIASRECORD;
  // Has to precede the general test below, which would otherwise give 4056 the same code as the
  // other orbit and clock messages.
  if (type == COTYPE_GPSCOMBINED && !co)
    return GCOB_NOCOMBINEDRECORD;
  if (!isBias(type) && !co)
    return GCOB_NOORBITCLOCKRECORD;

  const int epoch = static_cast<int>(r.bits(epochBits(type)));
  const bool more = r.bits(1) != 0;
  r.skip(6);
  const int count = static_cast<int>(r.bits(5));
  // Checked before the count is used, since a header cut short would read as a message with no
  // satellites.
  if (r.overrun())
    return GCOB_PASTPAYLOAD;

  const int result = decodeIntoCopy(co, b, r, type, epoch, count);
  if (result != GCOB_DECODED)
    return result;
  if (bytesused)
    *bytesused = static_cast<int>(length) + 6;
  return more ? GCOB_DECODED_MORE : GCOB_DECODED;
}
