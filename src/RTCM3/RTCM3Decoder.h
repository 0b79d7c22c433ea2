#ifndef RTCM3DECODER_H
#define RTCM3DECODER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "GPSDecoder.h"
#include "RTCM3/dolvex.h"

class RTCM3coDecoder;

// The decoder of an RTCM 3 stream. The stream's content decides whether it
// carries observations (with station, antenna and ephemeris messages) or orbit
// and clock corrections; the first success fixes that for good.
class RTCM3Decoder : public QObject, public GPSDecoder {
  Q_OBJECT
 public:
  explicit RTCM3Decoder(const QString& staID);
  // Takes over the given correction decoder (tests hand in their own); null
  // makes the usual one.
  RTCM3Decoder(const QString& staID, RTCM3coDecoder* correctionDecoder);
  ~RTCM3Decoder() override;

  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

  enum { undecided = 0, observationStream = 1, correctionStream = 2 };
  int mode() const { return streamMode; }

 signals:
  void newMessage(QByteArray msg);
  // Heap records; the receiver owns and deletes them.
  void newGPSEph(gpsephemeris* gpseph);
  void newGlonassEph(glonassephemeris* glonasseph);

 private:
  bool handleParserResult(int result);
  void addEpochObservations();
  void countCorrectionEpoch(int second);
  void resetLatencyInterval();
  void log(const QByteArray& text) { emit newMessage(stationId.toLatin1() + text); }

  QString stationId;
  QString scanSetting;
  RTCM3ParseContext parser;
  RTCM3coDecoder* correctionDecoder;
  int streamMode;
  int perfInterval;
  int epochCount;
  int gapCount;
  bool hasPreviousEpoch;
  double lastLatency;
  double latencySum;
  double latencySquareSum;
  double minLatency;
  double maxLatency;
  double epochSecond;
  double lastEpochSecond;
  double spacingSum;
  double meanSpacing;
  bool satellitesDroppedReported;
};

#endif
