#include "vyrlatency.h"

#include <cmath>

#include "vyrconstants.h"
#include "vyrutils.h"

int perfIntervalFromSetting(const QString& perfIntr) {
  return perfIntr.isEmpty() ? 0
                            : lastMatchingValue(perfIntr, secondsPerDay,
                                                {{"1 min", 60},
                                                 {"5 min", 300},
                                                 {"15 min", 900},
                                                 {"1 hour", 3600},
                                                 {"6 hours", 21600},
                                                 {"1 day", secondsPerDay}});
}

t_latencyStats::t_latencyStats(const QByteArray& prefix, int interval, double startLimit)
    : prefix(prefix), interval(interval), startLimit(startLimit) {
  startInterval();
}

void t_latencyStats::startInterval() {
  spacingSum = gapCount = epochCount = 0;
  latencySum = latencySquareSum = 0.0;
  minLatency = startLimit;
  maxLatency = -startLimit;
}

namespace {
// Cut to hundredths, general notation with at most six significant digits.
QByteArray statValue(double v) { return QByteArray::number(std::trunc(v * 100.0) / 100.0, 'g', 6); }
} // namespace

QByteArray t_latencyStats::line() const {
  const double mean = latencySum / epochCount;
  const double var = (latencySquareSum - latencySum * latencySum / epochCount) / epochCount;
  // Rounding can make the variance of near-equal latencies slightly negative.
  const double rms = var > 0.0 ? std::sqrt(var) : 0.0;
  QByteArray text = prefix + "Mean latency " + statValue(mean) + " sec, min " +
                    statValue(minLatency) + ", max " + statValue(maxLatency) + ", rms " +
                    statValue(rms) + ", " + QByteArray::number(epochCount) + " epochs";
  if (meanSpacing > 0)
    text += ", " + QByteArray::number(gapCount) + " gaps";
  return text;
}

QByteArray t_latencyStats::addEpoch(double epochSec, double currentSec) {
  const int s = int(epochSec);
  // The very first epoch counts even at second 0 of the week.
  if (hasPreviousEpoch && s == lastEpochSecond)
    return QByteArray();
  QByteArray ended;
  if (s % interval < lastEpochSecond % interval) {
    if (epochCount > 0)
      ended = line();
    meanSpacing = epochCount > 0 ? double(spacingSum / epochCount) : 0.0;
    startInterval();
  }
  if (hasPreviousEpoch) {
    int d = s - lastEpochSecond;
    if (d < 0)
      d += secondsPerWeek; // across the week rollover
    spacingSum += d;
    if (meanSpacing > 0 && d > 1.5 * meanSpacing)
      ++gapCount;
  }
  const double latency = currentSec - epochSec;
  latencySum += latency;
  latencySquareSum += latency * latency;
  if (latency < minLatency)
    minLatency = latency;
  if (latency >= maxLatency)
    maxLatency = latency;
  ++epochCount;
  lastEpochSecond = s;
  hasPreviousEpoch = true;
  return ended;
}
