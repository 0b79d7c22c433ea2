#ifndef VYRRINEX_H
#define VYRRINEX_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "GPSDecoder.h"
#include "vyrintervalfile.h"
#include "vyrskeletonfetch.h"

// What a RINEX observation writer takes from the settings, read once where the
// writer is made (with its stream): a running stream does not see later changes.
struct t_rinexSettings {
  int version = 2;           // 3 when rnxV3 is 2
  QString path;              // rnxPath, ${VAR} expanded, ending in a separator unless empty
  QString interval;          // rnxIntr
  QString skeletonExtension; // rnxSkel
  QStringList mountPoints;   // for the suffix of a station with several streams
  bool append = false;       // rnxAppend is 2
  QString script;            // rnxScript, ${VAR} expanded
  int sampling = 0;          // rnxSampl, seconds; 0 writes every epoch
  // Every epoch goes to the file system once it is written, so that a reader
  // follows the file (a live stream); otherwise (a recorded file) in blocks.
  bool flushEveryEpoch = true;
  // The header's date is that of the first epoch written, not the system
  // clock's (a recorded file: its data are the only time there is).
  bool datesFromData = false;
};

// The RINEX observation writer (version 2.11 or 3.00) of one stream: one file
// per interval, header from a skeleton (personal, or the public one of the
// stream's network) or a default one, epoch records, and a user script on
// every closed file. Used by its stream's retrieval thread alone; created and
// destroyed in the main thread.
class vyrRinex {
 public:
  vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
           const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea,
           const t_rinexSettings& settings);
  virtual ~vyrRinex();

  // Keeps a copy of the observation under its exact epoch; the original stays
  // with the caller. A second copy of a satellite in one epoch replaces the first.
  // Every observation of the stream comes here: the writer samples the epochs
  // itself, and a loss of lock in an epoch it leaves out is not lost.
  virtual void deepCopy(const t_obsInternal& record);
  // Writes every buffered epoch but the one at currentMsec (epochMsec of the
  // observation just handed over), each as one epoch and in time order, first
  // changing the file when an epoch's interval has begun. An epoch that lies
  // after currentMsec is complete as well: the stream's time went back.
  // Sampling (rnxSampl) leaves epochs out; one not after the last epoch
  // taken is dropped, so that a file's epochs strictly increase.
  virtual void dumpEpoch(qint64 currentMsec);
  // Writes every copy still buffered, epoch by epoch in time order: the stream
  // has ended, no later epoch will complete them.
  virtual void flushEpochs();
  // The part of a file name that names the interval holding epochTime (GPS
  // fields) under an interval setting such as "15 min", "1 hour", "1 day";
  // nextStart, when given, receives the start of the next interval.
  static QString nextEpochStr(const QDateTime& epochTime, const QString& intervalText,
                              QDateTime* nextStart = nullptr);

  // The next opening of an existing file appends to it without a header.
  virtual void setReconnectFlag(bool flag) { reconnectFlag = flag; }

  // Where the writer's log lines go (the retrieval thread forwards them to
  // the log); called in the thread that drives the writer. None: dropped.
  using t_messageSink = std::function<void(const QByteArray& line)>;
  void setMessageSink(const t_messageSink& sink) { messageSink = sink; }

  // Bounds of one skeleton download (and of a personal skeleton's size).
  using t_skeletonLimits = skeletonFetch::t_limits;
  static void setSkeletonLimits(const t_skeletonLimits& limits) {
    skeletonFetch::setLimits(limits);
  }

 protected:
  void resolveFileName(const QDateTime& epochTime);
  void readSkeleton();
  int downloadSkeleton();
  void writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime);
  void closeFile();

 private:
  // What the loss-of-lock flag of one satellite is judged by, per band (L1, L2).
  struct t_lockState {
    int slip[2] = {-1, -1};        // last slip counter
    int lock[2] = {-1, -1};        // last lock-time indicator
    qint64 lockMsec[2] = {-1, -1}; // the epoch that carried it
    bool carried[2] = {};          // lost in an epoch that sampling left out
  };
  // The copies of one exact epoch (epochMsec), in the order they were made.
  struct t_epochCopies {
    qint64 msec;
    std::vector<t_obsInternal> obs;
  };

  void writeLine(const QByteArray& line);
  void writeLine(const char* text, qsizetype size);
  void writeSkeletonHeader(const QDateTime& firstObsTime);
  void writeDefaultHeader(const QDateTime& firstObsTime);
  void writeObsTypeLines();
  QByteArray programLine(const QDateTime& firstObsTime) const;
  QByteArray firstObsLine(const QDateTime& firstObsTime) const;
  QByteArray streamCommentLine() const;
  void writeEndOfFile();
  void writeEpoch(const std::vector<t_obsInternal>& epoch, qint64 msec);
  void skipEpoch(const std::vector<t_obsInternal>& epoch, qint64 msec);
  bool sampled(qint64 msec, qint64 nextMsec) const;
  void reportOldEpoch(qint64 msec);
  void writeEpochLine(const t_obsInternal& first, const std::vector<t_obsInternal>& epoch);
  void writeRecord(const t_obsInternal& obs, char lliL1, char lliL2);
  static bool lossOfLock(t_lockState& state, int band, int slipCount, int lockTime, qint64 msec);
  void takeEpoch(t_epochCopies& copies, qint64 nextMsec);

  t_rinexSettings cfg;
  QByteArray stationId;
  QByteArray fileName;
  // By exact epoch, in time order; in the normal flow only the epoch arriving.
  std::vector<t_epochCopies> obsBuffer;
  // Emptied copy lists kept for the next epochs: no allocation per epoch.
  std::vector<std::vector<t_obsInternal>> spareLists;
  t_intervalFile outFile;
  QStringList headerLines;
  bool headerWritten;
  QDateTime fileEnd;
  qint64 fileEndMs; // fileEnd in ms since the GPS epoch
  QUrl mountUrl;
  QString pgmField;
  QString runByField;
  QString skeletonName;
  QByteArray formatTag;
  QByteArray latText, lonText, nmeaFlag;
  bool reconnectFlag;
  QDate skeletonDate;
  bool reloadTable;
  bool retryDone;
  // By satellite system and number; a lookup per record, whatever the history.
  static const int satellitesPerSystem = 64;
  std::vector<t_lockState> lockTable = std::vector<t_lockState>(6 * satellitesPerSystem);
  QHash<int, t_lockState> lockStates;
  t_lockState& lockState(char satSys, int satNum);
  // The last epoch taken (written or left out by sampling), or -1: a file's
  // epochs strictly increase.
  qint64 lastTakenMsec;
  bool oldEpochReported;

  void flushEpochStream();

  t_messageSink messageSink;
};

#endif
