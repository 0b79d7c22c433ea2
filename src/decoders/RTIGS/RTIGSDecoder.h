#ifndef RTIGSDECODER_H
#define RTIGSDECODER_H

// The decoder of an RTIGS stream: observation and ephemeris records (GPS only),
// with the sender of its ephemerides.

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include "GPSDecoder.h"
#include "RTIGS/cgps_transform.h"
#include "vyrtimecontext.h"

// Sends the decoder's ephemerides, by value, to whatever its maker connected
// (the application object); lives in the stream thread, so they arrive queued.
class ephSenderRTIGS : public QObject {
  Q_OBJECT
 signals:
  void newGPSEph(gpsephemeris gpseph);
};

class RTIGSDecoder : public GPSDecoder {
 public:
  // time: the stream's time context (null: the system clock), which the
  // 10-bit ephemeris weeks resolve against; the observations carry full times.
  explicit RTIGSDecoder(t_timeContextPtr time = nullptr);
  ~RTIGSDecoder() override;
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

  // Longer than any record of the two decoded types (12 blocks): a bad length.
  // Station and meteorological records, only skipped, are held to it too.
  enum {
    maxRecordBytes =
        CGPS_Transform::headerBytes + CGPS_Transform::maxBlocks * CGPS_Transform::blockBytes
  };

 private:
  void decodeRecord(const unsigned char* record, unsigned short length, unsigned short type);
  void addObservations();
  void sendEphemeris(short prn);

  CGPS_Transform transform;
  QByteArray inBuffer;
  t_timeContextPtr timeContext;

 public:
  // Last, so that it goes first.
  ephSenderRTIGS ephSender;
};

#endif
