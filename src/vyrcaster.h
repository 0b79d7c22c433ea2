#ifndef VYRCASTER_H
#define VYRCASTER_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "GPSDecoder.h"
#include "vyrsecondrelease.h"

class QFile;
class QTcpServer;
class QTcpSocket;

// The observation synchronizer. Retrieval threads are not built yet: it reads
// the configured mountpoints so that the no-window modes can run.
class vyrCaster : public QObject {
  Q_OBJECT
public:
  vyrCaster(const QString& outFileName, int port);
  ~vyrCaster() override;
  int numStations() const { return int(staIDs.size()); }

public slots:
  void newObs(QByteArray staID, bool firstObs, p_obs obs);
  void slotReadMountPoints();

signals:
  void newMessage(QByteArray msg);

private slots:
  void slotNewConnection();
  void slotNewUConnection();

private:
  // Observation outputs: the plain-text file, the synchronized and the
  // unsynchronized port.
  void openOutputs(const QString& outFileName, int port);
  void closeOutputs();
  QTcpServer* openPort(int portNumber, const QByteArray& failure, void (vyrCaster::*accept)(),
                       QList<QTcpSocket*>*& clients);
  void readReleaseSettings();
  void dumpEpoch(qint64 key, const QList<t_obs*>& obsList);
  void writeToClients(QList<QTcpSocket*>* clients, const QList<QByteArray>& pieces);
  int myWrite(QTcpSocket* sock, const char* buf, int bufLen);

  QString outFileName;
  int port;
  QStringList staIDs;

  QFile* obsFile = nullptr;
  int syncPort = 0;
  t_secondRelease<t_obs*> epochBuffer;
  QTcpServer* syncServer = nullptr;
  QTcpServer* usyncServer = nullptr;
  QList<QTcpSocket*>* syncClients = nullptr;
  QList<QTcpSocket*>* usyncClients = nullptr;
  int samplingSec = 0;
  int waitSec = 1;
  QMutex epochMutex;
};

#endif
