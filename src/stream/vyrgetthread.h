#ifndef VYRGETTHREAD_H
#define VYRGETTHREAD_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "GPSDecoder.h"
#include "RTCM3/dolvex.h"
#include "vyrblocking.h"
#include "vyrdecoderchoice.h"
#include "vyrepochsink.h"
#include "vyrmonitor.h"
#include "vyrreconnectpolicy.h"
#include "vyrrecordsink.h"
#include "vyrrepeatedlines.h"
#include "vyrstreamsource.h"
#include "vyrtimecontext.h"
#include "vyrutils.h"

class QTcpSocket;

// What a stream works by, read from the settings when it is made: a running
// stream does not see later changes.
struct t_streamSettings {
  QStringList mountPoints; // for the duplicate rule
  t_monitorSettings monitor;
  t_decoderSettings decoders;
};

// Fetches and decodes one stream: from its source, a caster (one mountpoint)
// or, in file mode, a recorded stream file; its epochs go to the synchronizer
// (newObs) and to its record sink, when it was given one. The object lives in
// the main thread; run()
// is the stream thread, which only ever blocks on its own socket or file and
// runs no event loop (it needs no descriptor of its own for one). Stopping is
// cooperative: requestInterruption() ends the stream within a second.
class vyrGetThread : public QThread {
  Q_OBJECT
 public:
  // takenIds: station ids of the streams already running; this one gets
  // another (logged) when the duplicate rule would repeat one of them.
  // sameNameBefore: the entries before position iMount of mountPoints that
  // name the same mountpoint (what the duplicate rule counts); -1 counts them
  // here from the setting.
  vyrGetThread(const t_streamSettings& settings, const QUrl& mountPoint, const QByteArray& format,
               const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea,
               int iMount, const QSet<QByteArray>& takenIds = QSet<QByteArray>(),
               int sameNameBefore = -1);
  // A recorded stream file; time: its time context (the start given places
  // its first epoch), null for one that starts at the system clock's time.
  vyrGetThread(const t_streamSettings& settings, const QByteArray& fileName,
               const QByteArray& format, t_timeContextPtr time = nullptr);
  ~vyrGetThread() override;

  // Asks the stream to stop and wakes whatever it waits for, so that it ends
  // at once. Hides QThread's: every stop of a stream goes through here.
  void requestInterruption();

  QByteArray staID() const { return stationId; }
  QUrl mountPoint() const { return mountPointUrl; }
  QByteArray latitude() const { return latitudeText; }
  QByteArray longitude() const { return longitudeText; }
  QByteArray dataFormat() const { return format; }
  QByteArray nmeaSetting() const { return nmea; }
  // The time the decoder resolves the stream's epochs against.
  t_timeContextPtr time() const { return timeContext; }
  // Reads a recorded stream file (file mode), not a caster.
  bool readsFile() const { return fileMode; }

  // The NTRIP request of ntrip::sendRequest: the connected socket that has
  // sent it, owned by the caller, or null with the reason appended to msg.
  static QTcpSocket* request(const QUrl& mountPoint, const QByteArray& latitude,
                             const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                             QString& msg);

  // Seams for tests, to be set before start().
  using t_sleep = std::function<bool(int seconds)>; // false: stop requested
  using t_programEnd = std::function<void(int exitCode)>;
  void setReconnectSleep(const t_sleep& sleep) { reconnectSleep = sleep; }
  // A caster's stream only (a file is never reconnected).
  void setReconnectPolicy(const t_reconnectPolicy& policy);
  void setReadTimeout(int ms);
  // How long a connected stream may go without a complete frame of its
  // format before it is reconnected.
  void setFrameTimeout(int ms);
  // Called in the stream thread when file mode ends the program; by default
  // the main thread's event loop is asked to exit with the code.
  void setProgramEnd(const t_programEnd& end) { programEnd = end; }
  // In the main thread, once the end of a recorded file was reached there:
  // the exit code, 1 (said on standard error) when the file gave nothing at
  // all to write, no observation, ephemeris, correction line or raw byte.
  int endCode(int code) const;
  // Where the decoder's ephemerides and correction lines go, and the
  // ephemeris store it reads; set before start().
  void setDecoderReceivers(const t_decoderReceivers& receivers) { outputReceivers = receivers; }
  // The lines said while the stream was made (a station id taken, an input
  // that cannot be opened) wait until its maker has connected newMessage.
  void releaseHeldLines();
  // Where the epochs are recorded, besides the synchronizer; none: nowhere.
  // Set before start(); deleted in the stream thread when the stream ends.
  void setRecordSink(std::unique_ptr<t_recordSink> sink) { recordSink = std::move(sink); }
  // Where the epochs go, in the stream thread, instead of the signal newObs;
  // set before start(). The sink must outlive the thread's run.
  void setEpochSink(t_epochSink* sink) { epochSink = sink; }

