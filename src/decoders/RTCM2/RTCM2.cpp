#include "RTCM2.h"

#include <algorithm>
#include <cmath>

#include "rtcm_utils.h"
#include "vyrconstants.h"

namespace rtcm2 {

namespace {
constexpr unsigned int dataBitsMask = 0x3FFFFFC0; // d1 .. d24 in the register
constexpr unsigned char preamble = 0x66;
constexpr std::size_t wordBytes = 5;

bool isPadding(char c) { return (static_cast<unsigned char>(c) & 0x40) == 0; }

// Called for every packet on a buffer that is clean after the first call: a
// test without an early exit, which the compiler turns into vector code.
bool holdsPadding(const std::string& buf) {
  unsigned char missing = 0;
  for (const char c : buf)
    missing |= static_cast<unsigned char>(~static_cast<unsigned char>(c) & 0x40);
  return missing != 0;
}
} // namespace

// clang-format off
const unsigned char ThirtyBitWord::swap[64] = {
   0, 32, 16, 48,  8, 40, 24, 56,  4, 36, 20, 52, 12, 44, 28, 60,
   2, 34, 18, 50, 10, 42, 26, 58,  6, 38, 22, 54, 14, 46, 30, 62,
   1, 33, 17, 49,  9, 41, 25, 57,  5, 37, 21, 53, 13, 45, 29, 61,
   3, 35, 19, 51, 11, 43, 27, 59,  7, 39, 23, 55, 15, 47, 31, 63};
// clang-format on

void ThirtyBitWord::append(unsigned char c) {
  // Only bit 6 marks a data byte; bit 7 is left to the sender.
  if ((c & 0x40) == 0)
    return;
  W = (W << 6) | swap[c & 0x3F];
}

void ThirtyBitWord::get(const std::string& buf) {
  if (buf.size() < wordBytes)
    return;
  get(buf.data());
}

void ThirtyBitWord::get(const char* data) {
  for (std::size_t i = 0; i < wordBytes; ++i)
    append(static_cast<unsigned char>(data[i]));
}

void ThirtyBitWord::getHeader(std::string& buf) {
  std::size_t j = 0;
  for (; j < 2 * wordBytes && j < buf.size(); ++j)
    append(static_cast<unsigned char>(buf[j]));
  while (!isHeader() && j < buf.size()) {
    append(static_cast<unsigned char>(buf[j]));
    ++j;
  }
  // Keep the word before the header: it carries D29* and D30*.
  if (j >= 2 * wordBytes)
    buf.erase(0, j - 2 * wordBytes);
}

namespace {
// The six parity bits are sums (mod 2) of word bits: each byte of the word
// adds its own share, looked up. Tried at every byte while a header is
// searched for.
struct t_parityShares {
  unsigned char share[4][256];
};
constexpr t_parityShares makeParityShares() {
  const unsigned int masks[6] = {ThirtyBitWord::PARITY_25, ThirtyBitWord::PARITY_26,
                                 ThirtyBitWord::PARITY_27, ThirtyBitWord::PARITY_28,
                                 ThirtyBitWord::PARITY_29, ThirtyBitWord::PARITY_30};
  t_parityShares t{};
  for (int byte = 0; byte < 4; ++byte)
    for (unsigned int b = 0; b < 256; ++b) {
      unsigned int parity = 0;
      for (unsigned int mask : masks) {
        unsigned int bits = (b << (8 * byte)) & mask, p = 0;
        for (; bits; bits &= bits - 1)
          p ^= 1;
        parity = (parity << 1) | p;
      }
      t.share[byte][b] = static_cast<unsigned char>(parity);
    }
  return t;
}
constexpr t_parityShares parityShares = makeParityShares();
} // namespace

bool ThirtyBitWord::validParity() const {
  unsigned int w = W;
  if (w & 0x40000000)
    w ^= dataBitsMask;
  const unsigned int parity =
      parityShares.share[0][w & 0xFF] ^ parityShares.share[1][(w >> 8) & 0xFF] ^
      parityShares.share[2][(w >> 16) & 0xFF] ^ parityShares.share[3][(w >> 24) & 0xFF];
  return parity == (W & 0x3F);
}

unsigned int ThirtyBitWord::value() const { return validParity() ? checkedValue() : 0; }

unsigned int ThirtyBitWord::checkedValue() const {
  unsigned int w = W;
  if (w & 0x40000000)
    w ^= dataBitsMask;
  return w & 0x3FFFFFFF;
}

bool ThirtyBitWord::isHeader() const {
  // The preamble before the parity: the header search asks at every byte.
  const unsigned int w = (W & 0x40000000) ? (W ^ dataBitsMask) : W;
  return ((w >> 22) & 0xFF) == preamble && validParity();
}

void RTCM2packet::clear() {
  W.clear();
  H1 = 0;
  H2 = 0;
  DW.clear();
}

unsigned int RTCM2packet::dataWord(int i) const {
  return (i >= 0 && std::size_t(i) < DW.size()) ? DW[std::size_t(i)] : 0;
}

// The buffer keeps the five bytes in front of a header word, so the word
// that follows a packet always finds its D29* and D30*.
void RTCM2packet::getPacket(std::string& buf) {
  // Word positions count data bytes only; padding left in the buffer would
  // shift them, and keeping the last ten bytes could keep padding alone.
  if (holdsPadding(buf))
    buf.erase(std::remove_if(buf.begin(), buf.end(), isPadding), buf.end());
  if (buf.size() < 2 * wordBytes) {
    clear();
    return;
  }
  W.getHeader(buf);
  if (!W.isHeader()) {
    clear();
    return;
  }
  H1 = W.value();
  if (buf.size() <= 3 * wordBytes - 1) {
    clear();
    return;
  }
  W.get(buf.data() + 2 * wordBytes);
  if (!W.validParity()) {
    clear();
    buf.erase(0, 1);
    return;
  }
  H2 = W.checkedValue();
  const std::size_t n = nDataWords();
  if (buf.size() < wordBytes * n + 3 * wordBytes) {
    clear();
    return;
  }
  DW.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    W.get(buf.data() + 3 * wordBytes + wordBytes * i);
    if (!W.validParity()) {
      clear();
      buf.erase(0, 1);
      return;
    }
    DW[i] = W.checkedValue();
  }
  buf.erase(0, wordBytes * n + 2 * wordBytes);
}

