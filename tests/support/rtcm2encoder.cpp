/*
 * Turns message fields into an RTCM 2 byte stream in three stages: Bits packs fields into 24-bit
 * data words, Stream::word adds six parity bits, and rawWord spreads the 30 bits over five bytes.
 * The last word sent carries over from call to call: its two lowest bits enter the parity and the
 * complement of the next word, so words must be appended in sending order.
 */
#include "rtcm2encoder.h"

#include <initializer_list>

namespace rtcm2enc {

// put(5, 4) appends 0, 1, 0, 1. A shift by 64 or more would be undefined, hence the separate case
// for high places.
Bits& Bits::put(qint64 value, int n) {
  // Wider than 64 bits: sign-extended.
  for (int i = n - 1; i >= 0; --i)
    bits.push_back(i >= 64 ? value < 0 : ((quint64(value) >> i) & 1) != 0);
  return *this;
}

Bits& Bits::pad() {
  while (bits.size() % 24 != 0)
    bits.push_back(false);
  return *this;
}

std::vector<quint32> Bits::words() const {
  std::vector<quint32> out;
  // 30 bits give two words, the second with its six bits on top and 18 zeros below; no bits give
  // no words.
  for (std::size_t i = 0; i < bits.size(); i += 24) {
    quint32 w = 0;
    for (std::size_t k = 0; k < 24; ++k)
      w = (w << 1) | ((i + k < bits.size() && bits[i + k]) ? 1u : 0u);
    out.push_back(w);
  }
  return out;
}

namespace {
// The terms of each parity equation as a mask of data bits (d1 the highest),
// made once from the lists: the encoder runs for every fuzz input.
struct ParityMasks {
  quint32 mask[6] = {};
  explicit ParityMasks(std::initializer_list<std::initializer_list<int>> equations) {
    int k = 0;
    for (const auto& terms : equations) {
      for (int t : terms)
        mask[k] |= 1u << (24 - t);
      ++k;
    }
  }
};

int oddBits(quint32 v) {
  int p = 0;
  // Each pass clears the lowest set bit and flips p: 1011 has three set bits, so the result is 1.
  for (; v; v &= v - 1)
    p ^= 1;
  return p;
}
} // namespace

quint32 Stream::parity(quint32 data24, bool d29, bool d30) {
  static const ParityMasks m({{1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23},
                              {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24},
                              {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22},
                              {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23},
                              {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
                              {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24}});
  const int D29 = d29, D30 = d30;
  const int p25 = D29 ^ oddBits(data24 & m.mask[0]);
  const int p26 = D30 ^ oddBits(data24 & m.mask[1]);
  const int p27 = D29 ^ oddBits(data24 & m.mask[2]);
  const int p28 = D30 ^ oddBits(data24 & m.mask[3]);
  const int p29 = D30 ^ oddBits(data24 & m.mask[4]);
  const int p30 = D29 ^ oddBits(data24 & m.mask[5]);
  // D29 lands in bit 1 and D30 in bit 0, where word() looks for them in the word before.
  return quint32((p25 << 5) | (p26 << 4) | (p27 << 3) | (p28 << 2) | (p29 << 1) | p30);
}

Stream& Stream::word(quint32 data24) {
  data24 &= 0xFFFFFF;
  const bool d29 = (last >> 1) & 1;
  const bool d30 = last & 1;
  // Only the sent bits are complemented; the parity is taken over data24 as given.
  const quint32 sent = d30 ? (~data24 & 0xFFFFFF) : data24;
  return rawWord((sent << 6) | parity(data24, d29, d30));
}

Stream& Stream::rawWord(quint32 word30) {
  for (int k = 0; k < 5; ++k) {
    // The word goes out from its highest six bits down: chunk 100000 is reversed to 000001 and
    // sent as 0x41 with bit 7 off.
    const quint32 chunk = (word30 >> (24 - 6 * k)) & 0x3F;
    // The first bit of the chunk goes into bit 0 of the byte.
    quint32 reversed = 0;
    for (int b = 0; b < 6; ++b)
      if (chunk & (1u << b))
        reversed |= 1u << (5 - b);
    bytes.append(char(0x40 | reversed | (setBit7 ? 0x80 : 0)));
  }
  // Kept for a word with broken parity too, so the next word chains to what was really sent.
  last = word30 & 0x3FFFFFFF;
  return *this;
}

quint32 header1(int type, int station) {
  return (quint32(0x66) << 16) | (quint32(type & 0x3F) << 10) | quint32(station & 0x3FF);
}

quint32 header2(int zcount, int seq, int nWords, int health) {
  return (quint32(zcount & 0x1FFF) << 11) | (quint32(seq & 7) << 8) |
         (quint32(nWords & 0x1F) << 3) | quint32(health & 3);
}

Stream& Stream::packet(int type, int station, int zcount, int seq, const Bits& data, int health) {
  // Packed before the headers because header 2 carries the word count, in five bits: at most 31
  // words fit.
  const std::vector<quint32> words = data.words();
  word(header1(type, station));
  word(header2(zcount, seq, int(words.size()), health));
  for (quint32 w : words)
    word(w);
  return *this;
}

Stream& Stream::noise(const QByteArray& noiseBytes) {
  bytes.append(noiseBytes);
  return *this;
}

Stream& Stream::align(bool d29, bool d30) {
  const quint32 wanted = (d29 ? 2u : 0u) | (d30 ? 1u : 0u);
  // The parity of a word is linear in its data bits: one of four fillers fits.
  for (quint32 data = 0;; ++data) {
    // Tried on a copy, so a filler with the wrong ending leaves no bytes behind. Data bit 24 flips
    // both D29 and D30, bit 23 only D30, so the values 0 to 3 give all four endings.
    Stream trial = *this;
    trial.word(data);
    if ((trial.last & 3u) == wanted)
      return *this = trial;
  }
}

Stream startedStream() {
  Stream s;
  s.word(0x123456);
  return s;
}

} // namespace rtcm2enc
