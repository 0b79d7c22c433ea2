#include "vyrmonitor.h"

#include "vyrutils.h"

int segmentLengthFromObsRate(const QString& obsRate) {
  // Order matters: "0.5 Hz" contains "5 Hz", "0.1 Hz" contains "1 Hz".
  return obsRate.isEmpty()
             ? 0
             : lastMatchingValue(
                   obsRate, 50,
                   {{"5 Hz", 2}, {"1 Hz", 10}, {"0.5 Hz", 20}, {"0.2 Hz", 40}, {"0.1 Hz", 50}});
}

void startAdvisoryScript(const QString& script, const QByteArray& staID, const QByteArray& event) {
  if (script.isEmpty())
    return;
  startDetachedNohup(script, {QString::fromLatin1(staID), QString::fromLatin1(event)});
}

t_streamMonitor::t_streamMonitor(const QByteArray& staID, const t_monitorSettings& settings,
                                 Sink log, Sink script, Clock clock)
    : staID(staID), cfg(settings), log(std::move(log)), script(std::move(script)),
      clock(clock ? std::move(clock) : Clock(currentDateTimeUtc)) {
  initialPause = cfg.pauseEnabled ? qMax(30, cfg.segmentLength) : 0;
  currentPause = initialPause;
}

QByteArray t_streamMonitor::dateText(const QDateTime& dt) {
  return dt.toUTC().toString(QStringLiteral("yy-MM-dd")).toLatin1();
}

QByteArray t_streamMonitor::timeText(const QDateTime& dt) {
  return dt.toUTC().toString(QStringLiteral("hh:mm:ss")).toLatin1();
}

void t_streamMonitor::start() {
  segmentStart = now();
  lastSuccess = segmentStart;
}

void t_streamMonitor::segmentStep(const std::function<int()>& decode) {
  if (pauseStart.isValid() && pauseStart.secsTo(now()) < currentPause)
    return;
  if (decode() == 0)
    ++segmentSuccesses;
  if (segmentStart.secsTo(now()) > cfg.segmentLength) {
    evaluateSegment();
    corruptionTransitions();
  }
}

void t_streamMonitor::evaluateSegment() {
  segmentStart = now();
  if (segmentSuccesses > 0) {
    successSpan += cfg.segmentLength;
    lastSuccess = now();
    if (successSpan > cfg.recoveryThreshold * 60)
      successSpan = cfg.recoveryThreshold * 60 + 1;
    segmentSuccesses = 0;
    currentPause = initialPause;
    pauseStart = QDateTime();
    return;
  }
  failureSpan += cfg.segmentLength;
  successSpan = 0;
  if (failureSpan > cfg.failureThreshold * 60)
    failureSpan = cfg.failureThreshold * 60 + 1;
  if (pauseStart.isValid() && cfg.pauseEnabled) {
    pauseStart = QDateTime();
    failureSpan += currentPause - cfg.segmentLength;
    currentPause = qMin(2 * currentPause, 960);
  } else {
    pauseStart = now();
  }
}

void t_streamMonitor::corruptionTransitions() {
  if (corrupted && successSpan > cfg.recoveryThreshold * 60) {
    const QDateTime end = now().addSecs(-qint64(cfg.recoveryThreshold) * 60);
    const QByteArray d = dateText(end), t = timeText(end);
    log(staID + ": Recovery threshold exceeded, corruption ended " + d + " " + t);
    script("End_Corrupted " + d + " " + t + " Begin was " + corruptionBeginDate + " " +
           corruptionBeginTime);
    corrupted = false;
    failureSpan = 0;
  } else if (!corrupted && failureSpan > cfg.failureThreshold * 60) {
    corruptionBeginDate = dateText(lastSuccess);
    corruptionBeginTime = timeText(lastSuccess);
    log(staID + ": Failure threshold exceeded, corrupted since " + corruptionBeginDate + " " +
        corruptionBeginTime);
    script("Begin_Corrupted " + corruptionBeginDate + " " + corruptionBeginTime);
    corrupted = true;
    successSpan = 0;
    segmentSuccesses = 0;
  }
}

