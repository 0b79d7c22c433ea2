// libFuzzer target for the RTCM 3 frame search and parser (plain C++).
//
// Each input is used three ways:
//  1. as raw stream bytes, fed byte by byte as the stream decoder does, and
//     again in pieces of varying size: both must give the same results;
//  2. as a sequence of payloads (two length bytes, then the payload), each
//     wrapped in a frame with a valid CRC, fed both ways again, so that the
//     message decoders are reached without guessing checksums;
//  3. as one payload in a heap block of exactly its size, so that a read
//     past the payload is an AddressSanitizer error.
// Any mismatch or broken bound aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RTCM3/dolvex.h"
#include "rtcm3encoder.h"

namespace {

struct Outcome {
  std::vector<int> results; // parser result and message number, in turn
};

void require(bool ok) {
  if (!ok)
    std::abort();
}

void checkBounds(const RTCM3ParseContext& c) {
  require(c.bufferedBytes >= 0 && c.bufferedBytes <= RTCM3_BUFFER_SIZE);
  require(c.openEpoch.satCount >= 0 && c.openEpoch.satCount <= RTCM3_EPOCH_SATS);
  require(c.completedEpoch.satCount >= 0 && c.completedEpoch.satCount <= RTCM3_EPOCH_SATS);
  require(std::memchr(c.antennaDescriptor, 0, sizeof(c.antennaDescriptor)) != nullptr);
}

void reset(RTCM3ParseContext& c) { rtcm3enc::resetContext(c, 1562, 515000); }

void record(Outcome& o, int r, const RTCM3ParseContext& c) {
  checkBounds(c);
  o.results.push_back(r);
  o.results.push_back(c.messageType);
}

void byteByByte(RTCM3ParseContext& c, const uint8_t* data, size_t size, Outcome& o) {
  reset(c);
  rtcm3enc::feedBytes(c, data, size, [&](int r, RTCM3ParseContext& ctx) { record(o, r, ctx); });
  // Once the parser has nothing more, at most one frame and one byte wait.
  require(c.bufferedBytes <= RTCM3_MAX_PAYLOAD + 7);
}

void inPieces(RTCM3ParseContext& c, const uint8_t* data, size_t size, Outcome& o) {
  reset(c);
  uint32_t lcg = static_cast<uint32_t>(size) * 2654435761u + 1;
  size_t at = 0;
  while (at < size) {
    lcg = lcg * 1664525u + 1013904223u;
    size_t piece = 1 + (lcg >> 16) % 700;
    const size_t room = RTCM3_BUFFER_SIZE - static_cast<size_t>(c.bufferedBytes);
    if (piece > room)
      piece = room;
    if (piece > size - at)
      piece = size - at;
    std::memcpy(c.frameBuffer + c.bufferedBytes, data + at, piece);
    c.bufferedBytes += static_cast<int>(piece);
    at += piece;
    for (int r; (r = RTCM3Parser(&c)) != 0;)
      record(o, r, c);
    require(c.bufferedBytes < RTCM3_BUFFER_SIZE);
  }
}

// Same decoded state, whatever way the bytes arrived.
void requireSame(const RTCM3ParseContext& a, const RTCM3ParseContext& b) {
  require(a.currentWeek == b.currentWeek && a.currentSecond == b.currentSecond);
  require(std::memcmp(&a.openEpoch, &b.openEpoch, sizeof(a.openEpoch)) == 0);
  require(std::memcmp(&a.completedEpoch, &b.completedEpoch, sizeof(a.completedEpoch)) == 0);
  require(std::memcmp(&a.lastGpsEphemeris, &b.lastGpsEphemeris, sizeof(a.lastGpsEphemeris)) == 0);
  require(std::memcmp(&a.lastGlonassEphemeris, &b.lastGlonassEphemeris,
                      sizeof(a.lastGlonassEphemeris)) == 0);
  require(std::memcmp(a.antennaDescriptor, b.antennaDescriptor, sizeof(a.antennaDescriptor)) == 0);
  require(a.arpX == b.arpX && a.arpY == b.arpY && a.arpZ == b.arpZ &&
          a.arpHeight == b.arpHeight);
}

void bothWays(const uint8_t* data, size_t size) {
  static RTCM3ParseContext a, b;
  Outcome oa, ob;
  byteByByte(a, data, size, oa);
  inPieces(b, data, size, ob);
  require(oa.results == ob.results);
  requireSame(a, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bothWays(data, size);

  rtcm3enc::Bytes framed;
  for (size_t at = 0; at + 2 <= size;) {
    size_t n = (static_cast<size_t>(data[at] & 0x03) << 8) | data[at + 1];
    at += 2;
    if (n > size - at)
      n = size - at;
    rtcm3enc::append(framed, rtcm3enc::frame(rtcm3enc::Bytes(data + at, data + at + n)));
    at += n;
  }
  bothWays(framed.data(), framed.size());

  static RTCM3ParseContext c;
  reset(c);
  const size_t n = size > RTCM3_MAX_PAYLOAD ? RTCM3_MAX_PAYLOAD : size;
  uint8_t* payload = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n)
    std::memcpy(payload, data, n);
  RTCM3DecodePayload(&c, payload, static_cast<int>(n));
  checkBounds(c);
  std::free(payload);
  return 0;
}
