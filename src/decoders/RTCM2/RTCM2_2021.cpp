#include "RTCM2_2021.h"

#include "rtcm_utils.h"

namespace rtcm2 {

void RTCM2_2021::HiResCorr::reset() {
  phase1 = phase2 = 0.0;
  IODp1 = IODp2 = 0;
  range1 = range2 = 0.0;
  Pind1 = Pind2 = false;
  IODr1 = IODr2 = 0;
}

void RTCM2_2021::clear() {
  for (auto& entry : data_i)
    entry.second.reset();
  data.clear();
  tt = 0.0;
  validMsg = false;
}

const RTCM2_2021::HiResCorr* RTCM2_2021::find(unsigned int PRN) const {
  const auto it = data.find(PRN);
  return it == data.end() ? nullptr : it->second;
}

const RTCM2_2021::HiResCorr* RTCM2_2021::find_i(unsigned int PRN) const {
  const auto it = data_i.find(PRN);
  return it == data_i.end() ? nullptr : &it->second;
}

bool RTCM2_2021::extract(const RTCM2packet& P) {
  // One satellite block (three data words) is a whole message too: the last
  // packet of a set often holds a single satellite.
  if (!P.valid() || (P.ID() != 20 && P.ID() != 21))
    return true;
  const unsigned int nBlocks = satelliteBlocks(P);
  if (nBlocks == 0)
    return false;

  const double t = measurementTime(P);
  if (t != tt || validMsg) {
    clear();
    tt = t;
    validMsg = false;
  }
  const bool isL1 = P.getUnsignedBits(0, 1) == 0;
  if (P.getUnsignedBits(1, 1) == 1)
    return true;

  for (unsigned int i = 0; i < nBlocks; ++i) {
    const unsigned int b = 24 + 48 * i;
    bool isPcode = false;
    if (P.ID() == 21)
      isPcode = P.getBits(b + 1, 1) != 0;
    unsigned int id = P.getUnsignedBits(b + 3, 5);
    if (P.getUnsignedBits(b + 2, 1) == 1)
      id += 200;
    if (id == 0)
      id = 32;

    HiResCorr& corr = data_i[id];
    if (data.find(id) == data.end())
      data[id] = &corr;
    corr.PRN = id;

    if (P.ID() == 20) {
      const int lock = int(P.getUnsignedBits(b + 11, 5));
      const int iod = int(P.getUnsignedBits(b + 16, 8));
      double value = P.getBits(b + 24, 24) / 256.0;
      if (value == 0.0)
        value = ZEROVALUE;
      if (isL1) {
        corr.phase1 = value;
        corr.lock1 = lock;
        corr.IODp1 = iod;
      } else {
        corr.phase2 = value;
        corr.lock2 = lock;
        corr.IODp2 = iod;
      }
    } else {
      const double scale = P.getUnsignedBits(b + 12, 1) == 1 ? 0.32 : 0.02;
      const int iod = int(P.getUnsignedBits(b + 16, 8));
      double value = P.getBits(b + 24, 16) * scale;
      if (value == 0.0)
        value = ZEROVALUE;
      if (isL1) {
        corr.range1 = value;
        corr.IODr1 = iod;
        corr.Pind1 = isPcode;
      } else {
        corr.range2 = value;
        corr.IODr2 = iod;
        corr.Pind2 = isPcode;
      }
    }
  }
  validMsg = !moreMessagesFollow(P);
  return true;
}

} // namespace rtcm2
