#ifndef RTCM2DECODER_H
#define RTCM2DECODER_H

#include <QList>
#include <QString>
#include <memory>
#include <string>

#include "GPSDecoder.h"
#include "RTCM2.h"
#include "RTCM2_2021.h"
#include "vyrephemerisstore.h"
#include "vyrtimecontext.h"

// Decoder of RTCM 2 streams: observations of messages 18/19, and of messages
// 20/21 turned back into observations with the broadcast ephemerides of the
// store it is given.
class RTCM2Decoder : public GPSDecoder {
 public:
  // time: the stream's time context (null: the system clock); an epoch's
  // hour is the one nearest its reference. ephemerides: the GPS ephemerides
  // of all streams (null: none, every correction lacks one).
  explicit RTCM2Decoder(const std::string& ID, t_timeContextPtr time = nullptr,
                        std::shared_ptr<const t_ephemerisStore> ephemerides = nullptr);
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;
  ~RTCM2Decoder() override;

  int getStaCrd(double& xx, double& yy, double& zz);

  void translateCorr2Obs(QStringList& errmsg);

 private:
  void takePacket(int& result, QStringList& errmsg);
  // One observation per satellite of the epoch of messages 18/19.
  void takeEpoch(int& result);
  // The log line of a packet whose data words do not hold its message.
  void skipped(QStringList& errmsg) const;

  std::string _ID;
  std::string _buffer;
  rtcm2::RTCM2packet _PP;
  rtcm2::RTCM2_Obs _ObsBlock;
  rtcm2::RTCM2_03 _msg03;
  rtcm2::RTCM2_22 _msg22;
  rtcm2::RTCM2_23 _msg23;
  rtcm2::RTCM2_24 _msg24;
  rtcm2::RTCM2_2021 _msg2021;
  t_timeContextPtr _time;
  std::shared_ptr<const t_ephemerisStore> _ephemerides;
};

#endif
