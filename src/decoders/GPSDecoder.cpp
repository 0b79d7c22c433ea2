#include "GPSDecoder.h"

#include <QtEndian>
#include <cstring>

t_obsInternal::t_obsInternal()
    : flags(0), satSys(' '), satNum(0), slot(0), GPSWeek(0), GPSWeeks(0.0), C1(0.0), C2(0.0),
      P1(0.0), P2(0.0), L1(0.0), L2(0.0), slip_cnt_L1(-1), slip_cnt_L2(-1), lock_timei_L1(-1),
      lock_timei_L2(-1), S1(0.0), S2(0.0), SNR1(0), SNR2(0) {
  std::memset(StatID, 0, sizeof(StatID));
}

namespace {
void putInt(char* p, int v) { qToBigEndian<qint32>(v, p); }
void putDouble(char* p, double v) {
  quint64 bits;
  std::memcpy(&bits, &v, sizeof(bits));
  qToBigEndian<quint64>(bits, p);
}
int getInt(const char* p) { return qFromBigEndian<qint32>(p); }
double getDouble(const char* p) {
  const quint64 bits = qFromBigEndian<quint64>(p);
  double v;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}
} // namespace

QByteArray t_obsInternal::toWire() const {
  QByteArray out(wireSize, '\0');
  char* p = out.data();
  putInt(p + 0, flags);
  // At most 20 characters: the wire field stays terminated whatever the array holds.
  std::memcpy(p + 4, StatID, strnlen(StatID, 20));
  p[25] = satSys;
  putInt(p + 28, satNum);
  putInt(p + 32, slot);
  putInt(p + 36, GPSWeek);
  putDouble(p + 40, GPSWeeks);
  putDouble(p + 48, C1);
  putDouble(p + 56, C2);
  putDouble(p + 64, P1);
  putDouble(p + 72, P2);
  putDouble(p + 80, L1);
  putDouble(p + 88, L2);
  putInt(p + 96, slip_cnt_L1);
  putInt(p + 100, slip_cnt_L2);
  putInt(p + 104, lock_timei_L1);
  putInt(p + 108, lock_timei_L2);
  putDouble(p + 112, S1);
  putDouble(p + 120, S2);
  putInt(p + 128, SNR1);
  putInt(p + 132, SNR2);
  return out;
}

bool t_obsInternal::fromWire(const char* p, int length, t_obsInternal& o) {
  if (length < wireSize)
    return false;
  o.flags = getInt(p + 0);
  std::memcpy(o.StatID, p + 4, 20);
  o.StatID[20] = '\0';
  o.satSys = p[25];
  o.satNum = getInt(p + 28);
  o.slot = getInt(p + 32);
  o.GPSWeek = getInt(p + 36);
  o.GPSWeeks = getDouble(p + 40);
  o.C1 = getDouble(p + 48);
  o.C2 = getDouble(p + 56);
  o.P1 = getDouble(p + 64);
  o.P2 = getDouble(p + 72);
  o.L1 = getDouble(p + 80);
  o.L2 = getDouble(p + 88);
  o.slip_cnt_L1 = getInt(p + 96);
  o.slip_cnt_L2 = getInt(p + 100);
  o.lock_timei_L1 = getInt(p + 104);
  o.lock_timei_L2 = getInt(p + 108);
  o.S1 = getDouble(p + 112);
  o.S2 = getDouble(p + 120);
  o.SNR1 = getInt(p + 128);
  o.SNR2 = getInt(p + 132);
  return true;
}

GPSDecoder::~GPSDecoder() {
  for (const p_obs& obs : decodedObs) {
    if (!obs.isNull() && obs->status == t_obs::decoderOwned)
      delete obs.data();
  }
  for (t_obs* obs : spareObs)
    delete obs;
}

void GPSDecoder::recycleDecodedObs() {
  // More than one step's worth would only hold memory.
  const size_t maxSpare = 1024;
  for (const p_obs& obs : decodedObs) {
    if (obs.isNull() || obs->status != t_obs::decoderOwned)
      continue;
    if (spareObs.size() < maxSpare)
      spareObs.push_back(obs.data());
    else
      delete obs.data();
  }
  decodedObs.clear();
}

t_obs* GPSDecoder::newDecodedObs() {
  t_obs* obs;
  if (spareObs.empty()) {
    obs = new t_obs();
  } else {
    obs = spareObs.back();
    spareObs.pop_back();
    obs->record = t_obsInternal();
    obs->record.satSys = 'G';
    obs->status = t_obs::decoderOwned;
  }
  decodedObs.append(p_obs(obs));
  return obs;
}

void registerSharedMetaTypes() {
  qRegisterMetaType<p_obs>("p_obs");
  qRegisterMetaType<QList<t_obsInternal>>();
  qRegisterMetaType<gpsephemeris>("gpsephemeris");
  qRegisterMetaType<glonassephemeris>("glonassephemeris");
}
