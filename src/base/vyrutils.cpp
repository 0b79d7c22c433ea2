/*
 * Shared helpers for settings, time, text and detached scripts. The current time is read through
 * utcSource, so one call to setUtcClockSource() moves the UTC and GPS clocks together.
 * currentGPSWeeks() adds the leap seconds, and dateAndTimeFromGPSweek() turns its result into
 * calendar fields that carry GPS time although they are marked UTC.
 */
#include "vyrutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cmath>

#include "vyrconstants.h"
#include "vyrleapseconds.h"

namespace {
const QRegularExpression& envReference() {
  static const QRegularExpression rx(QStringLiteral("\\$\\{([^{}]+)\\}"));
  return rx;
}
} // namespace

QStringList unsetEnvVars(const QString& str) {
  QStringList names;
  QRegularExpressionMatchIterator it = envReference().globalMatch(str);
  while (it.hasNext()) {
    const QString name = it.next().captured(1);
    if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()) && !names.contains(name))
      names << name;
  }
  return names;
}

QString& expandEnvVar(QString& str) {
  const QRegularExpression& rx = envReference();
  QString out;
  // End of the last reference copied. A match is at least four characters long, so 0 after the
  // loop means there was none. Inserted values are not searched again, so a value containing ${B}
  // keeps it as text.
  qsizetype done = 0;
  QRegularExpressionMatchIterator it = rx.globalMatch(str);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(str).mid(done, m.capturedStart() - done);
    out += QString::fromLocal8Bit(qgetenv(m.captured(1).toLocal8Bit().constData()));
    done = m.capturedEnd();
  }
  if (done == 0)
    return str;
  out += QStringView(str).mid(done);
  str = out;
  return str;
}

QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks) {
  static const QDate zeroEpoch(1980, 1, 6);
  // 90061.5 s gives 1 day and 3661500 ms, so 01:01:01.500 on the week's second day.
  const int days = int(GPSWeeks) / secondsPerDay;
  const QDate date = zeroEpoch.addDays(qint64(GPSWeek) * 7 + days);
  const int msec = int((GPSWeeks - days * secondsPerDay) * 1000.0);
  const QTime time = QTime(0, 0, 0, 0).addMSecs(msec);
  return QDateTime(date, time, Qt::UTC);
}

namespace {
QDateTime systemUtc() { return QDateTime::currentDateTimeUtc(); }
QDateTime (*utcSource)() = systemUtc;
} // namespace

QDateTime currentDateTimeUtc() { return utcSource(); }

void setUtcClockSource(QDateTime (*source)()) { utcSource = source ? source : systemUtc; }

void currentGPSWeeks(int& week, double& sec) {
  const QDateTime dt = currentDateTimeUtc();
  const QDate date = dt.date();
  const QTime time = dt.time();
  const int leapSecs = gnumleap(date.year(), date.month(), date.day());
  // 1980-01-06 is Julian day 2444245, which leaves 0.5 / 7 and week 0; the following Saturday
  // gives 6.5 / 7, still week 0.
  week = int((double(date.toJulianDay()) - 2444244.5) / 7);
  // Qt numbers Sunday 7; the remainder makes it 0, the first day of the GPS week.
  sec = (date.dayOfWeek() % 7) * 24.0 * 3600.0 + time.hour() * 3600.0 + time.minute() * 60.0 +
        time.second() + time.msec() / 1000.0 + leapSecs;
  // Leap seconds can carry the end of Saturday into the next week: 604790 s plus 18 becomes second
  // 8 of it.
  if (sec >= secondsPerWeek) {
    sec -= secondsPerWeek;
    ++week;
  }
}

QDateTime currentDateAndTimeGPS() {
  int week;
  double sec;
  currentGPSWeeks(week, sec);
  return dateAndTimeFromGPSweek(week, sec);
}

qint64 epochKey(int GPSWeek, double GPSWeeks) {
  // Rounding may reach the week's end: second 604799.7 gets the key of second 0 of the next week.
  return qint64(GPSWeek) * secondsPerWeek + qint64(std::floor(GPSWeeks + 0.5));
}

qint64 epochMsec(int GPSWeek, double GPSWeeks) {
  return qint64(GPSWeek) * secondsPerWeek * 1000 + qRound64(GPSWeeks * 1000.0);
}

namespace {
// Length of the valid UTF-8 sequence starting at text[i] (2..4), or 0.
int utf8SequenceLength(const QByteArray& text, int i) {
  const auto byte = [&](int k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int len;
  unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0)
      lo = 0xA0; // overlong
    else if (lead == 0xED)
      hi = 0x9F; // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0)
      lo = 0x90; // overlong
    else if (lead == 0xF4)
      hi = 0x8F; // beyond U+10FFFF
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as invalid.
  if (i + len > text.size())
    return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi)
    return 0;
  for (int k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
      return 0;
  return len;
}
} // namespace

QByteArray escapedPeerText(const QByteArray& text) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(text.size());
  for (int i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
      continue;
    }
    const int len = c >= 0x80 ? utf8SequenceLength(text, i) : 0;
    if (len > 0) {
      out += text.mid(i, len);
      i += len;
      continue;
    }
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xF];
    // Only this one byte is escaped; the next is examined afresh and may start a valid character.
    ++i;
  }
  return out;
}

QByteArray withoutLineEnd(const QByteArray& line) {
  qsizetype n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
    --n;
  return line.left(n);
}

QByteArray fixedWidthUtf8(const QString& text, int width) {
  QByteArray out = text.toUtf8();
  if (out.size() > width) {
    // out[width] is the first byte dropped. With width 2, "aé" is 61 C3 A9: the A9 continues a
    // character, so the cut moves to 1 and a blank fills the second column.
    int cut = width;
    // Back to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.truncate(cut);
  }
  return out.leftJustified(width, ' ');
}

void startDetachedNohup(const QString& script, const QStringList& arguments) {
  QThread::msleep(1);
  QProcess proc;
  proc.setProgram(QStringLiteral("nohup"));
  proc.setArguments(QStringList(script) + arguments);
  // Not a terminal: nohup then leaves no nohup.out behind and prints nothing.
  proc.setStandardInputFile(QProcess::nullDevice());
  proc.setStandardOutputFile(QProcess::nullDevice());
  proc.setStandardErrorFile(QProcess::nullDevice());
  proc.startDetached();
}

QIODevice::OpenMode outputFileMode(bool append) {
  return QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
}

bool parseMountPointEntry(const QString& entry, t_mountPointEntry& out) {
  const QStringList hlp = entry.split(QLatin1Char(' '));
  if (hlp.size() < 5)
    return false;
  out.url = QUrl(hlp[0]);
  out.format = hlp[1].toLatin1();
  out.latitude = hlp[2].toLatin1();
  out.longitude = hlp[3].toLatin1();
  out.nmea = hlp[4].toLatin1();
  return true;
}

int lastMatchingValue(const QString& setting, int fallback,
                      std::initializer_list<std::pair<const char*, int>> table) {
  // No early exit: with entries A and then AB, the setting AB matches both and takes the value of
  // AB, so longer names belong after the shorter ones they contain.
  int value = fallback;
  for (const auto& entry : table)
    if (setting.contains(QLatin1String(entry.first)))
      value = entry.second;
  return value;
}

int correctionWaitTime(const QVariant& corrTime) {
  // Text that is no number converts to 0 and so also gives 1.
  const int wait = corrTime.toInt();
  return wait > 0 ? wait : 1;
}
