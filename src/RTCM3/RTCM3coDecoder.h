#ifndef RTCM3CODECODER_H
#define RTCM3CODECODER_H

#include <QObject>
#include <QString>
#include <QStringList>

#include "GPSDecoder.h"

// Orbit and clock corrections of one stream. Stand-in with the final
// interface: it decodes nothing yet.
class RTCM3coDecoder : public QObject, public GPSDecoder {
  Q_OBJECT
public:
  explicit RTCM3coDecoder(const QString& staID);
  ~RTCM3coDecoder() override;
  // 0 when a correction message was decoded, -1 otherwise; the GPS seconds of
  // week of the decoded epochs go to correctionEpochs.
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

signals:
  void newCorrLine(QString line, QString staID, qint64 coTime);

private:
  QString staID;
};

#endif
