/*
 * Copies an observation field by field to and from fixed byte offsets. append and decode each
 * spell out the same offsets, so a field moved in one must move in the other.
 */
#include "vyrportrecord.h"

#include <QtEndian>
#include <cstring>

namespace {
void putInt(char* p, int v) { qToBigEndian<qint32>(v, p); }
// The bit pattern is swapped as an integer: 1.0 is 0x3FF0000000000000 and is stored as 3F F0 and
// six zero bytes.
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

namespace portRecord {
void append(QByteArray& out, const t_obsInternal& o) {
  const qsizetype at = out.size();
  out.resize(at + size);
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + at;
  // resize leaves new bytes unset; bytes 24, 26 and 27 are not written below and stay zero.
  std::memset(p, 0, size);
  putInt(p + 0, o.flags);
  // At most 20 characters: the field stays terminated whatever the array holds.
  std::memcpy(p + 4, o.StatID, strnlen(o.StatID, 20));
  p[25] = o.satSys;
  putInt(p + 28, o.satNum);
  putInt(p + 32, o.slot);
  putInt(p + 36, o.GPSWeek);
  putDouble(p + 40, o.GPSWeeks);
  putDouble(p + 48, o.C1);
  putDouble(p + 56, o.C2);
  putDouble(p + 64, o.P1);
  putDouble(p + 72, o.P2);
  putDouble(p + 80, o.L1);
  putDouble(p + 88, o.L2);
  putInt(p + 96, o.slip_cnt_L1);
  putInt(p + 100, o.slip_cnt_L2);
  putInt(p + 104, o.lock_timei_L1);
  putInt(p + 108, o.lock_timei_L2);
  putDouble(p + 112, o.S1);
  putDouble(p + 120, o.S2);
  putInt(p + 128, o.SNR1);
  // Ends at 132 + 4 = 136, exactly size, so another field at the end needs a larger size.
  putInt(p + 132, o.SNR2);
}

QByteArray encode(const t_obsInternal& obs) {
  QByteArray out;
  out.reserve(size);
  append(out, obs);
  return out;
}

bool decode(const char* p, qsizetype length, t_obsInternal& o) {
  // A short record leaves o untouched; bytes beyond size are ignored.
  if (length < size)
    return false;
  o.flags = getInt(p + 0);
  std::memcpy(o.StatID, p + 4, 20);
  // Set here rather than read from byte 24, so the id ends whatever the record holds.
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
} // namespace portRecord
