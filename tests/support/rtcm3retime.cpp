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

Bytes shifted(Bytes f, long long ms) {
  const long long period = isGlonass(f) ? 86400000LL : 604800000LL;
  const long long epoch =
      static_cast<long long>(rtcm3enc::getBits(f.data(), epochBit, epochWidth(f)));
  const long long t = ((epoch + ms) % period + period) % period;
  rtcm3enc::setBits(f.data(), epochBit, epochWidth(f), uint64_t(t));
  rtcm3enc::resealFrame(f.data(), f.size());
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
    const size_t size = rtcm3enc::frameSizeAt(&stream[pos], stream.size() - pos);
    if (size == 0) {
      ++pos;
      continue;
    }
    const Bytes f(stream.begin() + long(pos), stream.begin() + long(pos + size));
    pos += size;
    if (size >= 8 + 6 && isObservation(messageNumber(f))) {
      epoch.push_back(f);
      if (rtcm3enc::getBits(f.data(), epochBit + epochWidth(f), 1) == 0) // the epoch's last message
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