void t_streamMonitor::reconnectionBegins() {
  // A connection that was accepted but brought no byte is a failed attempt.
  if (awaitingBytes) {
    awaitingBytes = false;
    outageThresholdCheck();
  }
  if (recoveryStart.isValid()) {
    // Lost again while recovering: still the reported outage, its end is postponed.
    recoveryStart = QDateTime();
    down = true;
  } else if (!down && !outageStart.isValid()) {
    outageStart = now();
  }
}

void t_streamMonitor::attemptFailed() { outageThresholdCheck(); }

void t_streamMonitor::outageThresholdCheck() {
  if (!outageStart.isValid() || outageStart.secsTo(now()) <= cfg.failureThreshold * 60)
    return;
  outageStart = QDateTime();
  down = true;
  if (cfg.segmentLength <= 0)
    return;
  outageBeginDate = dateText(segmentStart);
  outageBeginTime = timeText(segmentStart);
  log(staID + ": Failure threshold exceeded, outage since " + outageBeginDate + " " +
      outageBeginTime);
  script("Begin_Outage " + outageBeginDate + " " + outageBeginTime);
}

void t_streamMonitor::attemptSucceeded() { awaitingBytes = true; }

void t_streamMonitor::bytesArrived() {
  if (!awaitingBytes)
    return;
  awaitingBytes = false;
  if (down) {
    down = false;
    recoveryStart = now();
  } else {
    outageStart = QDateTime(); // a short failure: nothing to report
  }
}

void t_streamMonitor::outageEndCheck() {
  if (!recoveryStart.isValid() || recoveryStart.secsTo(now()) <= cfg.recoveryThreshold * 60)
    return;
  recoveryStart = QDateTime();
  if (cfg.segmentLength <= 0)
    return;
  const QDateTime end = now().addSecs(-qint64(cfg.recoveryThreshold) * 60);
  const QByteArray d = dateText(end), t = timeText(end);
  log(staID + ": Recovery threshold exceeded, outage ended " + d + " " + t);
  script("End_Outage " + d + " " + t + " Begin was " + outageBeginDate + " " + outageBeginTime);
}

void scanStream(
    const QByteArray& staID, const QString& scanSetting, GPSDecoder* decoder,
    const t_streamMonitor::Sink& log,
    const std::function<void(const GPSDecoder::t_antInfo&, const QByteArray&)>& antCrd) {
  const bool logIt = scanSetting == QLatin1String(staID) || scanSetting == QLatin1String("ALL");
  const bool antOnly = scanSetting == QLatin1String("ANTCRD_ONLY");
  if (logIt) {
    for (int type : decoder->messageTypes)
      log(staID + ": Received message type " + QByteArray::number(type) + " ");
    for (const QString& desc : decoder->antennaDescriptors)
      // The decoders keep the descriptor's bytes as Latin-1 characters.
      log(staID + ": Antenna descriptor " + escapedPeerText(desc.toLatin1()) + " ");
  }
  if (logIt || antOnly) {
    for (const GPSDecoder::t_antInfo& a : decoder->antennaPositions) {
      const QByteArray point = a.pointType == 0 ? "ARP" : a.pointType == 1 ? "APC" : "";
      if (logIt) {
        log(staID + ": " + point + " (ITRF) X " + QByteArray::number(a.xx, 'f', 4) + " m");
        log(staID + ": " + point + " (ITRF) Y " + QByteArray::number(a.yy, 'f', 4) + " m");
        log(staID + ": " + point + " (ITRF) Z " + QByteArray::number(a.zz, 'f', 4) + " m");
        if (a.antennaHeightValid)
          log(staID + ": Antenna height above marker " +
              QByteArray::number(a.antennaHeight, 'f', 4) + " m");
      }
      antCrd(a, point);
    }
  }
  decoder->messageTypes.clear();
  decoder->antennaDescriptors.clear();
  decoder->antennaPositions.clear();
}
