#ifndef RTCM3CODECODER_H
#define RTCM3CODECODER_H

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "GPSDecoder.h"
#include "RTCM3/clock_orbit_rtcm.h"
#include "vyrtimecontext.h"

// Turns the orbit and clock corrections of one stream into text lines, one
// per satellite and message: each message's lines go to the record sink (the
// stream's correction file), each line to newCorrLine (the correction port).
// Fills only correctionEpochs of the GPSDecoder lists.
class RTCM3coDecoder : public QObject, public GPSDecoder {
  Q_OBJECT
 public:
  // The lines of one decoded message (none for a bias message) and the
  // stream's time as it came, which names the file that takes them.
  using t_recordSink = std::function<void(const QStringList& lines, const QDateTime& received)>;

  // time: the stream's time context (null: the system clock); the messages
  // carry no week and no day.
  explicit RTCM3coDecoder(const QString& staID, t_timeContextPtr time = nullptr);
  // Called in the decoding thread at once, message by message.
  void setRecordSink(const t_recordSink& sink) { recordSink = sink; }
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
  void handleMessage();

  QString staID;
  t_recordSink recordSink;
  QByteArray inBuffer;
  OrbitClockSet orbitClock;
  CodeBiasSet codeBias;
  t_timeContextPtr timeContext;
};

#endif
