#ifndef VYREPHEMERIS_H
#define VYREPHEMERIS_H

// The decoded GPS and GLONASS broadcast ephemerides that the decoders deliver
// and the outputs print. Plain records, no Qt.

// GPS broadcast ephemeris. Layout fixed: ten ints, then nineteen doubles.
struct gpsephemeris {
  int flags; // 1: L2 P data flag, 2: P code on L2, 4: C/A code on L2
  int prn;
  int iode;
  int accuracyIndex;
  int health;
  int week;
  int iodc;
  int transmitTime;
  int toc;
  int toe;
  double af0;
  double af1;
  double af2;
  double crs;
  double deltaN;
  double m0;
  double cuc;
  double ecc;
  double cus;
  double sqrtA;
  double cic;
  double omega0;
  double cis;
  double i0;
  double crc;
  double argPerigee;
  double omegaDot;
  double iDot;
  double tgd;
};

enum { GPSEPHF_L2PCODEDATA = 1, GPSEPHF_L2PCODE = 2, GPSEPHF_L2CACODE = 4 };

// GLONASS broadcast ephemeris. Eight ints, then eleven doubles.
struct glonassephemeris {
  int week;      // GPS week of reception
  int secOfWeek; // GPS seconds of week of reception
  int flags;
  int slot;
  int frequencyChannel;
  int tb;
  int tk;
  int ageOfData;
  double tauN;
  double gammaN;
  double x, vx, ax;
  double y, vy, ay;
  double z, vz, az;
};

enum {
  GLOEPHF_UNHEALTHY = 1,
  GLOEPHF_ALMANACHEALTHOK = 2,
  GLOEPHF_ALMANACHEALTHY = 4,
  GLOEPHF_PAVAILABLE = 8,
  GLOEPHF_P10TRUE = 16,
  GLOEPHF_P11TRUE = 32,
  GLOEPHF_P2TRUE = 64,
  GLOEPHF_P3TRUE = 128
};

#endif
