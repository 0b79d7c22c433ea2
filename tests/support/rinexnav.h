#ifndef RINEXNAV_H
#define RINEXNAV_H

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace testenv {

// One record of a RINEX navigation file as a test reads it back.
struct NavRecord {
  QString sat;       // "G05", "R13"
  qint64 epoch = 0;  // ms since 1970 of the record's calendar fields
  QVector<double> v; // the three values of the first line, then four per line
};

// The records of a RINEX 2 GPS ("N") or GLONASS ("G") or a RINEX 3 navigation
// file, by the fixed columns of the format; "D" exponents are read too, an
// empty field gives NaN. Empty when the file cannot be read.
QList<NavRecord> readRinexNav(const QString& path);

} // namespace testenv

#endif
