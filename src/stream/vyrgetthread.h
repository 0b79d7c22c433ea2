#ifndef VYRGETTHREAD_H
#define VYRGETTHREAD_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>

#include "GPSDecoder.h"
#include "RTCM3/dolvex.h"
#include "vyrblocking.h"
#include "vyrcorrectionfile.h"
#include "vyrdecoderchoice.h"
#include "vyrmonitor.h"
#include "vyrrawfile.h"
#include "vyrreconnectpolicy.h"
#include "vyrrepeatedlines.h"
#include "vyrrinex.h"
#include "vyrtimecontext.h"
#include "vyrutils.h"

class QFile;
class QTcpSocket;
class vyrRinex;
class vyrRinexThread;

// What a stream works by, read from the settings when it is made: a running
// stream does not see later changes.
struct t_streamSettings {
  QStringList mountPoints; // for the duplicate rule
  t_rinexSettings rinex;   // no RINEX files when its path is empty
  t_monitorSettings monitor;
  t_decoderSettings decoders;
  t_rawFileSettings rawFile;
  t_correctionFileSettings correctionFile;
};

// Fetches and decodes one stream: from a caster (one mountpoint) or, in file
// mode, from a recorded stream file. The object lives in the main thread; run()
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
  using t_rinexFactory = std::function<vyrRinex*(const QByteArray& staID, const QUrl& mountPoint,
                                                 const QByteArray& format, const QByteArray& lat,
                                                 const QByteArray& lon, const QByteArray& nmea)>;
  void setReconnectSleep(const t_sleep& sleep) { reconnectSleep = sleep; }
  void setReconnectPolicy(const t_reconnectPolicy& policy) { reconnectPolicy = policy; }
  void setReadTimeout(int ms) { readTimeout = ms; }
  // How long a connected stream may go without a complete frame of its
  // format before it is reconnected.
  void setFrameTimeout(int ms) { frameTimeout = ms; }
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
  // Process-wide, read by the constructors; empty restores vyrRinex.
  static void setRinexFactory(const t_rinexFactory& factory);

 signals:
  void newBytes(QByteArray staID, double nbyte);
  // One epoch of one decoding step (records of one time, in the decoder's
  // order, StatID the stream's id); from a recorded file, the epochs of one
  // read. firstObs: the first of them is the first observation of the step.
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  void newMessage(QByteArray msg);
  void newAntCrd(QByteArray staID, double xx, double yy, double zz, QByteArray antType);

 protected:
  void run() override;

 private:
  void initialize(const QSet<QByteArray>& takenIds, int sameNameBefore);
  t_streamSettings cfg;
  void applyDuplicateRule(const QSet<QByteArray>& takenIds, int sameNameBefore);
  int initRun();
  QByteArray registrationAddress();
  bool chooseDecoder();
  bool tryReconnect();
  bool readCycle(bool& wrongEpochReported);
  // False when a decoding pause left the bytes unread.
  bool decode(QByteArray& buffer);
  void handOver(bool& wrongEpochReported);
  // msec: the epoch's time (epochMsec), that of all its records.
  void handOverEpoch(const QList<t_obsInternal>& epoch, bool firstObs, qint64 msec);
  bool acceptedEpoch(const t_obsInternal& record, double& currentSec) const;
  void endOfFile();
  bool waitForHandOverRoom();
  void handOverDone();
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
  QList<QByteArray> heldLines;
  bool linesHeld = true;
  QTcpSocket* casterSocket;
  QUrl mountPointUrl;
  QByteArray stationId;
  QByteArray originalStaID;
  QByteArray format;
  QByteArray latitudeText;
  QByteArray longitudeText;
  QByteArray nmea;
  int readTimeout;
  t_reconnectPolicy reconnectPolicy;
  // Why the last start could not connect (empty: it connected), and the
  // reason last logged, so that a failing reconnection is said once.
  QByteArray connectFailure;
  QByteArray reportedFailure;
  int mountIndex;
  vyrRinex* rinexWriter;
  vyrRinexThread* rinexThread; // file mode: drives rinexWriter while running
  // The files of what the decoder hands up: raw bytes, correction lines.
  t_rawFile* rawFile;
  t_correctionFile* correctionFile;
  t_waitWaker waker;
  QFile* inputFile;
  bool fileMode;
  bool startRefused;
  // Descriptors taken from the streams' share, held for the thread's life:
  // its socket and, with a RINEX writer, its file.
  int descriptorsHeld = 0;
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
  int frameTimeout = 60000;
  qint64 framesSeen = 0;
  QElapsedTimer sinceFrame;
  // File mode: room for the reads whose observations the main thread may
  // still have to take (see waitForHandOverRoom); a multiple of the reads per
  // marker, so that every read waited for gets marked.
  static const int maxQueuedHandOvers = 64;
  static const int handOversPerMarker = 8;
  QSemaphore handOverRoom{maxQueuedHandOvers};
  bool handOverPending = false;
  int unmarkedHandOvers = 0;
  // The time the decoder resolves the stream's epochs against.
  t_timeContextPtr timeContext;
  // File mode: each epoch weighed against its neighbours, and whether
  // anything was handed on (the ephemerides count in the main thread).
  t_epochNeighbours<t_obsInternal> fileEpochs;
  std::atomic<bool> yielded{false};
};

#endif
