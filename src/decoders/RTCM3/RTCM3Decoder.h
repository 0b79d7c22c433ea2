#ifndef RTCM3DECODER_H
#define RTCM3DECODER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "GPSDecoder.h"
#include "RTCM3/RTCM3coDecoder.h"
#include "RTCM3/dolvex.h"
#include "vyrlatency.h"
#include "vyrtimecontext.h"
#include "vyrutils.h"

// The decoder of an RTCM 3 stream. The stream's content decides whether it
// carries observations (with station, antenna and ephemeris messages) or orbit
// and clock corrections; the first success fixes that for good.
class RTCM3Decoder : public QObject, public GPSDecoder {
  Q_OBJECT
 public:
  // The settings it works by, read once where the decoder is made.
  struct t_settings {
    QString scanSetting;  // messTypes: the stream is scanned when it names it or "ALL"
    int perfInterval = 0; // perfIntr in seconds: correction latency log; 0 = none
  };

  // Takes over the given correction decoder (tests hand in their own); null
  // makes the usual one. time: the stream's time context, which places the
  // first epoch and learns every completed one (null: the system clock).
  RTCM3Decoder(const QString& staID, const t_settings& settings,
               RTCM3coDecoder* correctionDecoder = nullptr, t_timeContextPtr time = nullptr);
  ~RTCM3Decoder() override;

  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

  enum { undecided = 0, observationStream = 1, correctionStream = 2 };
  int mode() const { return streamMode; }
  // The correction decoder it owns, whose correction lines its maker connects.
  RTCM3coDecoder* corrections() const { return correctionDecoder; }

 signals:
  void newMessage(QByteArray msg);
  // The decoded broadcast ephemerides, by value.
  void newGPSEph(gpsephemeris gpseph);
  void newGlonassEph(glonassephemeris glonasseph);

 private:
  bool handleParserResult(int result);
  void addEpochObservations();
  void countCorrectionEpoch(int second);
  // text: after the station prefix.
  void log(const QByteArray& text) { emit newMessage(stationPrefix(stationId.toLatin1()) + text); }

  QString stationId;
  QString scanSetting;
  RTCM3ParseContext parser;
  RTCM3coDecoder* correctionDecoder;
  int streamMode;
  int perfInterval;
  t_latencyStats correctionLatency;
  bool satellitesDroppedReported;
  t_timeContextPtr timeContext;
};

#endif
