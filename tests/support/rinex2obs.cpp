/*
 * Takes the list of observation types from the header, then reads epoch by epoch: a head line with
 * time and satellites, followed by a number of value lines per satellite that depends on the type
 * count. out must come in empty, since types are appended and then counted; after a failure it
 * keeps what was read so far.
 */
#include "rinex2obs.h"

#include <QDateTime>
#include <QFile>

namespace rinex2 {

bool read(const QString& path, Obs& out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  const auto next = [&f]() { return QString::fromLatin1(f.readLine()).remove('\n'); };
  int nTypes = -1;
  for (;;) {
    if (f.atEnd())
      return false;
    const QString line = next();
    const QString label = line.mid(60).trimmed();
    if (label == QLatin1String("END OF HEADER"))
      break;
    if (label == QLatin1String("# / TYPES OF OBSERV")) {
      // Only the first of these header lines carries the count; continuation lines just add types.
      if (nTypes < 0)
        nTypes = line.left(6).trimmed().toInt();
      out.types += line.mid(6, 54).split(' ', Qt::SkipEmptyParts);
    }
  }
  if (nTypes <= 0 || out.types.size() != nTypes)
    return false;
  // Five values per line, rounded up: 5 types need 1 line, 6 need 2.
  const int linesPerSat = (nTypes + 4) / 5;
  while (!f.atEnd()) {
    const QString head = next();
    if (head.trimmed().isEmpty())
      continue;
    const QStringList e = head.left(26).split(' ', Qt::SkipEmptyParts);
    const int n = head.mid(29, 3).trimmed().toInt();
    if (e.size() != 6 || n <= 0)
      return false;
    const int year = e[0].toInt();
    const QDateTime t(QDate(year < 80 ? 2000 + year : 1900 + year, e[1].toInt(), e[2].toInt()),
                      QTime(e[3].toInt(), e[4].toInt()), Qt::UTC);
    // UTC only keeps the local time zone out of the key; seconds are added apart because they have
    // decimals.
    const qint64 key = t.toMSecsSinceEpoch() + qRound64(e[5].toDouble() * 1000.0);
    QStringList sats;
    QString list = head.mid(32);
    while (sats.size() < n) {
      // Names are three characters wide, and "G 5" becomes "G05".
      for (int k = 0; k + 3 <= list.size() && sats.size() < n; k += 3)
        sats << list.mid(k, 3).replace(' ', '0');
      if (sats.size() < n) {
        if (f.atEnd())
          return false;
        list = next().mid(32);
      }
    }
    auto& epoch = out.epochs[key];
    for (const QString& sat : sats) {
      auto& values = epoch[sat];
      for (int l = 0; l < linesPerSat; ++l) {
        if (f.atEnd())
          return false;
        const QString line = next();
        for (int k = 0; k < 5 && 5 * l + k < nTypes; ++k) {
          // Each value takes 16 columns, of which the last two are flags and are skipped.
          const QString field = line.mid(16 * k, 14).trimmed();
          if (!field.isEmpty())
            values[out.types[5 * l + k]] = field.toDouble();
        }
      }
    }
  }
  return true;
}

} // namespace rinex2
