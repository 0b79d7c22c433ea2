#ifndef VYRLATENCY_H
#define VYRLATENCY_H

// Latency statistics of one stream, logged once per interval: the
// observation epochs of a retrieval thread and the correction epochs of an
// RTCM 3 correction stream are counted alike.

#include <QByteArray>
#include <QString>

#include "vyrgpstime.h"

// perfIntr to the latency interval in seconds; 0 = off. The last match counts.
int perfIntervalFromSetting(const QString& perfIntr);

// The epochs of one stream; one counted epoch per second of week.
class t_latencyStats {
 public:
  // What the smallest and the largest latency of an interval start from:
  // observations are at most 600 s away (the epoch check's limit); correction
  // epochs are not checked, their statistics start from 1000 s.
  static constexpr double observationStart = gpsTime::maxEpochDistance;
  static constexpr double correctionStart = 1000.0;

  // prefix: the text before "Mean latency", e.g. "ABCD0: ".
  t_latencyStats(const QByteArray& prefix, int interval, double startLimit = observationStart);

  // Counts the epoch at epochSec (seconds of week) seen at currentSec (the
  // current seconds of week, already moved into the epoch's week); returns
  // the statistics line when the epoch ended an interval, else empty.
  QByteArray addEpoch(double epochSec, double currentSec);

 private:
  void startInterval();
  QByteArray line() const;

  QByteArray prefix;
  int interval;
  double startLimit;
  int lastEpochSecond = 0;
  int gapCount = 0;
  int spacingSum = 0;
  int epochCount = 0;
  double latencySum = 0.0;
  double latencySquareSum = 0.0;
  double meanSpacing = 0.0;
  double minLatency;
  double maxLatency;
  bool hasPreviousEpoch = false;
};

#endif
