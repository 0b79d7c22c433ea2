#ifndef RTCM3BITS_H
#define RTCM3BITS_H

// Internal to the RTCM 3 parser: the bit reader and the message decoders
// that RTCM3DecodePayload dispatches to. Plain C++, no Qt.

#include <cstdint>

#include "dolvex.h"

// Reads the fields of one payload, most significant bit first. It never
// consumes a byte beyond the payload: a field that would run past the end
// reads as 0 and marks the reader as overrun, and the message is refused.
class RTCM3BitReader {
 public:
  RTCM3BitReader(const unsigned char* data, int length)
      : data_(data), length_(length > 0 ? length : 0) {}

  // An unsigned field of 1 to 38 bits.
  uint64_t bits(int n) {
    while (accBits_ < n && next_ < length_) {
      acc_ = (acc_ << 8) | data_[next_++];
      accBits_ += 8;
    }
    if (accBits_ < n) {
      overrun_ = true;
      accBits_ = 0;
      acc_ = 0;
      return 0;
    }
    accBits_ -= n;
    const uint64_t value = (acc_ >> accBits_) & mask(n);
    acc_ &= mask(accBits_);
    return value;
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
    for (; n > 32; n -= 32)
      bits(32);
    if (n > 0)
      bits(n);
  }

  bool overrun() const { return overrun_; }

  static int64_t toSigned(uint64_t raw, int n) {
    const uint64_t sign = uint64_t(1) << (n - 1);
    return static_cast<int64_t>(raw ^ sign) - static_cast<int64_t>(sign);
  }

 private:
  static uint64_t mask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

  const unsigned char* data_;
  int length_;
  int next_ = 0;
  uint64_t acc_ = 0;
  int accBits_ = 0;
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
