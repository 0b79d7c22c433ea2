// libFuzzer target for the RTCM 3 frame search and parser and for the
// orbit, clock and bias codec (plain C++).
//
// Each input is used three ways, by both:
//  1. as raw stream bytes, fed byte by byte as the stream decoder does, and
//     again in pieces of varying size: both must give the same results;
//  2. as a sequence of payloads (two length bytes, then the payload), each
//     wrapped in a frame with a valid CRC, fed both ways again, so that the
//     message decoders are reached without guessing checksums;
//  3. as one payload in a heap block of exactly its size (the codec: one
//     frame), so that a read past it is an AddressSanitizer error.
// A message the codec decodes is encoded again and must decode to the same
// record. Any mismatch or broken bound aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RTCM3/clock_orbit_rtcm.h"
#include "RTCM3/dolvex.h"
#include "clockorbitencoder.h"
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
  require(a.arpX == b.arpX && a.arpY == b.arpY && a.arpZ == b.arpZ && a.arpHeight == b.arpHeight);
}

void bothWays(const uint8_t* data, size_t size) {
  static RTCM3ParseContext a, b;
  Outcome oa, ob;
  byteByByte(a, data, size, oa);
  inPieces(b, data, size, ob);
  require(oa.results == ob.results);
  requireSame(a, b);
}

// ---------------------------------------------------------------------------
// The codec, walked over a stream as the correction decoder does: a decoded
// frame is consumed whole, anything else one byte at a time, and the walk
// stops when more bytes are needed. (Reads past what arrived are the heap
// block's to catch, use 3.)

struct CoRecords {
  OrbitClockSet co;
  CodeBiasSet bias;
  void clear() {
    std::memset(&co, 0, sizeof(co));
    std::memset(&bias, 0, sizeof(bias));
  }
};

// A record is tens of kilobytes: hashed by words, not bytes.
uint64_t hashBytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < size; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

int frameType(const uint8_t* frame) { return (frame[3] << 4) | (frame[4] >> 4); }

// Encodes the decoded message again and requires the same record from it.
void requireRoundTrip(const CoRecords& got, int type) {
  static CoRecords again;
  again.clear();
  const bool bias = type == COTYPE_GPSBIAS || type == COTYPE_GLONASSBIAS;
  const rtcm3enc::Bytes frame =
      bias ? coenc::MakeBias(got.bias, type, false) : coenc::MakeClockOrbit(got.co, type, false);
  int used = 0;
  require(GetClockOrbitBias(&again.co, &again.bias, reinterpret_cast<const char*>(frame.data()),
                            static_cast<unsigned int>(frame.size()), &used) == 0);
  require(used == static_cast<int>(frame.size()));
  require(std::memcmp(&again.co, &got.co, sizeof(got.co)) == 0);
  require(std::memcmp(&again.bias, &got.bias, sizeof(got.bias)) == 0);
}

// The bytes arrive in pieces; the walk sees those that have arrived. Where
// the codec would only say "no frame" (not a preamble, more than six bytes
// left) the walk goes on to the next preamble at once.
void coWalk(const uint8_t* data, size_t size, size_t maxPiece, std::vector<uint64_t>& out) {
  static CoRecords rec;
  rec.clear();
  uint32_t lcg = static_cast<uint32_t>(size) * 2246822519u + 7;
  size_t pos = 0;
  for (size_t arrived = 0; arrived < size;) {
    lcg = lcg * 1664525u + 1013904223u;
    size_t piece = maxPiece >= size ? size : 1 + (lcg >> 16) % maxPiece;
    if (piece > size - arrived)
      piece = size - arrived;
    arrived += piece;
    for (;;) {
      if (arrived - pos > 6 && data[pos] != 0xD3) {
        const void* next = std::memchr(data + pos, 0xD3, arrived - 6 - pos);
        pos = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - data) : arrived - 6;
        continue;
      }
      int used = 0;
      const size_t left = arrived - pos;
      const int r = GetClockOrbitBias(&rec.co, &rec.bias, reinterpret_cast<const char*>(data + pos),
                                      static_cast<unsigned int>(left), &used);
      if (r == GCOB_NEEDBYTES || r == GCOB_INCOMPLETE)
        break;
      if (r == GCOB_DECODED || r == GCOB_DECODED_MORE) {
        require(used >= 7 && static_cast<size_t>(used) <= left && used <= RTCM3_MAX_PAYLOAD + 6);
        require(rec.co.gpsSatCount >= 0 && rec.co.gpsSatCount <= CLOCKORBIT_GPS_SLOTS);
        require(rec.co.glonassSatCount >= 0 && rec.co.glonassSatCount <= CLOCKORBIT_GLONASS_SLOTS);
        require(rec.co.gpsEpochListSize >= 0 && rec.co.gpsEpochListSize <= 1);
        requireRoundTrip(rec, frameType(data + pos));
        out.push_back(static_cast<uint64_t>(r));
        out.push_back(hashBytes(&rec, sizeof(rec)));
        rec.clear();
        pos += static_cast<size_t>(used);
        continue;
      }
      require(used == 0);
      ++pos;
    }
    // What waits is an incomplete frame at most.
    require(arrived - pos <= RTCM3_MAX_PAYLOAD + 5);
  }
}

void codecAllWays(const uint8_t* data, size_t size) {
  // Small pieces (down to single bytes) end frames at every place; one byte
  // at a time throughout would cost a call per byte and find no more.
  std::vector<uint64_t> whole, small, pieces;
  coWalk(data, size, size ? size : 1, whole);
  coWalk(data, size, 8, small);
  coWalk(data, size, 700, pieces);
  require(whole == small && small == pieces);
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
  codecAllWays(data, size);
  codecAllWays(framed.data(), framed.size());

  static RTCM3ParseContext c;
  reset(c);
  const size_t n = size > RTCM3_MAX_PAYLOAD ? RTCM3_MAX_PAYLOAD : size;
  uint8_t* payload = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n)
    std::memcpy(payload, data, n);
  RTCM3DecodePayload(&c, payload, static_cast<int>(n));
  checkBounds(c);
  std::free(payload);

  // The first frame of the framed input, alone in a block of its size.
  if (framed.size() >= 6) {
    const size_t frameSize = (static_cast<size_t>(framed[1] & 0x03) << 8 | framed[2]) + 6;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(frameSize));
    std::memcpy(block, framed.data(), frameSize);
    static CoRecords rec;
    rec.clear();
    GetClockOrbitBias(&rec.co, &rec.bias, reinterpret_cast<const char*>(block),
                      static_cast<unsigned int>(frameSize), nullptr);
    std::free(block);
  }
  return 0;
}
