#include "rtcm_utils.h"

#include <cmath>

#include "gpsorbit.h"
#include "vyrgpstime.h"

void resolveEpoch(double secsHour, int refWeek, double refSecs, int& epochWeek, double& epochSecs) {
  const t_gpsTime t = gpsTime::nearestHour({refWeek, refSecs}, secsHour);
  epochWeek = t.week;
  epochSecs = t.sec;
}

int cmpRho(const t_gpsOrbit& eph, double stax, double stay, double staz, int GPSWeek,
           double GPSWeeks, double& rho, int& GPSWeek_tot, double& GPSWeeks_tot, double& xSat,
           double& ySat, double& zSat, double& clkSat) {
  const double omega_earth = 7292115.1467e-11;
  const double secsPerWeek = secondsPerWeek;
  // Light time converges in a few steps; the bound only guards bad orbits.
  const int maxIterations = 20;

  rho = 0.0;
  GPSWeek_tot = GPSWeek;
  GPSWeeks_tot = GPSWeeks;
  eph.position(GPSWeek, GPSWeeks, xSat, ySat, zSat, clkSat);

  double rhoLast = 0.0;
  int iterations = 0;
  do {
    rhoLast = rho;
    const double dPhi = omega_earth * rho / speedOfLight;
    const double xRec = stax * std::cos(dPhi) - stay * std::sin(dPhi);
    const double yRec = stay * std::cos(dPhi) + stax * std::sin(dPhi);
    const double zRec = staz;
    const auto distance = [&]() {
      return std::sqrt((xSat - xRec) * (xSat - xRec) + (ySat - yRec) * (ySat - yRec) +
                       (zSat - zRec) * (zSat - zRec));
    };
    rho = distance();
    if (!std::isfinite(rho))
      break;

    GPSWeek_tot = GPSWeek;
    GPSWeeks_tot = GPSWeeks - rho / speedOfLight;
    while (GPSWeeks_tot < 0) {
      GPSWeeks_tot += secsPerWeek;
      GPSWeek_tot -= 1;
    }
    while (GPSWeeks_tot > secsPerWeek) {
      GPSWeeks_tot -= secsPerWeek;
      GPSWeek_tot += 1;
    }

    eph.position(GPSWeek_tot, GPSWeeks_tot, xSat, ySat, zSat, clkSat);
    rho = distance();
  } while (std::fabs(rho - rhoLast) > 1e-4 && ++iterations < maxIterations);

  clkSat *= speedOfLight;
  return 0;
}
