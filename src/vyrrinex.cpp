#include "vyrrinex.h"

vyrRinex::vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
                   const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea)
    : stationId(statID), mountUrl(mountPoint), formatTag(format.left(6)), latText(latitude),
      lonText(longitude), nmeaFlag(nmea), reconnectFlag(false) {}

vyrRinex::~vyrRinex() {
  for (const p_obs& obs : obsBuffer)
    delete obs.data();
}

void vyrRinex::deepCopy(const p_obs& obs) {
  if (obs.isNull())
    return;
  t_obs* copy = new t_obs;
  copy->record = obs->record;
  obsBuffer << p_obs(copy);
}

void vyrRinex::dumpEpoch(qint64 currentKey) {
  for (int i = 0; i < obsBuffer.size();) {
    const t_obs* obs = obsBuffer[i].data();
    if (obs && obs->record.GPSWeek * 604800.0 + obs->record.GPSWeeks >= currentKey - 0.05) {
      ++i;
      continue;
    }
    delete obs;
    obsBuffer.removeAt(i);
  }
}

QString vyrRinex::nextEpochStr(const QDateTime& epochTime, const QString& intervalText,
                               QDateTime* nextStart) {
  const QDate date = epochTime.date();
  const int h = epochTime.time().hour();
  const int m = epochTime.time().minute();
  const QChar hourLetter = QLatin1Char(char('A' + h));
  const QDateTime nextHour = h < 23 ? QDateTime(date, QTime(h + 1, 0), Qt::UTC)
                                    : QDateTime(date.addDays(1), QTime(0, 0), Qt::UTC);
  QString part;
  QDateTime next;
  const int minPos = intervalText.indexOf(QLatin1String("min"));
  if (minPos >= 0) {
    const int step = intervalText.left(minPos).chopped(minPos > 0 ? 1 : 0).toInt();
    part = hourLetter;
    if (step <= 0 || m >= 60 - step) {
      part += QString::asprintf("%02d", qMax(0, 60 - step));
      next = nextHour;
    } else {
      for (int limit = step; limit <= 60 - step; limit += step) {
        if (m < limit) {
          part += QString::asprintf("%02d", limit - step);
          next = QDateTime(date, QTime(h, limit), Qt::UTC);
          break;
        }
      }
      if (!next.isValid()) { // a step that does not divide the hour
        part += QString::asprintf("%02d", 60 - step);
        next = nextHour;
      }
    }
  } else if (intervalText == QLatin1String("1 hour")) {
    part = hourLetter;
    next = nextHour;
  } else {
    part = QStringLiteral("0");
    next = QDateTime(date.addDays(1), QTime(0, 0), Qt::UTC);
  }
  if (nextStart)
    *nextStart = next;
  return part;
}
