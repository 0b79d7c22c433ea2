/*
 * Finds RTCM 3 frames in a byte buffer, hands their payloads to the decoder for the message
 * number, and converts GPS week and seconds to calendar and GLONASS time. RTCM3Parser loops over
 * GetMessage, which brings a checked frame to the start of frameBuffer, and RTCM3DecodePayload
 * picks the decoder. Between calls the context remembers in bytesToSkip which frame is done with
 * and in bytesNeeded how many bytes the next attempt takes. The time functions use no context,
 * only their arguments and the tables.
 */
#include "dolvex.h"

#include <cstring>

#include "rtcm3bits.h"

// Last day before each leap second as day, month, year, then TAI minus UTC from the next day on.
// Rows must stay in date order, and the zero row ends the search.
const int leap[][4] = {
    {30, 6, 1981, 20},  {30, 6, 1982, 21},  {30, 6, 1983, 22},  {30, 6, 1985, 23},
    {31, 12, 1987, 24}, {31, 12, 1989, 25}, {31, 12, 1990, 26}, {30, 6, 1992, 27},
    {30, 6, 1993, 28},  {30, 6, 1994, 29},  {31, 12, 1995, 30}, {30, 6, 1997, 31},
    {31, 12, 1998, 32}, {31, 12, 2005, 33}, {31, 12, 2008, 34}, {30, 6, 2012, 35},
    {30, 6, 2015, 36},  {31, 12, 2016, 37}, {0, 0, 0, 0}};

