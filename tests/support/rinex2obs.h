#ifndef RINEX2OBS_H
#define RINEX2OBS_H

// A reader of RINEX 2.11 observation files, ours and the peers', for value by
// value comparisons. Blank fields are absent; a written 0.000 is kept.

#include <QMap>
#include <QString>
#include <QStringList>

namespace rinex2 {

struct Obs {
  QStringList types;
  // epoch (ms since 1970, GPS calendar) -> satellite ("G05") -> type -> value
  QMap<qint64, QMap<QString, QMap<QString, double>>> epochs;
};

// False when the file cannot be read or is not laid out as RINEX 2.
bool read(const QString& path, Obs& out);

} // namespace rinex2

#endif