unsigned int RTCM2packet::readBits(unsigned int start, unsigned int n) const {
  const unsigned int first = start / 24;
  const unsigned int last = (start + n - 1) / 24;
  const auto data = [this](unsigned int j) { return (DW[j] >> 6) & 0xFFFFFF; };
  const unsigned int e = (start + n - 1) % 24;
  unsigned int v = data(first) & (0xFFFFFFu >> (start % 24));
  if (last == first)
    return v >> (23 - e);
  for (unsigned int j = first + 1; j < last; ++j)
    v = (v << 24) | data(j);
  return (v << (e + 1)) | (data(last) >> (23 - e));
}

unsigned int RTCM2packet::getUnsignedBits(unsigned int start, unsigned int n) const {
  if (n == 0 || n > 32 || std::size_t(start) + n > 24 * DW.size())
    return 0;
  return readBits(start, n);
}

int RTCM2packet::getBits(unsigned int start, unsigned int n) const {
  if (n == 0 || n > 32 || std::size_t(start) + n > 24 * DW.size())
    return 0;
  const unsigned int u = readBits(start, n);
  if (n == 32)
    return static_cast<int>(u);
  return static_cast<int>(u << (32 - n)) >> (32 - n);
}

unsigned int satelliteBlocks(const RTCM2packet& P) {
  const unsigned int nw = P.nDataWords();
  return nw % 2 == 1 ? (nw - 1) / 2 : 0;
}

double measurementTime(const RTCM2packet& P) {
  return P.modZCount() * 0.6 + P.getUnsignedBits(4, 20) * 1.0e-6;
}

bool moreMessagesFollow(const RTCM2packet& P) {
  const unsigned int nBlocks = satelliteBlocks(P);
  for (unsigned int i = 0; i < nBlocks; ++i)
    if (P.getUnsignedBits(24 + 48 * i, 1) == 0)
      return false;
  return true;
}

bool RTCM2_03::extract(const RTCM2packet& P) {
  validMsg = P.valid() && P.ID() == 3 && P.nDataWords() == 4;
  if (!validMsg)
    return !P.valid() || P.ID() != 3;
  x = P.getBits(0, 32) * 0.01;
  y = P.getBits(32, 32) * 0.01;
  z = P.getBits(64, 32) * 0.01;
  return true;
}

bool RTCM2_22::extract(const RTCM2packet& P) {
  if (P.ID() != 22)
    return true;
  // The L1 offsets fill the first data word; without it the last offsets stay.
  if (!P.holds(24))
    return false;
  const double scale = 1.0e-2 / 256.0;
  validMsg = true;
  dL1[0] = P.getBits(0, 8) * scale;
  dL1[1] = P.getBits(8, 8) * scale;
  dL1[2] = P.getBits(16, 8) * scale;
  dL2[0] = dL2[1] = dL2[2] = 0.0;
  return true;
}

namespace {
// Data words needed for the given number of bits.
unsigned int wordsFor(unsigned int bits) { return (bits + 23) / 24; }
} // namespace