const int months[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Returns the extra day, 0 or 1: for the whole year with month 0, otherwise for that month, so
// only February of a leap year gets it.
int longyear(int year, int month) {
  if (!(year % 4) && (!(year % 400) || (year % 100))) {
    if (!month || month == 2)
      return 1;
  }
  return 0;
}

int gnumleap(int year, int month, int day) {
  int ls = 0;
  for (int i = 0; leap[i][0] && year >= leap[i][2]; ++i) {
    // GPS time is 19 s behind TAI, hence the subtraction: 2009-01-01 gives 34 - 19 = 15. Day 32 or
    // month 13 works as the day after, which updatetime relies on.
    if (year > leap[i][2] || month > leap[i][1] || (month == leap[i][1] && day > leap[i][0]))
      ls = leap[i][3] - 19;
  }
  return ls;
}

// Moves a GPS time to the nearby moment whose Moscow time of day is timeOfDayMs. The result stays
// in GPS time, or becomes UTC with leapFlag.
int updatetime(int* week, int* secOfWeek, int timeOfDayMs, int leapFlag) {
  const unsigned int day = 24 * 60 * 60;
  // Unsigned 32-bit throughout: seconds since 1980-01-01 00:00 Moscow time.
  unsigned int b =
      (unsigned int)*week * 7u * day + (unsigned int)*secOfWeek + 5u * day + 3u * 3600u;
  int y, m, d;
  // The count still contains the leap seconds, so each year, month and day boundary lies later by
  // that many. This leaves at least g seconds for the subtraction below.
  for (y = 1980; b >= (365u + longyear(y, 0)) * day + gnumleap(y + 1, 1, 1); ++y)
    b -= (365u + longyear(y, 0)) * day;
  for (m = 1; m <= 12 && b >= (months[m] + longyear(y, m)) * day + gnumleap(y, m + 1, 1); ++m)
    b -= (months[m] + longyear(y, m)) * day;
  for (d = 1; b >= day + gnumleap(y, m, d + 1); ++d)
    b -= day;
  const int g = gnumleap(y, m, d);
  const int f = (int)(b - (unsigned int)g);
  // Near midnight the two times may belong to different days. With f = 86100 (23:55) and
  // timeOfDayMs = 0, adding 86400 and then 0 - 86100 moves the time 300 s forward, not almost a
  // day back.
  if (timeOfDayMs <= 299999 && f > 82800)
    *secOfWeek += 86400;
  else if (f <= 299 && timeOfDayMs > 82800000)
    *secOfWeek -= 86400;
  *secOfWeek += timeOfDayMs / 1000 - f;
  if (leapFlag)
    *secOfWeek -= g;
  // The shift is about a day at most, so one carry suffices if secOfWeek came in within its week.
  if (*secOfWeek < 0) {
    *secOfWeek += 604800;
    --*week;
  } else if (*secOfWeek > 604799) {
    *secOfWeek -= 604800;
    ++*week;
  }
  return *week;
}

calendarfields* converttime(calendarfields* cf, int week, int secOfWeek) {
  int k, doy, j;
  // GPS week 0 began on 1980-01-06, five days after the start of the count: week 0, second 0 gives
  // day of year 6. No leap seconds are applied. The sum is an int, so the caller must bound the
  // week.
  int i = week * (7 * 24 * 60 * 60) + secOfWeek + 5 * 24 * 60 * 60;
  for (j = 1980; i >= (k = (365 + longyear(j, 0)) * 24 * 60 * 60); ++j)
    i -= k;
  cf->year = j;
  doy = 1 + (i / (24 * 60 * 60));
  i %= 24 * 60 * 60;
  cf->hour = i / (60 * 60);
  i %= 60 * 60;
  cf->minute = i / 60;
  cf->second = i % 60;
  for (j = 1; j <= 12 && (k = months[j] + longyear(cf->year, j)) < doy; ++j)
    doy -= k;
  cf->month = j;
  cf->day = doy;
  return cf;
}

// ---------------------------------------------------------------------------
// Framing

int CRC24(int size, const unsigned char* buf) {
  const unsigned int poly = 0x1864CFB;
  unsigned int crc = 0;
  for (int i = 0; i < size; ++i) {
    crc ^= static_cast<unsigned int>(buf[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      // The polynomial includes bit 24, so the XOR also clears the bit just shifted out.
      if (crc & 0x1000000)
        crc ^= poly;
    }
  }
  return static_cast<int>(crc & 0xFFFFFF);
}

int GetMessage(RTCM3ParseContext* handle) {
  unsigned char* buf = handle->frameBuffer;
  const int end = handle->bufferedBytes;
  // The frame accepted last time is dropped only now, because its payload was read in place from
  // the buffer.
  int pos = handle->bytesToSkip;
  if (pos > end)
    pos = end;
  if (pos < 0)
    pos = 0;
  handle->bytesToSkip = 0;
  handle->bytesNeeded = 3;
  bool accepted = false;
  while (end - pos >= 3) {
    if (buf[pos] != 0xD3) {
      ++pos;
      continue;
    }
    // The length has 10 bits; the 6 bits above it are ignored. Header and checksum add 6 bytes, so
    // D3 00 13 announces 19 payload bytes and a frame of 25.
    const int n = ((buf[pos + 1] & 0x03) << 8) | buf[pos + 2];
    if (end - pos < n + 6) {
      // Nothing behind this candidate is looked at until it is complete.
      handle->bytesNeeded = n + 6;
      break;
    }
    const int sent = (buf[pos + n + 3] << 16) | (buf[pos + n + 4] << 8) | buf[pos + n + 5];
    if (sent == CRC24(n + 3, buf + pos)) {
      handle->frameLength = n;
      handle->bytesToSkip = n + 6;
      handle->bytesNeeded = 0;
      accepted = true;
      break;
    }
    // Not a frame start: resynchronise one byte further, also inside the
    // rejected candidate.
    ++pos;
  }
  if (pos > 0) {
    // Moves the frame or the unfinished candidate to index 0, where RTCM3Parser expects it and
    // from where bytesToSkip counts.
    std::memmove(buf, buf + pos, static_cast<size_t>(end - pos));
    handle->bufferedBytes = end - pos;
  }
  return accepted ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Parser

int RTCM3Parser(RTCM3ParseContext* handle) {
  // A frame that yields nothing does not end the turn: callers stop at 0,
  // and a complete frame behind it must not wait for more bytes.
  while (GetMessage(handle)) {
    const int result = RTCM3DecodePayload(handle, handle->frameBuffer + 3, handle->frameLength);
    if (result != RTCM3_NOTHING)
      return result;
  }
  return RTCM3_NOTHING;
}

int RTCM3DecodePayload(RTCM3ParseContext* handle, const unsigned char* payload, int length) {
  RTCM3BitReader reader(payload, length);
  const int type = static_cast<int>(reader.bits(12));
  // A payload shorter than 12 bits cannot hold a message number and becomes type 0, which yields
  // nothing.
  handle->messageType = reader.overrun() ? 0 : type;
  switch (handle->messageType) {
  case 0:
  case 1: // 1 and 2 would read as completed epochs
  case 2:
    return RTCM3_NOTHING;
  case 1001:
  case 1002:
  case 1003:
  case 1004:
  case 1009:
  case 1010:
  case 1011:
  case 1012:
    // The reader is passed on already past the message number, so the decoder starts at the next
    // field.
    return rtcm3DecodeObservations(handle, reader, type);
  case 1005:
  case 1006:
    return rtcm3DecodeAntennaPosition(handle, reader, type);
  case 1007:
  case 1008:
  case 1033:
    return rtcm3DecodeAntennaDescriptor(handle, reader, type);
  case 1019:
    return rtcm3DecodeGpsEphemeris(handle, reader);
  case 1020:
    return rtcm3DecodeGlonassEphemeris(handle, reader);
  default:
    return type;
  }
}

// Builds the table from observation type to measurement slots. The first slot of a type goes to
// typeSlot, a second one to typeSlot2: slots 4 and 5 both belong to L1, giving index 4 the flags
// 16 and 32.
void HandleHeader(RTCM3ParseContext* handle) {
  // Observation type of each measurement slot, types in the order
  // C1 C2 P1 P2 L1 L2 D1 D2 S1 S2.
  static const int typeOfSlot[RTCM3_SLOTS] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};
  int indexOfType[RTCM3_TYPES];
  for (int t = 0; t < RTCM3_TYPES; ++t) {
    indexOfType[t] = -1;
    handle->typeSlot[t] = handle->typeFlag[t] = 0;
    // Slot 0 is a real slot, so a type without a second slot is recognised by typeFlag2 being 0,
    // not by typeSlot2.
    handle->typeSlot2[t] = handle->typeFlag2[t] = 0;
  }
  handle->typeCount = 0;
  for (int slot = 0; slot < RTCM3_SLOTS; ++slot) {
    const int type = typeOfSlot[slot];
    if (indexOfType[type] < 0) {
      const int k = handle->typeCount++;
      indexOfType[type] = k;
      handle->typeSlot[k] = slot;
      handle->typeFlag[k] = 1 << slot;
    } else {
      const int k = indexOfType[type];
      handle->typeSlot2[k] = slot;
      handle->typeFlag2[k] = 1 << slot;
    }
  }
}
