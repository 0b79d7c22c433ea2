#include "RTIGSDecoder.h"

#include <cmath>
#include <cstring>

#include "vyrconstants.h"
#include "vyrutils.h"

namespace {

// Offset of the first big-endian record type, or -1. Station (100) and
// meteorological (400) records are found too, so that they are skipped
// whole and nothing inside them is taken for a record.
int recordStart(const QByteArray& buffer) {
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
  for (int k = 0; k + 1 < buffer.size(); ++k) {
    const int v = (b[k] << 8) | b[k + 1];
    if (v == 100 || v == 200 || v == 300 || v == 400)
      return k;
  }
  return -1;
}

// One digit, as the records and ports carry it.
int snrDigit(double snr) { return qBound(0, static_cast<int>(std::ceil(snr / 60.0 * 9.0)), 9); }

} // namespace

RTIGSDecoder::RTIGSDecoder(t_timeContextPtr time)
    : timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()) {}

RTIGSDecoder::~RTIGSDecoder() {}

int RTIGSDecoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();
  if (buffer && bufLen > 0)
    inBuffer.append(buffer, bufLen);

  // Every complete record is taken, so the buffer never holds more than one
  // unfinished record and the bytes of this read.
  bool recordSeen = false;
  for (;;) {
    const int start = recordStart(inBuffer);
    if (start < 0) {
      // A last byte 0x00 or 0x01 may begin a record type that the next read completes.
      const bool keepLast =
          !inBuffer.isEmpty() && (inBuffer.back() == '\x00' || inBuffer.back() == '\x01');
      inBuffer = keepLast ? inBuffer.right(1) : QByteArray();
      break;
    }
    recordSeen = true;
    inBuffer.remove(0, start);
    if (inBuffer.size() < CGPS_Transform::headerBytes)
      break;
    const auto* record = reinterpret_cast<const unsigned char*>(inBuffer.constData());
    const unsigned short type = transform.GetRTIGSHdrRecType(record);
    const unsigned short length = transform.GetRTIGSHdrRecBytes(record);
    if (length < CGPS_Transform::headerBytes || length > maxRecordBytes) {
      // Not a record after all: search on behind its type.
      inBuffer.remove(0, 2);
      continue;
    }
    if (inBuffer.size() < length)
      break;
    decodeRecord(record, length, type);
    inBuffer.remove(0, length);
  }
  return recordSeen ? 0 : -1;
}

void RTIGSDecoder::decodeRecord(const unsigned char* record, unsigned short length,
                                unsigned short type) {
  // Only records that decode count as frames: the format has no checksum,
  // and noise can look like a record header.
  if (type == 200) {
    rtigs_obs header;
    if (transform.Decode_RTIGS_Obs(record, length, header) > 0) {
      ++framesFound;
      addObservations();
    }
  } else if (type == 300) {
    rtigs_ephemeris header;
    short prn = 0;
    if (transform.Decode_RTIGS_Eph(record, length, header, prn) == 1) {
      ++framesFound;
      sendEphemeris(prn);
    }
  }
}

void RTIGSDecoder::addObservations() {
  for (int i = 0; i < transform.measurementCount; ++i) {
    const CMEAS& m = transform.measurements[i];
    t_obsInternal o = emptyObs();
    o.satSys = 'G';
    o.satNum = m.prn;
    o.GPSWeek = static_cast<int>(m.GPSTime / secondsPerWeek);
    o.GPSWeeks = m.GPSTime % secondsPerWeek;
    timeContext->advance({o.GPSWeek, o.GPSWeeks});
    o.C1 = m.caRange;
    o.P1 = m.p1Range;
    o.P2 = m.p2Range;
    o.L1 = m.l1Phase;
    o.L2 = m.l2Phase;
    o.S1 = m.caSnr;
    o.S2 = m.p2Snr;
    o.SNR1 = snrDigit(o.S1);
    o.SNR2 = snrDigit(o.S2);
    deliver(o);
  }
}

void RTIGSDecoder::sendEphemeris(short prn) {
  transform.clockWeek = timeContext->reference().week;
  gpsephemeris e;
  if (transform.TNAV_To_BEPH(transform.ephemerisSlots[prn - 1], e) == 1)
    emit ephSender.newGPSEph(e);
}
