#ifndef VYRCASTER_H
#define VYRCASTER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

#include "GPSDecoder.h"
#include "vyrgetthread.h"

class QTimer;

// The observation synchronizer: owns the retrieval threads, one per configured
// mountpoint, and keeps them matched to the setting mountPoints; every decoded
// observation reaches it through newObs.
class vyrCaster : public QObject {
  Q_OBJECT
public:
  vyrCaster(const QString& outFileName, int port);
  ~vyrCaster() override;

  // Takes over a created, not yet started thread, connects it and starts it.
  void addGetThread(vyrGetThread* getThread);
  int numStations() const { return int(staIDs.size()); }

  // The first timed re-read: at the next full minute ("1 min"), hour ("1 hour")
  // or at the end of the day (anything else), at least 30 s from now.
  static int firstRereadDelayMs(const QTime& gpsTimeOfDay, const QString& interval,
                                int& periodSec);

public slots:
  void newObs(QByteArray staID, bool firstObs, p_obs obs);
  void slotReadMountPoints();

signals:
  void mountPointsRead(QList<vyrGetThread*>);
  void newMessage(QByteArray msg);

private:
  void stopThreads(const QList<vyrGetThread*>& stopping);

  QList<QByteArray> staIDs;
  QList<vyrGetThread*> threads;
  QTimer* rereadTimer;
  int rereadPeriodSec;
};

#endif
