#include "dolvex.h"

#include <cstdint>
#include <cstring>

#include "rtcm3bits.h"

// ---------------------------------------------------------------------------
// Framing

namespace {
// CRC-24Q tables: crcTables[k][b] is the register after byte b, then k zero
// bytes, went through it from an empty register. Six bytes are taken at a
// time, their lookups independent of each other.
const int crcSlices = 6;
struct t_crcTables {
  uint32_t t[crcSlices][256];
};
constexpr t_crcTables makeCrcTables() {
  t_crcTables x{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000)
        crc ^= 0x1864CFB;
    }
    x.t[0][b] = crc;
  }
  for (int k = 1; k < crcSlices; ++k)
    for (int b = 0; b < 256; ++b) {
      const uint32_t before = x.t[k - 1][b];
      x.t[k][b] = ((before << 8) & 0xFFFFFF) ^ x.t[0][before >> 16];
    }
  return x;
}
constexpr t_crcTables crcTables = makeCrcTables();
} // namespace

int CRC24(int size, const unsigned char* buf) {
  const auto& t = crcTables.t;
  uint32_t crc = 0;
  int i = 0;
  for (; i + crcSlices <= size; i += crcSlices) {
    const uint32_t r = crc ^ ((uint32_t(buf[i]) << 16) | (uint32_t(buf[i + 1]) << 8) | buf[i + 2]);
    crc = t[5][r >> 16] ^ t[4][(r >> 8) & 0xFF] ^ t[3][r & 0xFF] ^ t[2][buf[i + 3]] ^
          t[1][buf[i + 4]] ^ t[0][buf[i + 5]];
  }
  for (; i < size; ++i)
    crc = ((crc << 8) & 0xFFFFFF) ^ t[0][((crc >> 16) ^ buf[i]) & 0xFF];
  return static_cast<int>(crc);
}

int GetMessage(RTCM3ParseContext* handle) {
  unsigned char* buf = handle->frameBuffer;
  const int end = handle->bufferedBytes;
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
      ++handle->framesAccepted;
      accepted = true;
      break;
    }
    // Not a frame start: resynchronise one byte further, also inside the
    // rejected candidate.
    ++pos;
  }
  if (pos > 0) {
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

void HandleHeader(RTCM3ParseContext* handle) {
  // Observation type of each measurement slot, types in the order
  // C1 C2 P1 P2 L1 L2 D1 D2 S1 S2.
  static const int typeOfSlot[RTCM3_SLOTS] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};
  int indexOfType[RTCM3_TYPES];
  for (int t = 0; t < RTCM3_TYPES; ++t) {
    indexOfType[t] = -1;
    handle->typeSlot[t] = handle->typeFlag[t] = 0;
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
