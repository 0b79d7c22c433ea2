#include "vyrfilenames.h"

#include <QDate>
#include <QTime>

QString fileIntervalPart(const QDateTime& epochTime, const QString& intervalText,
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

QString safeFileNamePart(const QByteArray& staID) {
  QString out = QString::fromLatin1(staID);
  for (QChar& c : out) {
    const char l = c.toLatin1();
    const bool ok = (l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') ||
                    l == '.' || l == '_' || l == '-';
    if (!ok)
      c = QLatin1Char('_');
  }
  if (out.startsWith(QLatin1Char('.')))
    out[0] = QLatin1Char('_');
  return out;
}
