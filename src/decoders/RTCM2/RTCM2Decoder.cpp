#include "RTCM2Decoder.h"

#include <algorithm>
#include <cmath>

#include "gpsorbit.h"
#include "rtcm_utils.h"
#include "vyrutils.h"

using rtcm2::RTCM2_2021;

namespace {
// Corrections carry 8 bits of the issue of data: the IODE, the low 8 bits of
// the IODC. The oldest that matches.
const gpsephemeris* ephemerisOfIOD(const std::vector<gpsephemeris>& ephs, int IOD) {
  for (const gpsephemeris& eph : ephs)
    if ((eph.iodc & 0xFF) == (IOD & 0xFF))
      return &eph;
  return nullptr;
}
} // namespace

RTCM2Decoder::RTCM2Decoder(const std::string& ID, t_timeContextPtr time,
                           std::shared_ptr<const t_ephemerisStore> ephemerides)
    : _ID(ID), _time(time ? std::move(time) : std::make_shared<t_timeContext>()),
      _ephemerides(std::move(ephemerides)) {}

RTCM2Decoder::~RTCM2Decoder() {}

int RTCM2Decoder::getStaCrd(double& xx, double& yy, double& zz) {
  if (!_msg03.validMsg)
    return -1;
  xx = _msg03.x;
  yy = _msg03.y;
  zz = _msg03.z;
  if (_msg22.validMsg) {
    xx += _msg22.dL1[0];
    yy += _msg22.dL1[1];
    zz += _msg22.dL1[2];
  }
  return 0;
}

int RTCM2Decoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();

  int result = -1;
  // The packet search takes bytes off the front of its buffer, which costs
  // the buffer's length each time: a long read goes in in slices, so the
  // buffer never holds more than one packet and one slice. Padding bytes
  // (bit 6 clear), which the search would drop, stay out of it.
  const int slice = 256;
  int at = 0;
  do {
    const int n = buffer && bufLen > at ? std::min(slice, bufLen - at) : 0;
    if (n > 0) {
      const std::size_t old = _buffer.size();
      _buffer.resize(old + std::size_t(n));
      char* out = &_buffer[old];
      for (const char* in = buffer + at; in != buffer + at + n; ++in)
        if (*in & 0x40)
          *out++ = *in;
      _buffer.resize(std::size_t(out - _buffer.data()));
    }
    at += n;
    // A bad packet ends neither the call nor the search: the packets behind
    // it are taken too.
    for (;;) {
      const std::size_t before = _buffer.size();
      _PP.getPacket(_buffer);
      if (!_PP.valid()) {
        // A parity failure drops one byte: search on from there.
        if (_buffer.size() < before)
          continue;
        break;
      }
      ++framesFound;
      takePacket(result, errmsg);
    }
  } while (at < bufLen);
  return result;
}

void RTCM2Decoder::skipped(QStringList& errmsg) const {
  errmsg.push_back(QString::fromLatin1(_ID.data(), qsizetype(_ID.size())) +
                   QString::asprintf(": Message type %u with %u data words skipped", _PP.ID(),
                                     _PP.nDataWords()));
}

void RTCM2Decoder::takePacket(int& result, QStringList& errmsg) {
  const int type = int(_PP.ID());
  messageTypes.push_back(type);

  switch (type) {
  case 18:
  case 19:
    // An epoch whose end the stream never announced is complete all the same
    // when the next one begins, with what it got.
    if (_ObsBlock.anyObservable() && _ObsBlock.startsNewEpoch(_PP))
      takeEpoch(result);
    if (!_ObsBlock.extract(_PP))
      skipped(errmsg);
    if (_ObsBlock.valid())
      takeEpoch(result);
    break;
  case 20:
  case 21:
    if (!_msg2021.extract(_PP))
      skipped(errmsg);
    if (_msg2021.valid()) {
      result = 0;
      translateCorr2Obs(errmsg);
    }
    break;
  case 3:
    if (!_msg03.extract(_PP))
      skipped(errmsg);
    if (_msg03.validMsg) {
      t_antInfo ant;
      getStaCrd(ant.xx, ant.yy, ant.zz);
      ant.pointType = 1;
      ant.sourceMessage = 3;
      antennaPositions.push_back(ant);
    }
    break;
  case 22:
    if (!_msg22.extract(_PP))
      skipped(errmsg);
    break;
  case 23:
    if (!_msg23.extract(_PP))
      skipped(errmsg);
    if (_msg23.validMsg)
      antennaDescriptors.push_back(QString::fromLatin1(_msg23.antType.c_str()));
    break;
  case 24:
    if (!_msg24.extract(_PP))
      skipped(errmsg);
    if (_msg24.validMsg) {
      t_antInfo ant;
      ant.xx = _msg24.x;
      ant.yy = _msg24.y;
      ant.zz = _msg24.z;
      ant.pointType = 0;
      ant.sourceMessage = 24;
      antennaPositions.push_back(ant);
    }
    break;
  default:
    break;
  }
}

