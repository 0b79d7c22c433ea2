#ifndef RTCM2_2021_H
#define RTCM2_2021_H

#include <map>

#include "RTCM2.h"

namespace rtcm2 {

// Messages 20 and 21 (RTK carrier phase and pseudorange corrections) of one
// time tag.
class RTCM2_2021 {
 public:
  struct HiResCorr {
    HiResCorr() { reset(); }
    // Keeps the satellite and the loss-of-continuity counters, which run on
    // from set to set.
    void reset();

    unsigned int PRN = 0;
    double phase1 = 0.0, phase2 = 0.0;
    int lock1 = 0, lock2 = 0;
    int IODp1 = 0, IODp2 = 0;
    double range1 = 0.0, range2 = 0.0;
    bool Pind1 = false, Pind2 = false;
    int IODr1 = 0, IODr2 = 0;
  };

  typedef std::map<unsigned int, const HiResCorr*> data_map;
  typedef data_map::const_iterator c_data_iterator;

  RTCM2_2021() : tt(0.0), validMsg(false) {}

  // False for a message 20 or 21 whose data words do not hold it.
  bool extract(const RTCM2packet& P);
  void clear();
  bool valid() const { return validMsg; }
  double hoursec() const { return tt; }

  const HiResCorr* find(unsigned int PRN) const;
  const HiResCorr* find_i(unsigned int PRN) const;

  data_map data;

 private:
  std::map<unsigned int, HiResCorr> data_i;
  double tt;
  bool validMsg;
};

} // namespace rtcm2

#endif
