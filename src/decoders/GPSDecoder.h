#ifndef GPSDECODER_H
#define GPSDECODER_H

// The decoder interface that every stream decoder implements, with the
// values it delivers: observations (t_obsInternal) and antenna data.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <vector>

#include "vyrephemeris.h"

// One observation of one satellite at one epoch, a plain value: decoders make
// it, the stream thread, the RINEX writer, the synchronizer and the ports copy
// it (the ports' byte form is in vyrportrecord.h).
class t_obsInternal {
 public:
  t_obsInternal();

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

// Receives a decoder's observations as values, in the thread that decodes,
// each as soon as it is complete.
class t_obsSink {
 public:
  virtual ~t_obsSink() = default;
  virtual void observation(const t_obsInternal& obs) = 0;
};

// A sink that keeps what it receives, in order, until its owner takes it.
class t_obsCollector : public t_obsSink {
 public:
  void observation(const t_obsInternal& obs) override { records.push_back(obs); }
  std::vector<t_obsInternal> records;
};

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
  virtual ~GPSDecoder();

  // Where the observations go; set by the decoder's maker before the first
  // Decode (vyrdecoderchoice). Without one they are dropped.
  void setObsSink(t_obsSink* sink) { obsSink = sink; }

  QList<int> messageTypes;
  QList<int> correctionEpochs;
  QStringList antennaDescriptors;
  QList<t_antInfo> antennaPositions;
  // Complete frames of the stream's format found so far (ones whose checksum
  // holds, say), counted on by the decoder: a stream that gives none for
  // long sends nothing of its format.
  qint64 framesFound = 0;

 protected:
  // A new observation's first values: a GPS satellite, nothing measured.
  static t_obsInternal emptyObs();
  void deliver(const t_obsInternal& obs) {
    if (obsSink)
      obsSink->observation(obs);
  }

 private:
  t_obsSink* obsSink = nullptr;
};

// Registers the records that cross threads in queued signals. Safe to call
// more than once.
void registerSharedMetaTypes();

Q_DECLARE_METATYPE(gpsephemeris)
Q_DECLARE_METATYPE(glonassephemeris)

#endif
