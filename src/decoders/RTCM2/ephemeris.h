#ifndef EPHEMERIS_H
#define EPHEMERIS_H

#include <QString>

#include "vyrephemeris.h"

// A broadcast ephemeris of one satellite.
class t_eph {
 public:
  virtual ~t_eph() {}

  bool isNewerThan(const t_eph* eph) const;
  QString prn() const { return _prn; }

  void position(int GPSweek, double GPSweeks, double& xx, double& yy, double& zz, double& cc) const;
  virtual void position(int GPSweek, double GPSweeks, double* xc, double* vv) const = 0;
  virtual int IOD() const = 0;

 protected:
  QString _prn;
  int _GPSweek = 0;
  double _GPSweeks = 0.0;
};

class t_ephGPS : public t_eph {
 public:
  t_ephGPS() {}
  ~t_ephGPS() override {}

  void set(const gpsephemeris& eph);
  void position(int GPSweek, double GPSweeks, double* xc, double* vv) const override;
  using t_eph::position;
  int IOD() const override { return static_cast<int>(_IODC); }

 private:
  double _TOW = 0.0;
  double _TOC = 0.0;
  double _TOE = 0.0;
  double _IODE = 0.0;
  double _IODC = 0.0;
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
