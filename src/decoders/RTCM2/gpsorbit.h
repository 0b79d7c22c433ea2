#ifndef GPSORBIT_H
#define GPSORBIT_H

#include "vyrephemeris.h"

// The orbit-evaluation form of a GPS broadcast ephemeris, made from the
// value the decoders deliver: satellite position, velocity and clock.
class t_gpsOrbit {
 public:
  explicit t_gpsOrbit(const gpsephemeris& eph);

  // xc: x, y, z (m) and the clock (s); vv: the velocity (m/s).
  void position(int GPSweek, double GPSweeks, double* xc, double* vv) const;
  void position(int GPSweek, double GPSweeks, double& xx, double& yy, double& zz, double& cc) const;

 private:
  int _GPSweek = 0;
  double _TOW = 0.0;
  double _TOC = 0.0;
  double _TOE = 0.0;
  double _clock_bias = 0.0;
  double _clock_drift = 0.0;
  double _clock_driftrate = 0.0;
  double _Crs = 0.0;
  double _Delta_n = 0.0;
  double _M0 = 0.0;
  double _Cuc = 0.0;
  double _e = 0.0;
  double _Cus = 0.0;
  double _sqrt_A = 0.0;
  double _Cic = 0.0;
  double _OMEGA0 = 0.0;
  double _Cis = 0.0;
  double _i0 = 0.0;
  double _Crc = 0.0;
  double _omega = 0.0;
  double _OMEGADOT = 0.0;
  double _IDOT = 0.0;
  double _TGD = 0.0;
};

#endif
