#ifndef VYRRINEX_H
#define VYRRINEX_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>
#include <map>

#include "GPSDecoder.h"

// The RINEX observation writer (version 2.11 or 3.00) of one stream: one file
// per interval, header from a skeleton (personal, or downloaded from the
// address the caster's source table gives for the stream's network) or a
// default one, epoch records, and a user script on every closed file.
// A QThread only to be a QObject; it is never started. Used by its stream's
// retrieval thread alone; created and destroyed in the main thread.
class vyrRinex : public QThread {
  Q_OBJECT
 public:
  vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
           const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea);
  ~vyrRinex() override;

  // Keeps a copy of the observation under its exact epoch; the original stays
  // with the caller. A second copy of a satellite in one epoch replaces the first.
  virtual void deepCopy(const p_obs& obs);
  // Writes every buffered epoch but the one at currentMsec (epochMsec of the
  // observation just handed over), each as one epoch and in time order, first
  // changing the file when an epoch's interval has begun. An epoch that lies
  // after currentMsec is complete as well: the stream's time went back.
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

  // Bounds of one skeleton download; tests shorten them.
  struct t_skeletonLimits {
    int totalMs = 30000;
    int silenceMs = 10000;
    int connectMs = 10000;
    qint64 maxBytes = 64 * 1024;
  };
  static void setSkeletonLimits(const t_skeletonLimits& limits);

 protected:
  void run() override {}

  void resolveFileName(const QDateTime& epochTime);
  void readSkeleton();
  int downloadSkeleton();
  void writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime);
  void closeFile();

 private:
  // What the loss-of-lock flag of one satellite is judged by, per band (L1, L2).
  struct t_lockState {
    int slip[2] = {-1, -1};         // last slip counter
    int lock[2] = {-1, -1};         // last lock-time indicator
    qint64 lockEpoch[2] = {-1, -1}; // the written epoch that carried it
  };

  void writeLine(const QByteArray& line);
  void writeSkeletonHeader(const QDateTime& firstObsTime);
  void writeDefaultHeader(const QDateTime& firstObsTime);
  void writeObsTypeLines();
  QByteArray programLine() const;
  QByteArray firstObsLine(const QDateTime& firstObsTime) const;
  QByteArray streamCommentLine() const;
  bool openOutput(QIODevice::OpenMode mode);
  void writeEndOfFile();
  void writeEpoch(const QList<t_obs*>& epoch);
  void writeEpochLine(const QDateTime& epochTime, double seconds, const QList<t_obs*>& epoch);
  void writeRecord(const t_obsInternal& obs, char lliL1, char lliL2);
  char lossOfLock(t_lockState& state, int band, int slipCount, int lockTime,
                  qint64 previousEpoch) const;

  QByteArray stationId;
  QByteArray fileName;
  // Copies by exact epoch (epochMsec); in the normal flow only the epoch arriving.
  std::map<qint64, QList<t_obs*>> obsBuffer;
  QFile outStream;
  QStringList headerLines;
  bool headerWritten;
  QDateTime fileEnd;
  QString scriptName;
  QUrl mountUrl;
  QString pgmField;
  QString runByField;
  QString skeletonName;
  QByteArray formatTag;
  QByteArray latText, lonText, nmeaFlag;
  bool reconnectFlag;
  QDate skeletonDate;
  QMutex fileMutex;
  int rinexVersion;
  bool reloadTable;
  bool retryDone;
  // By satellite system and number; a lookup per record, whatever the history.
  QHash<int, t_lockState> lockStates;
  qint64 epochsWritten;
  QHash<char, qint64> systemEpochs; // the last written epoch that carried each system

  void reportFailure(const QByteArray& what);
  void flushEpochStream();
  void writeFailed();

  t_messageSink messageSink;
  // The failure last logged; cleared once a line is written.
  QByteArray reportedFailure;
};

#endif
