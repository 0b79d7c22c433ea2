#ifndef VYREPHEMERISSTORE_H
#define VYREPHEMERISSTORE_H

// The GPS broadcast ephemerides of all streams, kept for the decoders that
// turn corrections into observations (RTCM 2): one store shared by them all,
// fed in the main thread and read in the stream threads, so it locks.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vyrephemeris.h"

class t_ephemerisStore {
 public:
  // Corrections name an ephemeris of the last few; older ones are dropped.
  static const std::size_t maxPerSatellite = 3;

  // True when kept: an issue of data (IODC) not kept yet, and not older than
  // all of a full satellite's. Every stream hands the same one on: a repeat
  // is refused here, so it costs one comparison.
  bool add(const gpsephemeris& eph);
  // The kept ephemerides of one satellite, oldest (week, toe) first.
  std::vector<gpsephemeris> ofSatellite(int prn) const;

 private:
  mutable std::mutex mutex;
  std::map<int, std::vector<gpsephemeris>> kept;
};

using t_ephemerisStorePtr = std::shared_ptr<t_ephemerisStore>;

#endif
