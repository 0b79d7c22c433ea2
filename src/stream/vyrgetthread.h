#ifndef VYRGETTHREAD_H
#define VYRGETTHREAD_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

#include "GPSDecoder.h"
#include "RTCM3/dolvex.h"
#include "vyrblocking.h"
#include "vyrdecoderchoice.h"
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
  // Where the decoder's ephemerides and correction lines go; set before start().
  void setDecoderReceivers(const t_decoderReceivers& receivers) { outputReceivers = receivers; }
  // Called in the stream thread once its decoder turns out to use the GPS
  // ephemerides of all streams (RTCM 2), to connect slotNewEphGPS: only such
  // streams hear of them, so an ephemeris costs nothing per other stream.
  using t_ephemerisUser = std::function<void(vyrGetThread*)>;
  void setEphemerisUser(const t_ephemerisUser& user) { ephemerisUser = user; }
  // The lines said while the stream was made (a station id taken, an input
  // that cannot be opened) wait until its maker has connected newMessage.
  void releaseHeldLines();
  // Where the epochs are recorded, besides the synchronizer; none: nowhere.
  // Set before start(); deleted in the stream thread when the stream ends.
  void setRecordSink(std::unique_ptr<t_recordSink> sink) { recordSink = std::move(sink); }

 signals:
  void newBytes(QByteArray staID, double nbyte);
  // One epoch of one decoding step (records of one time, in the decoder's
  // order, StatID the stream's id); from a recorded file, the epochs of one
  // read. firstObs: the first of them is the first observation of the step.
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  void newMessage(QByteArray msg);
  void newAntCrd(QByteArray staID, double xx, double yy, double zz, QByteArray antType);

 public slots:
  // Kept for the decoder only when it uses GPS ephemerides (RTCM 2); it takes
  // them before its next decoding step. Never waits for the stream thread.
  void slotNewEphGPS(gpsephemeris gpseph);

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
  void takeEphemerides();
  void handOver(bool& wrongEpochReported);
  // msec: the epoch's time (epochMsec), that of all its records.
  void handOverEpoch(const QList<t_obsInternal>& epoch, bool firstObs, qint64 msec);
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
  t_decoderReceivers outputReceivers;
  t_ephemerisUser ephemerisUser;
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
  // Guards pendingEphGPS only: the main thread adds, the stream thread takes.
  QMutex threadMutex;
  QList<gpsephemeris> pendingEphGPS;
  // Set once the stream thread has made a decoder that uses GPS ephemerides.
  std::atomic<bool> takesEphGPS{false};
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
};

#endif
