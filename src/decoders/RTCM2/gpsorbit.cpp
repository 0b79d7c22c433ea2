#include "gpsorbit.h"

#include <cmath>

#include "vyrconstants.h"

namespace {
const double gmWGS = 398.6005e12;
const double omegaEarth = 7292115.1467e-11;
const double secPerWeek = secondsPerWeek;
const int maxKeplerIterations = 100;

// Time from a reference epoch, wrapped across the week crossover.
double sinceReference(int week, double sec, int refWeek, double refSec) {
  double t = sec - refSec;
  if (week != refWeek)
    t += (week - refWeek) * secPerWeek;
  while (t > secPerWeek / 2)
    t -= secPerWeek;
  while (t < -secPerWeek / 2)
    t += secPerWeek;
  return t;
}
} // namespace

void t_gpsOrbit::position(int GPSweek, double GPSweeks, double& xx, double& yy, double& zz,
                          double& cc) const {
  double xc[4];
  double vv[3];
  position(GPSweek, GPSweeks, xc, vv);
  xx = xc[0];
  yy = xc[1];
  zz = xc[2];
  cc = xc[3];
}

t_gpsOrbit::t_gpsOrbit(const gpsephemeris& eph) {
  const gpsephemeris* ee = &eph;
  _GPSweek = ee->week;

  _TOW = ee->transmitTime;
  _TOC = ee->toc;
  _TOE = ee->toe;

  _clock_bias = ee->af0;
  _clock_drift = ee->af1;
  _clock_driftrate = ee->af2;
  _Crs = ee->crs;
  _Delta_n = ee->deltaN;
  _M0 = ee->m0;
  _Cuc = ee->cuc;
  _e = ee->ecc;
  _Cus = ee->cus;
  _sqrt_A = ee->sqrtA;
  _Cic = ee->cic;
  _OMEGA0 = ee->omega0;
  _Cis = ee->cis;
  _i0 = ee->i0;
  _Crc = ee->crc;
  _omega = ee->argPerigee;
  _OMEGADOT = ee->omegaDot;
  _IDOT = ee->iDot;
  _TGD = ee->tgd;
}

void t_gpsOrbit::position(int GPSweek, double GPSweeks, double* xc, double* vv) const {
  for (int i = 0; i < 4; ++i)
    xc[i] = 0.0;
  for (int i = 0; i < 3; ++i)
    vv[i] = 0.0;

  const double a0 = _sqrt_A * _sqrt_A;
  if (a0 == 0)
    return;

  const double n0 = std::sqrt(gmWGS / (a0 * a0 * a0));
  const double tk = sinceReference(GPSweek, GPSweeks, _GPSweek, _TOE);
  const double n = n0 + _Delta_n;
  const double M = _M0 + n * tk;
  double E = M;
  double E_last;
  // Bounded: an eccentricity of 1 or more from a bad record never converges.
  int iterations = 0;
  do {
    E_last = E;
    E = M + _e * std::sin(E);
  } while (std::fabs(E - E_last) * a0 > 0.001 && ++iterations < maxKeplerIterations);

  const double v = 2.0 * std::atan(std::sqrt((1.0 + _e) / (1.0 - _e)) * std::tan(E / 2));
  const double u0 = v + _omega;
  const double sin2u0 = std::sin(2 * u0);
  const double cos2u0 = std::cos(2 * u0);
  const double r = a0 * (1 - _e * std::cos(E)) + _Crc * cos2u0 + _Crs * sin2u0;
  const double i = _i0 + _IDOT * tk + _Cic * cos2u0 + _Cis * sin2u0;
  const double u = u0 + _Cuc * cos2u0 + _Cus * sin2u0;
  const double xp = r * std::cos(u);
  const double yp = r * std::sin(u);
  const double OM = _OMEGA0 + (_OMEGADOT - omegaEarth) * tk - omegaEarth * _TOE;

  const double sinom = std::sin(OM);
  const double cosom = std::cos(OM);
  const double sini = std::sin(i);
  const double cosi = std::cos(i);
  xc[0] = xp * cosom - yp * cosi * sinom;
  xc[1] = xp * sinom + yp * cosi * cosom;
  xc[2] = yp * sini;

  const double tc = sinceReference(GPSweek, GPSweeks, _GPSweek, _TOC);
  xc[3] = _clock_bias + _clock_drift * tc + _clock_driftrate * tc * tc -
          4.442807633e-10 * _e * _sqrt_A * std::sin(E);

  const double tanv2 = std::tan(v / 2);
  const double dEdM = 1 / (1 - _e * std::cos(E));
  const double dotv = std::sqrt((1.0 + _e) / (1.0 - _e)) / std::cos(E / 2) / std::cos(E / 2) /
                      (1 + tanv2 * tanv2) * dEdM * n;
  const double dotu = dotv + (-_Cuc * sin2u0 + _Cus * cos2u0) * 2 * dotv;
  const double dotom = _OMEGADOT - omegaEarth;
  const double doti = _IDOT + (-_Cic * sin2u0 + _Cis * cos2u0) * 2 * dotv;
  const double dotr =
      a0 * _e * std::sin(E) * dEdM * n + (-_Crc * sin2u0 + _Crs * cos2u0) * 2 * dotv;
  const double dotx = dotr * std::cos(u) - r * std::sin(u) * dotu;
  const double doty = dotr * std::sin(u) + r * std::cos(u) * dotu;

  vv[0] = cosom * dotx - cosi * sinom * doty - xp * sinom * dotom - yp * cosi * cosom * dotom +
          yp * sini * sinom * doti;
  vv[1] = sinom * dotx + cosi * cosom * doty + xp * cosom * dotom - yp * cosi * sinom * dotom -
          yp * sini * cosom * doti;
  vv[2] = sini * doty + yp * cosi * doti;
}
