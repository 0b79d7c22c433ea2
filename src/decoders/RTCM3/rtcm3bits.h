#ifndef RTCM3BITS_H
#define RTCM3BITS_H

// Internal to the RTCM 3 parser: the bit reader and the message decoders
// that RTCM3DecodePayload dispatches to. Plain C++, no Qt.

#include <cstdint>
#include <cstring>

// The parser includes this header: the context is only named here.
struct RTCM3ParseContext;

// Reads the fields of one payload, most significant bit first. It never
// consumes a byte beyond the payload: a field that would run past the end
// reads as 0 and marks the reader as overrun, and the message is refused.
class RTCM3BitReader {
 public:
  RTCM3BitReader(const unsigned char* data, int length)
      : data_(data), length_(length > 0 ? length : 0), endBit_(uint64_t(length_) * 8) {}

  // An unsigned field of 1 to 38 bits.
  uint64_t bits(int n) {
    if (pos_ + uint64_t(n) > endBit_) {
      overrun_ = true;
      pos_ = endBit_;
      return 0;
    }
    const uint64_t byte = pos_ >> 3;
    const int shift = int(pos_ & 7);
    pos_ += uint64_t(n);
    if (n == 0)
      return 0;
    // Eight bytes hold any field at any bit offset; near the end of the
    // payload only the bytes that are there are read.
    const uint64_t word = byte + 8 <= uint64_t(length_) ? bigEndian64(data_ + byte)
                                                        : tail64(data_ + byte, length_ - int(byte));
    return (word << shift) >> (64 - n);
  }

  // A two's-complement field of 2 to 38 bits.
  int64_t sbits(int n) { return toSigned(bits(n), n); }

  // A sign-magnitude field: one sign bit (1 = negative), n - 1 magnitude bits.
  double signMagnitude(int n, double scale) {
    const bool negative = bits(1) != 0;
    const double value = static_cast<double>(bits(n - 1)) * scale;
    return negative ? -value : value;
  }

  void skip(int n) {
    if (n <= 0)
      return;
    if (pos_ + uint64_t(n) > endBit_) {
      overrun_ = true;
      pos_ = endBit_;
      return;
    }
    pos_ += uint64_t(n);
  }

  bool overrun() const { return overrun_; }

  static int64_t toSigned(uint64_t raw, int n) {
    const uint64_t sign = uint64_t(1) << (n - 1);
    return static_cast<int64_t>(raw ^ sign) - static_cast<int64_t>(sign);
  }

 private:
  static uint64_t bigEndian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    return tail64(p, 8);
#endif
  }
  // The first available bytes (fewer than 8) at the top, zeros below.
  static uint64_t tail64(const unsigned char* p, int available) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v = (v << 8) | (i < available ? p[i] : 0u);
    return v;
  }

  const unsigned char* data_;
  int length_;
  uint64_t endBit_;
  uint64_t pos_ = 0; // bits read so far
  bool overrun_ = false;
};

// Each decoder reads the fields after the message number and changes the
// context only when the whole message was read. Results as RTCM3Parser.
int rtcm3DecodeObservations(RTCM3ParseContext* handle, RTCM3BitReader& reader, int type);
int rtcm3DecodeAntennaPosition(RTCM3ParseContext* handle, RTCM3BitReader& reader, int type);
int rtcm3DecodeAntennaDescriptor(RTCM3ParseContext* handle, RTCM3BitReader& reader, int type);
int rtcm3DecodeGpsEphemeris(RTCM3ParseContext* handle, RTCM3BitReader& reader);
int rtcm3DecodeGlonassEphemeris(RTCM3ParseContext* handle, RTCM3BitReader& reader);

// The full GPS week of a 10-bit week field: the week nearest to the parser
// clock, moved by one week when that puts toe within half a week of it.
int rtcm3ResolveGpsWeek(int week10, int toe, int clockWeek, int clockSecond);

#endif
