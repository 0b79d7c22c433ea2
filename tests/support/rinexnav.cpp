/*
 * Reads a navigation file by fixed columns, with offsets chosen by the version in the first line.
 * A record begins with satellite, epoch and three values, and the lines after it append their
 * values to the last record.
 */
#include "rinexnav.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <cmath>

namespace testenv {

namespace {
double number(const QString& field) {
  const QString t = field.trimmed().replace(QLatin1Char('D'), QLatin1Char('E'));
  return t.isEmpty() ? std::nan("") : t.toDouble();
}

qint64 epochMs(const QStringList& e) {
  if (e.size() < 6)
    return 0;
  int year = e[0].toInt();
  // Two-digit years: 5 becomes 2005 and 98 becomes 1998; four-digit years pass unchanged.
  if (year < 100)
    year += year < 80 ? 2000 : 1900;
  const double sec = e[5].toDouble();
  const QDateTime t(QDate(year, e[1].toInt(), e[2].toInt()), QTime(e[3].toInt(), e[4].toInt()),
                    Qt::UTC);
  return t.toMSecsSinceEpoch() + qRound64(sec * 1000.0);
}
} // namespace

QList<NavRecord> readRinexNav(const QString& path) {
  QList<NavRecord> records;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return records;
  const QString first = QString::fromLatin1(f.readLine());
  const bool v2 = first.left(9).trimmed().startsWith(QLatin1Char('2'));
  // Version 2 satellites are bare numbers, so the letter comes from the file type in column 20;
  // version 3 names carry their own.
  const QChar system = first.mid(20, 1) == QLatin1String("G") ? QLatin1Char('R') : QLatin1Char('G');
  // Also stops at the end of the file, so without an end of header no records result.
  while (!f.atEnd() && !f.readLine().mid(60).startsWith("END OF HEADER")) {
  }
  // Version 2: I2 and the epoch in 20 columns, values from column 22, 3X on
  // further lines; version 3: A1,I2, the epoch in 19 columns, 4X.
  const int epochStart = v2 ? 2 : 4;
  const int epochWidth = v2 ? 20 : 19;
  const int firstValues = v2 ? 22 : 23;
  const int furtherValues = v2 ? 3 : 4;
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).remove(QLatin1Char('\n'));
    if (line.trimmed().isEmpty())
      continue;
    if (line.at(0) != QLatin1Char(' ')) {
      NavRecord r;
      r.sat =
          v2 ? system + QString::asprintf("%02d", line.left(2).trimmed().toInt()) : line.left(3);
      r.epoch =
          epochMs(line.mid(epochStart, epochWidth).split(QLatin1Char(' '), Qt::SkipEmptyParts));
      // Always three values: a field beyond the end of a short line is empty and gives NaN.
      for (int i = 0; i < 3; ++i)
        r.v << number(line.mid(firstValues + 19 * i, 19));
      records << r;
    } else if (!records.isEmpty()) {
      // Here a short line adds fewer values instead: 42 characters in version 3 give two, as the
      // third would start at column 42.
      for (int i = 0; i < 4 && furtherValues + 19 * i < line.size(); ++i)
        records.last().v << number(line.mid(furtherValues + 19 * i, 19));
    }
  }
  return records;
}

} // namespace testenv