bool RTCM2_23::extract(const RTCM2packet& P) {
  validMsg = P.valid() && P.ID() == 23;
  if (!validMsg)
    return true;
  if (P.nDataWords() < 1) {
    validMsg = false;
    return false;
  }
  antType.clear();
  const unsigned int n = P.getUnsignedBits(3, 5);
  if (P.nDataWords() < wordsFor(8 * n + 8)) {
    validMsg = false;
    return false;
  }
  for (unsigned int j = 0; j < n; ++j)
    antType.push_back(static_cast<char>(P.getUnsignedBits(8 + 8 * j, 8)));
  if (P.getUnsignedBits(2, 1) != 1)
    return true;
  if (P.nDataWords() < wordsFor(8 * n + 24)) {
    validMsg = false;
    return false;
  }
  const unsigned int m = P.getUnsignedBits(8 * n + 19, 5);
  if (P.nDataWords() < wordsFor(8 * (n + m) + 24)) {
    validMsg = false;
    return false;
  }
  antSN.clear();
  for (unsigned int j = 0; j < m; ++j)
    antSN.push_back(static_cast<char>(P.getUnsignedBits(8 * (n + j) + 24, 8)));
  return true;
}

bool RTCM2_24::extract(const RTCM2packet& P) {
  validMsg = P.valid() && P.ID() == 24 && (P.nDataWords() == 5 || P.nDataWords() == 6);
  if (!validMsg)
    return !P.valid() || P.ID() != 24;
  isGPS = P.getUnsignedBits(118, 1) == 0;
  isGLONASS = !isGPS;
  // Each coordinate is one 38-bit two's-complement number: a signed high
  // part and an unsigned low part.
  const auto coordinate = [&P](unsigned int start) {
    const long long high = P.getBits(start, 32);
    const long long low = P.getUnsignedBits(start + 32, 6);
    return 1.0e-4 * double(high * 64 + low);
  };
  x = coordinate(0);
  y = coordinate(40);
  z = coordinate(80);
  // The height, when flagged, is the sixth word.
  if (P.getUnsignedBits(119, 1) == 1 && P.holds(138))
    h = P.getUnsignedBits(120, 18) * 1.0e-4;
  return true;
}

void RTCM2_Obs::clear() {
  secs = 0.0;
  nSat = 0;
  PRN.clear();
  rng_C1.clear();
  rng_P1.clear();
  rng_P2.clear();
  cph_L1.clear();
  cph_L2.clear();
  slip_L1.clear();
  slip_L2.clear();
  availability = 0;
  moreFollow = false;
  GPSonly = !GLONASSseen;
}

bool RTCM2_Obs::anyGPS() const { return (availability & 0x0F) != 0; }
bool RTCM2_Obs::allGPS() const { return (availability & 0x0F) == 0x0F; }
bool RTCM2_Obs::anyGLONASS() const { return (availability & 0xF0) != 0; }
bool RTCM2_Obs::allGLONASS() const { return (availability & 0xF0) == 0xF0; }
bool RTCM2_Obs::allObservables() const { return allGPS() && (GPSonly || allGLONASS()); }
bool RTCM2_Obs::valid() const {
  if (moreFollow)
    return false;
  return allObservables() || (moreSeen && anyGPS() && (GPSonly || anyGLONASS()));
}

// The packet's constellation decides its time tag and availability; each
// block's own bit decides its satellite.
bool RTCM2_Obs::countsAsGPS(const RTCM2packet& P) {
  if (P.ID() == 18)
    return P.getUnsignedBits(26, 1) == 0;
  const unsigned int nBlocks = satelliteBlocks(P);
  unsigned int gpsBlocks = 0;
  for (unsigned int i = 0; i < nBlocks; ++i)
    if (P.getUnsignedBits(24 + 48 * i + 2, 1) == 0)
      ++gpsBlocks;
  return 2 * gpsBlocks > nBlocks;
}

double RTCM2_Obs::timeTag(const RTCM2packet& P) {
  return std::floor(100.0 * measurementTime(P) + 0.5) / 100.0;
}

bool RTCM2_Obs::startsNewEpoch(const RTCM2packet& P) const {
  if (!P.valid() || (P.ID() != 18 && P.ID() != 19) || satelliteBlocks(P) == 0 ||
      P.getUnsignedBits(1, 1) == 1)
    return false;
  return nSat > 0 && countsAsGPS(P) && std::fabs(timeTag(P) - secs) > 1.0e-6;
}

