#include "rtcm3retime.h"

#include "rtcm3encoder.h"

namespace rtcm3retime {
namespace {

int messageNumber(const Bytes& f) { return (f[3] << 4) | (f[4] >> 4); }
bool isObservation(int type) {
  return (type >= 1001 && type <= 1004) || (type >= 1009 && type <= 1012);
}
bool isGlonass(const Bytes& f) { return messageNumber(f) >= 1009; }

// Frame bits: the epoch field follows the 24 header bits, the message number
// and the station id; GPS 30 bits (ms of week), GLONASS 27 (ms of day); the
// synchronous flag comes next.
const int epochBit = 24 + 24;
int epochWidth(const Bytes& f) { return isGlonass(f) ? 27 : 30; }

uint64_t bits(const Bytes& f, int first, int width) {
  uint64_t v = 0;
  for (int b = first; b < first + width; ++b)
    v = (v << 1) | ((f[size_t(b / 8)] >> (7 - b % 8)) & 1u);
  return v;
}

void setBits(Bytes& f, int first, int width, uint64_t v) {
  for (int i = 0; i < width; ++i) {
    const int b = first + i;
    const auto mask = uint8_t(1u << (7 - b % 8));
    if ((v >> (width - 1 - i)) & 1u)
      f[size_t(b / 8)] |= mask;
    else
      f[size_t(b / 8)] &= uint8_t(~mask);
  }
}

Bytes shifted(Bytes f, long long ms) {
  const long long period = isGlonass(f) ? 86400000LL : 604800000LL;
  const long long t =
      ((static_cast<long long>(bits(f, epochBit, epochWidth(f))) + ms) % period + period) % period;
  setBits(f, epochBit, epochWidth(f), uint64_t(t));
  const size_t body = f.size() - 3;
  const uint32_t crc = rtcm3enc::crc24q(f.data(), body);
  f[body] = uint8_t(crc >> 16);
  f[body + 1] = uint8_t(crc >> 8);
  f[body + 2] = uint8_t(crc);
  return f;
}

} // namespace

Bytes retimed(const Bytes& stream, long long shiftMs, int rate) {
  if (rate < 1)
    rate = 1;
  Bytes out;
  std::vector<Bytes> epoch; // the observation frames of one epoch
  const auto flush = [&] {
    for (int k = 0; k < rate; ++k)
      for (const Bytes& f : epoch)
        rtcm3enc::append(out, shifted(f, shiftMs + k * 1000LL / rate));
    epoch.clear();
  };
  for (size_t pos = 0; pos + 6 <= stream.size();) {
    const size_t length = ((stream[pos + 1] & 0x03u) << 8) | stream[pos + 2];
    const size_t end = pos + length + 6;
    if (stream[pos] != 0xd3 || end > stream.size() ||
        rtcm3enc::crc24q(&stream[pos], length + 3) !=
            ((uint32_t(stream[end - 3]) << 16) | (uint32_t(stream[end - 2]) << 8) |
             stream[end - 1])) {
      ++pos;
      continue;
    }
    const Bytes f(stream.begin() + long(pos), stream.begin() + long(end));
    pos = end;
    if (length >= 8 && isObservation(messageNumber(f))) {
      epoch.push_back(f);
      if (bits(f, epochBit + epochWidth(f), 1) == 0) // the epoch's last message
        flush();
      continue;
    }
    flush();
    out.insert(out.end(), f.begin(), f.end());
  }
  flush();
  return out;
}

} // namespace rtcm3retime
