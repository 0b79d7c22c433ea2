#ifndef RTCM2_H
#define RTCM2_H

// RTCM 2 stream reading: 30-bit words in the 6-of-8 byte format, packets, bit
// readers and the message readers of the station and observation messages.
// No Qt here, so the unit can be fed from anywhere.

#include <cstddef>
#include <string>
#include <vector>

namespace rtcm2 {

// Every message reader's extract returns false for a message of its type
// whose data words do not hold it; the message is then skipped.

// One word register: D29*, D30* of the previous word above the 30 bits of the
// newest word.
class ThirtyBitWord {
 public:
  ThirtyBitWord() : W(0) {}

  void clear() { W = 0; }
  void append(unsigned char c);
  void get(const std::string& buf);
  // The five bytes at data.
  void get(const char* data);
  void getHeader(std::string& buf);

  bool validParity() const;
  unsigned int value() const;
  // value() of a word whose parity is known to be valid.
  unsigned int checkedValue() const;
  bool isHeader() const;
  unsigned int all() const { return W; }

  static const unsigned char swap[64];
  static const unsigned int PARITY_25 = 0xBB1F3480;
  static const unsigned int PARITY_26 = 0x5D8F9A40;
  static const unsigned int PARITY_27 = 0xAEC7CD00;
  static const unsigned int PARITY_28 = 0x5763E680;
  static const unsigned int PARITY_29 = 0x6BB1F340;
  static const unsigned int PARITY_30 = 0x8B7A89C0;

 private:
  unsigned int W;
};

// One packet: two header words and up to 31 data words.
class RTCM2packet {
 public:
  RTCM2packet() { clear(); }

  void clear();
  // Bytes with bit 6 clear carry no data: they are dropped from buf first,
  // so that the packets found do not depend on where the reads ended.
  void getPacket(std::string& buf);
  bool valid() const { return H1 != 0; }

  unsigned int header1() const { return H1; }
  unsigned int header2() const { return H2; }
  unsigned int dataWord(int i) const;

  unsigned int msgType() const { return (H1 >> 16) & 0x3F; }
  unsigned int ID() const { return msgType(); }
  unsigned int stationID() const { return (H1 >> 6) & 0x3FF; }
  unsigned int modZCount() const { return (H2 >> 17) & 0x1FFF; }
  unsigned int seqNumber() const { return (H2 >> 14) & 0x7; }
  unsigned int nDataWords() const { return (H2 >> 9) & 0x1F; }
  unsigned int staHealth() const { return (H2 >> 6) & 0x3; }

  // Fields across the data words, bit 0 being d1 of data word 0. A field
  // wider than 32 bits or beyond the data words reads as 0: the readers test
  // the packet's length first (holds()).
  unsigned int getUnsignedBits(unsigned int start, unsigned int n) const;
  int getBits(unsigned int start, unsigned int n) const;
  // The data words hold bits 0 .. bits - 1.
  bool holds(unsigned int bits) const { return std::size_t(bits) <= 24 * DW.size(); }

 private:
  unsigned int readBits(unsigned int start, unsigned int n) const;

  ThirtyBitWord W;
  unsigned int H1;
  unsigned int H2;
  std::vector<unsigned int> DW;
};

// Messages 18 to 21 share one layout: a word with the frequency, flags and
// time of measurement, then two words for each satellite.
// The satellite blocks of such a message; 0 when its data words hold no whole
// number of them, or none.
unsigned int satelliteBlocks(const RTCM2packet& P);
// The time of measurement in seconds of the hour.
double measurementTime(const RTCM2packet& P);
// Every block sets the multiple-message bit: more packets of the epoch follow.
bool moreMessagesFollow(const RTCM2packet& P);

// Message 3: reference station coordinates.
class RTCM2_03 {
 public:
  RTCM2_03() : validMsg(false), x(0.0), y(0.0), z(0.0) {}
  bool extract(const RTCM2packet& P);

  bool validMsg;
  double x, y, z;
};

// Message 22: antenna offsets (L1 only).
class RTCM2_22 {
 public:
  RTCM2_22() : validMsg(false) {
    for (int i = 0; i < 3; ++i)
      dL1[i] = dL2[i] = 0.0;
  }
  bool extract(const RTCM2packet& P);

  bool validMsg;
  double dL1[3];
  double dL2[3];
};

// Message 23: antenna descriptor and serial number.
class RTCM2_23 {
 public:
  RTCM2_23() : validMsg(false) {}
  bool extract(const RTCM2packet& P);

  bool validMsg;
  std::string antType;
  std::string antSN;
};

// Message 24: antenna reference point; five data words without the antenna
// height, six with it.
class RTCM2_24 {
 public:
  RTCM2_24() : validMsg(false), isGPS(false), isGLONASS(false), x(0.0), y(0.0), z(0.0), h(0.0) {}
  bool extract(const RTCM2packet& P);

  bool validMsg;
  bool isGPS;
  bool isGLONASS;
  double x, y, z;
  double h;
};

const unsigned char bit_L1rngGPS = 0x01;
const unsigned char bit_L2rngGPS = 0x02;
const unsigned char bit_L1cphGPS = 0x04;
const unsigned char bit_L2cphGPS = 0x08;
const unsigned char bit_L1rngGLO = 0x10;
const unsigned char bit_L2rngGLO = 0x20;
const unsigned char bit_L1cphGLO = 0x40;
const unsigned char bit_L2cphGLO = 0x80;

// Messages 18 and 19 of one epoch.
class RTCM2_Obs {
 public:
  RTCM2_Obs() : GLONASSseen(false), moreSeen(false) { clear(); }

  bool extract(const RTCM2packet& P);
  void clear();
  // The epoch is complete: no packet of it is announced, and either every
  // observable is in or the stream announces its packets (then what it did
  // not send is missing, not late).
  bool valid() const;
  // Every observable is in; packets of the epoch may still follow.
  bool allObservables() const;
  // At least one observable is in: the epoch is worth keeping.
  bool anyObservable() const { return availability != 0; }
  // A packet that would discard the epoch held: GPS, another time tag.
  bool startsNewEpoch(const RTCM2packet& P) const;
  bool anyGPS() const;
  bool allGPS() const;
  bool anyGLONASS() const;
  bool allGLONASS() const;
  double resolvedPhase_L1(int i) const;
  double resolvedPhase_L2(int i) const;
  void resolveEpoch(int refWeek, double refSecs, int& epochWeek, double& epochSecs) const;

  double secs;
  int nSat;
  // At most 64 entries: the 32 GPS and 32 GLONASS numbers that 5 bits give.
  std::vector<int> PRN;
  std::vector<double> rng_C1;
  std::vector<double> rng_P1;
  std::vector<double> rng_P2;
  std::vector<double> cph_L1;
  std::vector<double> cph_L2;
  std::vector<int> slip_L1;
  std::vector<int> slip_L2;

 private:
  double resolvedPhase(int i, double phase, int slip, double lambda) const;
  static bool countsAsGPS(const RTCM2packet& P);
  static double timeTag(const RTCM2packet& P);

  unsigned char availability;
  bool GPSonly;
  // The last packet taken announced more packets of its epoch.
  bool moreFollow;
  // The stream sends GLONASS after GPS: an epoch waits for it, so that the
  // GLONASS packets are not dropped behind a GPS-only epoch.
  bool GLONASSseen;
  // The stream has announced more packets of an epoch: its multiple-message
  // bit can be trusted to end one.
  bool moreSeen;
};

} // namespace rtcm2

#endif
