#ifndef VYRCASTER_H
#define VYRCASTER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <functional>

#include "GPSDecoder.h"
#include "vyrgetthread.h"
#include "vyrreconnectpolicy.h"
#include "vyrsecondrelease.h"

class t_intervalFile;
class QTcpServer;
class QTcpSocket;
class QTimer;

// The observation synchronizer: owns the retrieval threads, one per configured
// mountpoint, and keeps them matched to the setting mountPoints; every decoded
// epoch reaches it through newObs and leaves it, one GPS second at a time, to
// the plain-text file and the binary ports. Everything here runs in the main
// thread and never waits: port clients that fall behind are dropped.
class vyrCaster : public QObject {
  Q_OBJECT
 public:
  using t_lineSink = std::function<void(const QByteArray&)>;
  using t_streamConnector = std::function<void(vyrGetThread*)>;
  // log receives every line from the start, those of opening the outputs too.
  vyrCaster(const QString& outFileName, int port, const t_lineSink& log = t_lineSink());
  ~vyrCaster() override;

  // Takes over a created, not yet started thread, connects it and starts it.
  // A thread that the system cannot start now is tried again later.
  void addGetThread(vyrGetThread* getThread);
  // Connects each new stream to the rest of the program before it starts.
  void setStreamConnector(const t_streamConnector& connector) { streamConnector = connector; }
  int numStations() const { return int(staIDs.size()); }

  // The first timed re-read: at the next full minute ("1 min"), hour ("1 hour")
  // or at the end of the day (anything else), at least 30 s from now.
  static int firstRereadDelayMs(const QTime& gpsTimeOfDay, const QString& interval, int& periodSec);

 public slots:
  // One epoch of one stream (its observations of one time; from a recorded
  // file, the epochs of one read); firstObs: the first of them was the first
  // of the stream's decoding step.
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  void slotReadMountPoints();

 signals:
  void mountPointsRead(QList<vyrGetThread*>);
  void newMessage(QByteArray msg);

 private slots:
  void slotNewConnection();
  void slotNewUConnection();

 private:
  void stopThreads(const QList<vyrGetThread*>& stopping);
  void startThread(vyrGetThread* thread);

  // Observation outputs: the plain-text file, the synchronized and the
  // unsynchronized port.
  void openOutputs(const QString& outFileName, int port);
  void closeOutputs();
  QTcpServer* openPort(int portNumber, const QByteArray& failure, void (vyrCaster::*accept)(),
                       QList<QTcpSocket*>*& clients);
  void readReleaseSettings();
  void dumpEpoch(qint64 key, const QList<t_obsInternal>& records);
  void writeObsFile();
  static QList<const t_obsInternal*> epochOfSecond(qint64 key, const QList<t_obsInternal>& records);

  t_streamConnector streamConnector;
  QList<QByteArray> staIDs;
  QList<vyrGetThread*> threads;
  QTimer* rereadTimer;
  int rereadPeriodSec;
  // Threads that could not be started yet, with their back-off.
  QHash<vyrGetThread*, t_reconnectPolicy> startRetries;

  t_intervalFile* obsFile = nullptr;
  // Released seconds not yet handed to obsFile: a whole second in live mode,
  // blocks while a recorded file is read (fileBlocks).
  QByteArray obsPending;
  bool fileBlocks = false;
  t_secondRelease<t_obsInternal> epochBuffer;
  QTcpServer* syncServer = nullptr;
  QTcpServer* usyncServer = nullptr;
  QList<QTcpSocket*>* syncClients = nullptr;
  QList<QTcpSocket*>* usyncClients = nullptr;
  int samplingSec = 0;
  int waitSec = 1;
};

#endif
