#ifndef VYRUTILS_H
#define VYRUTILS_H

// Small free functions that every layer uses: GPS time of the system clock
// (the rules that place epochs are in vyrgpstime and vyrtimecontext),
// environment references in paths, text from peers, output files, setting
// texts and mountpoint entries.

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <initializer_list>
#include <utility>

#include "vyrfilenames.h"
#include "vyrleapseconds.h"

// Replaces every ${NAME} by the variable's value, read as the local 8-bit
// text (UTF-8); an unset variable gives empty text. Values are not expanded
// again.
QString& expandEnvVar(QString& str);
// The names of the ${NAME} references in str whose variable is not set.
QStringList unsetEnvVars(const QString& str);

// Date-time (Qt::UTC) whose fields are the GPS calendar fields.
QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks);
// The system clock as GPS time. Seconds 0 to 604799.999: the leap seconds
// may carry the time into the next week. A recorded stream's time is that of
// its data (t_timeContext), never this.
void currentGPSWeeks(int& week, double& sec);
QDateTime currentDateAndTimeGPS();

// Whole GPS seconds since 1980-01-06: the key that files epochs.
qint64 epochKey(int GPSWeek, double GPSWeeks);
// Milliseconds since 1980-01-06: the exact epoch that groups the observations
// of one epoch (streams faster than 1 Hz, epochs between whole seconds).
qint64 epochMsec(int GPSWeek, double GPSWeeks);

// The UTC system clock. Tests replace it to move "now" without waiting.
QDateTime currentDateTimeUtc();
void setUtcClockSource(QDateTime (*source)());

// Text that came from a peer (caster reply, source-table field, descriptor,
// skeleton line) made safe for logs, the window and files: every control byte
// (0x00-0x1F, 0x7F) and every byte that is not part of valid UTF-8 becomes
// "\xNN"; valid UTF-8 text stays as it is.
QByteArray escapedPeerText(const QByteArray& text);

// The line without the CR and LF bytes that end it.
QByteArray withoutLineEnd(const QByteArray& line);

// The text as UTF-8 in exactly width bytes: cut before the first character
// that would not fit, then filled with blanks (the fixed columns of headers).
QByteArray fixedWidthUtf8(const QString& text, int width);

// Starts a user's script through nohup, detached and never through a shell,
// after a pause of 1 ms; its result is not looked at.
void startDetachedNohup(const QString& script, const QStringList& arguments);

// Write-only, appending (the setting rnxAppend) or truncating.
QIODevice::OpenMode outputFileMode(bool append);

// A setting's text to a number: the value of the last table entry whose text
// it contains, fallback when none.
int lastMatchingValue(const QString& setting, int fallback,
                      std::initializer_list<std::pair<const char*, int>> table);

// The correction wait time from the setting corrTime: at least 1 s.
int correctionWaitTime(const QVariant& corrTime);

// One entry of the setting mountPoints: five fields separated by single blanks.
struct t_mountPointEntry {
  QUrl url;
  QByteArray format;
  QByteArray latitude;
  QByteArray longitude;
  QByteArray nmea;
};
// False (and out untouched) when the entry has fewer than five fields.
bool parseMountPointEntry(const QString& entry, t_mountPointEntry& out);

#endif
