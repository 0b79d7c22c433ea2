#ifndef VYRRINEX_H
#define VYRRINEX_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <QThread>
#include <QUrl>

#include "GPSDecoder.h"

// The RINEX observation writer of one stream. A QThread only to be a QObject;
// it is never started. For now it keeps the observations it is given and lets
// go of them epoch by epoch; the files come with the writer itself.
class vyrRinex : public QThread {
  Q_OBJECT
public:
  vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
           const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea);
  ~vyrRinex() override;

  // Keeps a copy of the observation; the original stays with the caller.
  virtual void deepCopy(const p_obs& obs);
  // Writes, as one epoch, the copies more than 0.05 s older than the epoch key.
  virtual void dumpEpoch(qint64 currentKey);
  // The part of a file name that names the interval holding epochTime (GPS
  // fields) under an interval setting such as "15 min", "1 hour", "1 day";
  // nextStart, when given, receives the start of the next interval.
  static QString nextEpochStr(const QDateTime& epochTime, const QString& intervalText,
                              QDateTime* nextStart = nullptr);

  // The next opening of an existing file appends to it.
  virtual void setReconnectFlag(bool flag) { reconnectFlag = flag; }

protected:
  void run() override {}

  QByteArray stationId;
  QUrl mountUrl;
  QByteArray formatTag;
  QByteArray latText, lonText, nmeaFlag;
  QList<p_obs> obsBuffer;
  bool reconnectFlag;
};

#endif
