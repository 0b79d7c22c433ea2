/*
 * Turns the GPS clock into one callback per new second and builds a small observation frame for a
 * given second.
 */
#include "secondfeeder.h"

#include <vector>

#include "rtcm3encoder.h"
#include "testenv.h"
#include "vyrutils.h"

namespace testenv {

QByteArray twoSatelliteEpoch(int secondOfWeek) {
  std::vector<rtcm3enc::ObsSat> sats(2);
  sats[0].id = 5;
  sats[0].range = 1000000;
  sats[0].cnr1 = 180;
  sats[1].id = 12;
  sats[1].range = 2000000;
  sats[1].cnr1 = 160;
  return bytesOf(
      rtcm3enc::frame(rtcm3enc::observations(1002, uint32_t(secondOfWeek) * 1000u, false, sats)));
}

SecondFeeder::SecondFeeder(std::function<void(int)> send) : send(std::move(send)) {
  connect(&timer, &QTimer::timeout, this, [this]() {
    int week;
    double sec;
    currentGPSWeeks(week, sec);
    // The timer polls every 100 ms; this check lets only the first tick of a second through.
    if (int(sec) != lastSecond) {
      lastSecond = int(sec);
      this->send(lastSecond % 604800);
    }
  });
  timer.start(100);
}

} // namespace testenv
