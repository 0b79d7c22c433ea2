/*
 * Puts a test process into a known state through process-wide settings: environment variables, the
 * application's names and the clock source. A fixed time is kept in one file-level variable that
 * the installed clock function reads, so it holds for the whole process until resetUtcNow()
 * removes it. The other helpers find samples and the program, pick a port, convert bytes and wrap
 * the caster settings.
 */
#include "testenv.h"

#include "vyrsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include "vyrutils.h"

namespace testenv {

void isolateSettings(QTemporaryDir& dir) {
  qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("cfg").toLocal8Bit());
  QCoreApplication::setOrganizationName("QOR");
  QCoreApplication::setApplicationName("Telvane");
}

bool useOffscreenScreen(QTemporaryDir& dir, int width, int height) {
  const QString path = QDir(dir.path()).filePath("screens.json");
  QFile json(path);
  if (!json.open(QIODevice::WriteOnly) ||
      json.write(QStringLiteral(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2}]})")
                     .arg(width)
                     .arg(height)
                     .toUtf8()) < 0)
    return false;
  // The text reaches the disk at the latest when json closes on return, before an application
  // object made afterwards reads it.
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
  return true;
}

QString samplesDir() {
  QString dir = qEnvironmentVariable("VYR_SAMPLES");
  if (dir.isEmpty())
    dir = QStringLiteral(VYR_SAMPLES_DEFAULT);
  return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

bool peersRequired() { return qEnvironmentVariable("VYR_REQUIRE_SAMPLES") == QLatin1String("1"); }

QString vyrBinary() {
  const QString fromEnv = qEnvironmentVariable("VYR_BINARY");
  return fromEnv.isEmpty() ? QStringLiteral(VYR_BINARY) : fromEnv;
}

namespace {
QDateTime fixedNow;
QDateTime fixedSource() { return fixedNow; }
} // namespace

void setUtcNow(const QDateTime& utc) {
  fixedNow = utc.toUTC();
  setUtcClockSource(fixedSource);
}

void resetUtcNow() { setUtcClockSource(nullptr); }

void setGpsNow(int week, double sec) {
  // Seconds past the week's end carry over: 604800.5 gives half a second into week + 1.
  const QDateTime gps = dateAndTimeFromGPSweek(week, 0).addMSecs(qRound64(sec * 1000.0));
  const QDate d = gps.date();
  // The clock is set in UTC, so the leap seconds of that date come off.
  setUtcNow(gps.addSecs(-gnumleap(d.year(), d.month(), d.day())));
}

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

QByteArray bytesOf(const std::vector<uint8_t>& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

std::vector<uint8_t> bytesOf(const QByteArray& b) {
  return std::vector<uint8_t>(b.constData(), b.constData() + b.size());
}

t_casterSettingsSource casterSettingsWith(const QString& outFile, int outPort) {
  return [outFile, outPort]() {
    // Asks the program's own source on each call and changes two fields of the copy.
    t_casterSettings s = vyrSettings::casterSource()();
    s.outFile = outFile;
    s.outPort = outPort;
    return s;
  };
}

} // namespace testenv
