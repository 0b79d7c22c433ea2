// libFuzzer target for the RTCM 2 stream decoder: byte intake, word framing
// with parity, the message readers and the translation of corrections into
// observations.
//
// Byte 0 of an input chooses: bit 0 whether the rest is raw stream bytes or
// messages to send as words with valid parity (each: a type byte, a word
// count byte, then three data bytes per word), bit 1 whether the decoder
// holds GPS ephemerides for the corrections first (PRN 1, 5, ..., 29).
// Every input is decoded twice, in one piece and in many; both give the same
// records, message types, descriptors and positions (unless the decoder
// threw, which the stream thread answers by reconnecting).

#include <QDateTime>
#include <memory>
#include <vector>

#include "RTCM2/RTCM2Decoder.h"
#include "fuzzsupport.h"
#include "rtcm2encoder.h"
#include "rtcm2fixtures.h"
#include "vyrephemerisstore.h"
#include "vyrutils.h"

using fuzz::require;

namespace {

struct Run {
  QList<QByteArray> results;
  bool threw = false;
};

// The clock stands still: one store serves every input. One satellite in
// four has an ephemeris (those of the seeds among them): the corrections meet
// both cases, and storing is the dearest part of a short input.
std::shared_ptr<t_ephemerisStore> storeFor(bool withEphemerides) {
  static const auto filled = [] {
    int week;
    double sec;
    currentGPSWeeks(week, sec);
    auto store = std::make_shared<t_ephemerisStore>();
    for (int prn = 1; prn <= 32; prn += 4)
      store->add(rtcm2fix::ephemeris(prn, week, int(sec) / 7200 * 7200, prn));
    return store;
  }();
  static const auto empty = std::make_shared<t_ephemerisStore>();
  return withEphemerides ? filled : empty;
}

Run decode(QByteArray bytes, const QList<int>& pieces, bool withEphemerides) {
  Run run;
  const std::shared_ptr<t_ephemerisStore> store = storeFor(withEphemerides);
  RTCM2Decoder decoder("FUZZ0", nullptr, store);
  t_obsCollector obs;
  decoder.setObsSink(&obs);
  int at = 0;
  for (int n : pieces) {
    QStringList errmsg;
    try {
      const int result = decoder.Decode(bytes.data() + at, n, errmsg);
      require(result == 0 || result == -1, "result other than 0 and -1");
    } catch (...) {
      run.threw = true;
    }
    at += n;
    fuzz::drain(decoder, obs, run.results);
  }
  return run;
}

// Messages as a word stream with valid parity, so that the readers are reached.
// Word by word as Stream::packet sends them, without a bit list per message.
QByteArray asWords(const uint8_t* data, size_t size) {
  rtcm2enc::Stream s = rtcm2enc::startedStream();
  s.bytes.reserve(qsizetype(size / 3 * 5 + 16));
  int seq = 0;
  for (size_t at = 0; at + 2 <= size;) {
    const int type = data[at] & 0x3F;
    size_t words = data[at + 1] & 0x1F;
    at += 2;
    if (words * 3 > size - at)
      words = (size - at) / 3;
    s.word(rtcm2enc::header1(type, 0));
    s.word(rtcm2enc::header2((seq * 600) % 6000, seq % 8, int(words), 0));
    for (size_t w = 0; w < words; ++w, at += 3)
      s.word((quint32(data[at]) << 16) | (quint32(data[at + 1]) << 8) | data[at + 2]);
    ++seq;
  }
  return s.bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const QByteArray bytes = data[0] & 0x01
                               ? asWords(data + 1, size - 1)
                               : QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
  const bool withEphemerides = data[0] & 0x02;
  const Run whole = decode(bytes, fuzz::onePiece(size_t(bytes.size())), withEphemerides);
  const Run pieces =
      decode(bytes, fuzz::pieces(size_t(bytes.size()), uint32_t(size), 61), withEphemerides);
  if (!whole.threw && !pieces.threw)
    fuzz::requireSame(whole.results, pieces.results, "results differ with the read sizes");
  return 0;
}
