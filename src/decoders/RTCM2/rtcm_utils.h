#ifndef RTCM_UTILS_H
#define RTCM_UTILS_H

// What the RTCM 2 decoder needs to turn corrections into observations: the
// hour of an epoch and the range to a satellite from its broadcast orbit.

#include "vyrconstants.h"

class t_gpsOrbit;

// Stands for a value that is exactly 0.0, which means "not given".
const double ZEROVALUE = 1e-100;

// Places a time within the hour in the hour nearest the reference time.
void resolveEpoch(double secsHour, int refWeek, double refSecs, int& epochWeek, double& epochSecs);

// Range from the satellite at transmission to the station at reception, with
// light time and Earth rotation; the satellite clock in metres.
int cmpRho(const t_gpsOrbit& eph, double stax, double stay, double staz, int GPSWeek,
           double GPSWeeks, double& rho, int& GPSWeek_tot, double& GPSWeeks_tot, double& xSat,
           double& ySat, double& zSat, double& clkSat);

#endif
