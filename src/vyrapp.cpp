/*
 * Sets up the application object, writes the optional log file and frees the heap state kept here.
 * A message enters at slotMessage, which holds logMutex while messagePrivate appends a line and
 * then passes the text on through newMessage. The log file is opened by the first message, not by
 * the constructor, so the settings are read only then.
 */
#include "vyrapp.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

#include "vyrcaster.h"
#include "vyrutils.h"

static void initResources() { Q_INIT_RESOURCE(vyr); }

vyrApp::vyrApp(int& argc, char* argv[], bool GUIenabled)
    : QApplication(argc, argv), fixedGpsClockPtr(nullptr), logFileHandle(nullptr),
      logInitDone(false), versionText(QStringLiteral("VYR 1.6.1")), navVersion(0),
      navFile(nullptr), navStream(nullptr), gloNavFile(nullptr), gloNavStream(nullptr),
      ephOutPort(0), ephServer(nullptr), ephClients(nullptr), corrOutPort(0),
      corrServer(nullptr), corrClients(nullptr), appCaster(nullptr), lastCorrDumpSec(0),
      corrWaitSec(1), corrBuffer(new QMultiMap<qint64, QString>) {
  // Qt 6 always opens a platform; main picks "offscreen" without a window.
  Q_UNUSED(GUIenabled);
  initResources();
  for (auto& e : gpsEphTable)
    e = nullptr;
  for (auto& e : gloEphTable)
    e = nullptr;
  // Padded or cut to exactly 20 characters: "VYR 1.6.1" has 9 and gets 11 blanks.
  programName = versionText.leftJustified(20, QLatin1Char(' '), true);
  QString user = QStringLiteral("${USER}");
  userName = expandEnvVar(user).leftJustified(20, QLatin1Char(' '), true);
}

vyrApp::~vyrApp() {
  delete logFileHandle;
  // The stream goes before its file, because a QTextStream flushes what it still buffers to its
  // device when destroyed.
  delete navStream;
  delete navFile;
  delete ephServer;
  if (ephClients)
    qDeleteAll(*ephClients);
  delete ephClients;
  delete corrServer;
  if (corrClients)
    qDeleteAll(*corrClients);
  delete corrClients;
  // For any other version the two GLONASS pointers are left alone, so they must not own anything
  // then.
  if (navVersion == 2) {
    delete gloNavStream;
    delete gloNavFile;
  }
  for (auto& e : gpsEphTable)
    delete e;
  for (auto& e : gloEphTable)
    delete e;
  delete corrBuffer;
  delete fixedGpsClockPtr;
}

void vyrApp::setFixedGpsClock(QDateTime* clock) {
  // The clock held so far is deleted first, so the same pointer must not be passed twice.
  delete fixedGpsClockPtr;
  fixedGpsClockPtr = clock;
}

void vyrApp::slotMessage(QByteArray msg) {
  // Still held during the emit: a directly connected receiver that calls slotMessage again would
  // deadlock, as QMutex is not recursive.
  QMutexLocker locker(&logMutex);
  messagePrivate(msg);
  emit newMessage(msg);
}

void vyrApp::messagePrivate(const QByteArray& msg) {
  if (!logInitDone) {
    // Set before the attempt, so a file that cannot be opened is reported once and not tried again
    // for each message.
    logInitDone = true;
    QSettings settings;
    QString logFileName = settings.value(QStringLiteral("logFile")).toString();
    if (!logFileName.isEmpty()) {
      expandEnvVar(logFileName);
      logFileHandle = new QFile(logFileName);
      if (!logFileHandle->open(outputFileMode(settings))) {
        std::fprintf(stderr, "Cannot open log file %s: %s\n",
                     logFileName.toLocal8Bit().constData(),
                     logFileHandle->errorString().toLocal8Bit().constData());
        delete logFileHandle;
        logFileHandle = nullptr;
      }
    }
  }
  if (!logFileHandle)
    return;
  // The text ends at its first NUL byte: "ab\0cd" is logged as "ab".
  const int nul = msg.indexOf('\0');
  QByteArray line = currentDateAndTimeGPS().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")).toLatin1();
  line += nul < 0 ? msg : msg.left(nul);
  line += '\n';
  logFileHandle->write(line);
  logFileHandle->flush();
}

void vyrApp::slotQuit() {
  std::fputs("vyrApp::slotQuit\n", stdout);
  std::fflush(stdout);
  // The destructor does not delete the caster; it goes here, while the application object still
  // exists.
  delete appCaster;
  appCaster = nullptr;
  quit();
}

// The ephemeris and correction outputs arrive with their own units; until then
// the ports are only remembered and heap records handed over are released.
void vyrApp::setPort(int port) { ephOutPort = port; }

void vyrApp::setPortCorr(int port) { corrOutPort = port; }

void vyrApp::slotNewGPSEph(gpsephemeris* gpseph) { delete gpseph; }

void vyrApp::slotNewGlonassEph(glonassephemeris* glonasseph) { delete glonasseph; }

void vyrApp::slotNewCorrLine(QString line, QString staID, qint64 coTime) {
  Q_UNUSED(line);
  Q_UNUSED(staID);
  Q_UNUSED(coTime);
}

void vyrApp::slotNewConnection() {}

void vyrApp::slotNewConnectionCorr() {}
