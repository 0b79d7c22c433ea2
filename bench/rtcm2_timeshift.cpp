// Writes COPIES copies of an RTCM 2 capture one after another, the messages
// of copy k moved forward by k * SHIFT seconds (a multiple of the 0.6 s of
// the modified Z-count), so that time runs forward through the whole output as
// in one long recording. Every packet is written anew from its words with the
// new Z-count and the parity that follows; bytes outside packets, and packets
// of other types than a station's (1, 3, 18, 19, 22), are left out.
// An RTCM 2 message tells its time within the hour only: a recording longer
// than an hour is not one that a reader can place.
//   rtcm2_timeshift INPUT OUTPUT COPIES [SHIFT_SECONDS=186 [RATE=1]]
// (RATE must be 1.) Prints the number of bytes and packets written, of GPS
// epochs (distinct times of the type 18 messages) and the span in ms.
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "RTCM2/RTCM2.h"
#include "rtcm2encoder.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT COPIES [SHIFT_SECONDS=186 [RATE=1]]\n", argv[0]);
    return 2;
  }
  const long copies = std::strtol(argv[3], nullptr, 10);
  const long shiftSec = argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 186;
  const long rate = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 1;
  if (copies < 1 || shiftSec < 0 || (shiftSec * 10) % 6 != 0 || rate != 1) {
    std::fprintf(stderr, "COPIES at least 1, SHIFT_SECONDS a multiple of 0.6 s, RATE 1\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QByteArray raw = in.readAll();
  // The packets of the capture: header words' and data words' 24 data bits.
  struct Packet {
    unsigned h1, h2;
    std::vector<unsigned> data;
    unsigned type, zcount;
  };
  std::vector<Packet> packets;
  std::string buf(raw.constData(), size_t(raw.size()));
  rtcm2::RTCM2packet p;
  for (;;) {
    const size_t before = buf.size();
    p.getPacket(buf);
    if (!p.valid()) {
      if (buf.size() < before)
        continue;
      break;
    }
    // A receiver's text before the stream can hold a word that passes the
    // parity check: only the types that a station sends are kept.
    const unsigned type = p.msgType();
    if (type != 1 && type != 3 && type != 18 && type != 19 && type != 22)
      continue;
    Packet k{(p.header1() >> 6) & 0xFFFFFF, (p.header2() >> 6) & 0xFFFFFF, {}, type, p.modZCount()};
    for (unsigned i = 0; i < p.nDataWords(); ++i)
      k.data.push_back((p.dataWord(int(i)) >> 6) & 0xFFFFFF);
    packets.push_back(k);
  }
  const unsigned shiftZ = unsigned(shiftSec * 10 / 6);
  const long long hourZ = 6000;
  rtcm2enc::Stream s = rtcm2enc::startedStream();
  std::set<long long> epochs; // Z-counts since the first, unwrapped
  long long lastT = -1;
  for (long c = 0; c < copies; ++c) {
    for (const Packet& k : packets) {
      const unsigned z = unsigned((k.zcount + unsigned(c) * shiftZ) % hourZ);
      s.word(k.h1);
      s.word((k.h2 & 0x7FF) | (z << 11));
      for (unsigned d : k.data)
        s.word(d);
      if (k.type != 18)
        continue;
      // The time within the hour nearest to the last one: GPS and GLONASS
      // messages of one epoch may stand on both sides of the hour.
      long long t = z;
      if (lastT >= 0) {
        const long long d =
            ((static_cast<long long>(z) - lastT) % hourZ + hourZ + hourZ / 2) % hourZ - hourZ / 2;
        t = lastT + d;
      }
      lastT = t;
      epochs.insert(t);
    }
  }
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(s.bytes) != s.bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  const long long span = epochs.empty() ? 0 : (*epochs.rbegin() - *epochs.begin()) * 600;
  std::printf("bytes %lld frames %lld gps_epochs %zu span_ms %lld\n",
              static_cast<long long>(s.bytes.size()),
              static_cast<long long>(packets.size()) * copies, epochs.size(), span);
  return 0;
}
