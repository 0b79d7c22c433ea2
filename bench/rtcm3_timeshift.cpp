// Writes COPIES copies of an RTCM 3 capture one after another, the epochs of
// copy k moved forward by k * SHIFT seconds, so that time runs forward through
// the whole output as in one long recording. The epoch times of the
// observation messages 1001-1004 (GPS time of week) and 1009-1012 (GLONASS
// time of day) are moved and their CRC recomputed; every other byte, frames
// that fail their CRC and bytes between frames included, is copied as it is.
//   rtcm3_timeshift INPUT OUTPUT COPIES [SHIFT_SECONDS=186]
// Prints the number of frames written, of observation frames re-timed and of
// GPS epochs (distinct 1001-1004 epoch times) in the output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "rtcm3encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint64_t weekMs = 604800000ULL;
const uint64_t dayMs = 86400000ULL;

uint64_t getBits(const uint8_t* p, int pos, int len) {
  uint64_t v = 0;
  for (int i = pos; i < pos + len; ++i)
    v = (v << 1) | ((p[i / 8] >> (7 - i % 8)) & 1u);
  return v;
}

void setBits(uint8_t* p, int pos, int len, uint64_t v) {
  for (int i = pos + len - 1; i >= pos; --i, v >>= 1) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (i % 8));
    if (v & 1u)
      p[i / 8] |= mask;
    else
      p[i / 8] &= static_cast<uint8_t>(~mask);
  }
}

struct Segment {
  size_t offset;
  size_t size;
  bool frame; // a whole frame with a good CRC
};

// Frames with a good CRC, and the runs of other bytes between them.
std::vector<Segment> split(const Bytes& in) {
  std::vector<Segment> out;
  size_t junkStart = 0;
  size_t i = 0;
  const auto flushJunk = [&](size_t end) {
    if (end > junkStart)
      out.push_back({junkStart, end - junkStart, false});
  };
  while (i < in.size()) {
    if (in[i] == 0xD3 && i + 3 <= in.size()) {
      const size_t len = ((in[i + 1] & 0x03u) << 8) | in[i + 2];
      const size_t total = len + 6;
      if (i + total <= in.size()) {
        const uint32_t crc =
            (uint32_t(in[i + 3 + len]) << 16) | (uint32_t(in[i + 4 + len]) << 8) | in[i + 5 + len];
        if (rtcm3enc::crc24q(&in[i], len + 3) == crc) {
          flushJunk(i);
          out.push_back({i, total, true});
          i += total;
          junkStart = i;
          continue;
        }
      }
    }
    ++i;
  }
  flushJunk(in.size());
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT COPIES [SHIFT_SECONDS=186]\n", argv[0]);
    return 2;
  }
  const long copies = std::strtol(argv[3], nullptr, 10);
  const long shiftSec = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 186;
  if (copies < 1 || shiftSec < 0) {
    std::fprintf(stderr, "COPIES must be at least 1 and SHIFT_SECONDS not negative\n");
    return 2;
  }
  std::ifstream inFile(argv[1], std::ios::binary);
  if (!inFile) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const Bytes in((std::istreambuf_iterator<char>(inFile)), std::istreambuf_iterator<char>());
  std::ofstream outFile(argv[2], std::ios::binary | std::ios::trunc);
  if (!outFile) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }

  const std::vector<Segment> segments = split(in);
  uint64_t frames = 0, retimed = 0, bytes = 0;
  std::set<uint64_t> gpsEpochs; // absolute ms, so that a week rollover counts on
  Bytes buf;
  for (long k = 0; k < copies; ++k) {
    const uint64_t shiftMs = uint64_t(k) * uint64_t(shiftSec) * 1000u;
    buf.clear();
    for (const Segment& s : segments) {
      const size_t start = buf.size();
      buf.insert(buf.end(), in.begin() + long(s.offset), in.begin() + long(s.offset + s.size));
      if (!s.frame)
        continue;
      ++frames;
      uint8_t* f = &buf[start];
      uint8_t* payload = f + 3;
      const size_t len = s.size - 6;
      if (len < 8)
        continue;
      const int type = int(getBits(payload, 0, 12));
      // Both epoch fields follow the message number and the 12-bit station id.
      if (type >= 1001 && type <= 1004) {
        const uint64_t tow = getBits(payload, 24, 30);
        if (tow >= weekMs)
          continue;
        const uint64_t shifted = tow + shiftMs;
        setBits(payload, 24, 30, shifted % weekMs);
        gpsEpochs.insert(shifted);
      } else if (type >= 1009 && type <= 1012) {
        const uint64_t tod = getBits(payload, 24, 27);
        if (tod >= dayMs) // a leap second: left as it is
          continue;
        setBits(payload, 24, 27, (tod + shiftMs) % dayMs);
      } else {
        continue;
      }
      const uint32_t crc = rtcm3enc::crc24q(f, len + 3);
      f[len + 3] = uint8_t(crc >> 16);
      f[len + 4] = uint8_t(crc >> 8);
      f[len + 5] = uint8_t(crc);
      ++retimed;
    }
    outFile.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size()));
    bytes += buf.size();
  }
  outFile.close();
  if (!outFile) {
    std::fprintf(stderr, "writing %s failed\n", argv[2]);
    return 1;
  }
  std::printf("bytes %llu frames %llu retimed %llu gps_epochs %zu\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(retimed), gpsEpochs.size());
  return 0;
}
