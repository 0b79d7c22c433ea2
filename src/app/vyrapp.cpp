#include "vyrapp.h"

#include <QDir>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "RTCM3/RTCM3coDecoder.h"
#include "vyrconstants.h"
#include "vyrephemeris.h"
#include "vyrfilenames.h"
#include "vyrleapseconds.h"
#include "vyroutport.h"
#include "vyrsettings.h"
#include "vyrutils.h"
#include "vyrversion.h"

static void initResources() { Q_INIT_RESOURCE(vyr); }

vyrApp::vyrApp(int& argc, char* argv[], bool GUIenabled)
    : QApplication(argc, argv), logInitDone(false),
      versionText(QString::fromLatin1(vyrVersionText)), navVersion(0),
      navOpenMode(QIODevice::WriteOnly), ephOutPort(0), ephServer(nullptr), ephClients(nullptr),
      corrOutPort(0), corrServer(nullptr), corrClients(nullptr), corrWaitSec(1) {
  // Qt 6 always opens a platform; main picks "offscreen" without a window.
  Q_UNUSED(GUIenabled);
  initResources();
  programName = versionText.leftJustified(20, QLatin1Char(' '), true);
  QString user = QStringLiteral("${USER}");
  userName = expandEnvVar(user).leftJustified(20, QLatin1Char(' '), true);
}

vyrApp::~vyrApp() {
  releaseHeldOutputs();
  logFile.reset();
  navFile.reset();
  gloNavFile.reset();
  closePort(ephServer, ephClients);
  closePort(corrServer, corrClients);
}

void vyrApp::slotMessage(QByteArray msg) {
  messagePrivate(msg);
  emit newMessage(msg);
}

void vyrApp::messagePrivate(const QByteArray& msg) {
  if (!logInitDone) {
    logInitDone = true;
    // A problem with logFile is said by the check at start, into this log.
    vyrSettings::t_reader settings;
    const QString logFileName = settings.textValue("logFile");
    if (!logFileName.isEmpty()) {
      // The log cannot report on itself: standard error, once until a line
      // is written. Removed, or moved away and replaced, it is looked at
      // before every line: the lines go to the file of that name.
      t_intervalFile::t_options options;
      options.entryCheckMs = 0;
      options.reportReopen = false;
      logFile = std::make_unique<t_intervalFile>(
          "log file", QByteArray(),
          [](const QByteArray& line) {
            std::fputs((line + '\n').constData(), stderr);
            std::fflush(stderr);
          },
          options);
      logFile->open(logFileName, settings.isOn("rnxAppend"));
    }
  }
  if (!logFile)
    return;
  const int nul = msg.indexOf('\0');
  QByteArray line =
      gpsTime::toDateTime(gpsNow()).toString(QStringLiteral("yy-MM-dd hh:mm:ss ")).toLatin1();
  line += nul < 0 ? msg : msg.left(nul);
  line += '\n';
  logFile->add(line);
  logFile->write();
}

void vyrApp::slotQuit() {
  std::fputs("vyrApp::slotQuit\n", stdout);
  std::fflush(stdout);
  endOutputs();
  quit();
}

void vyrApp::endOutputs() {
  if (endHook)
    std::exchange(endHook, nullptr)();
  // Log lines, ephemerides and corrections the streams sent before they ended.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  releaseHeldOutputs();
}

void vyrApp::releaseHeldOutputs() {
  if (corrClients)
    corrBuffer.releaseAll([this](qint64, const QList<QString>& lines) { dumpCorrs(lines); });
  flushOutputClients(ephClients);
  flushOutputClients(corrClients);
}

// ---------------------------------------------------------------------------
// Output ports of the application object

void vyrApp::closePort(QTcpServer*& server, QList<QTcpSocket*>*& clients) {
  if (clients) {
    while (!clients->isEmpty())
      dropOutputClient(clients, clients->first());
    delete clients;
    clients = nullptr;
  }
  delete server;
  server = nullptr;
}