 signals:
  void newBytes(QByteArray staID, double nbyte);
  // One epoch of one decoding step (records of one time, in the decoder's
  // order, StatID the stream's id); from a recorded file, the epochs of one
  // read. firstObs: the first of them is the first observation of the step.
  // Emitted only when no epoch sink is set (setEpochSink).
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  // The latest epoch handed on by a decoding step, whether or not an epoch
  // sink took the records (a recorded file's data clock follows it).
  void epochsTaken(int week, double seconds);
  void newMessage(QByteArray msg);
  void newAntCrd(QByteArray staID, double xx, double yy, double zz, QByteArray antType);

 protected:
  void run() override;

 private:
  void initialize(const QSet<QByteArray>& takenIds, int sameNameBefore);
  t_streamSettings cfg;
  void applyDuplicateRule(const QSet<QByteArray>& takenIds, int sameNameBefore);
  int initRun();
  bool chooseDecoder();
  bool tryReconnect();
  bool readCycle(bool& wrongEpochReported);
  // False when a decoding pause left the bytes unread.
  bool decode(QByteArray& buffer);
  void handOver(bool& wrongEpochReported);
  // The records [begin, end) of one epoch; msec: their time (epochMsec).
  void handOverEpoch(const t_obsInternal* begin, const t_obsInternal* end, bool firstObs,
                     qint64 msec);
  void sendEpochs(bool firstObs, QList<t_obsInternal>&& records);
  bool acceptedEpoch(const t_obsInternal& record, double& currentSec) const;
  void endOfFile(const QByteArray& failure);
  // text follows the station id and its colon. Every line of the stream's own
  // goes through its limiter, so that a stream that fails at every read or
  // epoch adds a few lines a minute.
  void log(const QByteArray& text);
  void limitedLine(const QByteArray& line);
  // The repeats not said yet, at once: before a line that ends a failure.
  void flushRepeats();
  // A decoder's text, with its station id in front or without.
  QByteArray decoderLine(const QString& text) const;
  // True when the decoder found frames of the stream's format since the last
  // call (any data, for a format without frames).
  bool takeNewFrames();
  void say(const QByteArray& line);

  // Starts the advisory script with one event text.
  void callScript(const char* event);

  GPSDecoder* streamDecoder;
  // What the decoder delivers during one decoding step (stream thread only).
  t_obsCollector stepObs;
  t_epochSink* epochSink = nullptr;
  t_decoderReceivers outputReceivers;
  QList<QByteArray> heldLines;
  bool linesHeld = true;
  std::unique_ptr<t_streamSource> source;
  t_casterSource* casterSource = nullptr; // the source of a caster's stream
  std::unique_ptr<t_recordSink> recordSink;
  QUrl mountPointUrl;
  QByteArray stationId;
  QByteArray originalStaID;
  QByteArray format;
  QByteArray latitudeText;
  QByteArray longitudeText;
  QByteArray nmea;
  // Why the last start could not connect (empty: it connected), and the
  // reason last logged, so that a failing reconnection is said once.
  QByteArray connectFailure;
  QByteArray reportedFailure;
  int mountIndex;
  t_waitWaker waker;
  QByteArray inputName;    // file mode: the file read
  bool bytesTaken = false; // file mode: the source gave bytes
  bool fileMode;
  bool startRefused;
  t_streamMonitor* monitor;
  t_latencyStats* latency;
  t_sleep reconnectSleep;
  t_programEnd programEnd;
  // The stream's texts and its decoder's that reach the log (stream thread
  // only, once started).
  t_repeatedLines repeatedLines;
  // The decoder's signalled lines, which arrive in the main thread.
  t_repeatedLines signalledLines;
  // Start attempts failed since the stream last delivered data.
  bool startFailed = false;
  qint64 framesSeen = 0;
  // The time the decoder resolves the stream's epochs against.
  t_timeContextPtr timeContext;
  // File mode: each epoch weighed against its neighbours, and whether
  // anything was handed on (the ephemerides count in the main thread).
  t_epochNeighbours<t_obsInternal> fileEpochs;
  std::atomic<bool> yielded{false};
  // handOver's working lists, their memory kept: records that do not fit
  // in place, and where each epoch begins.
  struct t_epochRun {
    size_t begin;
    qint64 msec;
    bool first; // its first record is the first of the decoding step
  };
  std::vector<t_obsInternal> spilledRecords;
  std::vector<t_epochRun> epochRuns;
  // The latest epoch taken that epochsTaken has not said yet: said only
  // before something that the data clock stamps or files.
  bool clockPending = false;
  int pendingWeek = 0;
  double pendingSeconds = 0.0;
  void tellClock();
  // Something of the current step was queued for the main thread (a recorded
  // file is read only as fast as the main thread takes that).
  bool queuedToMain = false;
};

#endif
