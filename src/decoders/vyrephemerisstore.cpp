#include "vyrephemerisstore.h"

namespace {
bool newer(const gpsephemeris& a, const gpsephemeris& b) {
  return a.week > b.week || (a.week == b.week && a.toe > b.toe);
}
} // namespace

bool t_ephemerisStore::add(const gpsephemeris& eph) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<gpsephemeris>& list = kept[eph.prn];
  auto it = list.begin();
  for (; it != list.end(); ++it) {
    if (it->iodc == eph.iodc)
      return false;
    if (!newer(eph, *it))
      break;
  }
  if (it == list.begin() && list.size() >= maxPerSatellite)
    return false;
  list.insert(it, eph);
  if (list.size() > maxPerSatellite)
    list.erase(list.begin(), list.end() - maxPerSatellite);
  return true;
}

std::vector<gpsephemeris> t_ephemerisStore::ofSatellite(int prn) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = kept.find(prn);
  return found == kept.end() ? std::vector<gpsephemeris>() : found->second;
}