// Port 0 keeps what is there. Otherwise the old server and its clients go;
// the new server stays, without clients, when it cannot listen.
void vyrApp::reopenPort(int port, int& portSetting, QTcpServer*& server,
                        QList<QTcpSocket*>*& clients, const QByteArray& failure,
                        void (vyrApp::*accept)()) {
  portSetting = port;
  if (port == 0)
    return;
  closePort(server, clients);
  server = new QTcpServer(this);
  if (!listenOutputPort(server, port,
                        [this](const QByteArray& why) { slotMessage("vyrApp: " + why); })) {
    const QByteArray line =
        failure + " " + QByteArray::number(port) + ": " + listenFailureReason(server, port);
    listenFailureLines << line;
    slotMessage(line);
  }
  connect(server, &QTcpServer::newConnection, this, accept);
  clients = new QList<QTcpSocket*>;
}

void vyrApp::acceptClient(QTcpServer* server, QList<QTcpSocket*>* clients) {
  if (server && clients)
    adoptOutputClient(server, clients);
}

void vyrApp::setPort(int port) {
  reopenPort(port, ephOutPort, ephServer, ephClients, "vyrApp: cannot listen on ephemeris port",
             &vyrApp::slotNewConnection);
}

void vyrApp::slotNewConnection() { acceptClient(ephServer, ephClients); }

void vyrApp::setPortCorr(int port) {
  reopenPort(port, corrOutPort, corrServer, corrClients, "vyrApp: cannot listen on correction port",
             &vyrApp::slotNewConnectionCorr);
}

void vyrApp::slotNewConnectionCorr() { acceptClient(corrServer, corrClients); }

// ---------------------------------------------------------------------------
// Broadcast ephemerides: navigation files and ephemeris port

