#ifndef VYRAPP_H
#define VYRAPP_H

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The metatypes of the ephemeris records are declared there.
#include "GPSDecoder.h"
#include "vyrintervalfile.h"
#include "vyrrepeatedlines.h"
#include "vyrsecondrelease.h"
#include "vyrtimecontext.h"

class QTcpServer;
class QTcpSocket;

// The application object: the log, the file-mode clock, and the outputs that
// are not per stream (navigation files, ephemeris and correction ports). Its
// slots run in the main thread only (the streams' signals reach them queued),
// so its state needs no lock.
class vyrApp : public QApplication {
  Q_OBJECT
 public:
  vyrApp(int& argc, char* argv[], bool GUIenabled);
  ~vyrApp() override;

  void setPort(int port);
  void setPortCorr(int port);
  void setWaitCoTime(int waitCoTime) { corrWaitSec = waitCoTime > 0 ? waitCoTime : 1; }
  // The ports that could not listen, one line each with the system's reason.
  QList<QByteArray> listenFailures() const { return listenFailureLines; }
  // Called first at every normal end: stops the streams (the assembly's).
  void setEndHook(const std::function<void()>& hook) { endHook = hook; }
  // Every normal end: stops the streams, takes what they sent before they
  // ended and hands every output what it still holds.
  void endOutputs();
  QString vyrVersion() const { return versionText; }

  // File mode: the time of the recorded stream's data (its latest epoch, the
  // start given before one) stamps log lines and names navigation files, in
  // place of the system clock. Null: the system clock again.
  void setDataClock(t_timeContextPtr clock) { dataClock = std::move(clock); }
  // The program's "now": the system clock's GPS time, or the data's.
  t_gpsTime gpsNow() const { return dataClock ? dataClock->reference() : gpsTime::now(); }

  // The log-file line alone, without newMessage; main thread only.
  void messagePrivate(const QByteArray& msg);

  int corrWaitTime() const { return corrWaitSec; }

 public slots:
  void slotMessage(QByteArray msg);
  void slotNewGPSEph(gpsephemeris gpseph);
  void slotNewGlonassEph(glonassephemeris glonasseph);
  void slotNewCorrLine(QString line, QString staID, qint64 coTime);
  void slotQuit();

 signals:
  void newMessage(QByteArray msg);

 private slots:
  void slotNewConnection();
  void slotNewConnectionCorr();

 private:
  QList<QByteArray> listenFailureLines;
  // Navigation files and ephemeris port.
  void printEphHeader();
  void openNavFile(std::unique_ptr<t_intervalFile>& file, const QString& name,
                   const QByteArray& header);
  void printGPSEph(const gpsephemeris* ep, bool printFile);
  void printGlonassEph(const glonassephemeris* ep, bool printFile);
  bool ephTextWanted(bool printFile, const t_intervalFile* file) const;
  void printOutput(bool printFile, t_intervalFile* file, const QByteArray& lineV2,
                   const QByteArray& lineV3, const QByteArray& allLines);
  // Correction port: one released second, latest arrival first.
  void dumpCorrs(const QList<QString>& lines);
  // The seconds still waiting for late corrections, and the bytes still
  // waiting for the port clients.
  void releaseHeldOutputs();

  // Drops the clients, then the server (client sockets are its children).
  static void closePort(QTcpServer*& server, QList<QTcpSocket*>*& clients);
  void reopenPort(int port, int& portSetting, QTcpServer*& server, QList<QTcpSocket*>*& clients,
                  const QByteArray& failure, void (vyrApp::*accept)());
  void acceptClient(QTcpServer* server, QList<QTcpSocket*>* clients);

  t_timeContextPtr dataClock;
  // The log file: opened at the first line, opened again whenever the file
  // of its name is no longer the one open; failures go to standard error.
  std::unique_ptr<t_intervalFile> logFile;
  bool logInitDone;
  QString versionText;
  QString navPath;
  QString navFileName;
  int navVersion;
  QString navInterval;
  QIODevice::OpenMode navOpenMode;
  // The time the current name was made for and the end of its interval.
  QDateTime navNameMade;
  QDateTime navNameEnd;
  // Version 3: navFile holds every system; version 2: GPS, and GLONASS in
  // gloNavFile.
  std::unique_ptr<t_intervalFile> navFile;
  std::unique_ptr<t_intervalFile> gloNavFile;
  t_intervalFile* gloNavTarget() const {
    return navVersion == 3 ? navFile.get() : gloNavFile.get();
  }
  // The newest record of each satellite in the current file.
  std::optional<gpsephemeris> gpsEphTable[32];
  std::optional<glonassephemeris> gloEphTable[24];
  QString userName;
  QString programName;
  int ephOutPort;
  QTcpServer* ephServer;
  QList<QTcpSocket*>* ephClients;
  int corrOutPort;
  QTcpServer* corrServer;
  QList<QTcpSocket*>* corrClients;
  std::function<void()> endHook;
  int corrWaitSec;
  // Lines not yet sent, each with a blank and the station id; also holds the
  // last second sent.
  t_secondRelease<QString> corrBuffer;
  // Streams whose lines lie too far ahead now; logged once per such run.
  QSet<QString> farAheadStreams;
  // A recorded stream's correction epochs, each weighed against its neighbours.
  QMap<QString, t_epochNeighbours<QString>> corrNeighbours;
  void reportFarAhead(const QString& staID);
  // Into the buffer that releases a second once its wait is over.
  void fileCorrLine(const QString& line, const QString& staID, qint64 coTime);
  // Texts that damaged or late data bring at every ephemeris or correction:
  // kind says which lines repeat each other.
  void logRepeatable(const QByteArray& kind, const QByteArray& line);
  t_repeatedLines repeatedLines;
};

#endif
