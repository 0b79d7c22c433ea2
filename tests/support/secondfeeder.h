#ifndef SECONDFEEDER_H
#define SECONDFEEDER_H

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

namespace testenv {

// An RTCM 3 message 1002 frame with GPS satellites 5 and 12 at the second.
QByteArray twoSatelliteEpoch(int secondOfWeek);

// Calls send with the GPS second of week once at every new GPS second, from
// the event loop of the thread that made it: a live stream's pace.
class SecondFeeder : public QObject {
 public:
  explicit SecondFeeder(std::function<void(int secondOfWeek)> send);

 private:
  std::function<void(int)> send;
  QTimer timer;
  int lastSecond = -1;
};

} // namespace testenv

#endif
