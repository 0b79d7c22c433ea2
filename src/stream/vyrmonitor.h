#ifndef VYRMONITOR_H
#define VYRMONITOR_H

// Stream monitoring of the retrieval loop: inspection segments with decoding
// pauses, corruption and outage reports, the stream scan (the latency
// statistics are vyrlatency's).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

#include "GPSDecoder.h"
#include "vyrlatency.h"

// obsRate to the inspection segment in seconds; 0 = monitoring off.
int segmentLengthFromObsRate(const QString& obsRate);

struct t_monitorSettings {
  int segmentLength = 0;
  int failureThreshold = 0;  // minutes
  int recoveryThreshold = 0; // minutes
  bool pauseEnabled = false;
  QString adviseScriptPath;
  int perfInterval = 0;
  QString scanSetting;
};

// Starts the advisory script detached through nohup, never through a shell.
void startAdvisoryScript(const QString& script, const QByteArray& staID, const QByteArray& event);

class t_streamMonitor {
 public:
  using Clock = std::function<QDateTime()>;
  using Sink = std::function<void(const QByteArray&)>;

  // log receives log lines, script the event texts for the advisory script;
  // the clock is the local clock as a UTC date-time (tests pass their own).
  t_streamMonitor(const QByteArray& staID, const t_monitorSettings& settings, Sink log, Sink script,
                  Clock clock = Clock());

  // The thread's run begins.
  void start();

  // One read cycle while segmentLength > 0. decode runs the decoder and gives
  // its result; it is not called while decoding pauses.
  void segmentStep(const std::function<int()>& decode);

  // Outage machine, driven by the reconnection.
  void reconnectionBegins();
  void attemptFailed();
  // The request went through; the stream counts as back only once bytes come.
  void attemptSucceeded();
  void bytesArrived();
  // Every cycle, whatever segmentLength is.
  void outageEndCheck();

  bool corruptedNow() const { return corrupted; }

 private:
  QDateTime now() const { return clock(); }
  void evaluateSegment();
  void corruptionTransitions();
  void outageThresholdCheck();
  static QByteArray dateText(const QDateTime& dt);
  static QByteArray timeText(const QDateTime& dt);

  QByteArray staID;
  t_monitorSettings cfg;
  Sink log;
  Sink script;
  Clock clock;

  int segmentSuccesses = 0;
  int successSpan = 0;
  int failureSpan = 0;
  int initialPause = 0;
  int currentPause = 0;
  bool corrupted = false;
  bool awaitingBytes = false;
  bool down = false; // outage reported, no byte since

  QDateTime segmentStart, lastSuccess, pauseStart, outageStart, recoveryStart;
  QByteArray corruptionBeginDate, corruptionBeginTime, outageBeginDate, outageBeginTime;
};

// The scan of one cycle: logs what the decoder found when the stream is named
// (or ALL), reports antenna positions, and empties the decoder's scan lists.
void scanStream(const QByteArray& staID, const QString& scanSetting, GPSDecoder* decoder,
                const t_streamMonitor::Sink& log,
                const std::function<void(const GPSDecoder::t_antInfo&, const QByteArray&)>& antCrd);

#endif
