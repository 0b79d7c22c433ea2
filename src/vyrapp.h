/*
 * Declares the application object that other code reaches for logging, the fixed GPS clock and the
 * output settings. Raw pointers here are mostly owning and start as null, so code using them has
 * to check first. Log state is guarded by logMutex, which slotMessage takes and messagePrivate
 * leaves to its caller.
 */
#ifndef VYRAPP_H
#define VYRAPP_H

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMultiMap>
#include <QMutex>
#include <QString>
#include <QTextStream>

#include "GPSDecoder.h" // the records' meta types, declared before moc uses them

class vyrCaster;
class QTcpServer;
class QTcpSocket;

class vyrApp : public QApplication {
  Q_OBJECT
public:
  // QApplication keeps the reference to argc, so argc and argv must outlive this object.
  vyrApp(int& argc, char* argv[], bool GUIenabled);
  ~vyrApp() override;

  void setPort(int port);
  void setPortCorr(int port);
  void setWaitCoTime(int waitCoTime) { corrWaitSec = waitCoTime; }
  // The caster must be on the heap, as slotQuit deletes it.
  void setCaster(vyrCaster* caster) { appCaster = caster; }
  QString vyrVersion() const { return versionText; }

  // File mode: the GPS clock, fixed for the whole run. Takes ownership.
  void setFixedGpsClock(QDateTime* clock);
  // Null until a clock is set; the pointer dies with the next setFixedGpsClock.
  const QDateTime* fixedGpsClock() const { return fixedGpsClockPtr; }

  // Log-file line without taking the log mutex; main thread only.
  void messagePrivate(const QByteArray& msg);

  int corrWaitTime() const { return corrWaitSec; }

public slots:
  void slotMessage(QByteArray msg);
  // Takes over the record, so the sender must not touch it afterwards.
  void slotNewGPSEph(gpsephemeris* gpseph);
  void slotNewGlonassEph(glonassephemeris* glonasseph);
  void slotNewCorrLine(QString line, QString staID, qint64 coTime);
  void slotQuit();

signals:
  void newMessage(QByteArray msg);
  void newEphGPS(gpsephemeris gpseph);

private slots:
  void slotNewConnection();
  void slotNewConnectionCorr();

private:
  QDateTime* fixedGpsClockPtr;
  QFile* logFileHandle;
  // True once opening the log was tried, whether or not it succeeded.
  bool logInitDone;
  QString versionText;
  QMutex appMutex;
  QMutex logMutex;
  QString navPath;
  QString navFileName;
  int navVersion;
  QFile* navFile;
  QTextStream* navStream;
  QFile* gloNavFile;
  QTextStream* gloNavStream;
  // Each entry is null or a record the destructor deletes.
  gpsephemeris* gpsEphTable[32];
  glonassephemeris* gloEphTable[24];
  QString userName;
  QString programName;
  int ephOutPort;
  QTcpServer* ephServer;
  QList<QTcpSocket*>* ephClients;
  int corrOutPort;
  QTcpServer* corrServer;
  QList<QTcpSocket*>* corrClients;
  vyrCaster* appCaster;
  qint64 lastCorrDumpSec;
  int corrWaitSec;
  QMultiMap<qint64, QString>* corrBuffer;
};

#endif
