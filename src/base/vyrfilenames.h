#ifndef VYRFILENAMES_H
#define VYRFILENAMES_H

// The parts of output file names that several outputs share: the part that
// names a file's interval, and the station id made safe as a name part.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The part of a file name that names the interval holding epochTime (GPS
// fields) under an interval setting such as "15 min", "1 hour", "1 day":
// "0" for a day, the hour's letter for an hour, the letter and the first
// minute for minutes; nextStart, when given, receives the start of the next
// interval.
QString fileIntervalPart(const QDateTime& epochTime, const QString& intervalText,
                         QDateTime* nextStart = nullptr);

// A station id as a file-name part that cannot leave its directory.
QString safeFileNamePart(const QByteArray& staID);

#endif
