/*
 * Sets the values every observation starts from and registers the record types for queued signals.
 */
#include "GPSDecoder.h"

#include <cstring>

// Slip counters start at -1, meaning none received, because 0 is a real count.
t_obsInternal::t_obsInternal()
    : flags(0), satSys(' '), satNum(0), slot(0), GPSWeek(0), GPSWeeks(0.0), C1(0.0), C2(0.0),
      P1(0.0), P2(0.0), L1(0.0), L2(0.0), slip_cnt_L1(-1), slip_cnt_L2(-1), lock_timei_L1(-1),
      lock_timei_L2(-1), S1(0.0), S2(0.0), SNR1(0), SNR2(0) {
  std::memset(StatID, 0, sizeof(StatID));
}

GPSDecoder::~GPSDecoder() {}

t_obsInternal GPSDecoder::emptyObs() {
  t_obsInternal obs;
  // takeEpoch overwrites this with 'R' for GLONASS.
  obs.satSys = 'G';
  return obs;
}

void registerSharedMetaTypes() {
  qRegisterMetaType<QList<t_obsInternal>>();
  qRegisterMetaType<gpsephemeris>("gpsephemeris");
  qRegisterMetaType<glonassephemeris>("glonassephemeris");
}
