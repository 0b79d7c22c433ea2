// libFuzzer target for the RTIGS stream decoder: record search, observation
// records and ephemeris records.
//
// Every input is decoded twice, in one piece and in many; both give the same
// records and the same ephemerides.

#include "RTIGS/RTIGSDecoder.h"
#include "fuzzsupport.h"

using fuzz::require;

namespace {

QList<QByteArray> decode(QByteArray bytes, const QList<int>& pieces) {
  QList<QByteArray> results;
  RTIGSDecoder decoder;
  t_obsCollector obs;
  decoder.setObsSink(&obs);
  QObject::connect(
      &decoder.ephSender, &ephSenderRTIGS::newGPSEph,
      [&results](const gpsephemeris& e) { results << "gps " + fuzz::hexOf(&e, sizeof e); });
  int at = 0;
  for (int n : pieces) {
    QStringList errmsg;
    const int result = decoder.Decode(bytes.data() + at, n, errmsg);
    require(result == 0 || result == -1, "result other than 0 and -1");
    at += n;
    fuzz::drain(decoder, obs, results);
  }
  return results;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const QList<QByteArray> whole = decode(bytes, fuzz::onePiece(size));
  const QList<QByteArray> pieces = decode(bytes, fuzz::pieces(size, uint32_t(size), 53));
  fuzz::requireSame(whole, pieces, "results differ with the read sizes");
  return 0;
}
