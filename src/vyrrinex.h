#ifndef VYRRINEX_H
#define VYRRINEX_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>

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

  // Keeps a copy of the observation; the original stays with the caller.
  virtual void deepCopy(const p_obs& obs);
  // Writes, as one epoch, the copies more than 0.05 s older than the epoch key,
  // first changing the file when that epoch's interval has begun.
  virtual void dumpEpoch(qint64 currentKey);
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
  using t_satKey = QPair<char, int>;

  void writeLine(const QByteArray& line);
  void writeSkeletonHeader(const QDateTime& firstObsTime);
  void writeDefaultHeader(const QDateTime& firstObsTime);
  void writeObsTypeLines();
  QByteArray programLine() const;
  QByteArray firstObsLine(const QDateTime& firstObsTime) const;
  QByteArray streamCommentLine() const;
  bool openOutput(QIODevice::OpenMode mode);
  void writeEndOfFile();
  void writeEpochLine(const QDateTime& epochTime, double seconds, const QList<t_obs*>& epoch);
  void writeRecord(const t_obsInternal& obs, char lliL1, char lliL2);
  char lossOfLock(const t_satKey& sat, int slipCount, int lockTime,
                  const QMap<t_satKey, int>& lastSlip, const QMap<t_satKey, int>& lastLock) const;

  QByteArray stationId;
  QByteArray fileName;
  QList<p_obs> obsBuffer;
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
  QMap<t_satKey, int> lastSlipL1, lastSlipL2, lastLockL1, lastLockL2;

  void reportFailure(const QByteArray& what);

  t_messageSink messageSink;
  // The failure last logged; cleared once a line is written.
  QByteArray reportedFailure;
};

#endif