void RTCM2Decoder::takeEpoch(int& result) {
  result = 0;
  int epochWeek;
  double epochSecs;
  const t_gpsTime ref = _time->reference();
  _ObsBlock.resolveEpoch(ref.week, ref.sec, epochWeek, epochSecs);
  // A recorded stream's next epoch takes its hour from this one.
  _time->advance({epochWeek, epochSecs});
  for (int i = 0; i < _ObsBlock.nSat; ++i) {
    const std::size_t s = std::size_t(i);
    t_obsInternal o = emptyObs();
    const int id = _ObsBlock.PRN[s];
    o.satSys = id <= 100 ? 'G' : 'R';
    o.satNum = id <= 100 ? id : id % 100;
    o.GPSWeek = epochWeek;
    o.GPSWeeks = epochSecs;
    o.C1 = _ObsBlock.rng_C1[s];
    o.P1 = _ObsBlock.rng_P1[s];
    o.P2 = _ObsBlock.rng_P2[s];
    o.L1 = _ObsBlock.resolvedPhase_L1(i);
    o.L2 = _ObsBlock.resolvedPhase_L2(i);
    o.slip_cnt_L1 = _ObsBlock.slip_L1[s];
    o.slip_cnt_L2 = _ObsBlock.slip_L2[s];
    o.lock_timei_L1 = -1;
    o.lock_timei_L2 = -1;
    deliver(o);
  }
  _ObsBlock.clear();
}

void RTCM2Decoder::translateCorr2Obs(QStringList& errmsg) {
  if (!_msg03.validMsg || !_msg2021.valid())
    return;

  double stax = 0.0, stay = 0.0, staz = 0.0;
  getStaCrd(stax, stay, staz);

  const t_gpsTime ref = _time->reference();
  const int refWeek = ref.week;
  const double refSecs = ref.sec;

  const double hoursec = _msg2021.hoursec();
  // Default rounding mode: to nearest, halves to even.
  const double hoursec100 = std::nearbyint(hoursec * 100.0) / 100.0;
  const double dClk = (hoursec - hoursec100) * speedOfLight;

  int recWeek, obsWeek;
  double recSecs, obsSecs;
  resolveEpoch(hoursec, refWeek, refSecs, recWeek, recSecs);
  resolveEpoch(hoursec100, refWeek, refSecs, obsWeek, obsSecs);
  _time->advance({obsWeek, obsSecs});

  for (const auto& entry : _msg2021.data) {
    const RTCM2_2021::HiResCorr* corr = entry.second;
    if (corr->PRN >= 200)
      continue;

    const QString prn = QString::asprintf("G%02u", corr->PRN);
    const std::vector<gpsephemeris> ephs =
        _ephemerides ? _ephemerides->ofSatellite(int(corr->PRN)) : std::vector<gpsephemeris>();
    if (ephs.empty()) {
      errmsg.push_back(QStringLiteral("missing eph for ") + prn);
      continue;
    }

    struct observable {
      const char* name;
      int IOD;
      double corr;
    };
    const observable observables[4] = {
        {"L1", corr->IODp1, corr->phase1 * gpsWavelengthL1},
        {"L2", corr->IODp2, corr->phase2 * gpsWavelengthL2},
        {"P1", corr->IODr1, corr->range1},
        {"P2", corr->IODr2, corr->range2},
    };

    // Made at the first observable that has its ephemeris.
    bool made = false;
    t_obsInternal o = emptyObs();
    QStringList missing;
    for (int k = 0; k < 4; ++k) {
      const observable& ob = observables[k];
      // Not in this set (a received 0.0 is kept as ZEROVALUE).
      if (ob.corr == 0.0)
        continue;
      const gpsephemeris* eph = ephemerisOfIOD(ephs, ob.IOD);
      if (!eph) {
        missing.push_back(QString::asprintf("%s:%3d", ob.name, ob.IOD));
        continue;
      }
      double rho, xSat, ySat, zSat, clkSat, weeksTot;
      int weekTot;
      cmpRho(t_gpsOrbit(*eph), stax, stay, staz, recWeek, recSecs, rho, weekTot, weeksTot, xSat,
             ySat, zSat, clkSat);
      double value = rho - ob.corr + dClk - clkSat;
      if (value == 0.0)
        value = ZEROVALUE;

      if (!made) {
        made = true;
        o.satNum = int(corr->PRN);
        o.GPSWeek = obsWeek;
        o.GPSWeeks = obsSecs;
      }
      switch (k) {
      case 0:
        o.L1 = value / gpsWavelengthL1;
        o.slip_cnt_L1 = corr->lock1;
        o.lock_timei_L1 = -1;
        break;
      case 1:
        o.L2 = value / gpsWavelengthL2;
        o.slip_cnt_L2 = corr->lock2;
        o.lock_timei_L2 = -1;
        break;
      case 2:
        (corr->Pind1 ? o.P1 : o.C1) = value;
        break;
      default:
        (corr->Pind2 ? o.P2 : o.C2) = value;
        break;
      }
    }
    if (made)
      deliver(o);
    if (!missing.isEmpty()) {
      QString line = QStringLiteral("missing eph for ") + prn + QStringLiteral(" , IODs ");
      for (const QString& item : missing)
        line += item + QStringLiteral("   ");
      errmsg.push_back(line);
    }
  }
}
