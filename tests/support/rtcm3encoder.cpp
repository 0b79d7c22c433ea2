/*
 * Writes RTCM 3 messages bit by bit and wraps them into frames. The message builders append their
 * fields to a Payload in wire order, and frame() puts the header before and the CRC behind the
 * finished bytes. The other functions work on raw buffers: they recognise a frame, read or change
 * bits in it, and renew its CRC, which must follow a change before frameSizeAt() accepts the frame
 * again.
 */
#include "rtcm3encoder.h"

namespace rtcm3enc {

// CRC-24Q with start value 0, one table step per byte. The table is filled on the first call.
uint32_t crc24q(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 16;
      // Bits shifted above the 24 are not cleared here; the mask below drops them.
      for (int b = 0; b < 8; ++b)
        r = (r & 0x800000) ? ((r << 1) ^ 0x864CFB) : (r << 1);
      table[i] = r & 0xFFFFFF;
    }
    ready = true;
  }
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i)
    crc = ((crc << 8) & 0xFFFFFF) ^ table[((crc >> 16) ^ data[i]) & 0xFF];
  return crc;
}

// Highest bit first; bits of value above the width are dropped. A new byte starts as zero, so an
// unfinished last byte is already padded: u(12, 1005) gives 3E D0 in hex.
Payload& Payload::u(int bits, uint64_t value) {
  for (int i = bits - 1; i >= 0; --i) {
    if (bits_ % 8 == 0)
      data_.push_back(0);
    if ((value >> i) & 1)
      data_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  return *this;
}

// The conversion keeps the two's complement pattern: s(4, -3) writes 1101.
Payload& Payload::s(int bits, int64_t value) { return u(bits, static_cast<uint64_t>(value)); }

// Sign bit and magnitude, unlike s(): sm(5, -3) writes 1 0011.
Payload& Payload::sm(int bits, int64_t value) {
  u(1, value < 0 ? 1 : 0);
  return u(bits - 1, static_cast<uint64_t>(value < 0 ? -value : value));
}

Payload& Payload::text(const std::string& str) {
  for (unsigned char c : str)
    u(8, c);
  return *this;
}

// The count has eight bits, so str may hold at most 255 bytes.
Payload& Payload::counted(const std::string& str) {
  u(8, str.size());
  return text(str);
}

Bytes frame(const Bytes& payload, int reserved) {
  const size_t n = payload.size();
  Bytes out;
  out.push_back(0xD3);
  // The length has ten bits, its top two in this byte: 300 is sent as 01 2C in hex, and 1023 is
  // the largest payload.
  out.push_back(static_cast<uint8_t>(((reserved & 0x3F) << 2) | ((n >> 8) & 0x03)));
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.insert(out.end(), payload.begin(), payload.end());
  // Covers the three header bytes as well as the payload.
  const uint32_t crc = crc24q(out.data(), out.size());
  out.push_back(static_cast<uint8_t>(crc >> 16));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
  return out;
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Gives the whole frame size, or 0 when no complete frame with a matching CRC starts at data.
size_t frameSizeAt(const uint8_t* data, size_t size) {
  // Three header and three CRC bytes are the least a frame has; this check also comes before the
  // length bytes are read.
  if (size < 6 || data[0] != 0xD3)
    return 0;
  const size_t length = ((data[1] & 0x03u) << 8) | data[2];
  if (length + 6 > size)
    return 0;
  const uint8_t* crc = data + 3 + length;
  const uint32_t stored = (uint32_t(crc[0]) << 16) | (uint32_t(crc[1]) << 8) | crc[2];
  return crc24q(data, length + 3) == stored ? length + 6 : 0;
}

// frameSize includes the old CRC, which is overwritten; the length field stays as it is.
void resealFrame(uint8_t* frame, size_t frameSize) {
  const size_t body = frameSize - 3;
  const uint32_t crc = crc24q(frame, body);
  frame[body] = uint8_t(crc >> 16);
  frame[body + 1] = uint8_t(crc >> 8);
  frame[body + 2] = uint8_t(crc);
}

// Bit 0 is the highest bit of data[0], so the message number of a frame is getBits(frame, 24, 12).
uint64_t getBits(const uint8_t* data, int first, int width) {
  uint64_t v = 0;
  for (int b = first; b < first + width; ++b)
    v = (v << 1) | ((data[b / 8] >> (7 - b % 8)) & 1u);
  return v;
}

void setBits(uint8_t* data, int first, int width, uint64_t value) {
  // Runs from the last bit to the first, taking the lowest bit of value each time; bits outside
  // the range stay untouched.
  for (int b = first + width - 1; b >= first; --b, value >>= 1) {
    const auto mask = uint8_t(0x80u >> (b % 8));
    if (value & 1u)
      data[b / 8] |= mask;
    else
      data[b / 8] &= uint8_t(~mask);
  }
}

Payload observations(const ObsHeader& h, const std::vector<ObsSat>& sats) {
  const bool glonass = h.type >= 1009;
  // Maps 1001 to 1004 and 1009 to 1012 onto 0 to 3: 1010 gives 1 (L1 with ambiguity and CNR), 1012
  // gives 3 (the same plus L2).
  const int variant = h.type - (glonass ? 1009 : 1001);
  const bool ambiguity = variant == 1 || variant == 3;
  const bool l2 = variant >= 2;
  Payload p;
  // The GLONASS epoch is three bits shorter; range and ambiguity widths differ below as well.
  p.u(12, h.type).u(12, h.station).u(glonass ? 27 : 30, h.epoch).u(1, h.more);
  p.u(5, sats.size()).u(4, h.smoothing);
  for (const ObsSat& s : sats) {
    p.u(6, s.id).u(1, s.l1Code);
    if (glonass)
      p.u(5, s.channel);
    p.u(glonass ? 25 : 24, s.range).s(20, s.phase1).u(7, s.lock1);
    if (ambiguity)
      p.u(glonass ? 7 : 8, s.ambiguity).u(8, s.cnr1);
    if (l2) {
      p.u(2, s.l2Code).s(14, s.code2).s(20, s.phase2).u(7, s.lock2);
      if (variant == 3)
        p.u(8, s.cnr2);
    }
  }
  return p;
}

// Header fields not given here keep the defaults of ObsHeader.
Payload observations(int type, uint32_t epoch, bool more, const std::vector<ObsSat>& sats) {
  ObsHeader h;
  h.type = type;
  h.epoch = epoch;
  h.more = more;
  return observations(h, sats);
}

// 1005 comes to 152 bits, 19 bytes; the height makes 1006 two bytes longer.
Payload antennaPosition(int type, int64_t x, int64_t y, int64_t z, uint32_t height, int station) {
  Payload p;
  p.u(12, type).u(12, station).u(6, 0).u(1, 1).u(1, 1).u(1, 0).u(1, 1);
  p.s(38, x).u(1, 0).u(1, 0).s(38, y).u(2, 0).s(38, z);
  if (type == 1006)
    p.u(16, height);
  return p;
}

// Strings that the type does not carry are ignored: 1008 adds the serial, 1033 also the three
// receiver strings.
Payload antennaDescriptor(int type, const std::string& descriptor, int station,
                          const std::string& serial, const std::string& receiver,
                          const std::string& firmware, const std::string& receiverSerial) {
  Payload p;
  p.u(12, type).u(12, station).counted(descriptor).u(8, 0);
  if (type == 1008 || type == 1033)
    p.counted(serial);
  if (type == 1033)
    p.counted(receiver).counted(firmware).counted(receiverSerial);
  return p;
}

// The widths add up to 488 bits, exactly 61 bytes, so a wrong width shows in the size.
Payload gpsEphemeris(const GpsEphFields& f) {
  Payload p;
  p.u(12, 1019).u(6, f.id).u(10, f.week).u(4, f.ura).u(2, f.codeOnL2).s(14, f.idot);
  p.u(8, f.iode).u(16, f.toc).s(8, f.af2).s(16, f.af1).s(22, f.af0).u(10, f.iodc);
  p.s(16, f.crs).s(16, f.deltaN).s(32, f.m0).s(16, f.cuc).u(32, f.ecc).s(16, f.cus);
  p.u(32, f.sqrtA).u(16, f.toe).s(16, f.cic).s(32, f.omega0).s(16, f.cis).s(32, f.i0);
  p.s(16, f.crc).s(32, f.omega).s(24, f.omegaDot).s(8, f.tgd).u(6, f.health);
  p.u(1, f.l2pData).u(1, f.fit);
  return p;
}

// 360 bits, exactly 45 bytes. The signed orbit and clock fields use sign and magnitude, hence
// sm().
Payload glonassEphemeris(const GloEphFields& f) {
  Payload p;
  p.u(12, 1020).u(6, f.slot).u(5, f.channel).u(1, f.almanacHealth);
  p.u(1, f.almanacHealthAvailable).u(2, f.p1);
  p.u(5, f.tkHours).u(6, f.tkMinutes).u(1, f.tkHalfMinute).u(1, f.bn).u(1, f.p2).u(7, f.tb);
  p.sm(24, f.vx).sm(27, f.x).sm(5, f.ax);
  p.sm(24, f.vy).sm(27, f.y).sm(5, f.ay);
  p.sm(24, f.vz).sm(27, f.z).sm(5, f.az);
  p.u(1, f.p3).sm(11, f.gammaN).u(2, f.p).u(1, f.ln3).sm(22, f.tauN).sm(5, f.deltaTau);
  p.u(5, f.en);
  // P4, FT, NT, M, additional data flag, NA, tau c, N4, tau GPS, ln, reserved
  p.u(1, 0).u(4, 0).u(11, 0).u(2, 1).u(1, 0).u(11, 0).s(32, 0).u(5, 0).s(22, 0).u(1, 0);
  p.u(7, 0);
  return p;
}

// Type and four zero bits fill two bytes, so the filler is byte-aligned and the size is 2 +
// fillerBytes.
Payload bare(int type, int fillerBytes) {
  Payload p;
  p.u(12, type).u(4, 0);
  for (int i = 0; i < fillerBytes; ++i)
    p.u(8, 0x5A);
  return p;
}

} // namespace rtcm3enc
