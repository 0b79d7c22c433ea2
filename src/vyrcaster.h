#ifndef VYRCASTER_H
#define VYRCASTER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// The observation synchronizer. Retrieval threads and outputs are not built
// yet: it reads the configured mountpoints so that the no-window modes can run.
class vyrCaster : public QObject {
  Q_OBJECT
public:
  vyrCaster(const QString& outFileName, int port);
  ~vyrCaster() override;
  int numStations() const { return int(staIDs.size()); }

public slots:
  void slotReadMountPoints();

signals:
  void newMessage(QByteArray msg);

private:
  QString outFileName;
  int port;
  QStringList staIDs;
};

#endif
