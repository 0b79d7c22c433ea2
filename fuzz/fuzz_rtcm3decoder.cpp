// libFuzzer target for the RTCM 3 stream decoder: the parser behind it, the
// correction decoder, and the choice between an observation stream and a
// correction stream.
//
// Byte 0 of an input chooses: bits 0-1 what the rest is (0: raw stream bytes;
// 1: payloads, each two length bytes and the payload, framed with a valid CRC
// as observation-side messages; 2: the same as correction messages 4050 to
// 4057), bit 2 the stream scan (messTypes ALL), bit 3 latency statistics.
// Every input is decoded twice, in one piece and in many:
//  - the stream kind, once chosen, never changes;
//  - every log line and correction line is one printable line;
//  - a pure observation stream yields the same records, message types,
//    descriptors, positions, ephemerides and log lines both ways;
//  - a pure correction stream yields the same correction lines.

#include <cstdio>
#include <cstring>

#include "RTCM3/RTCM3Decoder.h"
#include "RTCM3/RTCM3coDecoder.h"
#include "fuzzsupport.h"
#include "rtcm3encoder.h"

using fuzz::require;

namespace {
RTCM3Decoder::t_settings decoderSettings;

enum { rawStream = 0, observationFrames = 1, correctionFrames = 2 };

struct Run {
  QList<QByteArray> results; // decoder lists, ephemerides and log lines
  QList<QByteArray> corrections;
  int mode = RTCM3Decoder::undecided;
};

const QString stationId = QStringLiteral("FUZZ0");

// A correction line and its epoch key in one allocation: the lines are
// printf output, Latin-1 by construction.
QByteArray correctionItem(const QString& line, qint64 coTime) {
  char key[24];
  const int keyLength = std::snprintf(key, sizeof key, " %lld", static_cast<long long>(coTime));
  QByteArray item(line.size() + keyLength, Qt::Uninitialized);
  char* out = item.data();
  for (const QChar c : line)
    *out++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
  std::memcpy(out, key, size_t(keyLength));
  return item;
}

Run decode(const QByteArray& bytes, const QList<int>& pieces) {
  Run run;
  RTCM3coDecoder* co = new RTCM3coDecoder(QStringLiteral("FUZZ0"));
  QObject::connect(co, &RTCM3coDecoder::newCorrLine,
                   [&run](QString line, QString staID, qint64 coTime) {
                     require(!line.contains('\n') && !line.contains('\r'), "line break");
                     require(staID == stationId, "correction line of another station");
                     run.corrections << correctionItem(line, coTime);
                   });
  // The decoder takes the correction decoder over.
  RTCM3Decoder decoder(QStringLiteral("FUZZ0"), decoderSettings, co);
  t_obsCollector obs;
  decoder.setObsSink(&obs);
  QObject::connect(&decoder, &RTCM3Decoder::newGPSEph, [&run](const gpsephemeris& e) {
    run.results << fuzz::bytesOf("gps", &e, sizeof e);
  });
  QObject::connect(&decoder, &RTCM3Decoder::newGlonassEph, [&run](const glonassephemeris& e) {
    run.results << fuzz::bytesOf("glonass", &e, sizeof e);
  });
  QObject::connect(&decoder, &RTCM3Decoder::newMessage, [&run](QByteArray line) {
    require(fuzz::printableUtf8(line), "log line not one printable line");
    run.results << "log " + line;
  });
  QByteArray data = bytes;
  int at = 0;
  for (int n : pieces) {
    QStringList errmsg;
    const int before = decoder.mode();
    const int result = decoder.Decode(data.data() + at, n, errmsg);
    require(result == 0 || result == -1, "result other than 0 and -1");
    require(before == RTCM3Decoder::undecided || decoder.mode() == before, "stream kind changed");
    at += n;
    fuzz::drain(decoder, obs, run.results);
  }
  run.mode = decoder.mode();
  return run;
}

// Payloads framed with a valid CRC; their message numbers moved into or out of
// the correction range.
QByteArray framed(const uint8_t* data, size_t size, bool corrections) {
  // Written in place: a frame is at most twice the input it comes from (two
  // length bytes and a payload of two or more bytes become six and the payload).
  QByteArray out(qsizetype(2 * size + 8), Qt::Uninitialized);
  uint8_t* const begin = reinterpret_cast<uint8_t*>(out.data());
  uint8_t* end = begin;
  for (size_t at = 0; at + 2 <= size;) {
    size_t n = (size_t(data[at] & 0x03) << 8) | data[at + 1];
    at += 2;
    if (n > size - at)
      n = size - at;
    const uint8_t* input = data + at;
    at += n;
    if (n < 2)
      continue;
    uint8_t* frame = end;
    frame[0] = 0xD3;
    frame[1] = uint8_t((n >> 8) & 0x03);
    frame[2] = uint8_t(n & 0xFF);
    uint8_t* payload = frame + 3;
    std::memcpy(payload, input, n);
    const int type = (payload[0] << 4) | (payload[1] >> 4);
    const bool isCorrection = type >= 4050 && type <= 4057;
    if (corrections && !isCorrection) {
      const int t = 4050 + type % 8;
      payload[0] = uint8_t(t >> 4);
      payload[1] = uint8_t((t & 0x0F) << 4 | (payload[1] & 0x0F));
    } else if (!corrections && isCorrection) {
      payload[0] ^= 0x80;
    }
    rtcm3enc::resealFrame(frame, n + 6);
    end = frame + n + 6;
  }
  out.truncate(end - begin);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const int kind = data[0] & 0x03;
  // The scan and the latency log, chosen by the first byte.
  decoderSettings.scanSetting = data[0] & 0x04 ? QStringLiteral("ALL") : QString();
  decoderSettings.perfInterval = data[0] & 0x08 ? 60 : 0;
  const QByteArray bytes = kind == rawStream
                               ? QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1))
                               : framed(data + 1, size - 1, kind == correctionFrames);

  const Run whole = decode(bytes, fuzz::onePiece(size_t(bytes.size())));
  const Run pieces = decode(bytes, fuzz::pieces(size_t(bytes.size()), uint32_t(size), 97));
  // A correction frame inside an observation payload may still make the
  // stream a correction stream, in the call that holds it.
  if (kind == observationFrames && whole.mode != RTCM3Decoder::correctionStream &&
      pieces.mode != RTCM3Decoder::correctionStream) {
    require(whole.mode == pieces.mode, "observation stream: kind differs");
    fuzz::requireSame(whole.results, pieces.results, "observation stream: results differ");
  }
  if (kind == correctionFrames) {
    fuzz::requireSame(whole.corrections, pieces.corrections, "correction stream: lines differ");
    if (!whole.corrections.isEmpty())
      require(whole.mode == RTCM3Decoder::correctionStream &&
                  pieces.mode == RTCM3Decoder::correctionStream,
              "correction stream: kind");
  }
  return 0;
}