namespace {

// Beyond this week the seconds since 1980 leave a 32-bit int, which the
// calendar conversion uses; no decoder delivers such a week from a sound stream.
constexpr int maxEphWeek = 3500;

bool datableWeek(int week) { return week >= 0 && week <= maxEphWeek; }

QByteArray formatted(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
QByteArray formatted(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString text = QString::vasprintf(format, ap);
  va_end(ap);
  return text.toLatin1();
}

QByteArray fourValues(double a, double b, double c, double d) {
  return formatted("    %18.11e %18.11e %18.11e %18.11e\n", a, b, c, d);
}

// Nominal SV accuracy of a URA index, rounded up to a tenth of a metre.
double svAccuracy(int uraIndex) {
  const double nominal =
      uraIndex <= 6 ? std::pow(2.0, 1.0 + uraIndex / 2.0) : std::pow(2.0, uraIndex - 2.0);
  return std::ceil(nominal * 10.0) / 10.0;
}

// The time of a GLONASS ephemeris: its reception time moved to the time of
// day tb, in GPS time, or in UTC (the time scale of the RINEX epoch) with utc.
void glonassEphTime(const glonassephemeris* ep, int& week, int& secOfWeek, bool utc = false) {
  week = ep->week;
  secOfWeek = ep->secOfWeek;
  updatetime(&week, &secOfWeek, ep->tb * 1000, utc ? 1 : 0);
}

bool datableGlonass(const glonassephemeris* ep) {
  return datableWeek(ep->week) && ep->secOfWeek >= 0 && ep->secOfWeek < secondsPerWeek &&
         ep->tb >= 0 && ep->tb < secondsPerDay;
}

// A newer record takes the satellite's slot and goes to the file as well;
// any other only to the port.
template <typename T, typename Print>
void keepIfNewer(std::optional<T>& kept, const T& ep, bool newer, Print print) {
  if (newer)
    kept = ep;
  print(&ep, newer);
}

QByteArray headerLine2(const QString& programName, const QString& userName, const QString& date) {
  return fixedWidthUtf8(programName, 20) + fixedWidthUtf8(userName, 20) +
         date.leftJustified(20, QLatin1Char(' ')).toLatin1() + "PGM / RUN BY / DATE\n";
}

} // namespace

void vyrApp::slotNewGPSEph(gpsephemeris gpseph) {
  const gpsephemeris* ep = &gpseph;
  printEphHeader();

  if (!datableWeek(ep->week)) {
    logRepeatable(
        "GPS ephemeris week",
        formatted("vyrApp: GPS ephemeris G%02d ignored, week %d out of range", ep->prn, ep->week));
    return;
  }
  if (ep->prn < 1 || ep->prn > 32) {
    printGPSEph(ep, false);
    return;
  }
  std::optional<gpsephemeris>& kept = gpsEphTable[ep->prn - 1];
  const bool newer =
      !kept || ep->week > kept->week || (ep->week == kept->week && ep->toc > kept->toc);
  keepIfNewer(kept, gpseph, newer,
              [this](const gpsephemeris* e, bool toFile) { printGPSEph(e, toFile); });
}

void vyrApp::slotNewGlonassEph(glonassephemeris glonasseph) {
  const glonassephemeris* ep = &glonasseph;
  printEphHeader();

  if (!datableGlonass(ep)) {
    logRepeatable(
        "GLONASS ephemeris time",
        formatted("vyrApp: GLONASS ephemeris R%02d ignored, time out of range", ep->slot));
    return;
  }
  if (ep->slot < 1 || ep->slot > 24) {
    printGlonassEph(ep, false);
    return;
  }
  std::optional<glonassephemeris>& kept = gloEphTable[ep->slot - 1];
  bool newer = !kept;
  if (kept) {
    int keptWeek, keptSec, newWeek, newSec;
    glonassEphTime(&*kept, keptWeek, keptSec);
    glonassEphTime(ep, newWeek, newSec);
    newer = newWeek > keptWeek || (newWeek == keptWeek && newSec > keptSec);
  }
  keepIfNewer(kept, glonasseph, newer,
              [this](const glonassephemeris* e, bool toFile) { printGlonassEph(e, toFile); });
}

// Opens a navigation file; appends without a header when rnxAppend is 2 and
// the file exists. A file that does not open is tried again at every record.
void vyrApp::openNavFile(std::unique_ptr<t_intervalFile>& file, const QString& name,
                         const QByteArray& header) {
  if (!file)
    file = std::make_unique<t_intervalFile>(
        "navigation file", "vyrApp: ", [this](const QByteArray& line) { slotMessage(line); });
  const bool append = (navOpenMode & QIODevice::Append) && QFile::exists(name);
  file->open(name, append, append ? QByteArray() : header);
}

// The settings of the navigation files are read at the first ephemeris, for
// the whole run.
void vyrApp::printEphHeader() {
  if (navVersion == 0) {
    vyrSettings::t_reader settings;
    navVersion = settings.isOn("ephV3") ? 3 : 2;
    QString path = settings.textValue("ephPath");
    if (!path.isEmpty() && !path.endsWith(QDir::separator()))
      path += QDir::separator();
    navPath = path;
    navInterval = settings.textValue("ephIntr");
    navOpenMode = outputFileMode(settings.isOn("rnxAppend"));
    for (const QByteArray& problem : settings.takeProblems())
      slotMessage(problem);
  }
  if (navPath.isEmpty())
    return;

  // A name holds from the time it was made to the end of that interval.
  const QDateTime now = gpsTime::toDateTime(gpsNow());
  if (navNameMade.isValid() && now >= navNameMade && now < navNameEnd)
    return;
  navNameMade = now;
  const QString stem = navPath + QStringLiteral("BRDC");
  const QString fileName =
      intervalFileName(stem, now, navInterval, QString(),
                       navVersion == 3 ? QLatin1Char('P') : QLatin1Char('N'), &navNameEnd);
  if (fileName == navFileName)
    return;

  // A new file wants the first record of every satellite again.
  navFileName = fileName;
  for (auto& e : gpsEphTable)
    e.reset();
  for (auto& e : gloEphTable)
    e.reset();
  const QByteArray endOfHeader = formatted("%60sEND OF HEADER\n", "");
  const QByteArray dateV2 =
      QLocale::c().toString(now.date(), QStringLiteral("dd-MMM-yyyy")).toLatin1();
  QByteArray navHeader;
  if (navVersion == 3) {
    navHeader =
        formatted("%9.2f%11sN: GNSS NAV DATA    M: Mixed%12sRINEX VERSION / TYPE\n", 3.0, "", "") +
        headerLine2(programName, userName, now.toString(QStringLiteral("yyyyMMdd hhmmss UTC")));
  } else {
    navHeader = formatted("%9.2f%11sN: GPS NAV DATA%25sRINEX VERSION / TYPE\n", 2.11, "", "") +
                headerLine2(programName, userName, QString::fromLatin1(dateV2));
  }
  openNavFile(navFile, navFileName, navHeader + endOfHeader);
  if (navVersion == 2) {
    const QByteArray gloHeader =
        formatted("%9.2f%11sG: GLONASS NAV DATA%21sRINEX VERSION / TYPE\n", 2.11, "", "") +
        headerLine2(programName, userName, QString::fromLatin1(dateV2));
    openNavFile(gloNavFile, intervalFileName(stem, now, navInterval, QString(), QLatin1Char('G')),
                gloHeader + endOfHeader);
  }
}

// Text that nobody reads is not made.
bool vyrApp::ephTextWanted(bool printFile, const t_intervalFile* file) const {
  return (printFile && file) || (ephClients && !ephClients->isEmpty());
}

void vyrApp::printGPSEph(const gpsephemeris* ep, bool printFile) {
  if (!ephTextWanted(printFile, navFile.get()))
    return;
  calendarfields cf;
  converttime(&cf, ep->week, ep->toc);

  const QByteArray lineV2 = formatted(
      "%02d %02d %02d %02d %02d %02d%5.1f %18.11e %18.11e %18.11e\n", ep->prn, cf.year % 100,
      cf.month, cf.day, cf.hour, cf.minute, double(cf.second), ep->af0, ep->af1, ep->af2);
  const QByteArray lineV3 =
      formatted("G%02d %04d %02d %02d %02d %02d %02d %18.11e %18.11e %18.11e\n", ep->prn, cf.year,
                cf.month, cf.day, cf.hour, cf.minute, cf.second, ep->af0, ep->af1, ep->af2);

  const double codesOnL2 =
      ((ep->flags & GPSEPHF_L2CACODE) ? 2.0 : 0.0) + ((ep->flags & GPSEPHF_L2PCODE) ? 1.0 : 0.0);
  const double l2pData = (ep->flags & GPSEPHF_L2PCODEDATA) ? 1.0 : 0.0;

  QByteArray allLines;
  allLines += fourValues(double(ep->iode), ep->crs, ep->deltaN, ep->m0);
  allLines += fourValues(ep->cuc, ep->ecc, ep->cus, ep->sqrtA);
  allLines += fourValues(double(ep->toe), ep->cic, ep->omega0, ep->cis);
  allLines += fourValues(ep->i0, ep->crc, ep->argPerigee, ep->omegaDot);
  allLines += fourValues(ep->iDot, codesOnL2, double(ep->week), l2pData);
  allLines +=
      fourValues(svAccuracy(ep->accuracyIndex), double(ep->health), ep->tgd, double(ep->iodc));
  allLines += formatted("    %18.11e %18.11e\n", double(ep->transmitTime), 0.0);

  printOutput(printFile, navFile.get(), lineV2, lineV3, allLines);
}

void vyrApp::printGlonassEph(const glonassephemeris* ep, bool printFile) {
  if (!ephTextWanted(printFile, gloNavTarget()))
    return;
  int week, secOfWeek;
  glonassEphTime(ep, week, secOfWeek, true);
  calendarfields cf;
  converttime(&cf, week, secOfWeek);

  // tk is Moscow time of day (UTC + 3 h).
  int frameTime = ep->tk - 10800;
  if (frameTime < 0)
    frameTime += secondsPerDay;
  // RINEX 3 counts it in the UTC week: the day of the record's epoch (UTC),
  // or the one beside it when the frame lies across midnight from the epoch.
  int frameTimeOfWeek = secOfWeek - secOfWeek % secondsPerDay + frameTime;
  if (frameTimeOfWeek - secOfWeek > secondsPerDay / 2)
    frameTimeOfWeek -= secondsPerDay;
  else if (secOfWeek - frameTimeOfWeek > secondsPerDay / 2)
    frameTimeOfWeek += secondsPerDay;
  frameTimeOfWeek = (frameTimeOfWeek + secondsPerWeek) % secondsPerWeek;

  const QByteArray lineV2 =
      formatted("%02d %02d %02d %02d %02d %02d%5.1f %18.11e %18.11e %18.11e\n", ep->slot,
                cf.year % 100, cf.month, cf.day, cf.hour, cf.minute, double(cf.second), -ep->tauN,
                ep->gammaN, double(frameTime));
  const QByteArray lineV3 = formatted(
      "R%02d %04d %02d %02d %02d %02d %02d %18.11e %18.11e %18.11e\n", ep->slot, cf.year, cf.month,
      cf.day, cf.hour, cf.minute, cf.second, -ep->tauN, ep->gammaN, double(frameTimeOfWeek));

  QByteArray allLines;
  allLines += fourValues(ep->x, ep->vx, ep->ax, (ep->flags & GLOEPHF_UNHEALTHY) ? 1.0 : 0.0);
  allLines += fourValues(ep->y, ep->vy, ep->ay, double(ep->frequencyChannel));
  allLines += fourValues(ep->z, ep->vz, ep->az, double(ep->ageOfData));

  printOutput(printFile, gloNavTarget(), lineV2, lineV3, allLines);
}

void vyrApp::printOutput(bool printFile, t_intervalFile* file, const QByteArray& lineV2,
                         const QByteArray& lineV3, const QByteArray& allLines) {
  // One record in one piece.
  if (printFile && file) {
    file->add(navVersion == 2 ? lineV2 : lineV3);
    file->add(allLines);
    file->write();
  }
  if (ephClients)
    writeToOutputClients(ephClients, lineV3 + allLines);
}

// ---------------------------------------------------------------------------
// Correction port

void vyrApp::slotNewCorrLine(QString line, QString staID, qint64 coTime) {
  if (!corrClients)
    return;
  // A line far ahead would release every second up to it and leave the port
  // silent until the stream's time caught up. Live, "far" is from now; a
  // recorded stream's lines are weighed against the stream's lines around them.
  bool farAhead;
  if (dataClock) {
    const auto weighed = corrNeighbours[staID].add(coTime * 1000, line);
    farAhead = weighed.refused;
    for (const auto& held : weighed.released)
      for (const QString& heldLine : held.records)
        fileCorrLine(heldLine, staID, held.msec / 1000);
    if (!weighed.take) {
      if (farAhead)
        reportFarAhead(staID);
      return;
    }
  } else {
    farAhead = RTCM3coDecoder::farAhead(coTime);
  }
  if (farAhead) {
    reportFarAhead(staID);
    if (!dataClock)
      return;
  }
  farAheadStreams.remove(staID);
  fileCorrLine(line, staID, coTime);
}

void vyrApp::reportFarAhead(const QString& staID) {
  if (!farAheadStreams.contains(staID)) {
    const QByteArray wrong = stationPrefix(staID.toLatin1()) + "Wrong correction epoch(s)";
    logRepeatable(wrong, wrong);
    farAheadStreams.insert(staID);
  }
}

void vyrApp::fileCorrLine(const QString& line, const QString& staID, qint64 coTime) {
  const bool filed =
      corrBuffer.add(coTime, line + QLatin1Char(' ') + staID, corrWaitSec,
                     [this](qint64, const QList<QString>& lines) { dumpCorrs(lines); });
  if (!filed) {
    const QByteArray kind =
        stationPrefix(staID.toLatin1()) + "Correction for one sat neglected because overaged by  ";
    logRepeatable(
        kind, kind + QByteArray::number(corrBuffer.lastReleased() - coTime + corrWaitSec) + " sec");
  }
}

void vyrApp::logRepeatable(const QByteArray& kind, const QByteArray& line) {
  for (const QByteArray& out : repeatedLines.filterLine(kind, line))
    slotMessage(out);
}

void vyrApp::dumpCorrs(const QList<QString>& lines) {
  QByteArray bytes;
  for (const QString& text : lines) {
    bytes += text.toLatin1();
    bytes += '\n';
  }
  if (!bytes.isEmpty())
    writeToOutputClients(corrClients, bytes);
}
