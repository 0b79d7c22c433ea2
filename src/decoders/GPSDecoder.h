#ifndef GPSDECODER_H
#define GPSDECODER_H

// The decoder interface that every stream decoder implements, with the
// records it delivers: observations (t_obsInternal, t_obs) and antenna data.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "vyrephemeris.h"

// One observation of one satellite at one epoch; also the record of the
// binary observation ports (see toWire).
class t_obsInternal {
 public:
  t_obsInternal();

  enum { wireSize = 136 };
  // The 136-byte big-endian form sent on the binary observation ports.
  QByteArray toWire() const;
  // Inverse of toWire; false when the buffer is shorter than wireSize.
  static bool fromWire(const char* data, int length, t_obsInternal& out);

  int flags;
  char StatID[20 + 1];
  char satSys;
  int satNum;
  int slot;
  int GPSWeek;
  double GPSWeeks;
  double C1;
  double C2;
  double P1;
  double P2;
  double L1;
  double L2;
  int slip_cnt_L1;
  int slip_cnt_L2;
  int lock_timei_L1;
  int lock_timei_L2;
  double S1;
  double S2;
  int SNR1;
  int SNR2;
};

// Carries one observation between threads. A QObject only so that guarded
// pointers can follow it.
class t_obs : public QObject {
 public:
  enum { decoderOwned = 0, handedOver = 1, received = 2 };
  t_obs() : status(decoderOwned) { record.satSys = 'G'; }
  ~t_obs() override {}
  t_obsInternal record;
  int status;
};

typedef QPointer<t_obs> p_obs;

class GPSDecoder {
 public:
  struct t_antInfo {
    t_antInfo() {}
    double xx = 0.0;
    double yy = 0.0;
    double zz = 0.0;
    int pointType = 0; // 0: ARP, 1: APC
    double antennaHeight = 0.0;
    bool antennaHeightValid = false;
    int sourceMessage = 0;
  };

  GPSDecoder() {}
  virtual int Decode(char* buffer, int bufLen, QStringList& errmsg) = 0;
  // Deletes only what the decoder still owns: observations already handed
  // over belong to their receivers.
  virtual ~GPSDecoder();

  // The caller is done with decodedObs and empties it. What the decoder still
  // owns (status decoderOwned) it keeps, to fill again in later Decode calls
  // instead of making new objects; what was handed over stays with its
  // receivers. Guarded pointers to the kept ones must not be used any more.
  // It reads every entry's status, so the list must hold nothing that another
  // thread may already have deleted.
  void recycleDecodedObs();

  QList<p_obs> decodedObs;
  QList<int> messageTypes;
  QList<int> correctionEpochs;
  QStringList antennaDescriptors;
  QList<t_antInfo> antennaPositions;
  // Complete frames of the stream's format found so far (ones whose checksum
  // holds, say), counted on by the decoder: a stream that gives none for
  // long sends nothing of its format.
  qint64 framesFound = 0;

 protected:
  // A fresh observation (status decoderOwned, the values of a new t_obs),
  // appended to decodedObs: one kept by recycleDecodedObs when there is one.
  t_obs* newDecodedObs();

 private:
  std::vector<t_obs*> spareObs; // owned, referred to by nobody else
};

// Registers the records that cross threads in queued signals. Safe to call
// more than once.
void registerSharedMetaTypes();

Q_DECLARE_METATYPE(p_obs)
Q_DECLARE_METATYPE(gpsephemeris)
Q_DECLARE_METATYPE(glonassephemeris)

#endif