bool RTCM2_Obs::extract(const RTCM2packet& P) {
  if (!P.valid() || (P.ID() != 18 && P.ID() != 19))
    return true;
  const unsigned int nBlocks = satelliteBlocks(P);
  if (nBlocks == 0)
    return false;
  if (valid())
    clear();

  const bool isPhase = P.ID() == 18;
  const double t = timeTag(P);
  const bool isL1 = P.getUnsignedBits(0, 1) == 0;
  if (P.getUnsignedBits(1, 1) == 1)
    return true;

  const bool isGPS = countsAsGPS(P);
  GPSonly = GPSonly && isGPS;
  if (!isGPS)
    GLONASSseen = true;

  if (isGPS) {
    if (nSat == 0) {
      secs = t;
    } else if (std::fabs(t - secs) > 1.0e-6) {
      // An epoch that got no GLONASS at all: the stream has stopped sending it.
      if (!anyGLONASS())
        GLONASSseen = false;
      clear();
      secs = t;
    }
  }
  if (!isGPS && !anyGPS())
    return true;

  unsigned char bit;
  if (isPhase)
    bit = isL1 ? (isGPS ? bit_L1cphGPS : bit_L1cphGLO) : (isGPS ? bit_L2cphGPS : bit_L2cphGLO);
  else
    bit = isL1 ? (isGPS ? bit_L1rngGPS : bit_L1rngGLO) : (isGPS ? bit_L2rngGPS : bit_L2rngGLO);
  availability |= bit;

  // The multiple-message bit: more packets of this epoch follow unless a
  // block says otherwise.
  moreFollow = moreMessagesFollow(P);
  moreSeen = moreSeen || moreFollow;

  for (unsigned int i = 0; i < nBlocks; ++i) {
    const unsigned int b = 24 + 48 * i;
    const bool isPcode = P.getUnsignedBits(b + 1, 1) == 1;
    const bool isGLONASSblock = P.getUnsignedBits(b + 2, 1) == 1;
    unsigned int sat = P.getUnsignedBits(b + 3, 5);
    if (sat == 0)
      sat = 32;
    const int id = int(sat) + (isGLONASSblock ? 200 : 0);

    double phase = 0.0, range = 0.0;
    int slip = -1;
    if (isPhase) {
      // Negated as a double: the most negative 32-bit phase has no int negation.
      phase = -double(P.getBits(b + 16, 32)) / 256.0;
      slip = int(P.getUnsignedBits(b + 11, 5));
    } else {
      range = P.getUnsignedBits(b + 16, 32) * 0.02;
    }

    int k = 0;
    while (k < nSat && PRN[std::size_t(k)] != id)
      ++k;
    if (k == nSat) {
      PRN.push_back(id);
      rng_C1.push_back(0.0);
      rng_P1.push_back(0.0);
      rng_P2.push_back(0.0);
      cph_L1.push_back(0.0);
      cph_L2.push_back(0.0);
      slip_L1.push_back(-1);
      slip_L2.push_back(-1);
      ++nSat;
    }
    const std::size_t s = std::size_t(k);
    if (isPhase) {
      if (isL1) {
        cph_L1[s] = phase;
        slip_L1[s] = slip;
      } else {
        cph_L2[s] = phase;
        slip_L2[s] = slip;
      }
    } else if (isL1) {
      (isPcode ? rng_P1 : rng_C1)[s] = range;
    } else {
      rng_P2[s] = range;
    }
  }
  return true;
}

double RTCM2_Obs::resolvedPhase(int i, double phase, int slip, double lambda) const {
  const double ambiguity = 8388608.0; // 2^23 cycles
  // A phase comes with its slip counter: without one, none was received.
  if (slip < 0)
    return 0.0;
  const std::size_t s = std::size_t(i);
  double rng = rng_C1[s];
  if (rng == 0.0)
    rng = rng_P1[s];
  // The L2 range, when the epoch lacks the L1 ones: the metres between them
  // are nothing to the ambiguity's thousand kilometres.
  if (rng == 0.0)
    rng = rng_P2[s];
  if (rng == 0.0)
    return 0.0;
  const double k = std::floor((rng / lambda - phase) / ambiguity + 0.5);
  return k * ambiguity + phase;
}

double RTCM2_Obs::resolvedPhase_L1(int i) const {
  if (i < 0 || i >= nSat)
    return 0.0;
  return resolvedPhase(i, cph_L1[std::size_t(i)], slip_L1[std::size_t(i)], gpsWavelengthL1);
}

double RTCM2_Obs::resolvedPhase_L2(int i) const {
  if (i < 0 || i >= nSat)
    return 0.0;
  return resolvedPhase(i, cph_L2[std::size_t(i)], slip_L2[std::size_t(i)], gpsWavelengthL2);
}

void RTCM2_Obs::resolveEpoch(int refWeek, double refSecs, int& epochWeek, double& epochSecs) const {
  ::resolveEpoch(secs, refWeek, refSecs, epochWeek, epochSecs);
}

} // namespace rtcm2
