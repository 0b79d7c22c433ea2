#ifndef RTCM3CODECODER_H
#define RTCM3CODECODER_H

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include "GPSDecoder.h"
#include "RTCM3/clock_orbit_rtcm.h"
#include "vyrtimecontext.h"

// Turns the orbit and clock corrections of one stream into text lines, one
// per satellite and message, for the stream's correction file and the
// correction port. Fills only correctionEpochs of the GPSDecoder lists.
class RTCM3coDecoder : public QObject, public GPSDecoder {
  Q_OBJECT
 public:
  // The settings it works by, read once where the decoder is made.
  struct t_settings {
    QString corrPath; // correction directory, ${VAR} expanded; empty: no files
    QString corrIntr; // interval of a correction file ("1 day", "1 hour", "15 min", ...)
  };

  // time: the stream's time context (null: the system clock); the messages
  // carry no week and no day.
  RTCM3coDecoder(const QString& staID, const t_settings& settings, t_timeContextPtr time = nullptr);
  ~RTCM3coDecoder() override;
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;
  // Bytes kept for the next call: an incomplete frame at most.
  int bufferedBytes() const { return int(inBuffer.size()); }
  // A line of this epoch key lies too far ahead of the current GPS time to
  // be true: live, the correction port drops it, and the file does not take
  // it (a recorded stream's lines are weighed against their neighbours).
  static bool farAhead(qint64 coTime);

 signals:
  // coTime: the epoch key of the line's epoch.
  void newCorrLine(QString line, QString staID, qint64 coTime);

 private:
  void reopen(QStringList& errmsg);
  void printLine(const QString& line, qint64 coTime);
  void handleMessage(QStringList& errmsg);

  QFile* corrFile;
  QString staID;
  QString fileNameBase;
  QString fileInterval;
  QString fileName;
  QByteArray inBuffer;
  OrbitClockSet orbitClock;
  CodeBiasSet codeBias;
  t_timeContextPtr timeContext;
};

#endif
