// Writes COPIES copies of an RTCM 3 capture one after another, the epochs of
// copy k moved forward by k * SHIFT seconds, so that time runs forward through
// the whole output as in one long recording. With RATE above 1 the time from
// the capture's first epoch is divided by RATE as well: a 1 Hz capture becomes
// a RATE Hz stream, as long in epochs but shorter in time. With START (a GPS
// second of week) the whole output is moved so that its first GPS epoch lies
// there: a real-rate recording then crosses days and a week end where wanted.
// The epoch times of the observation messages 1001-1004 (GPS time of week) and
// 1009-1012 (GLONASS time of day) are moved and their CRC recomputed; every
// other byte, frames that fail their CRC and bytes between frames included, is
// copied as it is.
//   rtcm3_timeshift INPUT OUTPUT COPIES [SHIFT_SECONDS=186 [RATE=1 [START]]]
// A 1 Hz recording of 30 hours from Saturday 12:00 (it crosses the week end
// after 12 hours) of the 186-epoch capture rtklib/testglo.rtcm3:
//   rtcm3_timeshift testglo.rtcm3 long.rtcm3 581 186 1 561600
// and vyr --file long.rtcm3 --format RTCM_3 --date 2009-12-19 --time 12:00:00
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

// The epoch field of an observation frame: GPS time of week or GLONASS time of
// day, and the length of its time base. None for any other frame.
struct EpochField {
  int bits = 0;
  uint64_t period = 0;
};

EpochField epochField(const uint8_t* payload, size_t len) {
  if (len < 8)
    return {};
  // Both epoch fields follow the message number and the 12-bit station id.
  const int type = int(rtcm3enc::getBits(payload, 0, 12));
  if (type >= 1001 && type <= 1004)
    return {30, weekMs};
  if (type >= 1009 && type <= 1012)
    return {27, dayMs};
  return {};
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
    const size_t total = rtcm3enc::frameSizeAt(&in[i], in.size() - i);
    if (total == 0) {
      ++i;
      continue;
    }
    flushJunk(i);
    out.push_back({i, total, true});
    i += total;
    junkStart = i;
  }
  flushJunk(in.size());
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT COPIES [SHIFT_SECONDS=186 [RATE=1 [START]]]\n",
                 argv[0]);
    return 2;
  }
  const long copies = std::strtol(argv[3], nullptr, 10);
  const long shiftSec = argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 186;
  const long rate = argc >= 6 ? std::strtol(argv[5], nullptr, 10) : 1;
  const long start = argc == 7 ? std::strtol(argv[6], nullptr, 10) : -1;
  if (copies < 1 || shiftSec < 0 || rate < 1 || start >= 604800) {
    std::fprintf(stderr, "COPIES and RATE must be at least 1, SHIFT_SECONDS not negative and "
                         "START a second of week\n");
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
  // The first epoch of each time base: the origin that RATE divides from.
  uint64_t origin[2] = {weekMs, dayMs};
  bool seen[2] = {false, false};
  for (const Segment& s : segments) {
    if (!s.frame)
      continue;
    const uint8_t* payload = &in[s.offset + 3];
    const EpochField field = epochField(payload, s.size - 6);
    const int base = field.period == weekMs ? 0 : 1;
    if (field.bits == 0 || seen[base])
      continue;
    const uint64_t t = rtcm3enc::getBits(payload, 24, field.bits);
    if (t < field.period) {
      origin[base] = t;
      seen[base] = true;
    }
  }

  // Moves every epoch by the same time, GPS and GLONASS alike.
  const uint64_t startShift =
      start < 0 ? 0 : (uint64_t(start) * 1000u + weekMs - origin[0] % weekMs) % weekMs;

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
      const EpochField field = epochField(payload, len);
      if (field.bits == 0)
        continue;
      const uint64_t t = rtcm3enc::getBits(payload, 24, field.bits);
      if (t >= field.period) // a GLONASS leap second: left as it is
        continue;
      const uint64_t o = origin[field.period == weekMs ? 0 : 1];
      const uint64_t sinceOrigin = (t + field.period - o) % field.period + shiftMs;
      if (sinceOrigin % uint64_t(rate) != 0) {
        std::fprintf(stderr, "an epoch %llu ms after the first does not divide by RATE %ld\n",
                     static_cast<unsigned long long>(sinceOrigin), rate);
        return 2;
      }
      const uint64_t shifted = o + startShift + sinceOrigin / uint64_t(rate);
      rtcm3enc::setBits(payload, 24, field.bits, shifted % field.period);
      if (field.period == weekMs)
        gpsEpochs.insert(shifted);
      rtcm3enc::resealFrame(f, s.size);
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
  const uint64_t spanMs = gpsEpochs.empty() ? 0 : *gpsEpochs.rbegin() - *gpsEpochs.begin();
  std::printf("bytes %llu frames %llu retimed %llu gps_epochs %zu span_ms %llu\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(retimed), gpsEpochs.size(),
              static_cast<unsigned long long>(spanMs));
  return 0;
}
