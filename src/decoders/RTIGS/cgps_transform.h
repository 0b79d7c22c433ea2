#ifndef CGPS_TRANSFORM_H
#define CGPS_TRANSFORM_H

// RTIGS records: observation records of compact per-satellite blocks and
// ephemeris records of raw navigation subframes. Multi-byte fields are
// big-endian on the wire. Plain C++, no Qt.

#include <cstdint>

#include "vyrephemeris.h"

// Reverses count bytes in place.
void SwitchBytes(char* bytes, int count);

// The 12-byte record header as it is filled for the two decoded types.
struct rtigs_obs {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime; // seconds since 1980-01-06, counted continuously
  uint16_t num_bytes;
  uint8_t IODS;
  uint8_t num_obs;
};

struct rtigs_ephemeris {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime;
  uint16_t num_bytes;
  uint8_t IODS;
  uint8_t prn;
};

// Subframes 1 to 3 of one satellite, words 3 to 10 without parity; prn and
// GPSTime are kept in wire byte order.
struct reducedbeph {
  int32_t prn;
  uint32_t GPSTime;
  unsigned char subframes[72];
};

// One satellite of the last observation record.
struct CMEAS {
  uint32_t GPSTime;
  uint8_t prn;
  double caRange; // m
  float caSnr;    // dB-Hz
  double p1Range; // m
  double l1Phase; // cycles
  double p2Range; // m
  double l2Phase; // cycles
  float p2Snr;    // dB-Hz
};

class CGPS_Transform {
 public:
  enum {
    headerBytes = 12,
    blockBytes = 21,
    maxBlocks = 12,
    ephemerisBytes = 84,
    maxSatellites = 32
  };

  CGPS_Transform();

  void InitEndianFlag();
  unsigned short GetRTIGSHdrRecType(const unsigned char* header) const;
  unsigned short GetRTIGSHdrRecBytes(const unsigned char* header) const;
  // count bits from startBit on, most significant first; count at most 32.
  static uint32_t JPL_xtractLongVal(unsigned startBit, unsigned count, const unsigned char* bytes);

  // Number of satellites put into the table, or -1.
  int Decode_RTIGS_Obs(const unsigned char* record, unsigned short length, rtigs_obs& header);
  // 1 with the PRN's slot filled, or -1.
  int Decode_RTIGS_Eph(const unsigned char* record, unsigned short length, rtigs_ephemeris& header,
                       short& prn);
  // 1 with out filled, or -1 when the container holds no PRN 1 to 32.
  int TNAV_To_BEPH(const reducedbeph& container, gpsephemeris& out) const;

  // The full GPS week that a 10-bit week resolves against (the nearest one);
  // 0 or below places it in weeks 970 to 1993.
  int clockWeek;

  CMEAS measurements[maxSatellites];
  int measurementCount;
  reducedbeph ephemerisSlots[maxSatellites];
  bool littleEndianHost;

 private:
  int RTIGSO_Str_To_CMEAS(const unsigned char* record, unsigned short length,
                          const rtigs_obs& header);
  bool Decode_RTIGS_Soc_Obs(const unsigned char* block, uint32_t gpsTime, CMEAS& out);
  void CA_Extract(const unsigned char* block, double& caRange);
  void P1_P2_Block_Extract(const unsigned char* block, bool addCycle, double& codeDifference,
                           double& phaseTerm) const;
  void Save_TNAV_T_To_Container(const rtigs_ephemeris& header, const unsigned char* subframes);
  void SwitchIGS_Obs_HdrBytes(rtigs_obs& header) const;
  void SwitchIGS_Eph_HdrBytes(rtigs_ephemeris& header) const;
  void SwitchEphBytes(reducedbeph& container) const;
  template <typename Header> void readHeader(const unsigned char* record, Header& header) const;

  // The C/A block being decoded.
  int caValid;
  int caFlags;
};

#endif
